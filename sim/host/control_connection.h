// One client of the control socket as a byte stream: bytes in, reply lines
// out.  Splits the input into lines (LF, with an optional CR before it),
// answers each complete line through the dispatcher, and refuses a line
// longer than kMaxLine bytes with one error reply, skipping the rest of it
// up to its newline.  An unfinished line is kept until more bytes come; it
// is dropped when the client goes away.
#pragma once

#include <stddef.h>

#include <string>

#include "sim/host/control_commands.h"

class ControlConnection {
  public:
    static constexpr size_t kMaxLine = 4096;

    // Handles the bytes; the replies (each ending in LF) are appended to *out.
    // after->reset is set when a request asked for a reset.
    void feed(const char *data, size_t n, std::string *out, ControlAfter *after);

  private:
    std::string line_;
    bool skipping_ = false;
};
