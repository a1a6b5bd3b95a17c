// The board's bus singletons (one each for SPI, I2C, UART and I2S output)
// and its empty start-up and reset hooks.  The I2S output is audiobusio's
// static object.
//
// Invariant: a singleton, once built, is never cleared: its object lives in
// static storage (not on the interpreter heap), so it outlives every run
// and every later call returns it.  The bus modules build them here on the
// devices "spi@a000", "i2c@9000", "uart@8000" (with a static 128-byte
// receive buffer) and "i2s@28000"; until a bus module is part of the build
// the functions say so.
#include <zephyr/device.h>

#include "ports/zephyr-tw/common-hal/audiobusio/I2SOut.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

static ov_obj_t spi_singleton = ov_const_none;
static ov_obj_t i2c_singleton = ov_const_none;
static ov_obj_t uart_singleton = ov_const_none;
static ov_obj_t i2sout_singleton = ov_const_none;

static busio_spi_obj_t spi_obj;
static busio_i2c_obj_t i2c_obj;
static busio_uart_obj_t uart_obj;
static uint8_t uart_rx_buffer[128];

ov_obj_t common_hal_board_create_spi() {
    if (spi_singleton == ov_const_none) {
        common_hal_busio_spi_construct_from_device(&spi_obj, device_get_binding("spi@a000"));
        spi_singleton = ov_obj_from_ptr(&spi_obj);
    }
    return spi_singleton;
}

ov_obj_t common_hal_board_create_i2c() {
    if (i2c_singleton == ov_const_none) {
        common_hal_busio_i2c_construct_from_device(&i2c_obj, device_get_binding("i2c@9000"));
        i2c_singleton = ov_obj_from_ptr(&i2c_obj);
    }
    return i2c_singleton;
}

ov_obj_t common_hal_board_create_uart() {
    if (uart_singleton == ov_const_none) {
        common_hal_busio_uart_construct_from_device(&uart_obj, device_get_binding("uart@8000"), sizeof uart_rx_buffer,
                                                    uart_rx_buffer);
        uart_singleton = ov_obj_from_ptr(&uart_obj);
    }
    return uart_singleton;
}

ov_obj_t common_hal_board_create_i2sout() {
    if (i2sout_singleton == ov_const_none) {
        i2sout_singleton = common_hal_audiobusio_board_i2sout();
    }
    return i2sout_singleton;
}
