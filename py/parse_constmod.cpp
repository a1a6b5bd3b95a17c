// The constant-module table of the parser: module attributes that are
// folded into their values at compile time ("errno.ENOENT" becomes 2).
//
// Only errno is such a module.  Its numbers are listed here until the errno
// module exists; then this lookup reads that module's table instead, so the
// two can never disagree.  Invariant: only integers or floats are answered,
// never methods or other objects.
#include "py/parse.h"
#include "py/qstr.h"

struct parse_const_entry_t {
    uint16_t name; // qstr
    int16_t value;
};

static const parse_const_entry_t errno_consts[] = {
    {OV_QSTR_EPERM, 1},          {OV_QSTR_ENOENT, 2},         {OV_QSTR_EIO, 5},          {OV_QSTR_EBADF, 9},
    {OV_QSTR_EAGAIN, 11},        {OV_QSTR_ENOMEM, 12},        {OV_QSTR_EACCES, 13},      {OV_QSTR_EEXIST, 17},
    {OV_QSTR_ENODEV, 19},        {OV_QSTR_EISDIR, 21},        {OV_QSTR_EINVAL, 22},      {OV_QSTR_ENOSPC, 28},
    {OV_QSTR_EROFS, 30},         {OV_QSTR_EOPNOTSUPP, 95},    {OV_QSTR_EADDRINUSE, 112}, {OV_QSTR_ECONNABORTED, 113},
    {OV_QSTR_ECONNRESET, 104},   {OV_QSTR_ENOBUFS, 105},      {OV_QSTR_ENOTCONN, 128},   {OV_QSTR_ETIMEDOUT, 116},
    {OV_QSTR_ECONNREFUSED, 111}, {OV_QSTR_EHOSTUNREACH, 118}, {OV_QSTR_EALREADY, 120},   {OV_QSTR_EINPROGRESS, 119},
};

bool ov_parse_const_module_attr(qstr module, qstr attr, ov_obj_t *value) {
    if (module != OV_QSTR_errno) {
        return false;
    }
    for (const parse_const_entry_t &e : errno_consts) {
        if (e.name == attr) {
            *value = ov_obj_new_small_int(e.value);
            return true;
        }
    }
    return false;
}
