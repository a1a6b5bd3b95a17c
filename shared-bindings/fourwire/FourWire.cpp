// fourwire.FourWire: argument checks, the slot, reset() and send().
#include "shared-bindings/fourwire/FourWire.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/util/hardware_object.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/bus_wait.h"

// Lets scripts set up an SPI display bus and talk to it directly. The object is not allocated on
// the heap but lives in a display bus slot, which is claimed during construction and given back if
// that fails. The methods first pass through checked, which refuses a deinitialized bus. A send
// then runs as one transaction: wait for the bus, command byte, data, end.
static ov_obj_t fourwire_fourwire_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                           const ov_obj_t *all_args) {
    // Used to index args, so the order must follow the table below.
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_spi_bus, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_command, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_chip_select, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_reset, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_baudrate, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 24000000}},
        {OV_QSTR_polarity, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
        {OV_QSTR_phase, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    auto *spi = (busio_spi_obj_t *)ov_arg_validate_type(args[ARG_spi_bus].u_obj, &busio_spi_type, OV_QSTR_spi_bus);
    uint32_t baudrate = (uint32_t)ov_arg_validate_int_min(args[ARG_baudrate].u_int, 1, OV_QSTR_baudrate);
    uint8_t polarity = (uint8_t)ov_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, OV_QSTR_polarity);
    uint8_t phase = (uint8_t)ov_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, OV_QSTR_phase);

    // Claimed only after the arguments have been checked, so a bad baudrate or polarity cannot use
    // up a slot.
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    fourwire_fourwire_obj_t *self = &slot->fourwire_bus;
    nlr_buf_t nlr;
    // The construct call may raise. In that case control returns to the else branch, which frees
    // the slot and raises the same exception again; without this the slot would stay occupied by
    // an unusable bus.
    if (nlr_push(&nlr) == 0) {
        common_hal_fourwire_fourwire_construct(self, spi, args[ARG_command].u_obj, args[ARG_chip_select].u_obj,
                                               args[ARG_reset].u_obj, baudrate, polarity, phase);
        // Needed on the success path only, since a raise has already removed the handler.
        nlr_pop();
    } else {
        displayio_free_display_bus(slot);
        nlr_jump(nlr.ret_val);
    }
    // Set once construct has succeeded; a failed one never reaches this line.
    self->base.type = &fourwire_fourwire_type;
    return ov_obj_from_ptr(self);
}

static fourwire_fourwire_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<fourwire_fourwire_obj_t>(self_in);
    if (common_hal_fourwire_fourwire_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static ov_obj_t fourwire_fourwire_reset(ov_obj_t self_in) {
    // A false result means the bus was built without a reset pin, which is reported as
    // RuntimeError.
    if (!common_hal_fourwire_fourwire_reset(ov_obj_from_ptr(checked(self_in)))) {
        ov_raise_RuntimeError_varg("No %q pin", OV_QSTR_reset);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(fourwire_fourwire_reset_obj, fourwire_fourwire_reset);

static ov_obj_t fourwire_fourwire_send(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_command, ARG_data, ARG_toggle_every_byte };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_command, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_data, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_toggle_every_byte, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    fourwire_fourwire_obj_t *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // The first positional argument is the bus itself, so parsing starts one further on.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    uint8_t command = (uint8_t)ov_arg_validate_int_range(args[ARG_command].u_int, 0, 255, OV_QSTR_command);
    ov_buffer_info_t info;
    // The command and the buffer are both checked before the transaction begins, so a wrong
    // argument cannot leave the bus held.
    ov_get_buffer(args[ARG_data].u_obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_obj_t bus = ov_obj_from_ptr(self);
    displayio_bus_wait_for_transaction(bus, common_hal_fourwire_fourwire_begin_transaction, OV_QSTR_spi_bus);
    display_chip_select_behavior_t cs =
        args[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // Command and data go out separately, in this order and with the same chip select behaviour,
    // because the display has to tell one from the other.
    common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, cs, &command, 1);
    common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, cs, (const uint8_t *)info.buf, (uint32_t)info.len);
    common_hal_fourwire_fourwire_end_transaction(bus);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(fourwire_fourwire_send_obj, 1, fourwire_fourwire_send);

static const ov_rom_map_elem_t fourwire_fourwire_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_reset), OV_ROM_PTR(&fourwire_fourwire_reset_obj)},
    {OV_ROM_QSTR(OV_QSTR_send), OV_ROM_PTR(&fourwire_fourwire_send_obj)},
};
static OV_DEFINE_CONST_DICT(fourwire_fourwire_locals_dict, fourwire_fourwire_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, OV_QSTR_FourWire, 0, make_new, fourwire_fourwire_make_new, locals_dict,
                         (ov_obj_dict_t *)&fourwire_fourwire_locals_dict);
