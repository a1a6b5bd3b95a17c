// Formats one log line (uptime stamp, level tag, module, text, newline) and
// hands it to the kernel log in a single write so lines never interleave.
#include "sim/zephyr/logging.h"

#include <stdarg.h>
#include <stdio.h>

#include "sim/zephyr/kernel.h"

void z_log_emit(int level, const char *module, const char *fmt, ...) {
    static const char *const kTags[] = {"none", "err", "wrn", "inf", "dbg"};
    const char *tag = level >= 1 && level <= 4 ? kTags[level] : "???";
    char line[512];
    int64_t ms = k_uptime_get();
    int n = snprintf(line, sizeof line, "[%02d:%02d:%02d.%03d] <%s> %s: ", (int)(ms / 3600000), (int)(ms / 60000 % 60),
                     (int)(ms / 1000 % 60), (int)(ms % 1000), tag, module);
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, ap);
    va_end(ap);
    size_t len = (size_t)n + (m < 0 ? 0 : (size_t)m);
    if (len > sizeof line - 2) len = sizeof line - 2; // long messages are cut
    line[len++] = '\n';
    sim_log_write(line, len);
}
