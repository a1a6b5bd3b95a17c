// What the interpreter needs from the console: raw and cooked (LF to CR LF)
// output to every console, blocking input of one byte, polling, and the
// interrupt character.  Supplied by the supervisor's serial layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct ov_print_t;

// The byte that raises KeyboardInterrupt when it arrives on the console
// input, or -1 for none.  Read by the receive handler in interrupt context.
extern volatile int ov_interrupt_char;

// Raw output: boot-output capture, then every console.
void ov_hal_stdout_tx_strn(const char *str, size_t len);
void ov_hal_stdout_tx_str(const char *str);
// Each LF that does not follow a CR goes out as CR LF.
void ov_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// The next console byte; waits, running background work, and raises a
// pending exception (KeyboardInterrupt, reload) that arrives meanwhile.
// Raises EOFError once the console's input has ended and all of it was read.
int ov_hal_stdin_rx_chr();
// The same, but -1 instead of EOFError at the end of the input.
int ov_hal_stdin_rx_chr_or_eof();
// Whether a person types the console input on a terminal (keys, line
// editing, echo) rather than a program or file sending a byte stream, in
// which lines end at LF and nothing is echoed.
bool ov_hal_stdin_is_terminal();
// Error output, cooked like the console's: the console's error channel
// where there is one (a host program's standard error), else the console.
void ov_hal_stderr_tx_strn_cooked(const char *str, size_t len);
// With the read flag (1): 1 when a console byte is waiting; else 0.
uintptr_t ov_hal_stdio_poll(uintptr_t flags);
void ov_hal_set_interrupt_char(int c);
bool ov_hal_is_interrupted();

// The printers over sys.stdout's and sys.stderr's writes (cooked).
extern const ov_print_t ov_sys_stdout_print;
extern const ov_print_t ov_sys_stderr_print;
