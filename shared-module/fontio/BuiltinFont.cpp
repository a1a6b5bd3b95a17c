// Glyph lookup in a built-in font (see BuiltinFont.h).
#include "shared-module/fontio/BuiltinFont.h"

// The next code point of UTF-8 text; malformed bytes count as one each.
static uint32_t next_codepoint(const uint8_t **p, const uint8_t *end) {
    uint32_t c = *(*p)++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > 0) {
        c &= 0x3Fu >> more;
    }
    while (more-- > 0 && *p < end && (**p & 0xC0) == 0x80) {
        c = (c << 6) | (*(*p)++ & 0x3F);
    }
    return c;
}

uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint) {
    if (codepoint >= 0x20 && codepoint <= 0x7E) {
        return (uint16_t)(codepoint - 0x20);
    }
    const uint8_t *p = (const uint8_t *)self->unicode_characters;
    const uint8_t *end = p + self->unicode_characters_len;
    for (uint16_t n = 1; p < end && 94u + n < FONTIO_NO_GLYPH; n++) {
        if (next_codepoint(&p, end) == codepoint) {
            return (uint16_t)(94 + n);
        }
    }
    return FONTIO_NO_GLYPH;
}
