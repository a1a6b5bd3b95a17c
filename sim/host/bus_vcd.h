// The --bus-vcd capture: every I2C transaction and SPI transfer of the
// board's buses drawn as the signals on their pins in a Value Change Dump
// that sigrok's i2c, spi and sdcard_spi decoders read.  Wires are named by
// their microcontroller.pin names: P1_03 (SCL) and P1_02 (SDA) for I2C,
// P1_15 (SCK), P1_13 (MOSI), P1_14 (MISO) and each attached device's chip
// select for SPI (mode 0: the clock idles low, data is sampled on its
// rising edge).
//
// Invariant: times never go backwards.  Each transaction starts at the
// board's uptime or where the last one ended, whichever is later, and
// lasts its bus time at the configured clock, so a capture shows the bits
// as the bus would carry them even though the simulator moves them at once.
// The file is flushed after every transaction.
#pragma once

// Starts the capture (truncating FILE); false, with the reason on stderr,
// when it cannot be written.  Also registers the chip selects attached so
// far; later attachments show no chip-select wire.
bool sim_bus_vcd_start(const char *path);
