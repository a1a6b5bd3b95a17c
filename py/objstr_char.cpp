// One-character strings: what indexing, iterating and chr() give.
//
// The 128 ASCII characters are read-only str objects built at compile time
// with their hashes filled in, so the commonest case allocates nothing; any
// other character is its interned word when one exists, else a new str.
// Nothing here interns, so a program can walk any text without filling the
// interned-string pools.
#include <array>

#include "py/objstr.h"

// Character c at 2c, followed by its NUL.
static constexpr std::array<uint8_t, 256> ascii_text = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 128; ++c) {
        t[2 * c] = (uint8_t)c;
    }
    return t;
}();

// The string hash of one byte (5381 * 33 XOR c, low 16 bits, never 0).
static constexpr size_t char_hash(unsigned c) {
    uint32_t h = ((5381u * 33u) ^ c) & 0xFFFF;
    return h == 0 ? 1 : h;
}

static constexpr std::array<ov_obj_str_t, 128> ascii_strs = [] {
    std::array<ov_obj_str_t, 128> a{};
    for (unsigned c = 0; c < 128; ++c) {
        a[c] = ov_obj_str_t{{&ov_type_str}, char_hash(c), 1, &ascii_text[2 * c]};
    }
    return a;
}();

ov_obj_t ov_obj_new_str_of_char(const uint8_t *p, size_t n) {
    if (n == 1 && *p < 0x80) {
        return ov_obj_from_ptr(&ascii_strs[*p]);
    }
    return ov_obj_new_str_of_type(&ov_type_str, p, n);
}
