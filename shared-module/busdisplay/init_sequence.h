// The controller init sequence a BusDisplay is given: entries of a command
// byte, a flags byte (bits 0-6: data length n; bit 7: a delay byte
// follows), n data bytes and the optional delay byte (255 means 500 ms).
//
// Invariant: an entry is handed out only when all of its bytes lie inside
// the buffer; one that would run past the end stops the walk as malformed,
// so no byte beyond the buffer is ever read.
#pragma once

#include <cstddef>
#include <cstdint>

struct busdisplay_init_entry_t {
    uint8_t command;
    uint8_t length;      // data bytes
    const uint8_t *data; // inside the sequence buffer
    uint16_t delay_ms;   // the delay byte's (500 for 255), or 10 without one
};

enum class busdisplay_init_step_t : uint8_t { entry, end, malformed };

// The entry at *offset, which is advanced past it.
busdisplay_init_step_t busdisplay_init_sequence_next(const uint8_t *sequence, size_t length, size_t *offset,
                                                     busdisplay_init_entry_t *entry);
// Whether every entry of the sequence lies inside it.
bool busdisplay_init_sequence_valid(const uint8_t *sequence, size_t length);
