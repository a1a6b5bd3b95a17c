// Line splitting and the over-long-line rule of a control-socket client.
// Invariant: line_ never holds more than kMaxLine bytes.
#include "sim/host/control_connection.h"

void ControlConnection::feed(const char *data, size_t n, std::string *out, ControlAfter *after) {
    for (size_t i = 0; i < n; ++i) {
        char ch = data[i];
        if (ch == '\n') {
            if (!skipping_) {
                if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                // Each line gets its own request flags, and a reset is only ever raised in the
                // caller's, so a later line in the same chunk cannot clear it.
                ControlAfter wanted;
                *out += control_dispatch(line_, &wanted);
                *out += '\n';
                if (wanted.reset) after->reset = true;
            }
            skipping_ = false;
            line_.clear();
            continue;
        }
        if (skipping_) continue;
        // Tested before the append: a line of 4096 bytes is still taken and the 4097th byte, even
        // a CR, has it refused.
        if (line_.size() == kMaxLine) {
            line_.clear();
            skipping_ = true;
            control_note_too_long();
            *out += "{\"ok\":false,\"error\":\"line too long (at most 4096 bytes)\"}\n";
            continue;
        }
        line_.push_back(ch);
    }
}
