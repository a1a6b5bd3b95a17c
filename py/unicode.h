// UTF-8 walking and the ASCII character classes.
//
// Text is UTF-8 everywhere and carries no index table: positions are found
// by walking.  A lead byte 0xC0-0xDF starts a 2-byte character, 0xE0-0xEF a
// 3-byte one, 0xF0-0xF7 a 4-byte one; continuation bytes are 0x80-0xBF.
// Invariant: the walking functions assume text that passed utf8_check, so
// they never step past the end of a valid sequence; the classes answer from
// a 128-entry table and every code point from 128 up is in no class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vstr.h" // unichar

static inline bool utf8_is_cont(uint8_t c) { return (c & 0xC0) == 0x80; }

// The code point starting at s (s at a lead byte of valid text).
unichar utf8_get_char(const uint8_t *s);
// The start of the character after the one at s.
const uint8_t *utf8_next_char(const uint8_t *s);
// The start of the character before the one at s (s > start).
const uint8_t *utf8_prev_char(const uint8_t *s);
// Characters from start up to (not including) ptr.
size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr);
// Characters in len bytes: the bytes that are not continuation bytes.
size_t utf8_charlen(const uint8_t *data, size_t len);
// True when the bytes are valid by the lead/continuation rule (overlong
// forms and surrogates are not rejected).
bool utf8_check(const uint8_t *data, size_t len);
// Bytes of the character whose lead byte is c (1 for anything else).
static inline size_t utf8_char_bytes(uint8_t c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
// The value of a hex digit (the caller has checked unichar_isxdigit).
int unichar_xdigit_value(unichar c);
