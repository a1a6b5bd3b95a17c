// _bleio.ScanEntry: read-only views of one report and its prefix test.
#include "shared-module/_bleio/ScanEntry.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Gives scripts read-only access to one scan report: each getter converts a common_hal result to a
// script object, and matches hands a buffer of prefixes to the common_hal test. This macro turns a
// getter into a property by pasting the name into bleio_scanentry_get_ and the object names, so
// each use must follow its getter and match its name exactly. The setter and deleter slots stay
// None, which is what makes the properties read-only.
#define SCANENTRY_PROPERTY(name)                                                                    \
    static OV_DEFINE_CONST_FUN_OBJ_1(bleio_scanentry_get_##name##_obj, bleio_scanentry_get_##name); \
    static const ov_obj_property_t bleio_scanentry_##name##_obj = {                                 \
        {&ov_type_property}, {OV_ROM_PTR(&bleio_scanentry_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

// The cast relies on the getter's parameter being called self; matches has no such parameter and
// casts its first argument by hand.
#define ENTRY ((bleio_scanentry_obj_t *)self)

static ov_obj_t bleio_scanentry_get_address(ov_obj_t self) { return common_hal_bleio_scanentry_get_address(ENTRY); }
SCANENTRY_PROPERTY(address);
static ov_obj_t bleio_scanentry_get_advertisement_bytes(ov_obj_t self) {
    return common_hal_bleio_scanentry_get_advertisement_bytes(ENTRY);
}
SCANENTRY_PROPERTY(advertisement_bytes);
static ov_obj_t bleio_scanentry_get_rssi(ov_obj_t self) {
    // The signal strength is returned as a small int, which can hold the negative values usual for
    // received power.
    return ov_obj_new_small_int(common_hal_bleio_scanentry_get_rssi(ENTRY));
}
SCANENTRY_PROPERTY(rssi);
static ov_obj_t bleio_scanentry_get_connectable(ov_obj_t self) {
    return ov_obj_new_bool(common_hal_bleio_scanentry_get_connectable(ENTRY));
}
SCANENTRY_PROPERTY(connectable);
static ov_obj_t bleio_scanentry_get_scan_response(ov_obj_t self) {
    return ov_obj_new_bool(common_hal_bleio_scanentry_get_scan_response(ENTRY));
}
SCANENTRY_PROPERTY(scan_response);

static ov_obj_t bleio_scanentry_matches(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_prefixes, ARG_match_all };
    // The prefixes may be given by position, but match_all must be named; it is true when left
    // out.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_prefixes, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_match_all, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t info;
    // The raise flag stops the call here for an object without a readable buffer, so info is
    // filled in whenever the next statement runs.
    ov_get_buffer(args[ARG_prefixes].u_obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // The prefixes go on as raw bytes with their length, and nothing here checks their layout; an
    // empty buffer is passed along with length 0.
    return ov_obj_new_bool(common_hal_bleio_scanentry_matches(
        (bleio_scanentry_obj_t *)pos_args[0], (const uint8_t *)info.buf, info.len, args[ARG_match_all].u_bool));
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_scanentry_matches_obj, 1, bleio_scanentry_matches);

static const ov_rom_map_elem_t bleio_scanentry_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_address), OV_ROM_PTR(&bleio_scanentry_address_obj)},
    {OV_ROM_QSTR(OV_QSTR_advertisement_bytes), OV_ROM_PTR(&bleio_scanentry_advertisement_bytes_obj)},
    {OV_ROM_QSTR(OV_QSTR_rssi), OV_ROM_PTR(&bleio_scanentry_rssi_obj)},
    {OV_ROM_QSTR(OV_QSTR_connectable), OV_ROM_PTR(&bleio_scanentry_connectable_obj)},
    {OV_ROM_QSTR(OV_QSTR_scan_response), OV_ROM_PTR(&bleio_scanentry_scan_response_obj)},
    {OV_ROM_QSTR(OV_QSTR_matches), OV_ROM_PTR(&bleio_scanentry_matches_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_scanentry_locals_dict, bleio_scanentry_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_scanentry_type, OV_QSTR_ScanEntry, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&bleio_scanentry_locals_dict);
