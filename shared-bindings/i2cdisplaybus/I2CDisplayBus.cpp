// i2cdisplaybus.I2CDisplayBus: argument checks, the slot, reset() and send().
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/util/hardware_object.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/bus_wait.h"

// Puts an I2C display bus into a display-bus slot and lets Python reset it or send it commands.
// The constructor checks its arguments, takes a slot, builds the bus inside it and gives the slot
// back if building fails. The Python object is the slot's own member, not a separate heap object.
// reset and send first refuse a deinited bus; send then waits for a transaction, writes and ends
// it.
static ov_obj_t i2cdisplaybus_i2cdisplaybus_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                                     const ov_obj_t *all_args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_i2c_bus, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_device_address, OV_ARG_REQUIRED | OV_ARG_INT | OV_ARG_KW_ONLY, {}},
        {OV_QSTR_reset, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    auto *i2c = (busio_i2c_obj_t *)ov_arg_validate_type(args[ARG_i2c_bus].u_obj, &busio_i2c_type, OV_QSTR_i2c_bus);
    uint16_t address =
        (uint16_t)ov_arg_validate_int_range(args[ARG_device_address].u_int, 0, 0x7F, OV_QSTR_device_address);

    // The arguments are checked before a slot is taken, so a wrong type or an address above 0x7F
    // raises with nothing to give back.
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    i2cdisplaybus_i2cdisplaybus_obj_t *self = &slot->i2cdisplay_bus;
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. If the constructor raises, control comes back here
    // with a nonzero result, the slot is freed and the same exception is raised again. Without
    // this a failed construction would keep the slot occupied. nlr_pop belongs to the success path
    // only, since a raise has already removed the handler.
    if (nlr_push(&nlr) == 0) {
        common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, i2c, address, args[ARG_reset].u_obj);
        nlr_pop();
    } else {
        displayio_free_display_bus(slot);
        nlr_jump(nlr.ret_val);
    }
    // The type is set only once construction has succeeded, just before the slot's member is
    // handed out as a Python object.
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    return ov_obj_from_ptr(self);
}

static i2cdisplaybus_i2cdisplaybus_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self_in);
    if (common_hal_i2cdisplaybus_i2cdisplaybus_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The common_hal call returns false when the bus has no reset pin, which is reported as a
// RuntimeError and not silently ignored.
static ov_obj_t i2cdisplaybus_i2cdisplaybus_reset(ov_obj_t self_in) {
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(ov_obj_from_ptr(checked(self_in)))) {
        ov_raise_RuntimeError_varg("No %q pin", OV_QSTR_reset);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_i2cdisplaybus_reset_obj, i2cdisplaybus_i2cdisplaybus_reset);

static ov_obj_t i2cdisplaybus_i2cdisplaybus_send(ov_obj_t self_in, ov_obj_t command_in, ov_obj_t data_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = checked(self_in);
    // The command range and the data buffer are checked before the transaction begins. A raise
    // after that point would skip the call that ends it.
    uint8_t command = (uint8_t)ov_arg_validate_int_range(ov_obj_get_int(command_in), 0, 255, OV_QSTR_command);
    ov_buffer_info_t info;
    ov_get_buffer(data_in, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_obj_t bus = ov_obj_from_ptr(self);
    displayio_bus_wait_for_transaction(bus, common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction, OV_QSTR_i2c_bus);
    // The command and its data in one write, all as command bytes.
    uint8_t staged[1 + 255];
    const uint8_t *data = (const uint8_t *)info.buf;
    size_t n = info.len;
    // With 255 data bytes the command and data exactly fill the 256-byte buffer and go out in one
    // send. Empty data also takes this branch and sends the command byte alone.
    if (n < sizeof staged) {
        staged[0] = command;
        for (size_t i = 0; i < n; i++) {
            staged[1 + i] = data[i];
        }
        common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, staged,
                                                    (uint32_t)(n + 1));
    } else {
        // From 256 data bytes on, the command is sent by itself and the data follows straight from
        // the caller's buffer, without a copy. Both sends fall within the same transaction.
        common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &command, 1);
        common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, data, (uint32_t)n);
    }
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(bus);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_i2cdisplaybus_send_obj, i2cdisplaybus_i2cdisplaybus_send);

static const ov_rom_map_elem_t i2cdisplaybus_i2cdisplaybus_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_reset), OV_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_reset_obj)},
    {OV_ROM_QSTR(OV_QSTR_send), OV_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_send_obj)},
};
static OV_DEFINE_CONST_DICT(i2cdisplaybus_i2cdisplaybus_locals_dict, i2cdisplaybus_i2cdisplaybus_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, OV_QSTR_I2CDisplayBus, 0, make_new,
                         i2cdisplaybus_i2cdisplaybus_make_new, locals_dict,
                         (ov_obj_dict_t *)&i2cdisplaybus_i2cdisplaybus_locals_dict);
