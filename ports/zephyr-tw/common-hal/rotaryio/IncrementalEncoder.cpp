// The encoder's pins, callbacks and quadrature decoding.
#include "ports/zephyr-tw/common-hal/rotaryio/IncrementalEncoder.h"

#include <zephyr/kernel.h>

namespace {

// Indexed by old state times 4 plus new state. The cycle 0, 2, 3, 1, 0 gives +1 at each move and
// the reverse cycle gives -1. An unchanged state, or one where both bits flipped at once and the
// direction can't be told, gives 0.
constexpr int8_t TRANSITIONS[16] = {
    0,  -1, +1, 0,  // from 0
    +1, 0,  0,  -1, // from 1
    -1, 0,  0,  +1, // from 2
    0,  +1, -1, 0,  // from 3
};

constexpr int MAX_ENCODERS = 8;
// Weak references: an encoder leaves the list when it is released, before
// its memory can go.
rotaryio_incrementalencoder_obj_t *active[MAX_ENCODERS];

// Takes the first empty slot. With all MAX_ENCODERS slots in use it returns false, and construct
// then undoes its work and fails.
bool remember(rotaryio_incrementalencoder_obj_t *self) {
    for (auto &slot : active) {
        if (slot == nullptr) {
            slot = self;
            return true;
        }
    }
    return false;
}

// Does nothing when self is not listed, so the failure path of construct can call it whether or
// not remember ran.
void forget(rotaryio_incrementalencoder_obj_t *self) {
    for (auto &slot : active) {
        if (slot == self) {
            slot = nullptr;
        }
    }
}

// Shared by both pins: each edge reads both levels again, so it doesn't matter which pin fired.
void gpio_callback_handler(const struct device *, struct gpio_callback *cb, gpio_port_pins_t) {
    // The cast relies on callback being the first member of incrementalencoder_callback_t, so both
    // have the same address.
    auto *self = ((incrementalencoder_callback_t *)cb)->encoder;
    const mcu_pin_obj_t *a = self->pin_a, *b = self->pin_b;
    if (a == nullptr || b == nullptr) {
        return;
    }
    int level_a = gpio_pin_get(a->port, a->number);
    int level_b = gpio_pin_get(b->port, b->number);
    // A failed read is negative; the edge is dropped and the stored state stays as it was.
    if (level_a < 0 || level_b < 0) {
        return;
    }
    incrementalencoder_update(self, (uint8_t)((level_a > 0 ? 2 : 0) | (level_b > 0 ? 1 : 0)));
}

} // namespace

// With divisor 4 and sub_count 3, a move from state 1 to 0 adds +1, reaches 4, raises position by
// one and restarts sub_count at 0. A step back before that only lowers sub_count, so contact
// bounce cancels out.
void incrementalencoder_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    int8_t step = TRANSITIONS[(self->state & 3) * 4 + (new_state & 3)];
    self->state = new_state & 3;
    int sub = self->sub_count + step;
    int divisor = self->divisor;
    if (divisor > 0 && sub >= divisor) {
        self->position = self->position + 1;
        sub = 0;
    } else if (divisor > 0 && sub <= -divisor) {
        self->position = self->position - 1;
        sub = 0;
    } else if (sub > 127 || sub < -128) {
        sub = 0; // a divisor of 0 or less never completes a count
    }
    // The cast loses nothing, because the branches above leave sub within -128 to 127.
    self->sub_count = (int8_t)sub;
}

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    self->divisor = 4;
    self->callback_a.encoder = self;
    self->callback_b.encoder = self;
    // These record which callbacks were registered, so that the failure path removes just those.
    bool added_a = false, added_b = false;
    int err = 0;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        err = -19;
    }
    if (err == 0) {
        err = gpio_pin_configure(pin_a->port, pin_a->number, GPIO_INPUT | GPIO_PULL_UP);
    }
    if (err == 0) {
        err = gpio_pin_configure(pin_b->port, pin_b->number, GPIO_INPUT | GPIO_PULL_UP);
    }
    if (err == 0) {
        gpio_init_callback(&self->callback_a.callback, gpio_callback_handler, BIT(pin_a->number));
        err = gpio_add_callback(pin_a->port, &self->callback_a.callback);
        added_a = err == 0;
    }
    if (err == 0) {
        gpio_init_callback(&self->callback_b.callback, gpio_callback_handler, BIT(pin_b->number));
        err = gpio_add_callback(pin_b->port, &self->callback_b.callback);
        added_b = err == 0;
    }
    if (err == 0 && !remember(self)) {
        err = -12;
    }
    if (err == 0) {
        // The state is read before the edges can come, so none is counted twice.
        int a = gpio_pin_get(pin_a->port, pin_a->number);
        int b = gpio_pin_get(pin_b->port, pin_b->number);
        // Uses the handler's encoding, so the first edge is compared with the real levels. Pins
        // resting at 3 that move to 1 give +1; from an assumed 0 the same edge would give -1.
        self->state = (uint8_t)((a > 0 ? 2 : 0) | (b > 0 ? 1 : 0));
        self->sub_count = 0;
        self->position = 0;
        err = gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH);
    }
    if (err == 0) {
        err = gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH);
    }
    // Every failure above ends here, and null pins mark the encoder as released.
    if (err != 0) {
        if (added_a) {
            gpio_remove_callback(pin_a->port, &self->callback_a.callback);
        }
        if (added_b) {
            gpio_remove_callback(pin_b->port, &self->callback_b.callback);
        }
        gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_DISABLE);
        gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_DISABLE);
        forget(self);
        self->pin_a = nullptr;
        self->pin_b = nullptr;
        return err;
    }
    // Claimed only on success, so a failed construct leaves the claim records untouched.
    claim_pin(pin_a);
    claim_pin(pin_b);
    return 0;
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (self->pin_a == nullptr) {
        return;
    }
    // Copies are kept because the fields are nulled before reset_pin needs the pins.
    const mcu_pin_obj_t *a = self->pin_a, *b = self->pin_b;
    gpio_pin_interrupt_configure(a->port, a->number, GPIO_INT_DISABLE);
    gpio_pin_interrupt_configure(b->port, b->number, GPIO_INT_DISABLE);
    // Under the interrupt lock: no handler is between its check and its use.
    unsigned key = irq_lock();
    gpio_remove_callback(a->port, &self->callback_a.callback);
    gpio_remove_callback(b->port, &self->callback_b.callback);
    self->pin_a = nullptr;
    self->pin_b = nullptr;
    irq_unlock(key);
    forget(self);
    reset_pin(a);
    reset_pin(b);
}

ov_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

// sub_count is kept, so a partly turned detent still counts towards the new position.
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ov_int_t position) {
    self->position = position;
}

ov_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ov_int_t divisor) {
    self->divisor = (int8_t)divisor;
}

// Each deinit empties its own slot through forget while the loop runs; the array is fixed, so the
// walk is not disturbed.
void rotaryio_reset() {
    for (auto *slot : active) {
        if (slot != nullptr) {
            common_hal_rotaryio_incrementalencoder_deinit(slot);
        }
    }
}
