// The SD card's SPI-mode protocol from the host's side: command frames
// with CRC7, R1 and data tokens awaited within time limits, v1 and v2
// initialisation (ACMD41 always after CMD55), CSD v1 and v2, single and
// multiple block transfers with CRC16, and the multi-block write kept open
// between calls that continue it.
//
// Unlike a driver that trusts silence, every missing or refused answer is
// an error: a block write without a data response, a multi-block read that
// ends before its last block or a block whose CRC16 does not match all
// fail with EIO, so the filesystem never takes lost data for stored data.
#include "shared-module/sdcardio/SDCard.h"

#include <errno.h>
#include <string.h>

#include "py/ovhal.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// All three limits are in milliseconds of the supervisor tick. RESPONSE_MS also bounds the busy
// time after a written block and after a stop.
constexpr int READY_MS = 300, RESPONSE_MS = 500, TOKEN_MS = 500;
// Blocks read from the card begin with TOKEN_DATA. In an open CMD25 stream each block sent begins
// with TOKEN_MULTI_WRITE, and TOKEN_STOP_TRAN ends the stream.
constexpr uint8_t TOKEN_DATA = 0xfe, TOKEN_MULTI_WRITE = 0xfc, TOKEN_STOP_TRAN = 0xfd;

// Works bit by bit with polynomial 0x09, keeping the remainder in the low seven bits; whatever
// reaches bit 7 is shifted out on the next round. The result is already in frame form, the CRC in
// the upper seven bits and the end bit 1 below: the CMD0 bytes 40 00 00 00 00 give 0x95.
uint8_t crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t d = data[i];
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if (((d ^ crc) & 0x80) != 0) {
                crc ^= 0x09;
            }
            d <<= 1;
        }
    }
    return (uint8_t)((crc << 1) | 1);
}

// Polynomial 0x1021, starting from 0, most significant bit first. On the wire the high byte goes
// first, so both the read and write paths combine or split it in that order.
uint16_t crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= (uint16_t)(data[i] << 8);
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
        }
    }
    return crc;
}

// Chip select is active low: false selects the card, true releases it.
void set_cs(sdcardio_sdcard_obj_t *self, bool value) { digitalinout_set_value(self->cs, value); }

bool spi_write(sdcardio_sdcard_obj_t *self, const uint8_t *data, size_t len) {
    return common_hal_busio_spi_write(self->bus, data, len);
}

// Clocks out 0xff while reading, which keeps the card's input high so that it sees no start of a
// command.
bool spi_read(sdcardio_sdcard_obj_t *self, uint8_t *data, size_t len) {
    return common_hal_busio_spi_read(self->bus, data, len, 0xff);
}

// The first byte b with (b & mask) == response (or != with not_match), or -1.
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t response, bool not_match,
                             uint32_t timeout_ms) {
    // The time is checked only after a byte has been read, so the bus is sampled at least once
    // however late the caller runs.
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    uint8_t b;
    do {
        if (!spi_read(self, &b, 1)) {
            return -1;
        }
        // not_match inverts the test. Mask 0x80 with response 0 skips 0xff filler and stops at an
        // R1 such as 0x01; mask 0xff with response 0 and not_match waits until a busy card stops
        // sending zeros.
        if (((b & mask) == response) != not_match) {
            return b;
        }
    } while (supervisor_ticks_ms64() <= deadline);
    return -1;
}

// A busy card holds its output low, so a full 0xff byte means it can take the next command or
// block.
bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xff, 0xff, false, READY_MS) >= 0;
}

void wait_ms(uint32_t ms) {
    uint64_t until = supervisor_ticks_ms64() + ms;
    // An interrupt ends the wait early, so callers need their own deadline and can't count on the
    // full pause.
    while (supervisor_ticks_ms64() < until && !ov_hal_is_interrupted()) {
        background_callback_run_all();
    }
}

// On false nothing is held, and the caller must not call extraclock_and_unlock_bus. On true the
// bus is locked and the card selected until that call. The bus is configured on every lock, so a
// changed baudrate takes effect from the next transfer.
bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr || !common_hal_busio_spi_wait_for_lock(self->bus, 250)) {
        return false;
    }
    common_hal_busio_spi_configure(self->bus, (uint32_t)self->baudrate, 0, 0, 8);
    set_cs(self, false);
    return true;
}

// The order matters: a card lets go of its data line only when it gets clocks after being
// deselected, so the extra byte follows the chip select change and comes before the bus is
// unlocked for others.
void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    set_cs(self, true);
    static const uint8_t ff = 0xff;
    spi_write(self, &ff, 1);
    common_hal_busio_spi_unlock(self->bus);
}

// Closes an open multi-block write: the stop token, then the card's busy
// time must end.  0 or -EIO.
int stop_multi_write(sdcardio_sdcard_obj_t *self) {
    if (!self->in_cmd25) {
        return 0;
    }
    // Cleared before the token is sent, so a failed stop is reported once and the next command
    // does not try it again.
    self->in_cmd25 = false;
    // The extra 0xff gives the card a byte's time to signal busy; without it the wait below could
    // take the idle line for the end of the busy time.
    static const uint8_t stop[2] = {TOKEN_STOP_TRAN, 0xff};
    if (!spi_write(self, stop, sizeof stop)) {
        return -EIO;
    }
    return wait_for_masked_response(self, 0xff, 0x00, true, RESPONSE_MS) >= 0 ? 0 : -EIO;
}

// Sends a command; R1 (>= 0) or a negative error.
int cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t arg, uint8_t *response, size_t response_len,
        bool data_block, bool wait) {
    // Inside an open CMD25 the card expects data tokens, so the stream has to end before any
    // command frame. This lets callers issue commands without checking in_cmd25.
    if (stop_multi_write(self) != 0) {
        return -EIO;
    }
    // The command byte carries the start bits 01, so CMD17 goes out as 0x51; the argument follows,
    // most significant byte first.
    uint8_t frame[6] = {(uint8_t)(0x40 | command), (uint8_t)(arg >> 24), (uint8_t)(arg >> 16),
                        (uint8_t)(arg >> 8),       (uint8_t)arg,         0};
    frame[5] = crc7(frame, 5);
    if (wait && !wait_for_ready(self)) {
        return -ETIMEDOUT;
    }
    if (!spi_write(self, frame, sizeof frame)) {
        return -EIO;
    }
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_MS);
    if (r1 < 0) {
        return -EIO;
    }
    if (response == nullptr) {
        return r1;
    }
    if (data_block) {
        // A refusing card sends no data block, so the nonzero R1 is returned at once and the
        // buffer stays untouched. Callers must treat positive results as well as negative ones.
        if (r1 != 0) {
            return r1;
        }
        if (wait_for_masked_response(self, 0xff, TOKEN_DATA, false, TOKEN_MS) < 0) {
            return -EIO;
        }
    }
    // Without data_block these are the bytes that trail R1, read whatever R1 said, so the caller
    // must check R1 before using them.
    if (!spi_read(self, response, response_len)) {
        return -EIO;
    }
    if (data_block) {
        uint8_t crc[2];
        // The buffer has already been filled when a mismatch is found, so its contents mean
        // nothing after an error.
        if (!spi_read(self, crc, 2) || ((crc[0] << 8) | crc[1]) != crc16(response, response_len)) {
            return -EIO;
        }
    }
    return r1;
}

int app_cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t arg) {
    int r1 = cmd(self, 55, 0, nullptr, 0, false, true);
    // The mask ignores the idle bit: 0x00 and 0x01 both let the application command follow, while
    // 0x05 (illegal command) does not.
    if (r1 < 0 || (r1 & 0xfe) != 0) {
        return r1 < 0 ? r1 : -EIO;
    }
    return cmd(self, command, arg, nullptr, 0, false, true);
}

// Runs with the bus locked at the slow initial rate. Returns null on success, otherwise the
// message for the step that failed.
ov_rom_error_text_t init_card(sdcardio_sdcard_obj_t *self) {
    set_cs(self, true);
    uint8_t ones[10];
    memset(ones, 0xff, sizeof ones);
    // Eighty clocks with the card deselected; the SD standard asks for at least 74 before the
    // first command.
    spi_write(self, ones, sizeof ones);
    set_cs(self, false);

    bool idle = false;
    for (int i = 0; i < 5 && !idle; ++i) {
        wait_for_ready(self);
        // CMD0 sent with chip select low puts the card in SPI mode, and 0x01 is the idle state
        // alone. It gets five tries, since a card may still be in the middle of something else.
        idle = cmd(self, 0, 0, nullptr, 0, false, true) == 0x01;
    }
    if (!idle) {
        return OV_ERROR_TEXT("no SD card");
    }
    uint8_t r7[4];
    int r1 = cmd(self, 8, 0x1aa, r7, sizeof r7, false, true);
    // The argument 0x1aa holds the voltage range 1 and the check pattern 0xaa; a version-2 card
    // echoes both.
    if (r1 == 0x01 && (r7[2] & 0x0f) == 0x01 && r7[3] == 0xaa) {
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        bool ready = false;
        while (!ready && supervisor_ticks_ms64() <= deadline) {
            // An interrupt shortens this pause, but the deadline still ends the loop.
            wait_ms(50);
            uint8_t ocr[4];
            cmd(self, 58, 0, ocr, sizeof ocr, false, true);
            // Bit 30 of the argument tells the card that the host supports high capacity. An R1 of
            // 0 means the card has left the idle state.
            ready = app_cmd(self, 41, 0x40000000) == 0;
        }
        if (!ready) {
            return OV_ERROR_TEXT("timeout waiting for v2 card");
        }
        uint8_t ocr[4];
        // This bit marks a card addressed by block rather than by byte. With cdv 1, block 100 is
        // sent as 100; with the initial 512 it is sent as 51200.
        if (cmd(self, 58, 0, ocr, sizeof ocr, false, true) == 0 && (ocr[0] & 0x40) != 0) {
            self->cdv = 1;
        }
    } else if (r1 == 0x05) {
        // A version-1 card knows ACMD41 only as an application command.
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        bool ready = false;
        while (!ready && supervisor_ticks_ms64() <= deadline) {
            ready = app_cmd(self, 41, 0) == 0;
        }
        if (!ready) {
            return OV_ERROR_TEXT("timeout waiting for v1 card");
        }
    } else {
        return OV_ERROR_TEXT("couldn't determine SD card version");
    }
    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, sizeof csd, true, true) != 0) {
        return OV_ERROR_TEXT("no response from SD card");
    }
    uint64_t sectors = sdcardio_csd_sectors(csd);
    // Zero is the answer for an unknown CSD layout, and the upper bound keeps the cast below from
    // losing bits.
    if (sectors == 0 || sectors > 0xffffffffull) {
        return OV_ERROR_TEXT("SD card CSD format not supported");
    }
    self->sectors = (uint32_t)sectors;
    if (cmd(self, 16, 512, nullptr, 0, false, true) != 0) {
        return OV_ERROR_TEXT("can't set 512 block size");
    }
    return nullptr;
}

} // namespace

uint64_t sdcardio_csd_sectors(const uint8_t *csd) {
    switch (csd[0] >> 6) {
        case 1: {
            uint64_t c_size = ((uint64_t)(csd[7] & 0x3f) << 16) | ((uint64_t)csd[8] << 8) | csd[9];
            // C_SIZE counts units of 512 KiB, or 1024 sectors, less one: 15159 gives 15160 * 1024
            // = 15523840 sectors.
            return (c_size + 1) * 1024;
        }
        case 0: {
            uint64_t c_size = ((uint64_t)(csd[6] & 0x03) << 10) | ((uint64_t)csd[7] << 2) | (csd[8] >> 6);
            unsigned mult = ((csd[9] & 0x03) << 1) | (csd[10] >> 7);
            unsigned read_bl_len = csd[5] & 0x0f;
            // The capacity is (c_size + 1) * 2^(mult + 2) blocks of 2^read_bl_len bytes. With
            // c_size 3751, mult 7 and read_bl_len 10 that is 3752 * 512 * 1024 bytes, or 3842048
            // sectors of 512.
            uint64_t bytes = (c_size + 1) << (mult + 2) << read_bl_len;
            return bytes / 512;
        }
        default: return 0;
    }
}

// A null return means success only while *busy is false; a bus that could not be locked also
// returns null, with *busy set. After either failure bus is null, so the object counts as
// deinitialised.
ov_rom_error_text_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ov_obj_t cs,
                                                         int baudrate, bool *busy) {
    *busy = false;
    self->bus = bus;
    self->cs = cs;
    self->cdv = 512;
    // Cards must be initialised at 400 kHz or less; the caller's rate is stored only after
    // init_card succeeds.
    self->baudrate = 250000;
    self->sectors = 0;
    self->next_block = 0;
    self->in_cmd25 = false;
    self->persistent_mount = false;
    digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    if (!lock_and_configure_bus(self)) {
        *busy = true;
        self->bus = nullptr;
        return nullptr;
    }
    ov_rom_error_text_t error = init_card(self);
    extraclock_and_unlock_bus(self);
    if (error != nullptr) {
        self->bus = nullptr;
        return error;
    }
    self->baudrate = baudrate;
    return nullptr;
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) { return self->bus == nullptr; }

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr) {
        return;
    }
    // Must come before bus is cleared, because closing an open write needs the bus.
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    if (self->own_cs) {
        digitalinout_deinit(self->cs);
        self->own_cs = false;
    }
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) { return self->sectors; }

// An empty request succeeds even with a start out of range. The range test subtracts rather than
// adding start and n, so a huge n cannot overflow it. Returns 0, -EIO or -ETIMEDOUT.
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start, uint8_t *buf, uint32_t n) {
    if (n == 0) {
        return 0;
    }
    // Past the end a byte address would wrap to the start of the card.
    if (start >= self->sectors || n > self->sectors - start) {
        return -EIO;
    }
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    int result;
    if (n == 1) {
        result = cmd(self, 17, start * (uint32_t)self->cdv, buf, 512, true, true);
        if (result > 0) {
            result = -EIO;
        }
    } else {
        result = cmd(self, 18, start * (uint32_t)self->cdv, nullptr, 0, false, true);
        if (result > 0) {
            result = -EIO;
        }
        uint32_t done = 0;
        // A bad block only breaks out, leaving result at 0; the shortfall of done against n
        // becomes -EIO after the stream has been stopped.
        while (result == 0 && done < n) {
            uint8_t *block = buf + (size_t)done * 512;
            uint8_t crc[2];
            if (wait_for_masked_response(self, 0xff, TOKEN_DATA, false, TOKEN_MS) < 0 || !spi_read(self, block, 512) ||
                !spi_read(self, crc, 2) || ((crc[0] << 8) | crc[1]) != crc16(block, 512)) {
                break;
            }
            done++;
        }
        // Stop the stream (without waiting for ready: the card is sending),
        // skip the stuff byte, then the R1 and the busy time.
        uint8_t frame[6] = {0x40 | 12, 0, 0, 0, 0, 0};
        frame[5] = crc7(frame, 5);
        uint8_t stuff;
        bool stopped = spi_write(self, frame, sizeof frame) && spi_read(self, &stuff, 1) &&
                       wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_MS) == 0 &&
                       wait_for_masked_response(self, 0xff, 0x00, true, RESPONSE_MS) >= 0;
        if (result == 0 && (done < n || !stopped)) {
            result = -EIO;
        }
    }
    extraclock_and_unlock_bus(self);
    return result;
}

// Success leaves the CMD25 stream open, so the card stays in the write until a sync, another
// command or a failed block closes it.
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start, const uint8_t *buf,
                                           uint32_t n) {
    if (n == 0) {
        return 0;
    }
    // Past the end a byte address would wrap to the start of the card.
    if (start >= self->sectors || n > self->sectors - start) {
        return -EIO;
    }
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    int result = 0;
    // Writing 4 blocks at 100 leaves next_block at 104, so a write at 104 continues without a
    // command. A write at 200 goes through cmd, which closes the old stream first.
    if (!self->in_cmd25 || self->next_block != start) {
        int r1 = cmd(self, 25, start * (uint32_t)self->cdv, nullptr, 0, false, true);
        if (r1 != 0) {
            extraclock_and_unlock_bus(self);
            return r1 < 0 ? r1 : -EIO;
        }
        self->in_cmd25 = true;
    }
    for (uint32_t i = 0; i < n && result == 0; ++i) {
        self->next_block = start + i;
        const uint8_t *block = buf + (size_t)i * 512;
        if (!wait_for_ready(self)) {
            result = -ETIMEDOUT;
            break;
        }
        uint16_t crc = crc16(block, 512);
        uint8_t token = TOKEN_MULTI_WRITE;
        uint8_t tail[2] = {(uint8_t)(crc >> 8), (uint8_t)crc};
        if (!spi_write(self, &token, 1) || !spi_write(self, block, 512) || !spi_write(self, tail, 2)) {
            result = -EIO;
            break;
        }
        // No data response at all is a lost block, not a stored one.
        int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_MS);
        // The low five bits hold the data response: 0x05 is accepted, 0x0b a CRC error and 0x0d a
        // write error. The upper three bits are undefined, so 0xe5 also counts as accepted.
        if (response < 0 || (response & 0x1f) != 0x05) {
            result = -EIO;
            break;
        }
        if (wait_for_masked_response(self, 0xff, 0x00, true, RESPONSE_MS) < 0) {
            result = -EIO;
            break;
        }
    }
    if (result == 0) {
        self->next_block = start + n;
    } else {
        // Closes the stream so that the next write opens a fresh one; the first error is the one
        // returned.
        stop_multi_write(self);
    }
    extraclock_and_unlock_bus(self);
    return result;
}

// Does not touch the bus when no write is open. If the lock times out, in_cmd25 stays set and a
// later call can still close the stream.
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!self->in_cmd25) {
        return 0;
    }
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    int result = stop_multi_write(self);
    extraclock_and_unlock_bus(self);
    return result;
}
