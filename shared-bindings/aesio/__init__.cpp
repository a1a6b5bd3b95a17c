// Module aesio: the AES type, its mode numbers, the block size and the key sizes.
#include "shared-bindings/aesio/aes.h"

#include "py/map.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/qstr.h"

// Builds the constant contents of module aesio: the AES type, the mode numbers, the block size and
// a key-size tuple laid out by hand so that it needs no allocation at run time.
struct rom_tuple3_t {
    ov_obj_base_t base;
    size_t len;
    ov_obj_t items[3];
};
// The object carries ov_type_tuple, so the runtime reads it as an ordinary tuple. The length 3
// must agree with the items array, and the sizes with the ones key_arg accepts in aes.cpp.
static const rom_tuple3_t aesio_key_size_obj = {{&ov_type_tuple}, 3, {OV_ROM_INT(16), OV_ROM_INT(24), OV_ROM_INT(32)}};

static const ov_rom_map_elem_t aesio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_aesio)},
    {OV_ROM_QSTR(OV_QSTR_AES), OV_ROM_PTR(&aesio_aes_type)},
    {OV_ROM_QSTR(OV_QSTR_MODE_ECB), OV_ROM_INT(AES_MODE_ECB)},
    {OV_ROM_QSTR(OV_QSTR_MODE_CBC), OV_ROM_INT(AES_MODE_CBC)},
    {OV_ROM_QSTR(OV_QSTR_MODE_CTR), OV_ROM_INT(AES_MODE_CTR)},
    {OV_ROM_QSTR(OV_QSTR_block_size), OV_ROM_INT(AES_BLOCK_SIZE)},
    {OV_ROM_QSTR(OV_QSTR_key_size), OV_ROM_PTR(&aesio_key_size_obj)},
};
static OV_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

// In C++ a namespace-scope const has internal linkage by default; this extern declaration gives
// the definition below external linkage.
extern const ov_obj_module_t ov_module_aesio;
const ov_obj_module_t ov_module_aesio = {{&ov_type_module}, (ov_obj_dict_t *)&aesio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_aesio, ov_module_aesio);
