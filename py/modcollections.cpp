// The collections module: deque, namedtuple and OrderedDict, whose types
// live with their objects.  Extensible, so a collections.py on the drive wins.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/qstr.h"

static const ov_rom_map_elem_t collections_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_collections)},
    {OV_ROM_QSTR(OV_QSTR_deque), OV_ROM_PTR(&ov_type_deque)},
    {OV_ROM_QSTR(OV_QSTR_namedtuple), OV_ROM_PTR(&ov_collections_namedtuple_obj)},
    {OV_ROM_QSTR(OV_QSTR_OrderedDict), OV_ROM_PTR(&ov_type_ordereddict)},
};
static OV_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

const ov_obj_module_t ov_module_collections = {{&ov_type_module}, (ov_obj_dict_t *)&collections_module_globals};
OV_REGISTER_EXTENSIBLE_MODULE(OV_QSTR_collections, ov_module_collections);
