// Fuzz target: arbitrary client bytes through the USB drive's NBD protocol
// engine (handshake, option haggling, transmission), against a small disk
// in memory.
//
// Invariants checked: the disk sees only whole, 512-byte aligned requests
// inside it, at most the largest payload long; no write reaches a disk that
// was offered read-only or before the export was chosen; every write is
// synchronised before the connection ends; the engine ends when the input
// ends.  Anything else aborts, which the fuzzer reports.
//
// Input: byte 0 bit 0 offers the disk read-only, bit 1 has no disk to
// mount; the rest is what the client sends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/host/nbd_protocol.h"

namespace {

constexpr uint64_t DISK_SIZE = 64 * 512;

class InputIo : public NbdIo {
  public:
    InputIo(const uint8_t *data, size_t size) : data_(data), left_(size) {}
    bool read(void *buf, size_t len) override {
        if (len > left_) return false;
        memcpy(buf, data_, len);
        data_ += len;
        left_ -= len;
        return true;
    }
    bool write(const void *, size_t) override { return true; }

  private:
    const uint8_t *data_;
    size_t left_;
};

class MemoryDisk : public NbdDisk {
  public:
    bool read_only = false, present = true, attached = false, unsynced = false;
    uint8_t bytes[DISK_SIZE];

    bool attach(uint64_t *size, bool *ro) override {
        if (!present) return false;
        attached = true;
        *size = DISK_SIZE;
        *ro = read_only;
        return true;
    }
    void check(uint64_t offset, uint32_t len) {
        if (!attached || offset % NBD_SECTOR || len % NBD_SECTOR || len == 0 || len > NBD_MAX_PAYLOAD ||
            offset > DISK_SIZE || len > DISK_SIZE - offset) {
            fprintf(stderr, "bad disk request %llu+%u\n", (unsigned long long)offset, len);
            abort();
        }
    }
    int read(uint64_t offset, uint32_t len, uint8_t *buf) override {
        check(offset, len);
        memcpy(buf, bytes + offset, len);
        return offset == 0 ? -5 : 0; // a failing sector, so error replies are reached too
    }
    int write(uint64_t offset, uint32_t len, const uint8_t *buf) override {
        check(offset, len);
        if (read_only) abort();
        memcpy(bytes + offset, buf, len);
        unsynced = true;
        return 0;
    }
    int flush() override {
        unsynced = false;
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static MemoryDisk disk;
    disk.read_only = data[0] & 1;
    disk.present = !(data[0] & 2);
    disk.attached = disk.unsynced = false;
    InputIo io(data + 1, size - 1);
    nbd_serve(io, disk);
    if (disk.unsynced) {
        fprintf(stderr, "the connection ended with writes not synchronised\n");
        abort();
    }
    return 0;
}
