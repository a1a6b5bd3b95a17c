// lvfontio.OnDiskFont and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/lvfontio/OnDiskFont.h"

extern const ov_obj_type_t lvfontio_ondiskfont_type;

// ValueError "File not found" when the file cannot be opened, "Invalid %q"
// when it is not a font this parser reads; MemoryError without a cache.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path, uint32_t max_glyphs,
                                              bool use_gc_allocator);
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
// The slot width (the default advance) and the font size.
void common_hal_lvfontio_ondiskfont_get_dimensions(const lvfontio_ondiskfont_t *self, uint16_t *width,
                                                   uint16_t *height);
// The slot showing codepoint, with one more reference (two slots for a
// full-width glyph); -1 when it has no glyph or no slot is free.
int32_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width);
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
