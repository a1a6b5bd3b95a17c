// The computer's side of the USB drive spoken as the NBD protocol, fixed
// newstyle: the handshake, the option haggling (GO, INFO, EXPORT_NAME,
// LIST, ABORT; everything else refused) and the transmission phase (READ,
// WRITE, FLUSH, DISC) with simple replies, over any byte channel and any
// disk.  Kept apart from the socket so a fuzz target can drive it.
//
// Invariant: no request reaches the disk unless it is whole, 512-byte
// aligned, within the disk and at most NBD_MAX_PAYLOAD long; every other
// request gets an error reply (or, when the stream cannot be followed any
// more, the connection ends).  Written data is synchronised before the
// connection ends however it ends.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t NBD_SECTOR = 512;
constexpr uint32_t NBD_PREFERRED_BLOCK = 4096;
constexpr uint32_t NBD_MAX_PAYLOAD = 32u << 20;
// Longest option payload kept; longer ones are skipped and refused.
constexpr uint32_t NBD_MAX_OPTION = 64u << 10;

// The byte channel to the client.  read fills the whole buffer or fails
// (the client went away); write sends everything or fails.
class NbdIo {
  public:
    virtual bool read(void *buf, size_t len) = 0;
    virtual bool write(const void *buf, size_t len) = 0;
};

// The drive as the client sees it.  Results are 0 or a negative errno.
class NbdDisk {
  public:
    // The computer mounts the drive: false when there is none to mount.
    virtual bool attach(uint64_t *size, bool *read_only) = 0;
    virtual int read(uint64_t offset, uint32_t len, uint8_t *buf) = 0;
    virtual int write(uint64_t offset, uint32_t len, const uint8_t *buf) = 0;
    virtual int flush() = 0;
};

enum class NbdEnd {
    disconnect,     // NBD_CMD_DISC
    abort,          // NBD_OPT_ABORT during the haggling
    closed,         // the client went away
    protocol_error, // a bad magic, flag or size that leaves nothing to follow
    no_export,      // EXPORT_NAME of an export that is not there
};

// Serves one client from the server's greeting to the end of the connection.
NbdEnd nbd_serve(NbdIo &io, NbdDisk &disk);
