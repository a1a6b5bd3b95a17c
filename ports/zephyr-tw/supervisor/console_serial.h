// The serial object of the USB console channel as the console sees it:
// connected, received-byte count, non-blocking read, write.  The usb_cdc
// module's Serial type takes this place once it exists; until then the port
// builds one static object over the "Tarnwick Console" UART.
//
// Invariant: the receive queue is filled only by the receive handler (an
// interrupt context) and emptied by the main thread or by the interrupt
// character; k_msgq makes both sides safe without a further lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

struct console_serial_t {
    const struct device *uart_device; // the channel's UART (CDC-ACM) device
    struct k_msgq msgq;               // received bytes, one-byte messages
    volatile bool rx_paused;          // set when the queue overflowed; bytes are dropped until a read
    bool deinited;                    // a de-initialised object is not connected and moves no bytes
    bool binary;                      // a data channel: the interrupt character is an ordinary byte
};

// Size of the console's receive queue.
constexpr uint32_t CONSOLE_SERIAL_RX_SIZE = 128;
// Room the queue must have before the sender is told it may send (RTS):
// one full-speed USB packet.  A sender that heeds it never overflows the
// queue, so nothing it sends is lost; one that does not (a person typing)
// meets the overflow rule.
constexpr uint32_t CONSOLE_SERIAL_RX_READY_ROOM = 64;

// Binds the object to dev with buffer (size bytes) as its queue and enables reception.
bool console_serial_construct(console_serial_t *self, const struct device *dev, uint8_t *buffer, uint32_t size);
void console_serial_deinit(console_serial_t *self);
bool console_serial_connected(const console_serial_t *self);
uint32_t console_serial_rx_count(console_serial_t *self);
// Up to len received bytes, without waiting; any byte read resumes a paused reception.
size_t console_serial_read(console_serial_t *self, uint8_t *buf, size_t len);
size_t console_serial_write(console_serial_t *self, const uint8_t *data, size_t len);
// Discards everything received and not yet read.
void console_serial_reset_input(console_serial_t *self);
// Whether the sender has closed its side (DTR dropped) and every byte it
// sent was read: nothing more will ever arrive.
bool console_serial_input_ended(console_serial_t *self);
