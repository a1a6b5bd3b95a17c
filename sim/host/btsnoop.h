// The board's btsnoop capture (`--btsnoop FILE`): every HCI packet its
// Bluetooth host exchanges with the controller, commands, events and ACL
// data, as `btmon -r FILE` and other HCI analysers read them.
//
// Format: the 16-byte header "btsnoop\0", version 1, datalink 1002 (H4:
// each packet begins with its type byte); then one record per packet with
// big-endian original and included lengths, flags (bit 0 set: from the
// controller; bit 1 set: a command or an event), cumulative drops and the
// time in microseconds since year 0.  Invariant: every record is written
// whole and flushed before the next, so the file is readable at any moment.
#pragma once

// Starts the capture into path (truncated); false, with the reason on
// stderr, when the file cannot be written.
bool sim_btsnoop_start(const char *path);
