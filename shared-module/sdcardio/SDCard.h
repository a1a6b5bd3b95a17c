// An SD card in SPI mode on a busio.SPI bus, as a block device of 512-byte
// blocks.
//
// Invariants: bus is null exactly when the card is de-initialised; while
// in_cmd25 is set a multi-block write is open on the card and next_block
// is where it continues, and any other command closes it first.  Every
// operation holds the bus lock with chip select low from start to end and
// gives both back before it returns, whatever the outcome.  A result of 0
// means every byte asked for was moved and acknowledged by the card.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ports/zephyr-tw/common-hal/busio/SPI.h"
#include "py/message.h"
#include "py/obj.h"

struct sdcardio_sdcard_obj_t {
    ov_obj_base_t base;
    busio_spi_obj_t *bus; // null once de-initialised
    ov_obj_t cs;          // the chip select, a DigitalInOut
    int cdv;              // 512 for byte-addressed cards, 1 for block-addressed ones
    int baudrate;
    uint32_t sectors;
    uint32_t next_block;
    bool in_cmd25;
    bool persistent_mount;
    bool own_cs;
};

// Null on success, else the message for OSError (the card is then
// released and its chip select freed); EAGAIN comes back as *busy.
ov_rom_error_text_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ov_obj_t cs,
                                                         int baudrate, bool *busy);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
// 0 or a negative error number.
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start, uint8_t *buf, uint32_t n);
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start, const uint8_t *buf, uint32_t n);
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);

// The sector count of a CSD register, 0 for a structure this driver does
// not know.  Computed in 64 bits: a 2 GB or 4 GB standard-capacity card
// overflows 32.
uint64_t sdcardio_csd_sectors(const uint8_t *csd);
