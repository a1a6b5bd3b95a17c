// Palette entries, their transparency and the native-value cache (see
// Palette.h).
#include "shared-bindings/displayio/Palette.h"

#include "py/misc.h"
#include "shared-module/displayio/convert_color.h"

// m_new0 leaves each entry black, opaque and with a null cached_colorspace, so setting 0x000000 on
// a fresh entry counts as no change.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither) {
    self->color_count = color_count;
    self->colors = m_new0(_displayio_color_t, color_count);
    self->needs_refresh = false;
    self->dither = dither;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color) {
    _displayio_color_t *entry = &self->colors[index];
    // An equal colour keeps the cached native value and asks for no repaint.
    if (entry->rgb888 == color) {
        return;
    }
    entry->rgb888 = color;
    entry->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) { return self->color_count; }

// Transparency is tested before the cache is looked at, so the cached native value can stay when
// it changes.
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = false;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = true;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) { self->dither = dither; }
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) { return self->dither; }

// Turns a palette index into a native pixel, converting at most once per entry and colour space
// while dithering is off. An index of color_count or more draws nothing, like a transparent entry.
bool displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return false;
    }
    _displayio_color_t *entry = &self->colors[index];
    // The grayscale settings are compared as well as the pointer, because they can differ in the
    // same colour space object. A hit does not write output->opaque, so the caller must set it to
    // true first, as displayio_tilegrid_fill_area does.
    if (!self->dither && entry->cached_colorspace == colorspace &&
        entry->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        entry->cached_colorspace_grayscale == colorspace->grayscale) {
        output->pixel = entry->cached_color;
        return true;
    }
    // The copy keeps the pixel's coordinates for the conversion and replaces the index with the
    // colour.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = entry->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // A non-opaque result is not stored, since a later hit would report it as drawn.
    if (!self->dither && output->opaque) {
        entry->cached_colorspace = colorspace;
        entry->cached_color = output->pixel;
        entry->cached_colorspace_grayscale = colorspace->grayscale;
        entry->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
    return true;
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) { return self->needs_refresh; }
void displayio_palette_finish_refresh(displayio_palette_t *self) { self->needs_refresh = false; }
