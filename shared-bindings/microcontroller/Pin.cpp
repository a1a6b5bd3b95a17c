// The Pin type (print only), the name lookup over the board's two tables
// and the pin validators.
#include "shared-bindings/microcontroller/Pin.h"

#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"
#include "py/argcheck.h"
#include "py/print.h"
#include "py/runtime.h"

// The key of the first entry of a table whose value is the pin, or OV_QSTRnull.
static qstr find_in(const ov_rom_map_elem_t *table, size_t len, const mcu_pin_obj_t *pin) {
    for (size_t i = 0; i < len; ++i) {
        // Identity decides, not content: the entry must hold the address of this very pin object.
        // When two entries share a pin, the earlier key becomes its name.
        if ((const void *)table[i].value == (const void *)pin) {
            // A key is a qstr object word with the qstr number above four low tag bits, so the
            // shift recovers the number: a word of 0x1230 plus its tag bits gives 0x123.
            return (qstr)((uintptr_t)table[i].key >> 4);
        }
    }
    return OV_QSTRnull;
}

void common_hal_mcu_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name) {
    *name = find_in(board_module_globals_table, board_module_globals_table_len, pin);
    // The null package doubles as the signal to mcu_pin_print that the name has two parts and not
    // three.
    if (*name != OV_QSTRnull) {
        *package = OV_QSTRnull;
        *module = OV_QSTR_board;
        return;
    }
    *package = OV_QSTR_microcontroller;
    *module = OV_QSTR_pin;
    *name = find_in(mcu_pin_globals_table, mcu_pin_globals_table_len, pin);
}

static void mcu_pin_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    qstr package, module, name;
    common_hal_mcu_pin_name((const mcu_pin_obj_t *)self, &package, &module, &name);
    if (package == OV_QSTRnull) {
        ov_printf(print, "%q.%q", module, name);
    } else {
        ov_printf(print, "%q.%q.%q", package, module, name);
    }
}

OV_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, OV_QSTR_Pin, 0, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(ov_obj_t obj, qstr arg_name) {
    return (const mcu_pin_obj_t *)ov_arg_validate_type(obj, &mcu_pin_type, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // The null test comes first so that the port is not asked about a pin that was left out as
    // None.
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        qstr package, module, name;
        common_hal_mcu_pin_name(pin, &package, &module, &name);
        ov_arg_error_in_use(name);
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ov_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    // The type check has to come first, because assert_pin_free takes the pointer to be a pin
    // object.
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ov_obj_t obj, qstr arg_name) {
    // None is handled before the type check, which would reject it.
    if (obj == ov_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}
