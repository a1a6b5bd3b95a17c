// The kernel log: printk and the sink that the logging macros share.  Text
// goes to a log file in the board's state directory, never to the console
// (the console belongs to the user's programs).  Until sim_log_open names
// the file, output is kept in a 16 KiB memory buffer that is written to the
// file when it opens; what does not fit is dropped and a line in the file
// says how many bytes were lost.  Safe from any thread and from interrupt
// contexts; each call's text reaches the file in one piece.
#pragma once

#include <stdarg.h>
#include <stddef.h>

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Opens (appending, creating) the log file and flushes the early buffer into
// it; false, with the reason on stderr, when it cannot be opened (output
// then keeps going to the buffer).  A second call switches files.
bool sim_log_open(const char *path);
// Back to buffering; for tests.
void sim_log_close(void);
// Writes raw text to the log (the logging macros format their own lines).
void sim_log_write(const char *text, size_t len);
