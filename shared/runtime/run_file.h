// Running one program file from the host (`tarnwick run`).
#pragma once

#include <cstddef>

// Compiles and runs the host file at path in a fresh interpreter with the
// given heap and frame-stack sizes (0: the defaults).  Answers the exit
// status: 0, 1 for an uncaught exception, or SystemExit's code.
int tarnwick_run_file(const char *path, size_t heap_bytes, size_t pystack_bytes);
