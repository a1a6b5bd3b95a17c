// Compressed messages: every user-facing text of the firmware is stored as
// byte 0 = its length n in bytes (at most 255), then a bit stream, most
// significant bit first, of the codes of its symbols.  Symbols are decoded
// with a canonical Huffman code (tools/gen_messages.py builds the tables
// from all messages of the sources):
//
//   1          an interned-string reference: 11 more bits give its id
//   128..212   dictionary word number symbol - 128, whose bytes are
//              expanded by the same rule (a word may contain words)
//   otherwise  the character with that code point, written as UTF-8
//
// ov_rom_error_text_t is the message pointer the raise functions, %S and
// serial_write_compressed take.  Its constructor from a string literal is
// consteval: it hashes the literal and finds it in the generated index, so
// a literal the build's scanner did not collect is a compile error naming
// the literal, and no plain message text is left in the binary.
//
// Invariant: a non-null ov_rom_error_text_t always points at a message of
// the generated store (or of hand-made tables in tests), never at text.
#pragma once

#include <cstddef>
#include <cstdint>

// A message of the store, found by the FNV-1a 64 hash of its text.
struct ov_message_index_entry_t {
    uint64_t hash;
    const uint8_t *message;
};

#include "genhdr/messages.generated.h"

// Called only when a literal is missing from the index, which makes the
// constant evaluation fail: the compiler then names the literal.
void ov_message_literal_not_collected_by_the_message_scanner(const char *text);

consteval const uint8_t *ov_message_lookup(const char *text, size_t len) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < len; ++i) {
        h ^= (uint8_t)text[i];
        h *= 0x100000001b3ull;
    }
    size_t lo = 0;
    size_t hi = ov_message_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (ov_message_index[mid].hash < h) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The length byte must agree too: a stale or colliding entry is no match.
    if (lo == ov_message_count || ov_message_index[lo].hash != h || ov_message_index[lo].message[0] != len) {
        ov_message_literal_not_collected_by_the_message_scanner(text);
    }
    return ov_message_index[lo].message;
}

class ov_rom_error_text_t {
  public:
    // Trivial, so that a message passes through "..." (it is POD).
    ov_rom_error_text_t() = default;
    constexpr ov_rom_error_text_t(std::nullptr_t) : msg_(nullptr) {}
    template <size_t N>
    consteval ov_rom_error_text_t(const char (&text)[N]) : msg_(ov_message_lookup(text, N - 1)) {}

    // A message built elsewhere (tests' hand-made tables).
    static constexpr ov_rom_error_text_t from_compressed(const uint8_t *message) {
        ov_rom_error_text_t m = nullptr;
        m.msg_ = message;
        return m;
    }
    constexpr const uint8_t *compressed() const { return msg_; }
    constexpr bool operator==(std::nullptr_t) const { return msg_ == nullptr; }

  private:
    const uint8_t *msg_;
};

static_assert(sizeof(ov_rom_error_text_t) == sizeof(void *) && __is_pod(ov_rom_error_text_t),
              "a message is passed like a pointer, also through varargs");

// A message held in a variable, a table or returned from a function.
#define OV_ERROR_TEXT(text) (ov_rom_error_text_t(text))

// The decoder tables (generated for the firmware; tests make their own).
struct ov_message_tables_t {
    const uint8_t *lengths; // entry i: number of codes of i + 1 bits
    uint8_t n_lengths;
    const uint8_t *values; // symbols in canonical code order
    uint16_t n_values;
    const uint8_t *wlencount; // entry i: number of words of i + 2 bytes
    uint8_t n_wlencount;
    const uint8_t *words; // the words, grouped by length, shortest first
};
extern const ov_message_tables_t ov_message_tables;

// n + 1: the buffer size decompress needs (1 for the null message).
size_t decompress_length(ov_rom_error_text_t message);
// The NUL-terminated text in buffer, which holds decompress_length bytes.
char *decompress(ov_rom_error_text_t message, char *buffer);
// The same with other tables.  Never writes more than n + 1 bytes.
char *decompress_with(const ov_message_tables_t *tables, ov_rom_error_text_t message, char *buffer);
