// busio.UART: objects come only from the board; the constructor refuses.
#include "shared-bindings/busio/UART.h"

#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t busio_uart_make_new(const ov_obj_type_t *, size_t, size_t, const ov_obj_t *) {
    ov_raise_NotImplementedError(nullptr);
}

OV_DEFINE_CONST_OBJ_TYPE(busio_uart_type, OV_QSTR_UART, 0, make_new, busio_uart_make_new);
