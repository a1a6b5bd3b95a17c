// Input colour spaces to RGB888, the transparent input and the converter's
// cache (see ColorConverter.h).
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/runtime.h"
#include "shared-module/displayio/convert_color.h"

// Turns an input pixel into a display value in two stages: the input colour space is first
// expanded to RGB888, then the shared conversion routine produces the output for the requested
// colour space. The transparent value is tested before anything else, and an undithered opaque
// result is remembered for the next equal pixel. The Python-facing conversion takes the same path
// with a fixed 16-bit output space held in the record.
void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = {};
    self->output_colorspace.depth = 16;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
}

// 5 bits widened to 8 by copying the top bits into the bottom.
static uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t displayio_colorconverter_to_rgb888(displayio_colorspace_t cs, uint32_t p) {
    switch (cs) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        // Swaps the two bytes first, so the swapped formats can share the decoding below: 0x00F8
        // becomes 0xF800, which is full red in RGB565.
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED: p = ((p & 0xFF) << 8) | ((p >> 8) & 0xFF); break;
        default: break;
    }
    switch (cs) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED: {
            // The 565 channels are only shifted up, with their low bits left zero, so white 0xFFFF
            // becomes 0xF8FCF8; the 555 formats fill those bits and reach 0xFFFFFF.
            uint32_t r = ((p >> 11) & 0x1F) << 3, g = ((p >> 5) & 0x3F) << 2, b = (p & 0x1F) << 3;
            return (r << 16) | (g << 8) | b;
        }
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED: {
            uint32_t r = (p & 0x1F) << 3, g = ((p >> 5) & 0x3F) << 2, b = ((p >> 11) & 0x1F) << 3;
            return (r << 16) | (g << 8) | b;
        }
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
            return (widen5((p >> 10) & 0x1F) << 16) | (widen5((p >> 5) & 0x1F) << 8) | widen5(p & 0x1F);
        case DISPLAYIO_COLORSPACE_BGR555:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            return (widen5(p & 0x1F) << 16) | (widen5((p >> 5) & 0x1F) << 8) | widen5((p >> 10) & 0x1F);
        case DISPLAYIO_COLORSPACE_L8: {
            uint32_t l = p & 0xFF;
            return (l << 16) | (l << 8) | l;
        }
        // RGB888 needs no change; bits above the low 24 are passed on as they came.
        default: return p;
    }
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // Compared with the raw input, before expansion, so the transparent colour is expressed in the
    // input colour space. Testing it ahead of the cache lets a newly set transparent colour win
    // over a cached result.
    if (pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    // A hit writes just the pixel and leaves output->opaque as the caller set it. The key holds
    // the colour space's address, so a change to its contents goes unnoticed.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output->pixel = self->cached_output_color;
        return;
    }
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = displayio_colorconverter_to_rgb888(self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // Only opaque results are stored, since the cache has no room for an opacity flag.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
    }
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color) {
    displayio_input_pixel_t input = {};
    input.pixel = color;
    // Starts opaque because a cache hit does not set the flag.
    displayio_output_pixel_t output = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &input, &output);
    // A transparent input comes back as 0, the same number an opaque conversion may give.
    return output.opaque ? output.pixel : 0;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache can stay: its entry was made without dithering and is used again only when
    // dithering is off.
    self->dither = dither;
}
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) { return self->dither; }

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color) {
    // Any existing transparent colour blocks a new one, even the same value; make_opaque has to
    // come first.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR) {
        ov_raise_RuntimeError("Only one color can be transparent at a time");
    }
    self->transparent_color = color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t) {
    // The colour argument is ignored: whichever colour was transparent is cleared.
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *) { return false; }
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *) {}
