// The SD card's SPI-mode protocol engine: bytes in on MOSI are parsed into
// command frames or data blocks depending on the state; what the card says
// waits in an output queue behind a count of filler bytes (the response
// delay) and goes out one byte per byte clocked.
// Images of 2 GB and more need 64-bit file offsets in this 32-bit program.
#define _FILE_OFFSET_BITS 64
#include "sim/devices/sd_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Plays an SD card in SPI mode on top of an image file. open checks the image and builds the CSD
// register that tells its size; after that exchange is called for each byte clocked. It first
// picks the outgoing byte from filler_ and out_, then feeds the incoming one to the state machine,
// which calls command for a full frame and block_received for a full data block. Those two queue
// their answers in out_ for later bytes. Injected faults change the answers, the data or the
// card's presence along the way.
constexpr uint8_t R1_IDLE = 0x01, R1_ILLEGAL = 0x04, R1_CRC = 0x08, R1_ADDRESS = 0x20, R1_PARAMETER = 0x40;
constexpr long kLateDelay = 1L << 20;

// Writes value into bits hi..lo of a 16-byte register whose bit 127 is the top bit of byte 0. Bits
// 103..96, for example, land in byte 15 - 96 / 8 = 3.
void set_bits(uint8_t *reg, int hi, int lo, uint32_t value) {
    for (int bit = lo; bit <= hi; ++bit) {
        int byte = 15 - bit / 8;
        uint8_t mask = (uint8_t)(1u << (bit % 8));
        if ((value >> (bit - lo)) & 1u)
            reg[byte] |= mask;
        else
            reg[byte] &= (uint8_t)~mask;
    }
}

} // namespace

// CRC with polynomial 0x09, returned as it stands in a frame: shifted left with the end bit set.
// The frame 40 00 00 00 00 (CMD0) gives 0x95, so callers compare the whole sixth byte.
uint8_t sd_crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t d = data[i];
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if (((d & 0x80) ^ (crc & 0x80)) != 0) crc ^= 0x09;
            d <<= 1;
        }
    }
    return (uint8_t)((crc << 1) | 1);
}

// CRC with polynomial 0x1021 and start value 0, top bit first. A block of 512 bytes of 0xFF gives
// 0x7FA1; a block of zeros gives 0.
uint16_t sd_crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= (uint16_t)(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

bool SdCard::open(const std::string &path, const Options &options, std::string *error) {
    opt_ = options;
    // A version 1 card has no high-capacity form, so that option is overridden.
    if (opt_.version1) opt_.high_capacity = false;
    if (opt_.response_delay < 1) opt_.response_delay = 1;
    if (opt_.response_delay > 8) opt_.response_delay = 8;
    fd_ = ::open(path.c_str(), O_RDWR);
    if (fd_ < 0) {
        *error = "cannot open the card image " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size % 512 != 0 || st.st_size == 0) {
        *error = "the card image " + path + " is not a whole number of 512-byte blocks";
        return false;
    }
    uint64_t size = (uint64_t)st.st_size;
    // Block numbers are kept in 32 bits.
    if (size / 512 > 0xffffffffull) {
        *error = "the card image is too big";
        return false;
    }
    blocks_ = (uint32_t)(size / 512);
    path_ = path;
    memset(csd_, 0, sizeof csd_);
    if (opt_.high_capacity) {
        if (size % (512 * 1024) != 0) {
            *error = "a high-capacity card image must be a multiple of 512 KiB";
            return false;
        }
        set_bits(csd_, 127, 126, 1);
        // The size field counts 512 KiB units minus one: 8 GiB gives 16384 units, stored as 16383.
        set_bits(csd_, 69, 48, (uint32_t)(size / (512 * 1024) - 1));
        set_bits(csd_, 83, 80, 9);
    } else {
        // (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * 2^READ_BL_LEN bytes, C_SIZE < 4096.
        bool found = false;
        // Takes the first block length and multiplier that divide the size exactly with at most
        // 4096 units. For 64 MiB that is bl 9 and mult 3: units of 16 KiB, 4096 of them, so C_SIZE
        // is 4095.
        for (int bl = 9; bl <= 11 && !found; ++bl)
            for (int mult = 0; mult <= 7 && !found; ++mult) {
                uint64_t unit = 1ull << (mult + 2 + bl);
                if (size % unit == 0 && size / unit <= 4096) {
                    set_bits(csd_, 127, 126, 0);
                    set_bits(csd_, 83, 80, (uint32_t)bl);
                    set_bits(csd_, 73, 62, (uint32_t)(size / unit - 1));
                    set_bits(csd_, 49, 47, (uint32_t)mult);
                    found = true;
                }
            }
        if (!found) {
            *error = "the card image's size cannot be told by a standard-capacity card's CSD";
            return false;
        }
    }
    set_bits(csd_, 103, 96, 0x32); // TRAN_SPEED: 25 MHz
    // Must come last, as it covers the 15 bytes set above.
    csd_[15] = sd_crc7(csd_, 15);
    return true;
}

SdCard::~SdCard() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SdCard::describe() {
    return std::string(opt_.version1 ? "sd-v1" : "sd") + (opt_.high_capacity ? ":sdhc" : ":sdsc") + ":" + path_;
}

// Puts the card back to its state before initialisation: idle, CRC checking off, nothing queued.
// Faults and removal are left alone.
void SdCard::power_on() {
    idle_ = true;
    ready_ = false;
    app_cmd_ = false;
    crc_on_ = false;
    busy_left_ = opt_.init_busy;
    state_ = State::kCommand;
    frame_len_ = 0;
    out_.clear();
    filler_ = 0;
    reading_ = false;
    multi_write_ = false;
}

void SdCard::skip_init() {
    power_on();
    idle_ = false;
    ready_ = true;
}

bool SdCard::gone() { return removed_ || fault_ == Fault::kNoCard; }

void SdCard::deselect() {
    // The card keeps its state across chip select; a frame cut short is lost.
    frame_len_ = 0;
}

// Starts a new answer: unsent output is dropped and the delay is set before the R1 byte. Callers
// with more to send must push it after this call, or it would be cleared.
void SdCard::respond_r1(uint8_t r1) {
    out_.clear();
    filler_ = fault_ == Fault::kLate ? kLateDelay : opt_.response_delay;
    out_.push_back(r1);
}

bool SdCard::address_to_block(uint32_t arg, uint32_t *block) {
    // Standard-capacity cards are addressed in bytes, high-capacity ones in blocks. On the former
    // 1024 means block 2 and 1000 is refused.
    if (!opt_.high_capacity) {
        if (arg % 512 != 0) return false;
        arg /= 512;
    }
    *block = arg;
    return arg < blocks_;
}

// Counts down to the simulated removal: with remove_after_ 2, two blocks pass and the third takes
// the card out. A negative value never does. Callers must check removed_ afterwards.
void SdCard::count_block() {
    if (remove_after_ == 0) {
        removed_ = true;
        out_.clear();
        filler_ = 0;
    } else if (remove_after_ > 0) {
        remove_after_--;
    }
}

void SdCard::queue_block(uint32_t block) {
    count_block();
    if (removed_) return;
    uint8_t buf[512];
    // A block that cannot be read in full is sent as zeros, with a matching CRC.
    if (pread(fd_, buf, 512, (off_t)block * 512) != 512) memset(buf, 0, sizeof buf);
    out_.push_back(0xff); // the access time before the token
    out_.push_back(0xfe);
    out_.insert(out_.end(), buf, buf + 512);
    uint16_t crc = sd_crc16(buf, 512);
    out_.push_back((uint8_t)(crc >> 8));
    out_.push_back((uint8_t)crc);
    counters_.blocks_read++;
}

// Handles the 514 bytes of a written block, data then CRC with its high byte first, and queues the
// data response: 0x05 accepted, 0x0b CRC error, 0x0d write error.
void SdCard::block_received() {
    count_block();
    if (removed_) return;
    uint8_t response = 0x05;
    uint16_t crc = (uint16_t)((data_[512] << 8) | data_[513]);
    if (fault_ == Fault::kCrcError || (crc_on_ && crc != sd_crc16(data_, 512))) {
        response = 0x0b;
    } else if (fault_ == Fault::kWriteError || write_block_ >= blocks_) {
        response = 0x0d;
    }
    // The host gets no data response at all, the block is not stored and write_block_ stays where
    // it was.
    if (fault_ == Fault::kSilentWrite) {
        state_ = multi_write_ ? State::kMultiWriteToken : State::kCommand;
        return;
    }
    if (response == 0x05) {
        if (pwrite(fd_, data_, 512, (off_t)write_block_ * 512) != 512) response = 0x0d;
    }
    if (response != 0x05)
        counters_.data_responses_refused++;
    else
        counters_.blocks_written++;
    out_.clear();
    filler_ = 0;
    // The low five bits carry the response and the upper three are sent as ones, so an accepted
    // block answers 0xe5. The zero bytes after it are the busy signal.
    out_.push_back((uint8_t)(0xe0 | response));
    for (int i = 0; i < opt_.write_busy; ++i) out_.push_back(0x00);
    write_block_++;
    // After a refused block of a multi-block write the host still sends the stop token.
    state_ = multi_write_ ? State::kMultiWriteToken : State::kCommand;
}

void SdCard::command(const uint8_t *f) {
    counters_.commands++;
    uint8_t cmd = f[0] & 0x3f;
    uint32_t arg = (uint32_t)f[1] << 24 | (uint32_t)f[2] << 16 | (uint32_t)f[3] << 8 | f[4];
    bool app = app_cmd_;
    // The CMD55 prefix holds for one command, even if that one fails its CRC.
    app_cmd_ = false;
    // CMD0 and CMD8 are checked even with CRC off, because a host sends them before it can choose.
    if ((crc_on_ || cmd == 0 || cmd == 8) && sd_crc7(f, 5) != f[5]) {
        counters_.crc_errors++;
        respond_r1((uint8_t)((idle_ ? R1_IDLE : 0) | R1_CRC));
        return;
    }
    uint8_t idle = idle_ ? R1_IDLE : 0;
    if (reading_ && cmd != 12) {
        // Only CMD12 is heard while a multi-block read streams.
        return;
    }
    switch (cmd) {
        case 0:
            idle_ = true;
            ready_ = false;
            busy_left_ = opt_.init_busy;
            crc_on_ = false;
            reading_ = false;
            respond_r1(R1_IDLE);
            return;
        case 8:
            if (opt_.version1) {
                respond_r1(idle | R1_ILLEGAL);
                return;
            }
            respond_r1(idle);
            out_.push_back(0x00);
            out_.push_back(0x00);
            // Echoes the voltage nibble and the check pattern: argument 0x1AA returns 00 00 01 AA.
            out_.push_back((uint8_t)(arg >> 8 & 0x0f));
            out_.push_back((uint8_t)arg);
            return;
        case 55:
            app_cmd_ = true;
            respond_r1(idle);
            return;
        case 41:
            if (!app) {
                respond_r1(idle | R1_ILLEGAL);
                return;
            }
            // A high-capacity card stays busy for a host that does not support it.
            if (opt_.high_capacity && (arg & 0x40000000u) == 0) {
                respond_r1(R1_IDLE);
                return;
            }
            // With init_busy at 3 the host sees three idle answers, and the fourth try completes
            // the initialisation.
            if (busy_left_ > 0) {
                busy_left_--;
                respond_r1(R1_IDLE);
                return;
            }
            idle_ = false;
            ready_ = true;
            respond_r1(0);
            return;
        case 58: {
            respond_r1(idle);
            // The power-up and capacity bits appear only once ready: an initialised high-capacity
            // card sends C0 FF 80 00.
            uint32_t ocr = 0x00ff8000u | (ready_ ? 0x80000000u : 0) | (ready_ && opt_.high_capacity ? 0x40000000u : 0);
            for (int s = 24; s >= 0; s -= 8) out_.push_back((uint8_t)(ocr >> s));
            return;
        }
        case 59:
            crc_on_ = (arg & 1) != 0;
            respond_r1(idle);
            return;
        case 9: {
            respond_r1(idle);
            // The CSD travels like a data block: a gap, the start token, 16 bytes and their CRC16.
            out_.push_back(0xff);
            out_.push_back(0xfe);
            out_.insert(out_.end(), csd_, csd_ + 16);
            uint16_t crc = sd_crc16(csd_, 16);
            out_.push_back((uint8_t)(crc >> 8));
            out_.push_back((uint8_t)crc);
            return;
        }
        case 13:
            respond_r1(idle);
            out_.push_back(0x00);
            return;
        case 16: respond_r1(idle | (arg == 512 ? 0 : R1_PARAMETER)); return;
        case 12:
            reading_ = false;
            // Drops the rest of a block being streamed. This answer does not go through
            // respond_r1, so the response delay does not apply to it.
            out_.clear();
            filler_ = 1; // the stuff byte
            out_.push_back(idle);
            out_.push_back(0x00); // busy
            return;
        case 17:
        case 18: {
            uint32_t block;
            if (idle_) {
                respond_r1(R1_IDLE | R1_ILLEGAL);
                return;
            }
            if (!address_to_block(arg, &block)) {
                // Tells a misaligned byte address from one past the end: on a standard card 1000
                // gives the address error.
                respond_r1(opt_.high_capacity || arg % 512 == 0 ? R1_PARAMETER : R1_ADDRESS);
                return;
            }
            respond_r1(0);
            if (cmd == 17) {
                queue_block(block);
            } else {
                // Nothing is queued yet; exchange() fetches each block when the output has run
                // empty, so R1 goes out first.
                reading_ = true;
                read_next_ = block;
            }
            return;
        }
        case 24:
        case 25: {
            uint32_t block;
            if (idle_) {
                respond_r1(R1_IDLE | R1_ILLEGAL);
                return;
            }
            if (!address_to_block(arg, &block)) {
                respond_r1(opt_.high_capacity || arg % 512 == 0 ? R1_PARAMETER : R1_ADDRESS);
                return;
            }
            respond_r1(0);
            write_block_ = block;
            multi_write_ = cmd == 25;
            // From here incoming bytes are looked at as data tokens, not as command frames.
            state_ = multi_write_ ? State::kMultiWriteToken : State::kWriteToken;
            return;
        }
        default: respond_r1(idle | R1_ILLEGAL); return;
    }
}

uint8_t SdCard::exchange(uint8_t mosi) {
    if (gone()) return 0xff;
    // What goes out now was decided before this byte came in.
    uint8_t miso = 0xff;
    // Filler comes before queued bytes, so with a delay of 1 the host reads one 0xff and then R1.
    if (filler_ > 0) {
        filler_--;
    } else if (!out_.empty()) {
        miso = out_.front();
        out_.pop_front();
    } else if (reading_) {
        if (read_next_ < blocks_) {
            // This byte still goes out as 0xff; the queued block starts with the next one.
            queue_block(read_next_++);
        } else {
            reading_ = false;
            out_.push_back(0x09); // the data error token: out of range
        }
    }
    switch (state_) {
        case State::kCommand:
            // A frame starts with the bits 01, so idle 0xff bytes are skipped. Later bytes of the
            // frame are taken whatever they hold.
            if (frame_len_ == 0 && (mosi & 0xc0) != 0x40) break;
            frame_[frame_len_++] = mosi;
            if (frame_len_ == 6) {
                frame_len_ = 0;
                command(frame_);
            }
            break;
        case State::kWriteToken:
            // A token counts only after R1 has been sent in full.
            if (mosi == 0xfe && out_.empty() && filler_ == 0) {
                state_ = State::kWriteData;
                data_len_ = 0;
            }
            break;
        case State::kMultiWriteToken:
            if (!out_.empty() || filler_ > 0) break; // still answering or busy
            if (mosi == 0xfc) {
                state_ = State::kWriteData;
                data_len_ = 0;
            } else if (mosi == 0xfd) {
                // The stop token ends the multi-block write: one 0xff gap, then busy bytes, and
                // commands are heard again.
                multi_write_ = false;
                state_ = State::kCommand;
                out_.push_back(0xff);
                for (int i = 0; i < opt_.write_busy; ++i) out_.push_back(0x00);
            }
            break;
        case State::kWriteData:
            data_[data_len_++] = mosi;
            if (data_len_ == 514) block_received();
            break;
    }
    // Only the outgoing byte is replaced, after the input was processed, so commands and writes
    // still take effect. The shifts can never leave zero, so noise_ must start non-zero.
    if (fault_ == Fault::kGarbage) {
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        miso = (uint8_t)noise_;
    }
    // Checked again because a block handled during this byte may have removed the card.
    return gone() ? 0xff : miso;
}
