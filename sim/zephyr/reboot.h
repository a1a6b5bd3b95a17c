// Reset of the simulated board.  sys_reboot restarts the whole process in
// place: it re-executes /proc/self/exe with the argument vector that the
// process entry saved, so the board boots afresh (RAM, uptime and every
// thread gone) while file descriptors 0, 1 and 2 -- the console -- stay
// open.  Files the simulator opened are close-on-exec, so the flash image is
// unlocked and re-opened by the new boot; everything persistent is already
// in that image.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

// Never returns.  Without a saved argument vector, or if the re-execution
// fails, the reason goes to the kernel log and stderr and the process exits
// with status 1.
[[noreturn]] void sys_reboot(int type);

// Saves a copy of the process's arguments for sys_reboot; the process entry
// calls it first thing.
void sim_reboot_set_argv(int argc, char **argv);

// Called (if set) just before the re-execution, e.g. to restore the
// terminal mode; it must not block.
void sim_reboot_set_prepare(void (*prepare)(int type));
// One more such call (up to four), run after the one set above, in the
// order added: for captures that hand their state on to the next boot.
void sim_reboot_add_prepare(void (*prepare)(int type));
