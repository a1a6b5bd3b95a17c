// Walking a controller init sequence (see init_sequence.h).
#include "shared-module/busdisplay/init_sequence.h"

// Steps through a packed command sequence one entry at a time. The caller keeps the offset between
// calls: a returned entry moves it forward, while end and malformed leave both it and the entry
// record untouched. The validator repeats this same step until it stops, so an empty sequence
// counts as valid.
busdisplay_init_step_t busdisplay_init_sequence_next(const uint8_t *sequence, size_t length, size_t *offset,
                                                     busdisplay_init_entry_t *entry) {
    size_t at = *offset;
    if (at >= length) {
        return busdisplay_init_step_t::end;
    }
    // Comparing the bytes left, rather than at + 2, cannot wrap, because at is below length here.
    if (length - at < 2) {
        return busdisplay_init_step_t::malformed;
    }
    uint8_t flags = sequence[at + 1];
    size_t n = flags & 0x7F;
    bool has_delay = (flags & 0x80) != 0;
    // Flags 0x82 mean two data bytes and a delay byte, so 2 + 2 + 1 = 5 bytes.
    size_t needed = 2 + n + (has_delay ? 1 : 0);
    if (length - at < needed) {
        return busdisplay_init_step_t::malformed;
    }
    entry->command = sequence[at];
    entry->length = (uint8_t)n;
    entry->data = sequence + at + 2;
    entry->delay_ms = 10;
    if (has_delay) {
        uint8_t d = sequence[at + 2 + n];
        entry->delay_ms = d == 255 ? 500 : d;
    }
    *offset = at + needed;
    return busdisplay_init_step_t::entry;
}

bool busdisplay_init_sequence_valid(const uint8_t *sequence, size_t length) {
    size_t offset = 0;
    busdisplay_init_entry_t entry;
    for (;;) {
        switch (busdisplay_init_sequence_next(sequence, length, &offset, &entry)) {
            case busdisplay_init_step_t::entry: break;
            case busdisplay_init_step_t::end: return true;
            case busdisplay_init_step_t::malformed: return false;
        }
    }
}
