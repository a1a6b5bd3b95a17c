// The bus and device commands of the control socket: attach and detach
// models in the --attach form, list them with the buses' counters, read and
// write a register device, set an SD card's faults, turn an encoder.
#pragma once

#include <string>

#include "sim/host/control_commands.h"

bool control_attach(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_detach(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_buses(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_i2c_reg(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_sd(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_encoder(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
