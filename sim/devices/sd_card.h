// An SD memory card in SPI mode over an image file (sd.img): the card's
// command frames (CRC7 checked on CMD0 and CMD8, on every command once
// CMD59 turns checking on), R1/R3/R7 responses after a delay of a few
// filler bytes, the ACMD41 busy period, CSD v1 (standard capacity, byte
// addresses) or v2 (high capacity, block addresses), single and multiple
// block reads (CMD17, CMD18 stopped by CMD12) and writes (CMD24, CMD25 with
// 0xFC tokens and the 0xFD stop), data responses and the busy time after
// each written block.  A version-1 card rejects CMD8 and knows ACMD41 only
// after CMD55, like the real ones.
//
// Invariant: a block is written to the image only after it was received
// whole and accepted (its data response is 0x05), so a card removed or a
// board stopped in the middle of a transfer leaves every block either old
// or new, never torn.  Every call is made with the SPI bus lock held.
#pragma once

#include <stdint.h>

#include <deque>
#include <string>

#include "sim/devices/spi_bus.h"

// CRC7 of a command frame's first bytes (polynomial x^7 + x^3 + 1), as the
// card expects it in bits 7..1 of the last byte.
uint8_t sd_crc7(const uint8_t *data, size_t len);
// CRC16-CCITT (polynomial 0x1021, start 0) of a data block.
uint16_t sd_crc16(const uint8_t *data, size_t len);

class SdCard : public SpiTarget {
  public:
    struct Options {
        bool high_capacity = true; // SDHC (CSD v2, block addresses) or SDSC (CSD v1, byte addresses)
        bool version1 = false;     // rejects CMD8; implies standard capacity
        int response_delay = 1;    // filler bytes before every R1 (1-8, as cards do)
        int init_busy = 3;         // ACMD41 calls answered "idle" before the card is ready
        int write_busy = 4;        // busy bytes after every written block
    };
    enum class Fault {
        kNone,
        kNoCard,      // nothing answers: MISO stays high
        kCrcError,    // every data block written is refused with a CRC error (0x0B)
        kWriteError,  // every data block written is refused with a write error (0x0D)
        kGarbage,     // every byte the card sends is noise
        kLate,        // responses come after 64 filler bytes, later than any host waits
        kSilentWrite, // written blocks get no data response at all
    };
    struct Counters {
        uint64_t commands, crc_errors, blocks_read, blocks_written, data_responses_refused;
    };

    // Opens the image (read and write); false with *error set when it cannot
    // be used (missing, unreadable, not a whole number of 512-byte blocks, or
    // too big for the kind of card).
    bool open(const std::string &path, const Options &options, std::string *error);
    ~SdCard() override;

    uint8_t exchange(uint8_t mosi) override;
    void deselect() override;
    std::string describe() override;

    void set_fault(Fault f) { fault_ = f; }
    // The card goes silent (as if pulled out) after this many more data
    // blocks of a read or write; -1 never.
    void remove_after_blocks(int n) { remove_after_ = n; }
    void insert() {
        removed_ = false;
        remove_after_ = -1;
    }
    // Back to the state after power-up (idle, CRC checking off), or straight
    // to the state after a finished initialisation: for harnesses that put
    // card and host back in step between runs.
    void power_on();
    void skip_init();
    Counters counters() const { return counters_; }
    uint32_t blocks() const { return blocks_; }

  private:
    enum class State { kCommand, kWriteToken, kWriteData, kMultiWriteToken };
    void command(const uint8_t *frame);
    void respond_r1(uint8_t r1);
    void queue_block(uint32_t block);
    void block_received();
    bool address_to_block(uint32_t arg, uint32_t *block);
    void make_csd();
    bool gone();
    void count_block();

    Options opt_;
    int fd_ = -1;
    std::string path_;
    uint32_t blocks_ = 0;
    uint8_t csd_[16] = {};
    bool idle_ = true;     // not yet initialised by ACMD41
    bool app_cmd_ = false; // the last command was CMD55
    bool crc_on_ = false;
    int busy_left_ = 0;
    bool ready_ = false; // ACMD41 finished
    State state_ = State::kCommand;
    uint8_t frame_[6];
    int frame_len_ = 0;
    std::deque<uint8_t> out_;
    long filler_ = 0; // 0xFF bytes before out_
    // An open CMD18: the next block to stream.
    bool reading_ = false;
    uint32_t read_next_ = 0;
    // The block being received.
    uint32_t write_block_ = 0;
    bool multi_write_ = false;
    uint8_t data_[514];
    int data_len_ = 0;
    Fault fault_ = Fault::kNone;
    int remove_after_ = -1;
    bool removed_ = false;
    uint32_t noise_ = 0x12345678;
    Counters counters_ = {};
};
