// sdcardio.SDCard: argument checks, the de-initialised guard, errors as
// OSError, and the native block-device entry points the VFS calls.
#include "shared-bindings/sdcardio/SDCard.h"

#include <errno.h>

#include "extmod/vfs_blockdev.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util/hardware_object.h"

// Gives one card object two sets of callers over the same common_hal functions. Python methods
// pass the object through checked(), turn a buffer into a block count with blocks_of(), and let
// check() turn a negative result into an exception. The native functions at the end take a plain
// pointer and report failure by return value instead of raising. Construction checks its arguments
// before it allocates, and gives back a chip-select it owns when the card cannot be set up.
static ov_obj_t sdcardio_sdcard_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ov_obj_t *all_args) {
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    // The order of the rows must match the enum above, since args is indexed with those constants.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_spi, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_cs, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_baudrate, OV_ARG_INT, {.u_int = 8000000}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    auto *spi = (busio_spi_obj_t *)ov_arg_validate_type(args[ARG_spi].u_obj, &busio_spi_type, OV_QSTR_spi);
    // A baudrate below 1 raises here, before any object or pin is taken.
    int baudrate = (int)ov_arg_validate_int_min(args[ARG_baudrate].u_int, 1, OV_QSTR_baudrate);
    auto *self = ov_obj_malloc_with_finaliser(sdcardio_sdcard_obj_t, type);
    // The object has a finaliser, so __del__ may run deinit on it even if a later step raises.
    // Clearing bus first means deinit does not meet an undefined pointer.
    self->bus = nullptr;
    bool owns = false;
    self->cs = digitalinout_protocol_from_pin(args[ARG_cs].u_obj, OV_QSTR_cs, false, false, &owns);
    // Remembers whether this object has to deinitialise cs itself; the failure path below acts on
    // it.
    self->own_cs = owns;
    bool busy = false;
    ov_rom_error_text_t error = common_hal_sdcardio_sdcard_construct(self, spi, self->cs, baudrate, &busy);
    if (busy || error != nullptr) {
        // Raising leaves this function at once, so the chip-select must be released before either
        // raise below. Clearing own_cs stops the object from still claiming a pin it has given
        // back.
        if (self->own_cs) {
            digitalinout_deinit(self->cs);
            self->own_cs = false;
        }
        // Busy is tested first: it raises EAGAIN even if an error text was set as well, and error
        // may be null in that case.
        if (busy) {
            ov_raise_OSError(EAGAIN);
        }
        ov_raise_OSError_msg(error);
    }
    return ov_obj_from_ptr(self);
}

static sdcardio_sdcard_obj_t *checked(ov_obj_t self_in) {
    auto *self = (sdcardio_sdcard_obj_t *)self_in;
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Results are negative errno values, so -5 raises OSError with 5. Zero and positive results pass
// silently.
static void check(int result) {
    if (result < 0) {
        ov_raise_OSError(-result);
    }
}

static ov_obj_t sdcardio_sdcard_count(ov_obj_t self_in) {
    return ov_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_count_obj, sdcardio_sdcard_count);

// Does not go through checked(), so this layer raises no error when deinit is called again or when
// __del__ follows an explicit deinit.
static ov_obj_t sdcardio_sdcard_deinit(ov_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit((sdcardio_sdcard_obj_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_deinit_obj, sdcardio_sdcard_deinit);

// Gets the caller's buffer with the access asked for and accepts whole 512-byte blocks only. A
// length of 1024 passes and becomes 2 blocks in the callers, 700 leaves 188 over and raises
// ValueError, and an empty buffer passes as 0 blocks.
static ov_buffer_info_t blocks_of(ov_obj_t buf, ov_uint_t flags) {
    ov_buffer_info_t info;
    ov_get_buffer(buf, &info, flags | OV_BUF_RAISE_IF_ABSENT);
    if (info.len % 512 != 0) {
        ov_raise_ValueError_varg("Buffer must be a multiple of %d bytes", 512);
    }
    return info;
}

static ov_obj_t sdcardio_sdcard_readblocks(ov_obj_t self_in, ov_obj_t start, ov_obj_t buf) {
    auto *self = checked(self_in);
    uint32_t block = (uint32_t)ov_obj_get_int(start);
    // The card's data is stored into this buffer, so it must be writable; a read-only object such
    // as bytes is refused.
    ov_buffer_info_t info = blocks_of(buf, OV_BUF_WANT_WRITE);
    check(common_hal_sdcardio_sdcard_readblocks(self, block, (uint8_t *)info.buf, (uint32_t)(info.len / 512)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_readblocks_obj, sdcardio_sdcard_readblocks);

static ov_obj_t sdcardio_sdcard_writeblocks(ov_obj_t self_in, ov_obj_t start, ov_obj_t buf) {
    auto *self = checked(self_in);
    uint32_t block = (uint32_t)ov_obj_get_int(start);
    ov_buffer_info_t info = blocks_of(buf, OV_BUF_WANT_READ);
    check(common_hal_sdcardio_sdcard_writeblocks(self, block, (const uint8_t *)info.buf, (uint32_t)(info.len / 512)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_writeblocks_obj, sdcardio_sdcard_writeblocks);

static ov_obj_t sdcardio_sdcard_sync(ov_obj_t self_in) {
    check(common_hal_sdcardio_sdcard_sync(checked(self_in)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_sync_obj, sdcardio_sdcard_sync);

static const ov_rom_map_elem_t sdcardio_sdcard_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_count), OV_ROM_PTR(&sdcardio_sdcard_count_obj)},
    {OV_ROM_QSTR(OV_QSTR_readblocks), OV_ROM_PTR(&sdcardio_sdcard_readblocks_obj)},
    {OV_ROM_QSTR(OV_QSTR_writeblocks), OV_ROM_PTR(&sdcardio_sdcard_writeblocks_obj)},
    {OV_ROM_QSTR(OV_QSTR_sync), OV_ROM_PTR(&sdcardio_sdcard_sync_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
};
static OV_DEFINE_CONST_DICT(sdcardio_sdcard_locals_dict, sdcardio_sdcard_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(sdcardio_SDCard_type, OV_QSTR_SDCard, 0, make_new, sdcardio_sdcard_make_new, locals_dict,
                         (ov_obj_dict_t *)&sdcardio_sdcard_locals_dict);

// ---- the native block device ------------------------------------------------------

int sdcardio_sdcard_readblocks(void *self_in, uint8_t *buf, uint32_t start_block, uint32_t num_blocks) {
    // The object arrives as an untyped pointer, so it must really be an SDCard. Note the argument
    // order: buf comes before start_block here, but after it in the common_hal call.
    auto *self = (sdcardio_sdcard_obj_t *)self_in;
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        // A code rather than an exception, because this caller expects an int result.
        return -ENODEV;
    }
    return common_hal_sdcardio_sdcard_readblocks(self, start_block, buf, num_blocks);
}

int sdcardio_sdcard_writeblocks(void *self_in, const uint8_t *buf, uint32_t start_block, uint32_t num_blocks) {
    auto *self = (sdcardio_sdcard_obj_t *)self_in;
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        return -ENODEV;
    }
    return common_hal_sdcardio_sdcard_writeblocks(self, start_block, buf, num_blocks);
}

// Answers control requests from the native caller. False means failed or unknown command, and
// out_value is then left unwritten; the unnamed size_t argument is ignored.
bool sdcardio_sdcard_ioctl(void *self_in, size_t cmd, size_t, ov_int_t *out_value) {
    auto *self = (sdcardio_sdcard_obj_t *)self_in;
    switch (cmd) {
        case 2:
        // Commands 2 and 3 do the same thing: they succeed only if the card is still open and its
        // sync returns 0.
        case 3:
            if (common_hal_sdcardio_sdcard_deinited(self) || common_hal_sdcardio_sdcard_sync(self) != 0) {
                return false;
            }
            *out_value = 0;
            return true;
        case 4: *out_value = (ov_int_t)self->sectors; return true;
        // The same block size that blocks_of() enforces and divides by; the two must agree.
        case 5: *out_value = 512; return true;
        default: return false;
    }
}
