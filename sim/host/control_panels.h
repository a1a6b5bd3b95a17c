// The control socket's panel commands: `panels` (every attached panel with
// its counters and controller state) and `snapshot` (a panel's visible
// image written as a PNG file).
#pragma once

#include <string>

#include "sim/host/control_commands.h"

bool control_panels(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_snapshot(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
