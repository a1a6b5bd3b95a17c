// usb_cdc.Serial, the Python-facing layer: a stream (read, readinto,
// readline, readlines, write, flush) with the channel's properties and
// buffer methods.  No constructor: the objects are the port's static ones.
//
// Invariant: timeouts cross this layer as seconds; None is passed down as
// -1.0 and a negative stored value reads back as None.
#include "ports/zephyr-tw/common-hal/usb_cdc/Serial.h"

#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Connects Python's generic stream methods and attribute lookups to the common_hal functions of a
// channel. Reads, writes and flushes start in the shared stream code, which calls back through
// serial_stream_p into the three adapters here; flush arrives as an ioctl request. Properties and
// the buffer resets skip that path and call the channel directly. The layer holds no state of its
// own, so whatever a getter returns is asked of the channel at that moment.
static usb_cdc_serial_obj_t *serial(ov_obj_t self) { return ov_obj_to_ptr<usb_cdc_serial_obj_t>(self); }

// The count and errcode pass through untouched, so the native function itself has to follow the
// stream protocol: a byte count, or OV_STREAM_FAILED with errcode set.
static ov_uint_t serial_read(ov_obj_t self, void *buf, ov_uint_t size, int *errcode) {
    return common_hal_usb_cdc_serial_read(serial(self), (uint8_t *)buf, size, errcode);
}

static ov_uint_t serial_write(ov_obj_t self, const void *buf, ov_uint_t size, int *errcode) {
    return common_hal_usb_cdc_serial_write(serial(self), (const uint8_t *)buf, size, errcode);
}

// A flush reports success as 0, while a poll returns a set of readiness bits.
static ov_uint_t serial_ioctl(ov_obj_t self, ov_uint_t request, uintptr_t arg, int *errcode) {
    usb_cdc_serial_obj_t *s = serial(self);
    switch (request) {
        case OV_IOCTL_FLUSH: common_hal_usb_cdc_serial_flush(s); return 0;
        case OV_IOCTL_POLL: {
            ov_uint_t ready = 0;
            // Only conditions the caller asked about are tested and reported. If both are asked
            // for while 3 bytes wait to be read and 1 is still unsent, the result is
            // OV_STREAM_POLL_RD alone.
            if ((arg & OV_STREAM_POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(s) != 0) {
                ready |= OV_STREAM_POLL_RD;
            }
            // Ready to write means that no output is pending at all, not just that there is room
            // for more.
            if ((arg & OV_STREAM_POLL_WR) && common_hal_usb_cdc_serial_get_out_waiting(s) == 0) {
                ready |= OV_STREAM_POLL_WR;
            }
            return ready;
        }
        // The stream code reads errcode when it sees OV_STREAM_FAILED, so both must be set
        // together.
        default: *errcode = EINVAL; return OV_STREAM_FAILED;
    }
}

// Zero is not negative, so a timeout of 0 reads back as 0.0 and stays distinct from None.
static ov_obj_t timeout_obj(ov_float_t seconds) { return seconds < 0 ? ov_const_none : ov_obj_new_float(seconds); }

static ov_float_t timeout_arg(ov_obj_t value) {
    // None has to be handled first, because the float conversion below raises TypeError for it.
    if (value == ov_const_none) {
        return (ov_float_t)-1.0;
    }
    return ov_obj_get_float(value);
}

// Defines a getter and its function object, with self available to the expression. The property
// objects are written out separately further down, since some of them also need a setter.
#define SERIAL_GETTER(name, expr)                         \
    static ov_obj_t serial_get_##name(ov_obj_t self_in) { \
        usb_cdc_serial_obj_t *self = serial(self_in);     \
        return expr;                                      \
    }                                                     \
    static OV_DEFINE_CONST_FUN_OBJ_1(serial_get_##name##_obj, serial_get_##name)

SERIAL_GETTER(in_waiting, ov_obj_new_int((ov_int_t)common_hal_usb_cdc_serial_get_in_waiting(self)));
SERIAL_GETTER(out_waiting, ov_obj_new_int((ov_int_t)common_hal_usb_cdc_serial_get_out_waiting(self)));
SERIAL_GETTER(connected, ov_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self)));
SERIAL_GETTER(timeout, timeout_obj(common_hal_usb_cdc_serial_get_timeout(self)));
SERIAL_GETTER(write_timeout, timeout_obj(common_hal_usb_cdc_serial_get_write_timeout(self)));

// Reached by assignment to the timeout property, through the second slot of serial_timeout_obj.
static ov_obj_t serial_set_timeout(ov_obj_t self, ov_obj_t value) {
    common_hal_usb_cdc_serial_set_timeout(serial(self), timeout_arg(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);

static ov_obj_t serial_set_write_timeout(ov_obj_t self, ov_obj_t value) {
    common_hal_usb_cdc_serial_set_write_timeout(serial(self), timeout_arg(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);

// The slots are getter, setter and deleter in that order; None in a slot means the operation is
// not supported.
static const ov_obj_property_t serial_in_waiting_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&serial_get_in_waiting_obj), OV_ROM_NONE, OV_ROM_NONE}};
static const ov_obj_property_t serial_out_waiting_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&serial_get_out_waiting_obj), OV_ROM_NONE, OV_ROM_NONE}};
static const ov_obj_property_t serial_connected_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&serial_get_connected_obj), OV_ROM_NONE, OV_ROM_NONE}};
// The two timeouts are the only properties here with a setter; neither can be deleted.
static const ov_obj_property_t serial_timeout_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&serial_get_timeout_obj), OV_ROM_PTR(&serial_set_timeout_obj), OV_ROM_NONE}};
static const ov_obj_property_t serial_write_timeout_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&serial_get_write_timeout_obj), OV_ROM_PTR(&serial_set_write_timeout_obj), OV_ROM_NONE}};

static ov_obj_t serial_reset_input_buffer(ov_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial(self));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

static ov_obj_t serial_reset_output_buffer(ov_obj_t self) {
    common_hal_usb_cdc_serial_reset_output_buffer(serial(self));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

// The initialiser is positional, so the three adapters must stay in the order of the fields of
// ov_stream_p_t.
static const ov_stream_p_t serial_stream_p = {0, serial_read, serial_write, serial_ioctl, 0, 0, 0, 0};

// The unbuffered line readers take one byte at a time, so nothing past the newline is consumed and
// a following read still gets it.
static const ov_rom_map_elem_t serial_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&ov_stream_read_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&ov_stream_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_readline), OV_ROM_PTR(&ov_stream_unbuffered_readline_obj)},
    {OV_ROM_QSTR(OV_QSTR_readlines), OV_ROM_PTR(&ov_stream_unbuffered_readlines_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&ov_stream_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_flush), OV_ROM_PTR(&ov_stream_flush_obj)},
    {OV_ROM_QSTR(OV_QSTR_in_waiting), OV_ROM_PTR(&serial_in_waiting_obj)},
    {OV_ROM_QSTR(OV_QSTR_out_waiting), OV_ROM_PTR(&serial_out_waiting_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset_input_buffer), OV_ROM_PTR(&serial_reset_input_buffer_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset_output_buffer), OV_ROM_PTR(&serial_reset_output_buffer_obj)},
    {OV_ROM_QSTR(OV_QSTR_connected), OV_ROM_PTR(&serial_connected_obj)},
    {OV_ROM_QSTR(OV_QSTR_timeout), OV_ROM_PTR(&serial_timeout_obj)},
    {OV_ROM_QSTR(OV_QSTR_write_timeout), OV_ROM_PTR(&serial_write_timeout_obj)},
};
static OV_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

// The line iteration flag lets a for loop over the object yield lines. The descriptors flag makes
// attribute access run the property getters and setters in the table.
OV_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, OV_QSTR_Serial, OV_TYPEBIT_ITER_LINES | OV_TYPEBIT_HAS_DESCRIPTORS,
                         protocol, &serial_stream_p, locals_dict, (ov_obj_dict_t *)&serial_locals_dict);
