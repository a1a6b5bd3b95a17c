// The next-code record on the outer heap: made by the program (through the
// supervisor module), used and dropped by the run cycle.
//
// Invariant: next_code_configuration is null or one port_malloc block that
// holds the record followed by its strings.
#include "supervisor/shared/next_code.h"

#include <cstring>

#include "supervisor/port.h"

void supervisor_next_code_clear() {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

bool supervisor_next_code_set(const char *filename, const char *working_directory, uint8_t options, size_t *needed) {
    supervisor_next_code_clear();
    if (filename == nullptr) {
        filename = "";
    }
    options &= SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET - 1;
    *needed = 0;
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t name_len = strlen(filename) + 1;
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    *needed = sizeof(supervisor_next_code_info_t) + name_len + dir_len;
    auto *info = (supervisor_next_code_info_t *)port_malloc(*needed, false);
    if (info == nullptr) {
        return false;
    }
    char *strings = (char *)(info + 1);
    memcpy(strings, filename, name_len);
    info->filename = strings;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(strings + name_len, working_directory, dir_len);
        info->working_directory = strings + name_len;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return true;
}
