// The errno module: the system's own error numbers (the ones every OSError
// carries, whatever the host uses) and errorcode, number -> name.
//
// Invariant: the constants and errorcode list the same 24 pairs in the same
// order; both tables are read-only.
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/qstr.h"

// One list of pairs feeds both tables.
// clang-format off
#define TW_ERRNO_LIST(X) \
    X(EPERM, 1) \
    X(ENOENT, 2) \
    X(EIO, 5) \
    X(EBADF, 9) \
    X(EAGAIN, 11) \
    X(ENOMEM, 12) \
    X(EACCES, 13) \
    X(EEXIST, 17) \
    X(ENODEV, 19) \
    X(EISDIR, 21) \
    X(EINVAL, 22) \
    X(ENOSPC, 28) \
    X(EROFS, 30) \
    X(EOPNOTSUPP, 95) \
    X(EADDRINUSE, 112) \
    X(ECONNABORTED, 113) \
    X(ECONNRESET, 104) \
    X(ENOBUFS, 105) \
    X(ENOTCONN, 128) \
    X(ETIMEDOUT, 116) \
    X(ECONNREFUSED, 111) \
    X(EHOSTUNREACH, 118) \
    X(EALREADY, 120) \
    X(EINPROGRESS, 119)
// clang-format on

#define TW_ERRNO_CODE(name, num) {OV_ROM_INT(num), OV_ROM_QSTR(OV_QSTR_##name)},
static const ov_rom_map_elem_t errorcode_table[] = {TW_ERRNO_LIST(TW_ERRNO_CODE)};
// Its keys are ints, so the table is not marked as all-interned (which would
// make every int lookup miss).
const ov_obj_dict_t ov_errno_errorcode_dict = {
    {&ov_type_dict},
    {0, 1, 1, OV_ARRAY_SIZE(errorcode_table), 0, 0, OV_ARRAY_SIZE(errorcode_table),
     (ov_map_elem_t *)(const ov_rom_map_elem_t *)errorcode_table}};

#define TW_ERRNO_CONST(name, num) {OV_ROM_QSTR(OV_QSTR_##name), OV_ROM_INT(num)},
static const ov_rom_map_elem_t ov_module_errno_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_errno)},
    {OV_ROM_QSTR(OV_QSTR_errorcode), OV_ROM_PTR(&ov_errno_errorcode_dict)},
    TW_ERRNO_LIST(TW_ERRNO_CONST)};
static OV_DEFINE_CONST_DICT(ov_module_errno_globals, ov_module_errno_globals_table);

const ov_obj_module_t ov_module_errno = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_errno_globals};
OV_REGISTER_EXTENSIBLE_MODULE(OV_QSTR_errno, ov_module_errno);

qstr ov_errno_name(int errno_value) {
    for (const ov_rom_map_elem_t &e : errorcode_table) {
        if (e.key == OV_ROM_INT(errno_value)) {
            return ov_obj_qstr_value(e.value);
        }
    }
    return 0;
}
