// Fuzz target: arbitrary bytes as what a client sends the board's control
// socket, fed in pieces whose sizes the input picks.
//
// Every reply must be one line holding a JSON object whose "ok" is a bool,
// with an "error" string when it is false; an input with n newlines gets at
// most n + (n + 1) replies (one per line, plus one per over-long line);
// nothing may crash or hang.  Requests that would press the reset button
// only mark it (the server does the reset), so they are harmless here.
//
// Input: byte 0 is the piece size (1 + its value); the rest is the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/host/control_connection.h"
#include "sim/host/json_value.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &line) {
    fprintf(stderr, "control_line_fuzz: %s: %s\n", what, line.c_str());
    abort();
}

void check(const std::string &replies, size_t newlines) {
    size_t count = 0, start = 0;
    while (start < replies.size()) {
        size_t end = replies.find('\n', start);
        if (end == std::string::npos) fail("a reply without its newline", replies.substr(start));
        std::string line = replies.substr(start, end - start);
        JsonValue v;
        std::string error;
        if (!json_parse(line, &v, &error)) fail("a reply that is not JSON", line);
        const JsonValue *ok = v.is_object() ? v.get("ok") : nullptr;
        if (!ok || !ok->is_bool()) fail("a reply without a bool \"ok\"", line);
        if (!ok->as_bool()) {
            const JsonValue *e = v.get("error");
            if (!e || !e->is_string() || e->as_string().empty()) fail("a failure without its error text", line);
        }
        ++count;
        start = end + 1;
    }
    if (count > 2 * newlines + 1) fail("more replies than lines", replies);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t piece = 1 + data[0];
    const char *p = (const char *)data + 1;
    size_t left = size - 1, newlines = 0;
    for (size_t i = 0; i < left; ++i) newlines += p[i] == '\n';
    ControlConnection conn;
    std::string replies;
    ControlAfter after;
    while (left > 0) {
        size_t n = left < piece ? left : piece;
        conn.feed(p, n, &replies, &after);
        p += n;
        left -= n;
    }
    check(replies, newlines);
    return 0;
}
