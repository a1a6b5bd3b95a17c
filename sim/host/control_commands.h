// The control socket's commands: one table, one dispatcher.  A request is
// a JSON object whose "cmd" names a row of the table; the row's handler
// checks the other members and fills the reply.  Every reply has "ok";
// a refused request gets {"ok": false, "error": TEXT} and changes nothing.
//
// To add commands (buses, displays, audio, radio): write the handlers in a
// file of their own and add their rows to the table in control_commands.cpp;
// `help` lists every row, and the README's control-socket section documents
// each command.
#pragma once

#include <string>

#include "sim/host/json_value.h"

// What a handler may ask for once its reply has been sent.
struct ControlAfter {
    bool reset = false; // press the reset button
};

// Fills *reply (its "ok" is set by the dispatcher) and returns true, or
// sets *error and returns false, having changed nothing.
using ControlHandler = bool (*)(const JsonValue &request, JsonValue *reply, std::string *error, ControlAfter *after);

struct ControlCommand {
    const char *name;
    const char *args; // the members it takes, for help
    const char *does; // one line, for help
    ControlHandler handler;
};

// The reply to one request line (without the newline).
std::string control_dispatch(const std::string &line, ControlAfter *after);

// The counters of the socket itself, reported by `counters`.
struct ControlStats {
    unsigned long long lines, errors, clients, too_long;
};
ControlStats control_stats();
void control_note_client();
void control_note_too_long();
