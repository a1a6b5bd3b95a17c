// The next-code record: which file the next run starts, and when the
// record is kept.  It lives on the outer heap so that it survives runs.
//
// Invariant: at most one record exists; it is one allocation holding the
// record and then its strings (filename first, then the working directory),
// so one port_free releases all of it.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // NUL-terminated, or null
    const char *filename;          // NUL-terminated, possibly empty
    // The strings follow in the same allocation: filename, then the directory.
};

extern supervisor_next_code_info_t *next_code_configuration;

// Replaces the record: the old one is freed first; with no option bits and
// an empty (or null) filename no record is made.  options holds the five
// bits below SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET, which the new record gets
// as well.  False when the outer heap cannot hold the record (then there is
// none); *needed is the size asked for.
bool supervisor_next_code_set(const char *filename, const char *working_directory, uint8_t options, size_t *needed);
// Frees the record, if any.
void supervisor_next_code_clear();
