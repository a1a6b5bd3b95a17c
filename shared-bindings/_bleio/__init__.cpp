// Module _bleio: its table, the three exception types (printed with the
// module's name in front), set_adapter, and the import-time start of the
// adapter.
#include "shared-bindings/_bleio/__init__.h"

#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"
#include "ports/zephyr-tw/common-hal/_bleio/Connection.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/_bleio/Address.h"
#include "shared-module/_bleio/ScanEntry.h"
#include "shared-module/_bleio/ScanResults.h"
#include "shared-module/_bleio/UUID.h"

// An uncaught one reads "_bleio.BluetoothError: ..." in a traceback.
static void bleio_exception_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    // The kind may carry the PRINT_EXC_SUBCLASS flag on top of its base value, so the flag is
    // masked off before comparing. The full kind, flag included, still goes to the base printer
    // below.
    int k = kind & ~PRINT_EXC_SUBCLASS;
    // Only the traceback and repr forms get the module prefix. Other kinds, such as plain str()
    // output, go straight to the base printer, so the message text stays free of it.
    if (k == PRINT_EXC || k == PRINT_REPR) {
        ov_printf(print, "_bleio.");
    }
    ov_obj_exception_print(print, self, kind);
}

// The parent links form a small tree: RoleError and SecurityError derive from BluetoothError,
// which derives from Exception. An except clause for BluetoothError therefore catches all three,
// and changing a parent changes what existing handlers catch.
OV_DEFINE_CONST_OBJ_TYPE(bleio_type_BluetoothError, OV_QSTR_BluetoothError, 0, make_new, ov_obj_exception_make_new,
                         print, bleio_exception_print, attr, ov_obj_exception_attr, parent, &ov_type_Exception);
OV_DEFINE_CONST_OBJ_TYPE(bleio_type_RoleError, OV_QSTR_RoleError, 0, make_new, ov_obj_exception_make_new, print,
                         bleio_exception_print, attr, ov_obj_exception_attr, parent, &bleio_type_BluetoothError);
OV_DEFINE_CONST_OBJ_TYPE(bleio_type_SecurityError, OV_QSTR_SecurityError, 0, make_new, ov_obj_exception_make_new, print,
                         bleio_exception_print, attr, ov_obj_exception_attr, parent, &bleio_type_BluetoothError);

// Raises whatever the argument is, so the `adapter` entry in the module table stays the one object
// it was built with.
static ov_obj_t bleio_set_adapter(ov_obj_t) { ov_raise_NotImplementedError("Read-only"); }
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_set_adapter_obj, bleio_set_adapter);

// The import table runs __init__ at every import; the adapter starts once
// per run (bleio_reset forgets that it did).
static ov_obj_t bleio_init() {
    // A later import in the same run leaves the adapter, and whatever a program has set up on it,
    // as it is.
    if (bleio_started_this_run) {
        return ov_const_none;
    }
    // Set ahead of the steps below, so an __init__ call that arrives after this point returns
    // early and does not reset the adapter again.
    bleio_started_this_run = true;
    // The adapter is a static object whose address is already in the const module table, not one
    // allocated with a type. Its type is filled in here, before the reset and enable calls and
    // before the importing program can look up an attribute on it.
    common_hal_bleio_adapter_obj.base.type = &bleio_adapter_type;
    // Reset comes before enable; in the other order the reset would act on an adapter that had
    // just been switched on.
    bleio_adapter_reset(&common_hal_bleio_adapter_obj);
    common_hal_bleio_adapter_set_enabled(&common_hal_bleio_adapter_obj, true);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(bleio_init_obj, bleio_init);

// Most entries map a name to a class, but lower-case `adapter` maps to the single adapter object
// itself, while `Adapter` is its type. The __init__ entry is what makes an import run bleio_init.
static const ov_rom_map_elem_t bleio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR__bleio)},
    {OV_ROM_QSTR(OV_QSTR_Adapter), OV_ROM_PTR(&bleio_adapter_type)},
    {OV_ROM_QSTR(OV_QSTR_Address), OV_ROM_PTR(&bleio_address_type)},
    {OV_ROM_QSTR(OV_QSTR_Attribute), OV_ROM_PTR(&bleio_attribute_type)},
    {OV_ROM_QSTR(OV_QSTR_Connection), OV_ROM_PTR(&bleio_connection_type)},
    {OV_ROM_QSTR(OV_QSTR_Characteristic), OV_ROM_PTR(&bleio_characteristic_type)},
    {OV_ROM_QSTR(OV_QSTR_CharacteristicBuffer), OV_ROM_PTR(&bleio_characteristic_buffer_type)},
    {OV_ROM_QSTR(OV_QSTR_Descriptor), OV_ROM_PTR(&bleio_descriptor_type)},
    {OV_ROM_QSTR(OV_QSTR_PacketBuffer), OV_ROM_PTR(&bleio_packet_buffer_type)},
    {OV_ROM_QSTR(OV_QSTR_ScanEntry), OV_ROM_PTR(&bleio_scanentry_type)},
    {OV_ROM_QSTR(OV_QSTR_ScanResults), OV_ROM_PTR(&bleio_scanresults_type)},
    {OV_ROM_QSTR(OV_QSTR_Service), OV_ROM_PTR(&bleio_service_type)},
    {OV_ROM_QSTR(OV_QSTR_UUID), OV_ROM_PTR(&bleio_uuid_type)},
    {OV_ROM_QSTR(OV_QSTR_adapter), OV_ROM_PTR(&common_hal_bleio_adapter_obj)},
    {OV_ROM_QSTR(OV_QSTR_set_adapter), OV_ROM_PTR(&bleio_set_adapter_obj)},
    {OV_ROM_QSTR(OV_QSTR_BluetoothError), OV_ROM_PTR(&bleio_type_BluetoothError)},
    {OV_ROM_QSTR(OV_QSTR_RoleError), OV_ROM_PTR(&bleio_type_RoleError)},
    {OV_ROM_QSTR(OV_QSTR_SecurityError), OV_ROM_PTR(&bleio_type_SecurityError)},
    {OV_ROM_QSTR(OV_QSTR___init__), OV_ROM_PTR(&bleio_init_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_module_globals, bleio_module_globals_table);

extern const ov_obj_module_t ov_module__bleio;
// The cast removes const because the module's globals field takes a non-const dict pointer. The
// dict itself is still a const object and must not be written through it.
const ov_obj_module_t ov_module__bleio = {{&ov_type_module}, (ov_obj_dict_t *)&bleio_module_globals};
OV_REGISTER_MODULE(OV_QSTR__bleio, ov_module__bleio);
