// The control socket's radio commands: the board's place on the radio and
// the signal strength, loss and delay between it and a peer.
#pragma once

#include <string>

#include "sim/host/control_commands.h"

bool control_radio(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_radio_link(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
