// Model of the board's 8 MiB QSPI NOR flash chip, backed by an image file
// (flash.img in the state directory) that holds the raw chip content: byte n
// of the file is byte n of the flash.
//
// The chip behaves as NOR flash does: a program can only clear bits (the new
// byte is old AND data), an erase sets a whole 4096-byte page to 0xFF.  In
// strict mode a program that would need a 0-to-1 change is refused and
// logged instead, to catch callers that forget to erase.
//
// The content lives in memory and every program and erase is written
// through to the image at once (pwrite), so a crash loses nothing and no
// host signal can come from a file that shrinks under us; sync() flushes the
// host's cache to the disk.  A missing image is created erased, a short one
// is extended with 0xFF, a longer one is used for its first 8 MiB.  An image
// that cannot be opened or read, or that another program holds locked, is
// reported and the chip then runs on erased memory alone -- the board still
// boots.  While open, the image carries an exclusive advisory lock (flock),
// so tools that honour it (mtools, fsck) are not used on it concurrently.
//
// Fault injection for tests: fail the next read, program or erase with a
// given error, or cut the power after N more operations (every later
// operation fails as if the chip were gone, until restore_power()).
// Thread-safe: each operation is atomic with respect to the others.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

class NorFlash {
  public:
    static constexpr uint32_t kSize = 8 * 1024 * 1024;
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kPageCount = kSize / kPageSize;
    static constexpr uint8_t kErased = 0xFF;

    enum class OpenStatus {
        kOk,         // existing image, read and writable
        kCreated,    // no image: created erased
        kExtended,   // short image: the missing tail was written as erased
        kReadOnly,   // image readable but not writable: changes stay in memory
        kLocked,     // another program holds the image: erased memory only
        kUnreadable, // cannot be opened or read: erased memory only
    };
    enum class Op { kRead, kProgram, kErase };

    struct Counters {
        uint64_t reads, programs, erases; // successful operations
        uint64_t bytes_read, bytes_programmed;
        uint64_t failures; // operations that returned an error
    };

    // An erased chip in memory, with no image.
    NorFlash();
    ~NorFlash();
    NorFlash(const NorFlash &) = delete;
    NorFlash &operator=(const NorFlash &) = delete;

    // Attaches the image at `path` (closing any previous one) and loads it.
    // Problems are logged; open_message() describes the last result.
    OpenStatus open(const std::string &path);
    // Syncs, unlocks and detaches the image; the content stays in memory.
    void close();
    bool persistent() const; // changes reach an image file
    std::string open_message() const;

    // Chip operations on byte offsets.  0, or a negative error number:
    // -Z_EINVAL out of range (erase: not whole pages), -Z_EIO for a refused
    // strict-mode program, a cut power, or an injected failure (unless another
    // error was given for it).
    int read(uint32_t off, void *dst, size_t len);
    int program(uint32_t off, const void *src, size_t len);
    int erase(uint32_t off, size_t len);
    // Flushes the image to the disk: 0 or -Z_EIO.
    int sync();

    void set_strict(bool strict);
    bool strict() const;

    void fail_next(Op op, int err);
    void cut_power_after(uint32_t operations);
    void restore_power();
    bool powered() const;

    Counters counters() const;
    void reset_counters();

  private:
    int check_op(Op op);                    // power and injected faults; lock held
    void persist(uint32_t off, size_t len); // lock held
    void close_locked();

    mutable std::mutex mutex_;
    std::vector<uint8_t> data_; // kSize bytes: the chip
    int fd_ = -1;               // the image, opened read-write and locked
    std::string path_;
    std::string message_;
    bool persist_failed_ = false; // a write-through failed (logged once)
    bool strict_ = false;
    int fail_next_[3] = {0, 0, 0}; // per Op: error to return once, or 0
    int64_t ops_until_cut_ = -1;   // -1: no cut scheduled
    bool powered_ = true;
    Counters counters_{};
};
