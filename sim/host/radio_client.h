// The board's end of the radio: joins the broker on `--radio SOCKET`
// (starting one when none answers), sends what the host stand-in sends its
// controller, and hands the host what comes from the air.
//
// Invariant: once the broker is lost the board runs on with no radio: its
// links are lost and nothing more is sent; it does not join again until the
// process restarts.
#pragma once

#include <stdint.h>

#include <string>

// Joins the radio; false (with the reason on stderr) when it cannot, and
// then the board has no radio.  The board's address comes from its state
// directory, so it stays the same across resets.
bool sim_radio_join(const char *socket_path, const char *state_dir);

struct SimRadioStatus {
    bool joined; // --radio was given and the broker answered
    bool lost;   // the broker went away since
    std::string socket;
    uint8_t address[6]; // least significant byte first
    uint64_t frames_out, frames_in, malformed_in;
};
SimRadioStatus sim_radio_status();

// The pair of this board and peer (its address, least significant byte
// first): RSSI in dBm, loss per mille, delay in ms.  False when there is no
// radio.
bool sim_radio_set_link(const uint8_t peer[6], int rssi, int loss_permille, int delay_ms);
