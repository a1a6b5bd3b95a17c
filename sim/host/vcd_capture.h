// The --vcd capture: every pin level change of the board as a Value Change
// Dump (IEEE 1364) that GTKWave, sigrok and other wave viewers read.  One
// 1-bit wire per pin, named by its microcontroller.pin name (P0_00 ...
// P1_15), in scope "board"; times in microseconds of board uptime; a
// floating line is written as z.
//
// Written as it happens (each change reaches the file at once), so a
// capture is readable while the board runs and complete whenever it stops.
// Across a reset (the process re-executes itself) the same file goes on:
// its descriptor and the time reached are handed on in the environment, so
// the new boot's changes follow the old ones on one time line.
#pragma once

// Opens (truncating) FILE, or takes over the capture a reset handed on,
// and starts recording; false, with the reason on stderr, when the file
// cannot be written.
bool sim_vcd_start(const char *path);
// Writes out what is buffered; for the ways out of the process.
void sim_vcd_flush(void);
