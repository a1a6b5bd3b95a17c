// The next-code record: which file the next run starts, and when the
// record is kept.  It lives on the outer heap so that it survives runs.
#pragma once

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
    const char *working_directory;  // NUL-terminated, or null
    const char *filename;           // NUL-terminated, possibly empty
    // The strings follow in the same allocation: filename, then the directory.
};

extern supervisor_next_code_info_t *next_code_configuration;
