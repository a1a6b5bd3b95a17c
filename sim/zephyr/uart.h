// A stand-in for the operating system's interrupt-driven UART API, enough
// for a console channel: polled output, a receive FIFO, and a receive
// callback that runs in interrupt context whenever bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/zephyr/device.h"

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

void uart_poll_out(const struct device *dev, unsigned char c);
int uart_fifo_fill(const struct device *dev, const uint8_t *data, int len);
int uart_fifo_read(const struct device *dev, uint8_t *data, int size);
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
int uart_irq_update(const struct device *dev);
int uart_irq_rx_ready(const struct device *dev);
// Line state: whether a host has the port open (DTR); whether the driver
// is ready for more input (RTS, set by the driver).
int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val);
int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val);
constexpr uint32_t UART_LINE_CTRL_RTS = 1u << 1;
constexpr uint32_t UART_LINE_CTRL_DTR = 1u << 2;

// The simulator's side of one UART: what the host end sends and how output
// leaves.  Bytes given to sim_uart_receive are queued and the callback runs
// in an interrupt context.
struct sim_uart_host {
    void (*write)(void *ctx, const uint8_t *data, size_t len);
    void *ctx;
};
void sim_uart_attach(const struct device *dev, const sim_uart_host *host);
void sim_uart_receive(const struct device *dev, const uint8_t *data, size_t len);
// The same with flow control, for a host that must lose nothing: waits
// until the driver asserts RTS (it is ready for one more packet), then
// delivers.  len should not exceed one packet.
void sim_uart_receive_paced(const struct device *dev, const uint8_t *data, size_t len);
void sim_uart_set_connected(const struct device *dev, bool connected);
