// DigitalInOut on the chip's GPIO ports.  An output's value is the one
// last written (the line is not read back); an input reads its port and
// applies the port's inversion mask, as gpio_pin_get does.  Pins configured
// here are never active-low (gpio_pin_configure clears the inversion).
#include "ports/zephyr-tw/common-hal/digitalio/DigitalInOut.h"

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/printk.h>

// Claims the pin, then makes it an input without pull. The value and drive mode are not set here;
// they get their first values on the switch to output.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    if (gpio_pin_configure(pin->port, pin->number, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    self->pull = PULL_NONE;
    return DIGITALINOUT_OK;
}

// A null pin marks the object as deinitialised, so a second call does nothing. The other
// operations use the pin without a check and must not follow this one.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin != nullptr) {
        reset_pin(self->pin);
        self->pin = nullptr;
    }
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) { return self->pin == nullptr; }

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    // set_pull configures the whole pin with input flags, and that is what ends the output drive;
    // no separate step is needed.
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

// The value is written before the drive mode is applied, so the line goes
// straight to its new level (the latch holds it while the driver turns on).
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    common_hal_digitalio_digitalinout_set_value(self, value);
    return common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    // The pin is not active-low, so true means the high level on a push-pull output. On an
    // open-drain output true only releases the line, which then needs a pull-up to go high.
    int rc = gpio_pin_set(self->pin->port, self->pin->number, value);
    if (rc != 0) {
        printk("Failed to set value %d\n", rc);
    }
    // Kept for get_value, which returns it for an output; an open-drain line held low by another
    // device therefore still reads true after true was written.
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    gpio_port_value_t raw;
    // A failed port read gives false, which the caller cannot tell from a low line.
    if (gpio_port_get(self->pin->port, &raw) != 0) {
        return false;
    }
    // The port read returns all its pins in one word, so this pin's bit is shifted down: for pin
    // number 5, raw 0x20 gives 1 and raw 0x1F gives 0.
    return (raw >> self->pin->number) & 1;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // No initial level is among the flags, so configuring the output keeps the level set_value
    // wrote before. No pull flag is passed either, so an input's earlier pull does not carry over.
    gpio_flags_t flags = drive_mode == DRIVE_MODE_OPEN_DRAIN ? (GPIO_OUTPUT | GPIO_OPEN_DRAIN) : GPIO_OUTPUT;
    int rc = gpio_pin_configure(self->pin->port, self->pin->number, flags);
    if (rc != 0) {
        printk("Failed to set drive mode %d\n", rc);
        return DIGITALINOUT_PIN_BUSY;
    }
    // Stored only after the driver accepted it, so a failure leaves the earlier mode on record.
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

// Meant for a pin whose direction is input: it configures the line as an input but leaves the
// direction field alone, which switch_to_input sets beforehand.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // PULL_NONE adds no flag, and since the configuration replaces the old one, it also removes a
    // pull set earlier.
    gpio_flags_t flags = GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= GPIO_PULL_DOWN;
    }
    // Any driver failure is reported as an invalid pull, and the recorded pull keeps its old
    // value.
    if (gpio_pin_configure(self->pin->port, self->pin->number, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

// Returns the last pull accepted for an input; a switch to output does not clear it, so it
// describes the line only while the direction is input.
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) { return self->pull; }
