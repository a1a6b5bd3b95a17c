// The NBD protocol engine (see nbd_protocol.h), written from the protocol's
// public description.  All numbers on the wire are big-endian.
#include "sim/host/nbd_protocol.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t NBDMAGIC = 0x4e42444d41474943ull;
constexpr uint64_t IHAVEOPT = 0x49484156454F5054ull;
constexpr uint64_t OPT_REPLY_MAGIC = 0x0003e889045565a9ull;
constexpr uint32_t REQUEST_MAGIC = 0x25609513;
constexpr uint32_t SIMPLE_REPLY_MAGIC = 0x67446698;

constexpr uint16_t FLAG_FIXED_NEWSTYLE = 1 << 0;
constexpr uint16_t FLAG_NO_ZEROES = 1 << 1;
// The client flags understood here; serve() ends the session when any other bit is set.
constexpr uint32_t CLIENT_FLAGS_KNOWN = FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES;

constexpr uint16_t TFLAG_HAS_FLAGS = 1 << 0;
constexpr uint16_t TFLAG_READ_ONLY = 1 << 1;
constexpr uint16_t TFLAG_SEND_FLUSH = 1 << 2;
constexpr uint16_t TFLAG_SEND_FUA = 1 << 3;

// The options serve() acts on. Any other number is answered with REP_ERR_UNSUP and the haggling
// continues.
enum : uint32_t {
    OPT_EXPORT_NAME = 1,
    OPT_ABORT = 2,
    OPT_LIST = 3,
    OPT_INFO = 6,
    OPT_GO = 7,
};
// Refusals have the top bit set, which tells them apart from the ordinary replies.
enum : uint32_t {
    REP_ACK = 1,
    REP_SERVER = 2,
    REP_INFO = 3,
    REP_ERR_UNSUP = 0x80000001,
    REP_ERR_INVALID = 0x80000003,
    REP_ERR_UNKNOWN = 0x80000006,
    REP_ERR_TOO_BIG = 0x80000009,
};
enum : uint16_t { INFO_EXPORT = 0, INFO_BLOCK_SIZE = 3 };
enum : uint16_t { CMD_READ = 0, CMD_WRITE = 1, CMD_DISC = 2, CMD_FLUSH = 3 };
constexpr uint16_t CMD_FLAG_FUA = 1 << 0;

// The NBD error numbers (the protocol's own, equal to Linux's).
enum : uint32_t { NBD_EPERM = 1, NBD_EIO = 5, NBD_EINVAL = 22, NBD_ENOSPC = 28 };

void put16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)(v >> 8), p[1] = (uint8_t)v; }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (24 - 8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (56 - 8 * i));
}
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
// p[0] is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24 would not
// fit.
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint64_t get64(const uint8_t *p) { return (uint64_t)get32(p) << 32 | get32(p + 4); }

// Turns the disk's negative errno into the protocol's number. Anything not listed, a positive
// result included, is reported as NBD_EIO.
uint32_t nbd_error(int err) {
    switch (err) {
        case -EROFS:
        case -EPERM: return NBD_EPERM;
        case -ENOSPC: return NBD_ENOSPC;
        case -EINVAL: return NBD_EINVAL;
        default: return NBD_EIO;
    }
}

// One connection from greeting to end. run() calls serve(), which haggles over options and, once
// an export is chosen, passes control to transmission() for the request loop. size_ and read_only_
// are filled by disk_.attach and must be set before transmission() starts, since the range and
// write checks use them. dirty_ means that a write was tried after the last successful flush.
class Session {
  public:
    Session(NbdIo &io, NbdDisk &disk) : io_(io), disk_(disk) {}

    NbdEnd run() {
        NbdEnd end = serve();
        // Every way out of serve(), a lost connection included, comes back through here, so writes
        // not yet flushed are flushed once more. The result of that flush does not alter the
        // reported end.
        if (dirty_) {
            disk_.flush(); // the computer lets go of the drive: what it wrote is synchronised
        }
        return end;
    }

  private:
    NbdIo &io_;
    NbdDisk &disk_;
    bool no_zeroes_ = false;
    bool dirty_ = false;
    uint64_t size_ = 0;
    bool read_only_ = false;
    std::vector<uint8_t> buf_;

    // Reads and drops n bytes.
    bool skip(uint64_t n) {
        uint8_t junk[4096];
        while (n > 0) {
            // Working in pieces keeps memory use fixed however large n is: 10000 bytes go as 4096,
            // 4096 and 1808.
            size_t k = n < sizeof junk ? (size_t)n : sizeof junk;
            if (!io_.read(junk, k)) return false;
            n -= k;
        }
        return true;
    }

    // Sends a 20-byte header (8 + 4 + 4 + 4) and then the data. The option number is echoed so
    // that the client can match the reply; data may be null when len is 0.
    bool option_reply(uint32_t option, uint32_t type, const uint8_t *data, uint32_t len) {
        uint8_t h[20];
        put64(h, OPT_REPLY_MAGIC);
        put32(h + 8, option);
        put32(h + 12, type);
        put32(h + 16, len);
        return io_.write(h, sizeof h) && (len == 0 || io_.write(data, len));
    }

    // The empty name asks for the default export, which is the same single disk. The length is
    // tested first, so memcmp sees exactly eight bytes.
    static bool known_name(const uint8_t *name, uint32_t len) {
        return len == 0 || (len == 8 && memcmp(name, "TARNDISK", 8) == 0);
    }

    uint16_t transmission_flags() const {
        return TFLAG_HAS_FLAGS | TFLAG_SEND_FLUSH | TFLAG_SEND_FUA | (read_only_ ? TFLAG_READ_ONLY : 0);
    }

    NbdEnd serve() {
        uint8_t hello[18];
        put64(hello, NBDMAGIC);
        put64(hello + 8, IHAVEOPT);
        put16(hello + 16, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES);
        if (!io_.write(hello, sizeof hello)) return NbdEnd::closed;
        uint8_t cflags[4];
        if (!io_.read(cflags, 4)) return NbdEnd::closed;
        uint32_t flags = get32(cflags);
        // An unknown flag may change what the client expects on the wire, so the session ends
        // instead of going on with a mismatched stream.
        if (flags & ~CLIENT_FLAGS_KNOWN) return NbdEnd::protocol_error;
        no_zeroes_ = (flags & FLAG_NO_ZEROES) != 0;

        for (;;) {
            uint8_t h[16];
            if (!io_.read(h, sizeof h)) return NbdEnd::closed;
            if (get64(h) != IHAVEOPT) return NbdEnd::protocol_error;
            uint32_t option = get32(h + 8), len = get32(h + 12);
            // The length comes from the client, so it is checked before the buffer is allocated.
            // The oversized data is still read and dropped; otherwise the next header would be
            // read from the middle of it.
            if (len > NBD_MAX_OPTION) {
                if (!skip(len) || !option_reply(option, REP_ERR_TOO_BIG, nullptr, 0)) return NbdEnd::closed;
                continue;
            }
            std::vector<uint8_t> data(len);
            if (len && !io_.read(data.data(), len)) return NbdEnd::closed;
            bool ok = true;
            switch (option) {
                case OPT_EXPORT_NAME: {
                    // This option has no error reply in the protocol, so a wrong name or a disk
                    // that cannot be attached can only end the session.
                    if (!known_name(data.data(), len) || !disk_.attach(&size_, &read_only_)) {
                        return NbdEnd::no_export;
                    }
                    // Eight bytes of size, two of flags and 124 zeros. A client that negotiated
                    // FLAG_NO_ZEROES gets the first 10 bytes only, any other client all 134;
                    // sending the wrong amount would shift every later reply.
                    uint8_t r[10 + 124] = {};
                    put64(r, size_);
                    put16(r + 8, transmission_flags());
                    if (!io_.write(r, no_zeroes_ ? 10 : sizeof r)) return NbdEnd::closed;
                    return transmission();
                }
                case OPT_ABORT: option_reply(option, REP_ACK, nullptr, 0); return NbdEnd::abort;
                case OPT_LIST:
                    if (len != 0) {
                        ok = option_reply(option, REP_ERR_INVALID, nullptr, 0);
                    } else {
                        // A list entry is the name's length followed by the name. The reply with
                        // four zero bytes before it is the entry for the empty name, and the
                        // acknowledgement closes the list.
                        uint8_t e[4 + 8];
                        put32(e, 8);
                        memcpy(e + 4, "TARNDISK", 8);
                        uint8_t d[4] = {};
                        ok = option_reply(option, REP_SERVER, d, 4) && option_reply(option, REP_SERVER, e, 12) &&
                             option_reply(option, REP_ACK, nullptr, 0);
                    }
                    break;
                case OPT_INFO:
                case OPT_GO: {
                    int r = info_or_go(option, data);
                    if (r < 0) return NbdEnd::closed;
                    if (r == 1) return transmission();
                    break;
                }
                default: ok = option_reply(option, REP_ERR_UNSUP, nullptr, 0); break;
            }
            if (!ok) return NbdEnd::closed;
        }
    }

    // -1: the client went away; 0: haggling goes on; 1: GO succeeded.
    int info_or_go(uint32_t option, const std::vector<uint8_t> &data) {
        // The data is a four-byte name length, the name, a two-byte count and that many two-byte
        // requests. Six bytes are therefore the minimum, and an empty name with one request takes
        // 8.
        size_t len = data.size();
        if (len < 6) return option_reply(option, REP_ERR_INVALID, nullptr, 0) ? 0 : -1;
        uint32_t name_len = get32(data.data());
        // Written as a subtraction, which cannot wrap because len is at least 6 here. It
        // guarantees that the count read next lies inside the data.
        if (name_len > len - 6) return option_reply(option, REP_ERR_INVALID, nullptr, 0) ? 0 : -1;
        uint16_t n_info = get16(data.data() + 4 + name_len);
        if (len != 6 + (size_t)name_len + 2 * (size_t)n_info) {
            return option_reply(option, REP_ERR_INVALID, nullptr, 0) ? 0 : -1;
        }
        // Unlike OPT_EXPORT_NAME, a refusal here leaves the session open and the client may try
        // another option. Attaching also happens for OPT_INFO, so size and flags are read again
        // when OPT_GO follows.
        if (!known_name(data.data() + 4, name_len) || !disk_.attach(&size_, &read_only_)) {
            return option_reply(option, REP_ERR_UNKNOWN, nullptr, 0) ? 0 : -1;
        }
        uint8_t e[12];
        put16(e, INFO_EXPORT);
        put64(e + 2, size_);
        put16(e + 10, transmission_flags());
        uint8_t b[14];
        put16(b, INFO_BLOCK_SIZE);
        put32(b + 2, NBD_SECTOR);
        put32(b + 6, NBD_PREFERRED_BLOCK);
        put32(b + 10, NBD_MAX_PAYLOAD);
        // Both information blocks are sent whatever the client asked for, and the acknowledgement
        // must come last because it ends the reply. After it, OPT_GO moves on to the request loop
        // while OPT_INFO returns to haggling.
        if (!option_reply(option, REP_INFO, e, sizeof e) || !option_reply(option, REP_INFO, b, sizeof b) ||
            !option_reply(option, REP_ACK, nullptr, 0)) {
            return -1;
        }
        return option == OPT_GO ? 1 : 0;
    }

    // The cookie is the client's own mark for the request and goes back unchanged. Data follows
    // only when error is 0, so a caller may pass the requested length along with an error.
    bool reply(const uint8_t *cookie, uint32_t error, const uint8_t *data, uint32_t len) {
        uint8_t h[16];
        put32(h, SIMPLE_REPLY_MAGIC);
        put32(h + 4, error);
        memcpy(h + 8, cookie, 8);
        return io_.write(h, sizeof h) && (error != 0 || len == 0 || io_.write(data, len));
    }

    // EINVAL for a range that is not whole sectors; 0 when it may go to the disk.
    uint32_t check_range(uint64_t offset, uint32_t len, uint32_t beyond_error) const {
        if (offset % NBD_SECTOR != 0 || len % NBD_SECTOR != 0) return NBD_EINVAL;
        // Comparing with the room left avoids offset + len, which could wrap for an offset near
        // 2^64 and look valid. The caller picks the error: NBD_EINVAL for reads, NBD_ENOSPC for
        // writes.
        if (offset > size_ || len > size_ - offset) return beyond_error;
        return 0;
    }

    NbdEnd transmission() {
        for (;;) {
            uint8_t h[28];
            if (!io_.read(h, sizeof h)) return NbdEnd::closed;
            if (get32(h) != REQUEST_MAGIC) return NbdEnd::protocol_error;
            uint16_t flags = get16(h + 4), type = get16(h + 6);
            const uint8_t *cookie = h + 8;
            uint64_t offset = get64(h + 16);
            uint32_t len = get32(h + 24);
            switch (type) {
                case CMD_READ: {
                    // The length limit comes before the resize below, so a request cannot make the
                    // buffer grow past NBD_MAX_PAYLOAD. Reads accept no flags at all.
                    uint32_t err = flags != 0              ? NBD_EINVAL
                                   : len > NBD_MAX_PAYLOAD ? NBD_EINVAL
                                                           : check_range(offset, len, NBD_EINVAL);
                    if (err == 0 && len > 0) {
                        buf_.resize(len);
                        int r = disk_.read(offset, len, buf_.data());
                        if (r != 0) err = nbd_error(r);
                    }
                    if (!reply(cookie, err, buf_.data(), len)) return NbdEnd::closed;
                    break;
                }
                case CMD_WRITE: {
                    // The payload follows the header whatever is wrong with the request: too long to
                    // take, and the stream cannot be followed any more.
                    if (len > NBD_MAX_PAYLOAD) {
                        reply(cookie, NBD_EINVAL, nullptr, 0);
                        return NbdEnd::protocol_error;
                    }
                    // The payload is taken off the stream before the request is judged, so even a
                    // refused write leaves the next header in place.
                    buf_.resize(len);
                    if (len && !io_.read(buf_.data(), len)) return NbdEnd::closed; // cut mid-write: nothing written
                    uint32_t err = (flags & ~CMD_FLAG_FUA) != 0 ? NBD_EINVAL
                                   : read_only_                 ? NBD_EPERM
                                                                : check_range(offset, len, NBD_ENOSPC);
                    if (err == 0 && len > 0) {
                        // Set before the write, because a write that fails may still have changed
                        // part of the disk and then needs the final flush too.
                        dirty_ = true;
                        int r = disk_.write(offset, len, buf_.data());
                        // With this flag the client may treat the reply as proof that the data is
                        // on the disk, so the flush must succeed first. If it fails, the error is
                        // sent and dirty_ stays set.
                        if (r == 0 && (flags & CMD_FLAG_FUA)) {
                            r = disk_.flush();
                            if (r == 0) dirty_ = false;
                        }
                        if (r != 0) err = nbd_error(r);
                    }
                    if (!reply(cookie, err, nullptr, 0)) return NbdEnd::closed;
                    break;
                }
                case CMD_FLUSH: {
                    // A flush covers the whole disk, so a request that names a range or carries
                    // flags is refused.
                    uint32_t err = flags != 0 || offset != 0 || len != 0 ? NBD_EINVAL : 0;
                    if (err == 0) {
                        int r = disk_.flush();
                        if (r != 0) {
                            err = nbd_error(r);
                        } else {
                            dirty_ = false;
                        }
                    }
                    if (!reply(cookie, err, nullptr, 0)) return NbdEnd::closed;
                    break;
                }
                // A disconnect gets no reply; run() does the closing flush if one is due.
                case CMD_DISC: return NbdEnd::disconnect;
                default:
                    // Commands that were not offered carry no payload this server could know of.
                    if (!reply(cookie, NBD_EINVAL, nullptr, 0)) return NbdEnd::closed;
                    break;
            }
        }
    }
};

} // namespace

// Blocks until the conversation ends. The session lives on this stack frame and only borrows io
// and disk, so a new connection starts with fresh state.
NbdEnd nbd_serve(NbdIo &io, NbdDisk &disk) {
    Session s(io, disk);
    return s.run();
}
