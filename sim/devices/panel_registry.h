// The panels attached to the board, in the order they were attached, and
// the pins each one watches: its chip select (a rise ends the transaction
// at once, not at the next transfer) and its reset line (low resets the
// controller and holds it; a floating line counts as released, as the
// modules' pull-ups make it).
//
// Invariant: the registry holds panels weakly; a panel lives as long as
// the bus target that links it, so detaching it from its bus removes it
// here too.  The pin listener is installed once and reads the registry
// under its lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/display_panel.h"

struct PanelEntry {
    std::string name; // where it is: "spi:cs=P1_12", "i2c:0x3c"
    std::shared_ptr<DisplayPanel> panel;
};

// cs_pin and rst_pin may be -1 (none).  The panel takes the reset line's
// present level.
void panel_registry_add(const std::string &name, const std::shared_ptr<DisplayPanel> &panel, int cs_pin, int rst_pin);
// The live panels, oldest first.
std::vector<PanelEntry> panel_registry_list();
// The oldest live panel; false when there is none or the registry is busy
// (for a signal handler).
bool panel_registry_try_first(PanelEntry *out);
