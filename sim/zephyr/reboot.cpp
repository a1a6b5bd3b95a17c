// sys_reboot by re-execution.  Keeps its own copy of argv (the process
// entry's array may be changed by option parsing) and unblocks all signals
// before the exec, because a blocked signal mask would survive it.
#include "sim/zephyr/reboot.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sim/zephyr/printk.h"

namespace {

char **g_argv;
void (*g_prepare)(int);
void (*g_more[4])(int);
int g_more_count;

} // namespace

void sim_reboot_set_argv(int argc, char **argv) {
    char **copy = static_cast<char **>(calloc((size_t)argc + 1, sizeof(char *)));
    if (!copy) return;
    for (int i = 0; i < argc; ++i) copy[i] = strdup(argv[i]);
    g_argv = copy; // the previous copy, if any, is kept: nothing else owns it
}

void sim_reboot_set_prepare(void (*prepare)(int)) { g_prepare = prepare; }

void sim_reboot_add_prepare(void (*prepare)(int)) {
    if (g_more_count < 4) g_more[g_more_count++] = prepare;
}

void sys_reboot(int type) {
    printk("sys_reboot(%s)\n", type == SYS_REBOOT_COLD ? "cold" : "warm");
    if (g_prepare) g_prepare(type);
    for (int i = 0; i < g_more_count; ++i) g_more[i](type);
    if (g_argv && g_argv[0]) {
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        execv("/proc/self/exe", g_argv);
        int e = errno;
        printk("sys_reboot: cannot re-execute the board: %s\n", strerror(e));
        fprintf(stderr, "tarnwick: reboot failed: %s\n", strerror(e));
    } else {
        printk("sys_reboot: no saved arguments; the board stops\n");
        fprintf(stderr, "tarnwick: reboot requested, but the process entry saved no arguments\n");
    }
    _exit(1);
}
