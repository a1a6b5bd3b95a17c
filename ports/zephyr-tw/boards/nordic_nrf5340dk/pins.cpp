// The nRF5340 DK's pins: the 48 pin objects, the microcontroller.pin table
// (by port and bit) and the board table (by the board's silkscreen and
// function names, in the board's order: the name lookup takes the first
// entry that holds a pin, so P0_28 prints as board.GREEN_LED_0).
//
// Invariant: every pin object is in the microcontroller.pin table exactly
// once, so every pin has a name.
#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"

#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"

// Builds one constant pin object from a name, a devicetree node label and a bit number. The
// initialiser is positional, so its order must follow the members of mcu_pin_obj_t: the object
// header with its type pointer, then the port device, then the bit. DEVICE_DT_GET yields the
// device's address at build time, so no lookup by name runs at start-up, and a label absent from
// the devicetree breaks the build. The closing semicolon comes from each use. For example,
// PIN(P1_03, gpio1, 3) defines pin_P1_03 as bit 3 of gpio1.
#define PIN(name, dev, bit) const mcu_pin_obj_t pin_##name = {{&mcu_pin_type}, DEVICE_DT_GET(DT_NODELABEL(dev)), bit}

// The first port fills all 32 bits, 0 to 31. The two digits after the underscore are the decimal
// bit number and must agree with the third argument, because nothing checks one against the other.
PIN(P0_00, gpio0, 0);
PIN(P0_01, gpio0, 1);
PIN(P0_02, gpio0, 2);
PIN(P0_03, gpio0, 3);
PIN(P0_04, gpio0, 4);
PIN(P0_05, gpio0, 5);
PIN(P0_06, gpio0, 6);
PIN(P0_07, gpio0, 7);
PIN(P0_08, gpio0, 8);
PIN(P0_09, gpio0, 9);
PIN(P0_10, gpio0, 10);
PIN(P0_11, gpio0, 11);
PIN(P0_12, gpio0, 12);
PIN(P0_13, gpio0, 13);
PIN(P0_14, gpio0, 14);
PIN(P0_15, gpio0, 15);
PIN(P0_16, gpio0, 16);
PIN(P0_17, gpio0, 17);
PIN(P0_18, gpio0, 18);
PIN(P0_19, gpio0, 19);
PIN(P0_20, gpio0, 20);
PIN(P0_21, gpio0, 21);
PIN(P0_22, gpio0, 22);
PIN(P0_23, gpio0, 23);
PIN(P0_24, gpio0, 24);
PIN(P0_25, gpio0, 25);
PIN(P0_26, gpio0, 26);
PIN(P0_27, gpio0, 27);
PIN(P0_28, gpio0, 28);
PIN(P0_29, gpio0, 29);
PIN(P0_30, gpio0, 30);
PIN(P0_31, gpio0, 31);
// Bits count from 0 again, since the number is an index within its own device and not across the
// chip: P1_00 is bit 0 of gpio1, not bit 32. This port has 16 pins, which with the 32 above makes
// 48.
PIN(P1_00, gpio1, 0);
PIN(P1_01, gpio1, 1);
PIN(P1_02, gpio1, 2);
PIN(P1_03, gpio1, 3);
PIN(P1_04, gpio1, 4);
PIN(P1_05, gpio1, 5);
PIN(P1_06, gpio1, 6);
PIN(P1_07, gpio1, 7);
PIN(P1_08, gpio1, 8);
PIN(P1_09, gpio1, 9);
PIN(P1_10, gpio1, 10);
PIN(P1_11, gpio1, 11);
PIN(P1_12, gpio1, 12);
PIN(P1_13, gpio1, 13);
PIN(P1_14, gpio1, 14);
PIN(P1_15, gpio1, 15);

// Pairs each name with the address of its pin object, so both tables share the same objects and a
// pin can be compared by identity. A new pin needs a PIN line above and an entry here; leaving out
// the entry still compiles, but the pin then has no name in this table.
const ov_rom_map_elem_t mcu_pin_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_P0_00), OV_ROM_PTR(&pin_P0_00)}, {OV_ROM_QSTR(OV_QSTR_P0_01), OV_ROM_PTR(&pin_P0_01)},
    {OV_ROM_QSTR(OV_QSTR_P0_02), OV_ROM_PTR(&pin_P0_02)}, {OV_ROM_QSTR(OV_QSTR_P0_03), OV_ROM_PTR(&pin_P0_03)},
    {OV_ROM_QSTR(OV_QSTR_P0_04), OV_ROM_PTR(&pin_P0_04)}, {OV_ROM_QSTR(OV_QSTR_P0_05), OV_ROM_PTR(&pin_P0_05)},
    {OV_ROM_QSTR(OV_QSTR_P0_06), OV_ROM_PTR(&pin_P0_06)}, {OV_ROM_QSTR(OV_QSTR_P0_07), OV_ROM_PTR(&pin_P0_07)},
    {OV_ROM_QSTR(OV_QSTR_P0_08), OV_ROM_PTR(&pin_P0_08)}, {OV_ROM_QSTR(OV_QSTR_P0_09), OV_ROM_PTR(&pin_P0_09)},
    {OV_ROM_QSTR(OV_QSTR_P0_10), OV_ROM_PTR(&pin_P0_10)}, {OV_ROM_QSTR(OV_QSTR_P0_11), OV_ROM_PTR(&pin_P0_11)},
    {OV_ROM_QSTR(OV_QSTR_P0_12), OV_ROM_PTR(&pin_P0_12)}, {OV_ROM_QSTR(OV_QSTR_P0_13), OV_ROM_PTR(&pin_P0_13)},
    {OV_ROM_QSTR(OV_QSTR_P0_14), OV_ROM_PTR(&pin_P0_14)}, {OV_ROM_QSTR(OV_QSTR_P0_15), OV_ROM_PTR(&pin_P0_15)},
    {OV_ROM_QSTR(OV_QSTR_P0_16), OV_ROM_PTR(&pin_P0_16)}, {OV_ROM_QSTR(OV_QSTR_P0_17), OV_ROM_PTR(&pin_P0_17)},
    {OV_ROM_QSTR(OV_QSTR_P0_18), OV_ROM_PTR(&pin_P0_18)}, {OV_ROM_QSTR(OV_QSTR_P0_19), OV_ROM_PTR(&pin_P0_19)},
    {OV_ROM_QSTR(OV_QSTR_P0_20), OV_ROM_PTR(&pin_P0_20)}, {OV_ROM_QSTR(OV_QSTR_P0_21), OV_ROM_PTR(&pin_P0_21)},
    {OV_ROM_QSTR(OV_QSTR_P0_22), OV_ROM_PTR(&pin_P0_22)}, {OV_ROM_QSTR(OV_QSTR_P0_23), OV_ROM_PTR(&pin_P0_23)},
    {OV_ROM_QSTR(OV_QSTR_P0_24), OV_ROM_PTR(&pin_P0_24)}, {OV_ROM_QSTR(OV_QSTR_P0_25), OV_ROM_PTR(&pin_P0_25)},
    {OV_ROM_QSTR(OV_QSTR_P0_26), OV_ROM_PTR(&pin_P0_26)}, {OV_ROM_QSTR(OV_QSTR_P0_27), OV_ROM_PTR(&pin_P0_27)},
    {OV_ROM_QSTR(OV_QSTR_P0_28), OV_ROM_PTR(&pin_P0_28)}, {OV_ROM_QSTR(OV_QSTR_P0_29), OV_ROM_PTR(&pin_P0_29)},
    {OV_ROM_QSTR(OV_QSTR_P0_30), OV_ROM_PTR(&pin_P0_30)}, {OV_ROM_QSTR(OV_QSTR_P0_31), OV_ROM_PTR(&pin_P0_31)},
    {OV_ROM_QSTR(OV_QSTR_P1_00), OV_ROM_PTR(&pin_P1_00)}, {OV_ROM_QSTR(OV_QSTR_P1_01), OV_ROM_PTR(&pin_P1_01)},
    {OV_ROM_QSTR(OV_QSTR_P1_02), OV_ROM_PTR(&pin_P1_02)}, {OV_ROM_QSTR(OV_QSTR_P1_03), OV_ROM_PTR(&pin_P1_03)},
    {OV_ROM_QSTR(OV_QSTR_P1_04), OV_ROM_PTR(&pin_P1_04)}, {OV_ROM_QSTR(OV_QSTR_P1_05), OV_ROM_PTR(&pin_P1_05)},
    {OV_ROM_QSTR(OV_QSTR_P1_06), OV_ROM_PTR(&pin_P1_06)}, {OV_ROM_QSTR(OV_QSTR_P1_07), OV_ROM_PTR(&pin_P1_07)},
    {OV_ROM_QSTR(OV_QSTR_P1_08), OV_ROM_PTR(&pin_P1_08)}, {OV_ROM_QSTR(OV_QSTR_P1_09), OV_ROM_PTR(&pin_P1_09)},
    {OV_ROM_QSTR(OV_QSTR_P1_10), OV_ROM_PTR(&pin_P1_10)}, {OV_ROM_QSTR(OV_QSTR_P1_11), OV_ROM_PTR(&pin_P1_11)},
    {OV_ROM_QSTR(OV_QSTR_P1_12), OV_ROM_PTR(&pin_P1_12)}, {OV_ROM_QSTR(OV_QSTR_P1_13), OV_ROM_PTR(&pin_P1_13)},
    {OV_ROM_QSTR(OV_QSTR_P1_14), OV_ROM_PTR(&pin_P1_14)}, {OV_ROM_QSTR(OV_QSTR_P1_15), OV_ROM_PTR(&pin_P1_15)},
};
// Counts entries, not bytes, and gives 48. It has to be taken here, where the array's full size is
// known; code that sees only an unsized declaration cannot apply sizeof to it.
const size_t mcu_pin_globals_table_len = OV_ARRAY_SIZE(mcu_pin_globals_table);
OV_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);

// Several names may share one object: LED, LED0, MCUBOOT_LED0 and GREEN_LED_0 all hold pin_P0_28,
// so moving an alias ahead of the others changes the printed name. Rows follow port and bit, which
// is why D14 and D15 (bits 2 and 3) come before D2 (bit 4). Pins such as P0_00 have no row and are
// reachable only through the other table. The table is not all pins: the first two values are
// strings, and the last rows hold fixed bus objects rather than the singletons, which are still
// none until first requested.
const ov_rom_map_elem_t board_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_board)},
    {OV_ROM_QSTR(OV_QSTR_board_id), OV_ROM_QSTR(OV_QSTR_nordic_nrf5340dk)},
    {OV_ROM_QSTR(OV_QSTR_A0), OV_ROM_PTR(&pin_P0_04)},
    {OV_ROM_QSTR(OV_QSTR_A1), OV_ROM_PTR(&pin_P0_05)},
    {OV_ROM_QSTR(OV_QSTR_A2), OV_ROM_PTR(&pin_P0_06)},
    {OV_ROM_QSTR(OV_QSTR_A3), OV_ROM_PTR(&pin_P0_07)},
    {OV_ROM_QSTR(OV_QSTR_PUSH_BUTTON_3), OV_ROM_PTR(&pin_P0_08)},
    {OV_ROM_QSTR(OV_QSTR_PUSH_BUTTON_4), OV_ROM_PTR(&pin_P0_09)},
    {OV_ROM_QSTR(OV_QSTR_PUSH_BUTTON_1), OV_ROM_PTR(&pin_P0_23)},
    {OV_ROM_QSTR(OV_QSTR_PUSH_BUTTON_2), OV_ROM_PTR(&pin_P0_24)},
    {OV_ROM_QSTR(OV_QSTR_A4), OV_ROM_PTR(&pin_P0_25)},
    {OV_ROM_QSTR(OV_QSTR_A5), OV_ROM_PTR(&pin_P0_26)},
    {OV_ROM_QSTR(OV_QSTR_GREEN_LED_0), OV_ROM_PTR(&pin_P0_28)},
    {OV_ROM_QSTR(OV_QSTR_LED), OV_ROM_PTR(&pin_P0_28)},
    {OV_ROM_QSTR(OV_QSTR_LED0), OV_ROM_PTR(&pin_P0_28)},
    {OV_ROM_QSTR(OV_QSTR_MCUBOOT_LED0), OV_ROM_PTR(&pin_P0_28)},
    {OV_ROM_QSTR(OV_QSTR_GREEN_LED_1), OV_ROM_PTR(&pin_P0_29)},
    {OV_ROM_QSTR(OV_QSTR_LED1), OV_ROM_PTR(&pin_P0_29)},
    {OV_ROM_QSTR(OV_QSTR_GREEN_LED_2), OV_ROM_PTR(&pin_P0_30)},
    {OV_ROM_QSTR(OV_QSTR_LED2), OV_ROM_PTR(&pin_P0_30)},
    {OV_ROM_QSTR(OV_QSTR_GREEN_LED_3), OV_ROM_PTR(&pin_P0_31)},
    {OV_ROM_QSTR(OV_QSTR_LED3), OV_ROM_PTR(&pin_P0_31)},
    {OV_ROM_QSTR(OV_QSTR_D0), OV_ROM_PTR(&pin_P1_00)},
    {OV_ROM_QSTR(OV_QSTR_D1), OV_ROM_PTR(&pin_P1_01)},
    {OV_ROM_QSTR(OV_QSTR_D14), OV_ROM_PTR(&pin_P1_02)},
    {OV_ROM_QSTR(OV_QSTR_D15), OV_ROM_PTR(&pin_P1_03)},
    {OV_ROM_QSTR(OV_QSTR_D2), OV_ROM_PTR(&pin_P1_04)},
    {OV_ROM_QSTR(OV_QSTR_D3), OV_ROM_PTR(&pin_P1_05)},
    {OV_ROM_QSTR(OV_QSTR_D4), OV_ROM_PTR(&pin_P1_06)},
    {OV_ROM_QSTR(OV_QSTR_D5), OV_ROM_PTR(&pin_P1_07)},
    {OV_ROM_QSTR(OV_QSTR_D6), OV_ROM_PTR(&pin_P1_08)},
    {OV_ROM_QSTR(OV_QSTR_D7), OV_ROM_PTR(&pin_P1_09)},
    {OV_ROM_QSTR(OV_QSTR_D8), OV_ROM_PTR(&pin_P1_10)},
    {OV_ROM_QSTR(OV_QSTR_D9), OV_ROM_PTR(&pin_P1_11)},
    {OV_ROM_QSTR(OV_QSTR_D10), OV_ROM_PTR(&pin_P1_12)},
    {OV_ROM_QSTR(OV_QSTR_D11), OV_ROM_PTR(&pin_P1_13)},
    {OV_ROM_QSTR(OV_QSTR_D12), OV_ROM_PTR(&pin_P1_14)},
    {OV_ROM_QSTR(OV_QSTR_D13), OV_ROM_PTR(&pin_P1_15)},
    {OV_ROM_QSTR(OV_QSTR_SPI4), OV_ROM_PTR(&board_spi_obj)},
    {OV_ROM_QSTR(OV_QSTR_ARDUINO_SPI), OV_ROM_PTR(&board_spi_obj)},
    {OV_ROM_QSTR(OV_QSTR_SPI), OV_ROM_PTR(&board_spi_obj)},
    {OV_ROM_QSTR(OV_QSTR_UART0), OV_ROM_PTR(&board_uart_obj)},
    {OV_ROM_QSTR(OV_QSTR_UART), OV_ROM_PTR(&board_uart_obj)},
    {OV_ROM_QSTR(OV_QSTR_I2C1), OV_ROM_PTR(&board_i2c_obj)},
    {OV_ROM_QSTR(OV_QSTR_ARDUINO_I2C), OV_ROM_PTR(&board_i2c_obj)},
    {OV_ROM_QSTR(OV_QSTR_I2C), OV_ROM_PTR(&board_i2c_obj)},
    {OV_ROM_QSTR(OV_QSTR_I2S0), OV_ROM_PTR(&board_i2sout_obj)},
    {OV_ROM_QSTR(OV_QSTR_I2S_RXTX), OV_ROM_PTR(&board_i2sout_obj)},
    {OV_ROM_QSTR(OV_QSTR_I2SOUT), OV_ROM_PTR(&board_i2sout_obj)},
};
// Gives 49, counting the two string rows and every alias, so it is larger than the number of
// distinct pins.
const size_t board_module_globals_table_len = OV_ARRAY_SIZE(board_module_globals_table);
// Kept local to this file, since the module object below is what leads to it.
static OV_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

// In C++ a const object at namespace scope has internal linkage unless declared extern first.
// Without this line, board_module could not be referred to from another source file.
extern const ov_obj_module_t board_module;
// The cast drops const to suit the type of the globals member. The dictionary and its table remain
// constant data, so nothing may write through this pointer.
const ov_obj_module_t board_module = {{&ov_type_module}, (ov_obj_dict_t *)&board_module_globals};
// Ties the module object to the name board. The __name__ row in the table states the same name
// separately, so a rename has to change both.
OV_REGISTER_MODULE(OV_QSTR_board, board_module);
