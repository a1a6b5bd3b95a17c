// What the interpreter needs from the console: raw and cooked (LF to CR LF)
// output to every console.  Supplied by the supervisor's serial layer.
#pragma once

#include <cstddef>

void ov_hal_stdout_tx_strn(const char *str, size_t len);
void ov_hal_stdout_tx_strn_cooked(const char *str, size_t len);
void ov_hal_stdout_tx_str(const char *str);
