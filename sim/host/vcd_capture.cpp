// The VCD writer: a recorder on the GPIO model (called under the model's
// lock, so changes arrive in time order) writing to an unbuffered stdio
// stream.  Invariant: time stamps in the file never decrease, across
// resets too (the new boot's times are offset by the time reached).
#include "sim/host/vcd_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sim/devices/gpio_model.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/reboot.h"

namespace {

const char kEnv[] = "TARNWICK_VCD";

FILE *g_file = nullptr;
int64_t g_offset_us = 0; // board time of this boot's uptime 0
int64_t g_last_us = -1;  // the last time stamp written

char id_of(int pin) { return (char)('!' + pin); }

char value_of(int level, bool floating) { return floating ? 'z' : (char)('0' + level); }

void record(void *, const GpioModel::Event &e) {
    int64_t t = g_offset_us + e.t_us;
    if (t < g_last_us) t = g_last_us;
    if (t != g_last_us) {
        fprintf(g_file, "#%lld\n", (long long)t);
        g_last_us = t;
    }
    fprintf(g_file, "%c%c\n", value_of(e.level, e.floating), id_of(e.pin));
}

void header(int64_t t0) {
    fprintf(g_file,
            "$date board capture $end\n$version tarnwick $end\n$timescale 1 us $end\n$scope module board $end\n");
    for (int i = 0; i < GpioModel::kPins; ++i)
        fprintf(g_file, "$var wire 1 %c %s $end\n", id_of(i), sim_gpio_pin_name(i));
    fprintf(g_file, "$upscope $end\n$enddefinitions $end\n#%lld\n$dumpvars\n", (long long)t0);
    for (int i = 0; i < GpioModel::kPins; ++i) {
        GpioModel::PinView v = sim_board_gpio().view(i);
        fprintf(g_file, "%c%c\n", value_of(v.level, v.floating), id_of(i));
    }
    fprintf(g_file, "$end\n");
    g_last_us = t0;
}

// Before a reset: the new boot continues this file at the time reached.
void hand_on(int) {
    if (!g_file) return;
    fflush(g_file);
    int64_t reached = g_offset_us + GpioModel::now_us();
    if (reached < g_last_us) reached = g_last_us;
    char text[64];
    snprintf(text, sizeof text, "%d:%lld", fileno(g_file), (long long)reached);
    setenv(kEnv, text, 1);
    int fd = fileno(g_file);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
}

} // namespace

bool sim_vcd_start(const char *path) {
    const char *handed = getenv(kEnv);
    int fd = -1;
    long long reached = 0;
    if (handed && sscanf(handed, "%d:%lld", &fd, &reached) == 2 && fcntl(fd, F_GETFD) >= 0) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        g_file = fdopen(fd, "a");
    }
    unsetenv(kEnv);
    bool continued = g_file != nullptr;
    if (!continued) {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !(g_file = fdopen(fd, "w"))) {
            fprintf(stderr, "tarnwick: cannot write the VCD capture '%s': %s\n", path, strerror(errno));
            if (fd >= 0) close(fd);
            return false;
        }
    }
    setvbuf(g_file, nullptr, _IOLBF, 0);
    if (continued) {
        g_offset_us = reached;
        g_last_us = reached;
        // The lines' levels at the new power-up, all at the time reached.
        fprintf(g_file, "#%lld\n", reached);
        for (int i = 0; i < GpioModel::kPins; ++i) {
            GpioModel::PinView v = sim_board_gpio().view(i);
            fprintf(g_file, "%c%c\n", value_of(v.level, v.floating), id_of(i));
        }
    } else {
        header(0);
    }
    sim_board_gpio().set_recorder(record, nullptr);
    sim_reboot_add_prepare(hand_on);
    printk("vcd: capturing pin changes to %s%s\n", path, continued ? " (continued after a reset)" : "");
    return true;
}

void sim_vcd_flush(void) {
    if (g_file) fflush(g_file);
}
