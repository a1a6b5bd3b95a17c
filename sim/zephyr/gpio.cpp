// The GPIO driver of the board's two ports over the GPIO model: flag
// checking, the active-low inversion mask, and edge interrupts delivered to
// the port's callbacks in an interrupt context.
// Invariant: a port's callback list and interrupt settings change only with
// the interrupt mask held, and callbacks run only with it held, so a
// handler never sees a list being changed.
#include "sim/zephyr/gpio.h"

#include <mutex>

#include "sim/devices/gpio_model.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_isr.h"

namespace {

// Per-port driver state; the inversion mask first, as the kernel's drivers keep it.
struct PortData {
    gpio_port_pins_t invert;
    int base; // model index of bit 0
    int npins;
    gpio_port_pins_t int_rising, int_falling; // raw edges that interrupt
    gpio_callback *callbacks;
};

PortData g_ports[2] = {{0, 0, 32, 0, 0, nullptr}, {0, 32, 16, 0, 0, nullptr}};
const int g_api_tag = 0; // the driver's "operation table": only its address matters

PortData *data_of(const struct device *port) {
    if (!port) return nullptr;
    sim_gpio_attach();
    if (port->api != &g_api_tag || !device_is_ready(port)) return nullptr;
    return static_cast<PortData *>(port->data);
}

bool pin_ok(const PortData *d, gpio_pin_t pin) { return pin < d->npins; }

void on_edge(void *, int pin, int level) {
    PortData &d = g_ports[pin / 32];
    gpio_port_pins_t bit = BIT(pin % 32);
    const struct device *dev = pin < 32 ? DEVICE_DT_GET(DT_NODELABEL(gpio0)) : DEVICE_DT_GET(DT_NODELABEL(gpio1));
    // A first look without the mask keeps the common case (no interrupt on
    // the pin) cheap; the look that counts is under it.
    if (!((d.int_rising | d.int_falling) & bit)) return;
    SimIsrContext isr;
    if (!((level ? d.int_rising : d.int_falling) & bit)) return;
    for (gpio_callback *cb = d.callbacks; cb; cb = cb->node) {
        if (cb->pin_mask & bit) cb->handler(dev, cb, bit);
    }
}

GpioModel::Config config_of(gpio_flags_t flags) {
    GpioModel::Config c;
    c.input = flags & GPIO_INPUT;
    c.output = flags & GPIO_OUTPUT;
    if (flags & GPIO_SINGLE_ENDED) {
        c.drive = (flags & GPIO_LINE_OPEN_DRAIN) ? GpioModel::Drive::kOpenDrain : GpioModel::Drive::kOpenSource;
    }
    c.pull = (flags & GPIO_PULL_UP)     ? GpioModel::Pull::kUp
             : (flags & GPIO_PULL_DOWN) ? GpioModel::Pull::kDown
                                        : GpioModel::Pull::kNone;
    return c;
}

} // namespace

void sim_gpio_attach(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        sim_board_gpio().add_edge_listener(on_edge, nullptr);
        sim_device_bind(DEVICE_DT_GET(DT_NODELABEL(gpio0)), &g_api_tag, &g_ports[0]);
        sim_device_bind(DEVICE_DT_GET(DT_NODELABEL(gpio1)), &g_api_tag, &g_ports[1]);
    });
}

const struct device *sim_gpio_port_of(int pin, gpio_pin_t *number) {
    if (pin < 0 || pin >= GpioModel::kPins) return nullptr;
    *number = (gpio_pin_t)(pin % 32);
    return pin < 32 ? DEVICE_DT_GET(DT_NODELABEL(gpio0)) : DEVICE_DT_GET(DT_NODELABEL(gpio1));
}

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) return -Z_EINVAL;
    if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) return -Z_EINVAL;
    if ((flags & GPIO_SINGLE_ENDED) && !(flags & GPIO_OUTPUT) && (flags & GPIO_INPUT) == 0) return -Z_EINVAL;
    GpioModel &m = sim_board_gpio();
    int index = d->base + pin;
    bool invert = flags & GPIO_ACTIVE_LOW;
    if (flags & GPIO_OUTPUT) {
        // The latch is set before the driver turns on, so no glitch shows.
        if (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH)) {
            bool high = flags & GPIO_OUTPUT_INIT_HIGH;
            if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && invert) high = !high;
            m.set_latch(index, high);
        }
    }
    int rc = m.configure(index, config_of(flags));
    if (rc != 0) return rc;
    unsigned key = irq_lock();
    if (invert) {
        d->invert |= BIT(pin);
    } else {
        d->invert &= ~BIT(pin);
    }
    irq_unlock(key);
    return 0;
}

int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    *value = sim_board_gpio().read_port(d->base / 32);
    return 0;
}

int gpio_port_get(const struct device *port, gpio_port_value_t *value) {
    int rc = gpio_port_get_raw(port, value);
    if (rc == 0) *value ^= data_of(port)->invert;
    return rc;
}

int gpio_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    GpioModel &m = sim_board_gpio();
    for (int i = 0; i < d->npins; ++i) {
        if (mask & BIT(i)) m.set_latch(d->base + i, value & BIT(i));
    }
    return 0;
}

int gpio_port_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    return gpio_port_set_masked_raw(port, mask, value ^ d->invert);
}

int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    return gpio_port_set_masked_raw(port, pins, pins);
}

int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    return gpio_port_set_masked_raw(port, pins, 0);
}

int gpio_port_toggle_bits(const struct device *port, gpio_port_pins_t pins) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    GpioModel &m = sim_board_gpio();
    for (int i = 0; i < d->npins; ++i) {
        if (pins & BIT(i)) m.set_latch(d->base + i, !m.latch(d->base + i));
    }
    return 0;
}

int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    gpio_port_value_t v = 0;
    gpio_port_get_raw(port, &v);
    return (v >> pin) & 1;
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int raw = gpio_pin_get_raw(port, pin);
    if (raw < 0) return raw;
    return raw ^ (int)((data_of(port)->invert >> pin) & 1);
}

int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    sim_board_gpio().set_latch(d->base + pin, value != 0);
    return 0;
}

int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    bool invert = (d->invert >> pin) & 1;
    return gpio_pin_set_raw(port, pin, (value != 0) != invert);
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    return gpio_port_toggle_bits(port, BIT(pin));
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!pin_ok(d, pin)) return -Z_EINVAL;
    bool rising = false, falling = false;
    if (flags & GPIO_INT_ENABLE) {
        if (!(flags & GPIO_INT_EDGE)) return -Z_ENOTSUP;
        bool high = flags & GPIO_INT_HIGH_1, low = flags & GPIO_INT_LOW_0;
        if (!high && !low) return -Z_EINVAL;
        if ((flags & GPIO_INT_LEVELS_LOGICAL) && ((d->invert >> pin) & 1)) {
            bool t = high;
            high = low;
            low = t;
        }
        rising = high;
        falling = low;
    } else if (!(flags & GPIO_INT_DISABLE)) {
        return -Z_EINVAL;
    }
    unsigned key = irq_lock();
    d->int_rising = rising ? d->int_rising | BIT(pin) : d->int_rising & ~BIT(pin);
    d->int_falling = falling ? d->int_falling | BIT(pin) : d->int_falling & ~BIT(pin);
    irq_unlock(key);
    return 0;
}

void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask) {
    callback->node = nullptr;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    if (!callback || !callback->handler) return -Z_EINVAL;
    unsigned key = irq_lock();
    for (gpio_callback **link = &d->callbacks; *link; link = &(*link)->node) {
        if (*link == callback) {
            *link = callback->node; // re-adding moves it to the front, as the kernel's list does
            break;
        }
    }
    callback->node = d->callbacks;
    d->callbacks = callback;
    irq_unlock(key);
    return 0;
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    PortData *d = data_of(port);
    if (!d) return -Z_ENODEV;
    unsigned key = irq_lock();
    for (gpio_callback **link = &d->callbacks; *link; link = &(*link)->node) {
        if (*link == callback) {
            *link = callback->node;
            callback->node = nullptr;
            irq_unlock(key);
            return 0;
        }
    }
    irq_unlock(key);
    return -Z_EINVAL;
}
