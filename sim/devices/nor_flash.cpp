// The NOR flash chip model: an 8 MiB array with NOR program/erase rules,
// written through to a locked image file, plus fault injection.
// Invariant: while fd_ >= 0 the image's first kSize bytes equal data_
// (unless a write-through failed, which is logged).
#include "sim/devices/nor_flash.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/printk.h"

namespace {

// Keeps the chip's content in data_ and mirrors each change to an image file when one is attached.
// open loads the file into memory and sets fd_ last; from then on reads come from memory, while
// program and erase change memory first and then persist the same range. Each operation checks its
// arguments, then passes check_op, which applies the simulated power cut and injected errors,
// before it touches the cells. One mutex guards everything, and the helpers check_op, persist and
// close_locked expect it to be held.
bool pwrite_all(int fd, const uint8_t *p, size_t n, off_t off) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
        off += w;
    }
    return true;
}

// Reads what the file has of the first `n` bytes; the count, or -1.
ssize_t pread_upto(int fd, uint8_t *p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, p + got, n - got, (off_t)got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += (size_t)r;
    }
    return (ssize_t)got;
}

} // namespace

NorFlash::NorFlash() : data_(kSize, kErased) {}

NorFlash::~NorFlash() { close(); }

NorFlash::OpenStatus NorFlash::open(const std::string &path) {
    std::lock_guard<std::mutex> g(mutex_);
    // Flushes and releases the previous image before its content is wiped. close() would deadlock
    // here, as mutex_ is already held.
    close_locked();
    std::fill(data_.begin(), data_.end(), kErased);
    path_ = path;
    persist_failed_ = false;

    auto fail = [&](OpenStatus st, const std::string &why) {
        message_ = "flash image " + path + ": " + why + "; the board runs on erased flash that is not saved";
        printk("nor flash: %s\n", message_.c_str());
        return st;
    };

    bool read_only = false;
    // Looked up before O_CREAT can make the file, or a new image could not be told from a short
    // one. An existing empty file counts as short.
    bool existed = access(path.c_str(), F_OK) == 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && existed) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        read_only = fd >= 0;
    }
    if (fd < 0) return fail(OpenStatus::kUnreadable, strerror(errno));

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(OpenStatus::kUnreadable, "not a regular file");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            message_ = "flash image " + path + " is locked by another program (a running board, mtools or fsck?)";
            printk("nor flash: %s\n", message_.c_str());
            return OpenStatus::kLocked;
        }
        return fail(OpenStatus::kUnreadable, std::string("cannot lock: ") + strerror(e));
    }
    ssize_t have = pread_upto(fd, data_.data(), kSize);
    if (have < 0) {
        int e = errno;
        ::close(fd);
        // A failed read may have filled part of the array, so it is wiped again.
        std::fill(data_.begin(), data_.end(), kErased);
        return fail(OpenStatus::kUnreadable, std::string("read failed: ") + strerror(e));
    }
    // pread_upto left the bytes past the end of the file erased.

    if (read_only) {
        ::close(fd);
        // fd_ stays -1 on this path, so persist() does nothing and later changes live in memory
        // alone. A short image is not extended in the file either; its tail just reads as erased.
        message_ = "flash image " + path + " is read-only; changes stay in memory";
        printk("nor flash: %s\n", message_.c_str());
        return OpenStatus::kReadOnly;
    }

    OpenStatus result = OpenStatus::kOk;
    if ((size_t)have < kSize) {
        if (!pwrite_all(fd, data_.data() + have, kSize - (size_t)have, (off_t)have)) {
            int e = errno;
            ::close(fd);
            return fail(OpenStatus::kUnreadable, std::string("cannot extend to 8 MiB: ") + strerror(e));
        }
        result = existed ? OpenStatus::kExtended : OpenStatus::kCreated;
    }
    // Set only now that the file covers the whole chip, so persist() never writes to a
    // half-prepared image.
    fd_ = fd;
    switch (result) {
        case OpenStatus::kCreated: message_ = "flash image " + path + " created erased"; break;
        case OpenStatus::kExtended:
            message_ = "flash image " + path + " was short (" + std::to_string(have) + " bytes); extended erased";
            break;
        default: message_ = "flash image " + path + " opened"; break;
    }
    if (st.st_size > (off_t)kSize) message_ += " (bytes past 8 MiB are ignored)";
    printk("nor flash: %s\n", message_.c_str());
    return result;
}

void NorFlash::close() {
    std::lock_guard<std::mutex> g(mutex_);
    close_locked();
}

void NorFlash::close_locked() {
    if (fd_ < 0) return;
    fdatasync(fd_);
    ::close(fd_); // releases the lock
    fd_ = -1;
}

bool NorFlash::persistent() const {
    std::lock_guard<std::mutex> g(mutex_);
    return fd_ >= 0;
}

std::string NorFlash::open_message() const {
    std::lock_guard<std::mutex> g(mutex_);
    return message_;
}

// Decides whether an operation may go ahead: 0, or the error to return. The cut comes first, then
// the countdown, then the injected error, so an operation that fails by injection still uses up
// one of the operations left before the cut. With cut_power_after(2), two operations pass here and
// the third finds 0 and turns the power off.
int NorFlash::check_op(Op op) {
    if (powered_ && ops_until_cut_ == 0) {
        powered_ = false;
        printk("nor flash: power cut\n");
    }
    if (!powered_) {
        ++counters_.failures;
        return -Z_EIO;
    }
    if (ops_until_cut_ > 0) --ops_until_cut_;
    int &err = fail_next_[(int)op];
    // An injected error is cleared as it is delivered, so it hits one operation of its kind.
    if (err) {
        int e = err;
        err = 0;
        ++counters_.failures;
        return e;
    }
    return 0;
}

// Writes the range from data_, not from the caller's buffer, since after a program the cells hold
// old AND new. The caller must have updated data_ first. A failure does not reach the caller of
// program or erase; it sets persist_failed_, which sync() reports until the next open.
void NorFlash::persist(uint32_t off, size_t len) {
    if (fd_ < 0) return;
    if (!pwrite_all(fd_, data_.data() + off, len, (off_t)off) && !persist_failed_) {
        persist_failed_ = true;
        int e = errno;
        printk("nor flash: writing the image %s failed: %s; later changes may be lost\n", path_.c_str(), strerror(e));
        // The user's data is not being saved: say so where the user looks, not only in the log.
        fprintf(stderr, "tarnwick: writing the flash image %s failed: %s; later changes may be lost\n", path_.c_str(),
                strerror(e));
    }
}

// Comparing len with the room left avoids the overflow that off + len could have. An empty range
// at off == kSize is accepted.
static bool in_range(uint32_t off, size_t len) { return off <= NorFlash::kSize && len <= NorFlash::kSize - off; }

int NorFlash::read(uint32_t off, void *dst, size_t len) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!in_range(off, len)) return -Z_EINVAL;
    // Comes after the range check, so a call with bad arguments uses up neither an injected error
    // nor a step towards the power cut.
    if (int e = check_op(Op::kRead)) return e;
    memcpy(dst, data_.data() + off, len);
    ++counters_.reads;
    counters_.bytes_read += len;
    return 0;
}

int NorFlash::program(uint32_t off, const void *src, size_t len) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!in_range(off, len)) return -Z_EINVAL;
    if (int e = check_op(Op::kProgram)) return e;
    auto *in = static_cast<const uint8_t *>(src);
    uint8_t *cell = data_.data() + off;
    if (strict_) {
        for (size_t i = 0; i < len; ++i) {
            // Non-zero when a bit wanted as 1 is already 0: cell 0xF0 with data 0x1F gives 0x1F &
            // 0x0F = 0x0F. The whole range is checked before any cell changes, so a refused
            // program leaves the flash as it was.
            if (in[i] & ~cell[i]) {
                printk(
                    "nor flash: program of %zu bytes at 0x%06x needs a 0-to-1 change at 0x%06x (strict mode): refused\n",
                    len, (unsigned)off, (unsigned)(off + i));
                ++counters_.failures;
                return -Z_EIO;
            }
        }
    }
    // Without strict mode the missing bits silently stay 0: 0xF0 programmed with 0x1F becomes
    // 0x10.
    for (size_t i = 0; i < len; ++i) cell[i] &= in[i];
    persist(off, len);
    ++counters_.programs;
    counters_.bytes_programmed += len;
    return 0;
}

int NorFlash::erase(uint32_t off, size_t len) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!in_range(off, len) || off % kPageSize != 0 || len % kPageSize != 0) return -Z_EINVAL;
    if (int e = check_op(Op::kErase)) return e;
    memset(data_.data() + off, kErased, len);
    persist(off, len);
    // Counts pages, not calls: erasing 8192 bytes adds 2.
    counters_.erases += len / kPageSize;
    return 0;
}

int NorFlash::sync() {
    std::lock_guard<std::mutex> g(mutex_);
    if (fd_ < 0) return 0;
    // A past write-through failure keeps this an error even when the flush works, because the file
    // may lack that change.
    return fdatasync(fd_) == 0 && !persist_failed_ ? 0 : -Z_EIO;
}

void NorFlash::set_strict(bool strict) {
    std::lock_guard<std::mutex> g(mutex_);
    strict_ = strict;
}

bool NorFlash::strict() const {
    std::lock_guard<std::mutex> g(mutex_);
    return strict_;
}

void NorFlash::fail_next(Op op, int err) {
    std::lock_guard<std::mutex> g(mutex_);
    // An err of 0 would mean no fault in fail_next_, so it is turned into the default error.
    fail_next_[(int)op] = err ? err : -Z_EIO;
}

void NorFlash::cut_power_after(uint32_t operations) {
    std::lock_guard<std::mutex> g(mutex_);
    ops_until_cut_ = operations;
}

void NorFlash::restore_power() {
    std::lock_guard<std::mutex> g(mutex_);
    powered_ = true;
    ops_until_cut_ = -1;
}

bool NorFlash::powered() const {
    std::lock_guard<std::mutex> g(mutex_);
    // The cut is carried out by the next operation's check_op, so a countdown that has reached 0
    // already counts as unpowered here.
    return powered_ && ops_until_cut_ != 0;
}

NorFlash::Counters NorFlash::counters() const {
    std::lock_guard<std::mutex> g(mutex_);
    return counters_;
}

void NorFlash::reset_counters() {
    std::lock_guard<std::mutex> g(mutex_);
    counters_ = Counters{};
}
