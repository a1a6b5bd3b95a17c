// Advertising data as length-type-value structures: splitting a payload for
// the host, and the prefix test a scanner applies to what it receives.
//
// Invariant: nothing here reads outside [data, data + len): every length
// byte is checked against what remains before the bytes it claims are used.
#pragma once

#include <cstddef>
#include <cstdint>

// The most structures one advertising payload is split into.
constexpr size_t BLEIO_AD_MAX_ENTRIES = 16;
// The most data bytes (without length and type) those structures may carry.
constexpr size_t BLEIO_AD_MAX_DATA = 31;

struct bleio_ad_entry_t {
    uint8_t type;
    uint8_t data_len;
    const uint8_t *data; // points into the payload
};

// Splits data into out (room for BLEIO_AD_MAX_ENTRIES): the count, or -1
// when a structure runs past the end, there are too many, or they carry too
// many data bytes.  A length byte of 0 is skipped.
int bleio_ad_split(const uint8_t *data, size_t len, bleio_ad_entry_t *out);

// prefixes: a sequence of (length byte, that many bytes), each compared with
// the start of each structure after its length byte.  any: one hit of any
// prefix matches; else every prefix must hit some structure.  No prefixes
// match everything; prefixes but no data match nothing.  A structure that
// claims more than remains counts only the bytes present, and a prefix list
// cut short ends at the last whole prefix.
bool bleio_scanentry_data_matches(const uint8_t *data, size_t len, const uint8_t *prefixes, size_t prefixes_length,
                                  bool any);
