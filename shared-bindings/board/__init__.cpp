// The board module's bus functions; the pin names are the board's table.
#include "shared-bindings/board/__init__.h"

static ov_obj_t board_spi() { return common_hal_board_create_spi(); }
OV_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

static ov_obj_t board_i2c() { return common_hal_board_create_i2c(); }
OV_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);

static ov_obj_t board_uart() { return common_hal_board_create_uart(); }
OV_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);

static ov_obj_t board_i2sout() { return common_hal_board_create_i2sout(); }
OV_DEFINE_CONST_FUN_OBJ_0(board_i2sout_obj, board_i2sout);
