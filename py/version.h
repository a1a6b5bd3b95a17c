// The firmware's version text and build date, shown by the boot header,
// the REPL banner, help(), sys.version and os.uname().  One place, so they
// always agree.
#pragma once

#define TARNWICK_VERSION "0.1.0"

extern const char ov_tarnwick_version_text[];  // TARNWICK_VERSION
extern const char ov_tarnwick_build_date[];    // "YYYY-MM-DD", from the compiler's date
