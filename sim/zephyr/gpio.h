// The GPIO driver interface with the board kernel's names, flags and
// semantics: pins are configured, written and read per port device
// ("gpio@842500" is port 0 with 32 pins, "gpio@842800" port 1 with 16), a
// pin may be active-low (logical values are then inverted), and callbacks
// run in an interrupt context on the edges a pin's interrupt is set for.
// Both ports forward to the board's GPIO model (sim/devices/gpio_model.h).
//
// Every call returns 0 (or a level) or a negative error number: -Z_ENODEV
// for a device that is not a ready GPIO port, -Z_EINVAL for a pin the port
// does not have or contradictory flags, -Z_ENOTSUP for level interrupts
// (the board's pins do edges only), or the model's injected error.
#pragma once

#include <stdint.h>

#include "sim/zephyr/device.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#ifndef BIT
#define BIT(n) (1u << (n))
#endif

// Configuration flags.
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_ACTIVE_HIGH 0u
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_PUSH_PULL 0u
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE GPIO_SINGLE_ENDED
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_DISCONNECTED 0u
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// Interrupt flags.
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_ENABLE (1u << 22)
#define GPIO_INT_LEVELS_LOGICAL (1u << 23)
#define GPIO_INT_EDGE (1u << 24)
#define GPIO_INT_LOW_0 (1u << 25)
#define GPIO_INT_HIGH_1 (1u << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_HIGH_1)

struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins);

// A callback record, owned by its user and linked into the port's list
// while added.  pin_mask says which pins' interrupts it wants.
struct gpio_callback {
    struct gpio_callback *node;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value);
int gpio_port_get(const struct device *port, gpio_port_value_t *value);
int gpio_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
int gpio_port_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_toggle_bits(const struct device *port, gpio_port_pins_t pins);
// 0 or 1, or a negative error.
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);

void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask);
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);

// Simulator side: binds both ports to the board's GPIO model (idempotent).
void sim_gpio_attach(void);
// The port device and pin number of model pin index p, or null.
const struct device *sim_gpio_port_of(int pin, gpio_pin_t *number);
