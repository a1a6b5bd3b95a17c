// Running one program file from the host (`tarnwick run`).
#pragma once

#include <cstddef>

#include "py/obj.h"

// What one host run is given.  The host side reads the program and opens
// the folder; the run itself touches the host only through these.
struct tarnwick_run_t {
    const char *path;   // the program file, as named (its __file__)
    const char *source; // the program's text
    size_t source_len;
    ov_obj_t root_fs; // the filesystem object mounted at "/" (the program's folder)
    int argc;         // sys.argv: the file's name and its arguments
    char *const *argv;
    size_t heap_bytes;     // first heap area; 0: the board's default
    size_t pystack_bytes;  // frame stack; 0: the board's default
    bool input_is_stream;  // standard input is a pipe or file, not a terminal
    bool output_is_stream; // standard output likewise
    bool error_is_stream;  // standard error likewise
};

// Compiles and runs the program's text in a fresh interpreter, with root_fs
// as the whole filesystem.  Answers the exit status: 0, 1 for an uncaught
// exception, SystemExit's code.
int tarnwick_run_file(const tarnwick_run_t *run);

// The RAM region whose outer heap surely has room for the run's frame stack
// and first heap area (0 sizes: the defaults); 0 when no region can.
size_t tarnwick_run_ram_needed(size_t heap_bytes, size_t pystack_bytes);
