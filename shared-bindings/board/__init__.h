// Module board: the board's pins by their silkscreen and function names
// (the table is the board's, in ports/zephyr-tw/boards/) and the functions
// that hand out the board's bus objects.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// board.SPI(), board.I2C(), board.UART(), board.I2SOUT() (and their aliases).
extern const ov_obj_fun_builtin_fixed_t board_spi_obj;
extern const ov_obj_fun_builtin_fixed_t board_i2c_obj;
extern const ov_obj_fun_builtin_fixed_t board_uart_obj;
extern const ov_obj_fun_builtin_fixed_t board_i2sout_obj;

// The board's bus singletons: built on the first call from a fixed device,
// the same object on every later call and in every later run.  Defined by
// the board (ports/zephyr-tw/boards/.../board.cpp).
ov_obj_t common_hal_board_create_spi();
ov_obj_t common_hal_board_create_i2c();
ov_obj_t common_hal_board_create_uart();
ov_obj_t common_hal_board_create_i2sout();
