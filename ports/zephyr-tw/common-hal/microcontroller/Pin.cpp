// Pin claiming: one bit per pin and port for "held" and for "never reset".
// Resetting a pin disconnects it (input buffer off, no pull, driver off),
// the state the chip powers up in, so nothing a run drove stays driven.
#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"

#include <cstdint>

#include <zephyr/sys/printk.h>

namespace {

// Port 0 has 32 pins, port 1 16.
constexpr int PORTS = 2;
const struct device *const port_devices[PORTS] = {DEVICE_DT_GET(DT_NODELABEL(gpio0)),
                                                  DEVICE_DT_GET(DT_NODELABEL(gpio1))};
constexpr uint8_t port_pins[PORTS] = {32, 16};
uint32_t claimed[PORTS];
uint32_t never_reset[PORTS];

int port_index(const mcu_pin_obj_t *pin) { return pin->port == port_devices[0] ? 0 : 1; }

void disconnect(const struct device *port, gpio_pin_t number) {
    int rc = gpio_pin_configure(port, number, GPIO_DISCONNECTED);
    if (rc != 0) {
        printk("Failed to reset pin %d.%d: %d\n", port == port_devices[0] ? 0 : 1, number, rc);
    }
}

} // namespace

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return (claimed[port_index(pin)] & (1u << pin->number)) == 0;
}

void claim_pin(const mcu_pin_obj_t *pin) { claimed[port_index(pin)] |= 1u << pin->number; }

void reset_pin(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return;
    }
    int p = port_index(pin);
    claimed[p] &= ~(1u << pin->number);
    never_reset[p] &= ~(1u << pin->number);
    disconnect(pin->port, pin->number);
}

void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin != nullptr) {
        never_reset[port_index(pin)] |= 1u << pin->number;
    }
}

void reset_all_pins() {
    for (int p = 0; p < PORTS; ++p) {
        for (uint8_t n = 0; n < port_pins[p]; ++n) {
            if (never_reset[p] & (1u << n)) {
                continue;
            }
            claimed[p] &= ~(1u << n);
            disconnect(port_devices[p], n);
        }
    }
}
