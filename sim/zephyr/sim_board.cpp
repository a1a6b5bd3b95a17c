// State directory and board flash.  The chip object is deliberately never
// destroyed: host threads (USB, timers) may touch it while the process exits.
#include "sim/zephyr/sim_board.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <mutex>

#include "sim/zephyr/flash.h"

namespace {

std::mutex g_mutex;
std::string &state_dir() {
    static std::string *d = new std::string("./tarnwick-board");
    return *d;
}

} // namespace

void sim_set_state_dir(const char *path) {
    std::lock_guard<std::mutex> g(g_mutex);
    state_dir() = path ? path : "";
}

const char *sim_state_dir(void) {
    std::lock_guard<std::mutex> g(g_mutex);
    return state_dir().c_str();
}

std::string sim_state_path(const char *name) {
    std::lock_guard<std::mutex> g(g_mutex);
    std::string p = state_dir();
    if (!p.empty() && p.back() != '/') p += '/';
    return p + name;
}

NorFlash &sim_board_flash(void) {
    static NorFlash *chip = new NorFlash;
    return *chip;
}

NorFlash::OpenStatus sim_board_flash_open(void) {
    mkdir(sim_state_dir(), 0755); // an existing directory is fine; other errors show up at the open
    NorFlash &chip = sim_board_flash();
    NorFlash::OpenStatus st = chip.open(sim_state_path("flash.img"));
    // A locked image is the caller's to report: it refuses to start.
    if (st == NorFlash::OpenStatus::kUnreadable || st == NorFlash::OpenStatus::kReadOnly)
        fprintf(stderr, "tarnwick: %s\n", chip.open_message().c_str());
    sim_flash_attach(&chip);
    return st;
}

void sim_board_flash_close(void) { sim_board_flash().close(); }
