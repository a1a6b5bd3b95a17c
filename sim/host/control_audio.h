// The control socket's audio commands: the I2S output's state and counters,
// and its log of starts, stops, drains, drops and underruns.
#pragma once

#include <string>

#include "sim/host/control_commands.h"

bool control_audio(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_audio_log(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
