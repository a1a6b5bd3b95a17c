// The UART stand-in: one receive FIFO per device, filled by the simulator's
// host side and drained by the driver's callback in interrupt context.
// Invariant: the FIFO is only touched with the interrupt mask held; RTS
// starts deasserted (no driver is ready) and only the driver changes it.
#include "sim/zephyr/uart.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_isr.h"

namespace {

constexpr size_t FIFO_SIZE = 4096;

struct UartState {
    const device *dev = nullptr;
    const sim_uart_host *host = nullptr;
    uart_irq_callback_user_data_t cb = nullptr;
    void *user_data = nullptr;
    bool rx_enabled = false;
    bool connected = true;
    bool rts = false;
    uint8_t fifo[FIFO_SIZE];
    // head indexes the oldest byte and count tells full from empty, since the next free slot,
    // (head + count) % FIFO_SIZE, equals head in both cases.
    size_t head = 0, count = 0;
};

UartState uarts[4];

// RTS changes wake a paced sender; one lock for all UARTs is plenty.  Never
// destroyed: a sender may still wait when the process exits, and a
// condition variable's destructor would wait for it.
std::mutex &rts_lock = *new std::mutex;
std::condition_variable &rts_changed = *new std::condition_variable;

// Finds the device's slot, or claims a free one on first use by whichever function comes first.
// Slots are never given back, so a fifth device gets null. The full search must finish before
// claiming, or a device could end up with two slots.
UartState *state_of(const device *dev) {
    for (auto &u : uarts) {
        if (u.dev == dev) {
            return &u;
        }
    }
    for (auto &u : uarts) {
        if (u.dev == nullptr) {
            u.dev = dev;
            return &u;
        }
    }
    return nullptr;
}

} // namespace

void uart_poll_out(const struct device *dev, unsigned char c) { uart_fifo_fill(dev, &c, 1); }

// Hands the bytes straight to the host with no transmit queue, so the result is len or 0. With no
// host attached uart_poll_out loses its character silently.
int uart_fifo_fill(const struct device *dev, const uint8_t *data, int len) {
    UartState *u = state_of(dev);
    if (u == nullptr || u->host == nullptr || len <= 0) {
        return 0;
    }
    u->host->write(u->host->ctx, data, (size_t)len);
    return len;
}

int uart_fifo_read(const struct device *dev, uint8_t *data, int size) {
    UartState *u = state_of(dev);
    if (u == nullptr) {
        return 0;
    }
    // head and count must change together as seen by sim_uart_receive.
    unsigned key = irq_lock();
    int n = 0;
    while (n < size && u->count > 0) {
        data[n++] = u->fifo[u->head];
        u->head = (u->head + 1) % FIFO_SIZE;
        u->count--;
    }
    irq_unlock(key);
    return n;
}

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    UartState *u = state_of(dev);
    if (u == nullptr) {
        return -1;
    }
    // Masked so that an arriving byte cannot pair the new callback with the old user_data.
    unsigned key = irq_lock();
    u->cb = cb;
    u->user_data = user_data;
    irq_unlock(key);
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    if (UartState *u = state_of(dev)) {
        // Bytes already queued do not trigger the callback here; they wait for the next
        // sim_uart_receive.
        u->rx_enabled = true;
    }
}

void uart_irq_rx_disable(const struct device *dev) {
    if (UartState *u = state_of(dev)) {
        u->rx_enabled = false;
    }
}

int uart_irq_update(const struct device *dev) { return 1; }

int uart_irq_rx_ready(const struct device *dev) {
    UartState *u = state_of(dev);
    return u != nullptr && u->count > 0;
}

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    UartState *u = state_of(dev);
    if (u == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> g(rts_lock);
    *val = ctrl == UART_LINE_CTRL_DTR ? u->connected : ctrl == UART_LINE_CTRL_RTS ? u->rts : 0;
    return 0;
}

int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val) {
    UartState *u = state_of(dev);
    if (u == nullptr || ctrl != UART_LINE_CTRL_RTS) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(rts_lock);
        u->rts = val != 0;
    }
    rts_changed.notify_all();
    return 0;
}

void sim_uart_attach(const struct device *dev, const sim_uart_host *host) {
    if (UartState *u = state_of(dev)) {
        // Only the pointer is kept, so the host record must outlive its use; null detaches it.
        u->host = host;
    }
}

void sim_uart_set_connected(const struct device *dev, bool connected) {
    if (UartState *u = state_of(dev)) {
        std::lock_guard<std::mutex> g(rts_lock);
        u->connected = connected;
    }
}

void sim_uart_receive_paced(const struct device *dev, const uint8_t *data, size_t len) {
    UartState *u = state_of(dev);
    if (u == nullptr) {
        return;
    }
    {
        std::unique_lock<std::mutex> lk(rts_lock);
        rts_changed.wait(lk, [u] { return u->rts; });
    }
    sim_uart_receive(dev, data, len);
}

// Bytes that do not fit are dropped, as a full hardware FIFO would.
void sim_uart_receive(const struct device *dev, const uint8_t *data, size_t len) {
    UartState *u = state_of(dev);
    if (u == nullptr) {
        return;
    }
    SimIsrContext isr;
    for (size_t i = 0; i < len; ++i) {
        if (u->count < FIFO_SIZE) {
            u->fifo[(u->head + u->count) % FIFO_SIZE] = data[i];
            u->count++;
        }
        // The callback runs when the FIFO fills, giving it a chance to drain before more bytes are
        // dropped, and after the last byte. With a callback that drains fully, 5000 bytes into an
        // empty FIFO give two calls, after byte 4096 and after byte 5000.
        if (u->count == FIFO_SIZE || i + 1 == len) {
            if (u->rx_enabled && u->cb != nullptr) {
                u->cb(dev, u->user_data);
            }
        }
    }
}
