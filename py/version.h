// The firmware's identity: product, version, build date and board, as the
// boot header, the REPL banner, help(), sys.version, sys.implementation and
// os.uname() show them.  One place, so they always agree.
#pragma once

#define TARNWICK_PRODUCT "Velmora Tarnwick"
#define TARNWICK_VERSION "0.1.0"
#define TARNWICK_BOARD "nRF5340 DK"
#define TARNWICK_MCU "nrf5340"               // os.uname()'s sysname and nodename
#define TARNWICK_BOARD_ID "nordic_nrf5340dk" // boot_out.txt's "Board ID:"
#define TARNWICK_MACHINE TARNWICK_BOARD " with " TARNWICK_MCU

extern const char ov_tarnwick_version_text[]; // TARNWICK_VERSION
extern const char ov_tarnwick_build_date[];   // "YYYY-MM-DD", from the compiler's date

// "0.1.0 on YYYY-MM-DD": os.uname().version, and part of the lines below.
const char *ov_tarnwick_release();
// The identification line: "Velmora Tarnwick 0.1.0 on YYYY-MM-DD; nRF5340 DK with nrf5340".
const char *ov_tarnwick_identification();
