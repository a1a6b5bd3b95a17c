// The board's bus singletons (one each for SPI, I2C, UART and I2S output)
// and its empty start-up and reset hooks.
//
// Invariant: a singleton, once built, is never cleared: its object lives in
// static storage (not on the interpreter heap), so it outlives every run
// and every later call returns it.  The bus modules build them here on the
// devices "spi@a000", "i2c@9000", "uart@8000" (with a static 128-byte
// receive buffer) and "i2s@28000"; until a bus module is part of the build
// the functions say so.
#include "py/obj.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

static ov_obj_t spi_singleton = ov_const_none;
static ov_obj_t i2c_singleton = ov_const_none;
static ov_obj_t uart_singleton = ov_const_none;
static ov_obj_t i2sout_singleton = ov_const_none;

ov_obj_t common_hal_board_create_spi() {
    if (spi_singleton != ov_const_none) {
        return spi_singleton;
    }
    ov_raise_NotImplementedError("No SPI bus in this build");
}

ov_obj_t common_hal_board_create_i2c() {
    if (i2c_singleton != ov_const_none) {
        return i2c_singleton;
    }
    ov_raise_NotImplementedError("No I2C bus in this build");
}

ov_obj_t common_hal_board_create_uart() {
    if (uart_singleton != ov_const_none) {
        return uart_singleton;
    }
    ov_raise_NotImplementedError("No UART in this build");
}

ov_obj_t common_hal_board_create_i2sout() {
    if (i2sout_singleton != ov_const_none) {
        return i2sout_singleton;
    }
    ov_raise_NotImplementedError("No I2S output in this build");
}
