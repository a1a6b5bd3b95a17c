// The board's uptime source: real time (the host's steady clock, the
// default) or virtual time, which stands still while any taking-part thread
// runs and, once all of them wait, jumps to the earliest pending deadline (a
// kernel timer, a timed wait) instead of sleeping.  Timing behaviour then is
// exact and takes no real time: a ten-second sleep returns at once with the
// uptime exactly ten seconds on, and the tick timer fires at exact virtual
// ticks in a fixed order with the main thread.
//
// Taking part: the firmware's main thread (it joins itself) and every thread
// made by k_thread_create.  The simulator's own host threads (console
// receive, USB drive server) are interrupt sources: real input from them
// ends a wait as it always does, but they never hold virtual time.
#pragma once

// Switches to virtual time, starting at uptime 0.  Call once, before any
// kernel thread, timer or wait.
void sim_clock_use_virtual(void);
bool sim_clock_is_virtual(void);
// The calling thread takes part in virtual time from now on (no effect in
// real time or when it already does).
void sim_clock_join(void);
// The calling thread stops taking part: for a k_thread_create thread that
// stands for a device and blocks on host input (a socket, a tty), which
// would otherwise hold virtual time while it blocks.
void sim_clock_leave(void);
