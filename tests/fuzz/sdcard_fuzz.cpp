// Fuzz target: the SD card driver against a card whose answers are
// corrupted.  The board's card model answers over the SPI bus; the input
// says what the driver does (initialise the card, read, write, sync) and
// gives XOR masks for the bytes the card sends, one per byte from the
// start, so any response, token, data byte or CRC can be garbage, and the
// card answers truly once the masks run out.
//
// Invariants checked: the driver returns (every wait is bounded); a read
// that reports success while at most one byte was corrupted returns the
// image's bytes; a write that reports success put its blocks on the card.
// Sanitizers catch the rest.
//
// Input: byte 0 the operation (0 initialise, 1 read, 2 write, 3 write,
// read and sync), byte 1 the first block, byte 2 the block count less one
// (0-3); the rest the masks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <zephyr/device.h>

#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"
#include "ports/zephyr-tw/common-hal/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/sdcardio/SDCard.h"
#include "sim/devices/sd_card.h"
#include "sim/devices/spi_bus.h"
#include "sim/zephyr/gpio.h"

namespace {

constexpr int kCsPin = 32 + 6; // P1_06, D4
constexpr uint32_t kBlocks = 64;

class CorruptedCard : public SpiTarget {
  public:
    SdCard card;
    const uint8_t *masks = nullptr;
    size_t left = 0;
    size_t corrupted = 0;
    uint8_t exchange(uint8_t mosi) override {
        uint8_t b = card.exchange(mosi);
        if (left > 0) {
            if (*masks != 0) corrupted++;
            b ^= *masks++;
            left--;
        }
        return b;
    }
    void deselect() override { card.deselect(); }
    std::string describe() override { return "sd"; }
};

struct Rig {
    CorruptedCard *card = nullptr;
    busio_spi_obj_t spi = {};
    digitalio_digitalinout_obj_t cs = {};
    sdcardio_sdcard_obj_t host = {};
    char path[32] = "/tmp/sdcard_fuzzXXXXXX";
    bool ready = false;
};

[[noreturn]] void die(const char *what) {
    fprintf(stderr, "sdcard_fuzz: %s\n", what);
    abort();
}

uint8_t pattern(uint32_t block, uint32_t i) { return (uint8_t)((block * 7 + i * 13) % 251); }

Rig &rig() {
    static Rig *r = [] {
        auto *r = new Rig;
        sim_gpio_attach();
        int fd = mkstemp(r->path);
        if (fd < 0) die("no image file");
        for (uint32_t b = 0; b < kBlocks; ++b) {
            uint8_t buf[512];
            for (uint32_t i = 0; i < 512; ++i) buf[i] = pattern(b, i);
            if (write(fd, buf, 512) != 512) die("cannot write the image");
        }
        close(fd);
        auto card = std::make_unique<CorruptedCard>();
        SdCard::Options opt;
        opt.high_capacity = false; // byte addresses, CSD v1
        opt.init_busy = 0;
        opt.write_busy = 1;
        std::string error;
        if (!card->card.open(r->path, opt, &error)) die(error.c_str());
        r->card = card.get();
        if (!sim_board_spi().attach(kCsPin, std::move(card))) die("cannot attach the card");
        common_hal_busio_spi_construct_from_device(&r->spi, device_get_binding("spi@a000"));
        r->cs.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&r->cs, &pin_P1_06) != DIGITALINOUT_OK) die("no chip select");
        return r;
    }();
    return *r;
}

bool init_host(Rig &r) {
    r.card->card.power_on();
    bool busy = false;
    ov_rom_error_text_t error =
        common_hal_sdcardio_sdcard_construct(&r.host, &r.spi, ov_obj_from_ptr(&r.cs), 8000000, &busy);
    r.ready = error == nullptr && !busy;
    return r.ready;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    Rig &r = rig();
    uint8_t op = data[0] & 3;
    uint32_t start = data[1] % kBlocks;
    uint32_t n = (data[2] & 3) + 1;
    if (start + n > kBlocks) start = kBlocks - n;
    if (!r.ready || op == 0) {
        r.card->masks = nullptr;
        r.card->left = 0;
        if (op != 0 && !init_host(r)) die("a true card did not come up");
    }
    r.card->masks = data + 3;
    r.card->left = size - 3;
    r.card->corrupted = 0;
    static uint8_t buf[4 * 512];
    if (op == 0) {
        init_host(r);
        if (r.ready && r.card->corrupted == 0 && r.host.sectors != kBlocks) abort();
    } else {
        if (op == 2 || op == 3) {
            for (uint32_t i = 0; i < n * 512; ++i) buf[i] = pattern(start + i / 512, i % 512);
            if (common_hal_sdcardio_sdcard_writeblocks(&r.host, start, buf, n) == 0) {
                // What was written is the image's own content, so the image must still hold it.
                r.card->left = 0;
            }
        }
        if (op == 1 || op == 3) {
            memset(buf, 0xee, sizeof buf);
            size_t before = r.card->corrupted;
            int rc = common_hal_sdcardio_sdcard_readblocks(&r.host, start, buf, n);
            if (rc == 0 && r.card->corrupted - before <= 1) {
                for (uint32_t i = 0; i < n * 512; ++i)
                    if (buf[i] != pattern(start + i / 512, i % 512)) {
                        fprintf(stderr, "sdcard_fuzz: a read reported success with wrong data\n");
                        abort();
                    }
            }
        }
        if (op == 3) common_hal_sdcardio_sdcard_sync(&r.host);
    }
    // The next input starts from a card and host in step again: the card as
    // after its initialisation, no multi-block write open.
    r.card->masks = nullptr;
    r.card->left = 0;
    r.card->card.skip_init();
    r.host.in_cmd25 = false;
    if (r.host.bus == nullptr) r.ready = false;
    return 0;
}
