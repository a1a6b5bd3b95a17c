// Module zlib: decompress(data, wbits=0), data any readable buffer.
#include "shared-module/zlib/__init__.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t zlib_decompress(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_data, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_wbits, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t buf;
    ov_get_buffer(args[ARG_data].u_obj, &buf, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_obj_t out = common_hal_zlib_decompress((const uint8_t *)buf.buf, buf.len, args[ARG_wbits].u_int);
    gc_keep_alive((const void *)args[ARG_data].u_obj);
    return out;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

static const ov_rom_map_elem_t zlib_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_zlib)},
    {OV_ROM_QSTR(OV_QSTR_decompress), OV_ROM_PTR(&zlib_decompress_obj)},
};
static OV_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

extern const ov_obj_module_t ov_module_zlib;
const ov_obj_module_t ov_module_zlib = {{&ov_type_module}, (ov_obj_dict_t *)&zlib_module_globals};
OV_REGISTER_MODULE(OV_QSTR_zlib, ov_module_zlib);
