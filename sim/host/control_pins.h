// The control socket's pin commands: read and drive pins from outside,
// pulse trains, the pin history since a mark, GPIO fault injection.
#pragma once

#include <string>

#include "sim/host/control_commands.h"

bool control_pin(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_pins(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_pulse(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_mark(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_history(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
bool control_gpio_fail(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *after);
// The GPIO model's counters, into the `counters` reply.
void control_gpio_counters(JsonValue *counters);
// The model index of a microcontroller.pin name ("P0_23") or a board name
// ("PUSH_BUTTON_1"), or -1.
int control_pin_index(const std::string &name);
