// The version text and the build date in ISO form, computed at compile
// time from the compiler's "Mmm dd yyyy", and the lines made of them.
#include "py/version.h"

#include <cstdio>

const char ov_tarnwick_version_text[] = TARNWICK_VERSION;

namespace {
constexpr char month_digit(int tens) {
    const char *d = __DATE__;
    const char *months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int m = 1;
    for (int i = 0; i < 12; ++i) {
        if (months[3 * i] == d[0] && months[3 * i + 1] == d[1] && months[3 * i + 2] == d[2]) {
            m = i + 1;
        }
    }
    return (char)('0' + (tens ? m / 10 : m % 10));
}
} // namespace

const char ov_tarnwick_build_date[] = {__DATE__[7],    __DATE__[8], __DATE__[9],
                                       __DATE__[10],   '-',         month_digit(1),
                                       month_digit(0), '-',         __DATE__[4] == ' ' ? '0' : __DATE__[4],
                                       __DATE__[5],    '\0'};

// Made once, on first use: the date is a constant array, not a literal.
const char *ov_tarnwick_release() {
    static char text[32];
    if (text[0] == '\0') {
        snprintf(text, sizeof text, "%s on %s", TARNWICK_VERSION, ov_tarnwick_build_date);
    }
    return text;
}

const char *ov_tarnwick_identification() {
    static char line[80];
    if (line[0] == '\0') {
        snprintf(line, sizeof line, TARNWICK_PRODUCT " %s; " TARNWICK_MACHINE, ov_tarnwick_release());
    }
    return line;
}
