// The NBD server of the USB drive: the socket, its one client at a time, and
// the disk that turns the client's byte ranges into the mass-storage class's
// sector requests (which the USB stack thread runs through the board's disk
// driver).
//
// Invariant: a request the protocol engine lets through is whole sectors;
// this file splits it into transfers of at most CHUNK sectors, as a USB host
// splits large transfers, and stops at the first that fails.
#include "sim/host/nbd_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sim/host/nbd_protocol.h"
#include "sim/zephyr/disk_access.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/sim_board.h"
#include "sim/zephyr/usbd.h"

namespace {

constexpr uint32_t CHUNK = 256; // sectors per transfer: 128 KiB

class SocketIo : public NbdIo {
  public:
    explicit SocketIo(int fd) : fd_(fd) {}
    bool read(void *buf, size_t len) override {
        uint8_t *p = (uint8_t *)buf;
        while (len > 0) {
            ssize_t n = recv(fd_, p, len, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            len -= (size_t)n;
        }
        return true;
    }
    bool write(const void *buf, size_t len) override {
        const uint8_t *p = (const uint8_t *)buf;
        while (len > 0) {
            ssize_t n = send(fd_, p, len, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            len -= (size_t)n;
        }
        return true;
    }

  private:
    int fd_;
};

class BoardDisk : public NbdDisk {
  public:
    bool attach(uint64_t *size, bool *read_only) override {
        int st = sim_usbd_msc_status();
        if (st < 0 || (st & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT))) return false;
        uint32_t sectors = 0, sector_size = 0;
        if (sim_usbd_msc_ioctl(DISK_IOCTL_GET_SECTOR_COUNT, &sectors) != 0 ||
            sim_usbd_msc_ioctl(DISK_IOCTL_GET_SECTOR_SIZE, &sector_size) != 0 || sector_size != NBD_SECTOR) {
            return false;
        }
        *size = (uint64_t)sectors * NBD_SECTOR;
        *read_only = (st & DISK_STATUS_WR_PROTECT) != 0;
        return true;
    }
    int read(uint64_t offset, uint32_t len, uint8_t *buf) override { return transfer(offset, len, buf, false); }
    int write(uint64_t offset, uint32_t len, const uint8_t *buf) override {
        return transfer(offset, len, (uint8_t *)buf, true);
    }
    int flush() override { return sim_usbd_msc_ioctl(DISK_IOCTL_CTRL_SYNC, nullptr); }

  private:
    static int transfer(uint64_t offset, uint32_t len, uint8_t *buf, bool write) {
        uint32_t sector = (uint32_t)(offset / NBD_SECTOR), count = len / NBD_SECTOR;
        while (count > 0) {
            uint32_t n = count < CHUNK ? count : CHUNK;
            int r = write ? sim_usbd_msc_write(buf, sector, n) : sim_usbd_msc_read(buf, sector, n);
            if (r != 0) return r;
            buf += (size_t)n * NBD_SECTOR;
            sector += n;
            count -= n;
        }
        return 0;
    }
};

const char *end_text(NbdEnd e) {
    switch (e) {
        case NbdEnd::disconnect: return "disconnected";
        case NbdEnd::abort: return "aborted the haggling";
        case NbdEnd::closed: return "went away";
        case NbdEnd::protocol_error: return "broke the protocol";
        case NbdEnd::no_export: return "asked for an export that is not there";
    }
    return "?";
}

std::atomic<bool> g_busy{false};

void serve_client(int fd) {
    printk("usb: the computer connected to the drive\n");
    SocketIo io(fd);
    BoardDisk disk;
    NbdEnd end = nbd_serve(io, disk);
    NorFlash::Counters c = sim_board_flash().counters();
    printk("usb: the computer %s (flash: %llu erases, %llu programs since power-up)\n", end_text(end),
           (unsigned long long)c.erases, (unsigned long long)c.programs);
    close(fd);
    g_busy = false;
}

void accept_loop(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // a reset re-executes the board
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            printk("usb: the drive's socket failed: %s\n", strerror(errno));
            return;
        }
        // A computer that is just leaving gets a moment to go; one that stays keeps the drive.
        bool taken = false;
        for (int i = 0; i < 100 && !taken; ++i) {
            bool expected = false;
            taken = g_busy.compare_exchange_strong(expected, true);
            if (!taken) usleep(10000);
        }
        if (!taken) {
            printk("usb: a second computer was turned away\n");
            close(fd);
            continue;
        }
        std::thread(serve_client, fd).detach();
    }
}

} // namespace

bool sim_nbd_server_start(const char *state_dir) {
    static bool started = false;
    if (started) return true;
    std::string path = std::string(state_dir) + "/usb.sock";
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "tarnwick: the drive's socket path is too long: %s\n", path.c_str());
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str()); // a socket left by an earlier board
    if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 4) != 0) {
        fprintf(stderr, "tarnwick: cannot serve the drive on %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    started = true;
    printk("usb: drive served on %s\n", path.c_str());
    std::thread(accept_loop, fd).detach();
    return true;
}
