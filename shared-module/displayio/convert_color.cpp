// 24-bit colour to native pixel values (see convert_color.h).
//
// All arithmetic is in fixed widths so the board and the simulator give
// the same codes: 32-bit unsigned noise, single-precision scaling, signed
// hue division truncating toward zero.
#include "shared-module/displayio/convert_color.h"

// Colour measures and threshold tables that turn an RGB888 colour into a panel's native code.
// displayio_convert_color is the entry point for a pixel: it optionally adds position noise, then
// the colour space picks one path, tried in the order 16-bit, tri- or four-colour, grayscale, then
// plain depth. The e-paper paths classify a colour by chroma first and hue second, because hue
// means nothing for a near-grey. No state is kept between calls, and the result goes only into the
// caller's output record.
static uint8_t red(uint32_t c) { return (uint8_t)(c >> 16); }
static uint8_t green(uint32_t c) { return (uint8_t)(c >> 8); }
static uint8_t blue(uint32_t c) { return (uint8_t)c; }

// The weights add up to 255, so white gives exactly 255 and the quotient fits a byte.
uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    return (uint8_t)(((uint32_t)red(c) * 19u + (uint32_t)green(c) * 182u + (uint32_t)blue(c) * 54u) / 255u);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    uint8_t r = red(c), g = green(c), b = blue(c);
    uint8_t mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    uint8_t mn = r < g ? r : g;
    mn = mn < b ? mn : b;
    return (uint8_t)(mx - mn);
}

// Each branch measures from the strongest channel: red is centred on 0, green on 80 and blue on
// 160. Red is tested first, so yellow (red equal to green) gives 40 * 255 / 255 = 40.
uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int32_t r = red(c), g = green(c), b = blue(c);
    int32_t mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    int32_t chroma = displayio_colorconverter_compute_chroma(c);
    // Grey has no hue, and returning here also keeps the divisions below from dividing by zero.
    if (chroma == 0) {
        return 0;
    }
    int32_t hue;
    if (mx == r) {
        hue = (40 * (g - b)) / chroma;
        hue %= 240;
    } else if (mx == g) {
        hue = 40 * (b - r + 2 * chroma) / chroma;
    } else {
        hue = 40 * (r - g + 4 * chroma) / chroma;
    }
    // Only the red branch can go negative, when blue exceeds green: 0xFF0080 gives 40 * -128 / 255
    // = -20, which becomes 220.
    if (hue < 0) {
        hue += 240;
    }
    return (uint8_t)hue;
}

// The product wraps modulo 2^32 by design of unsigned arithmetic; the mask then leaves 31 bits,
// which are scaled to a fraction of 255.
static uint32_t noise1(uint32_t n) {
    n ^= n >> 13;
    uint32_t v = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    float f = (float)v * (1.0f / 2147483648.0f) * 255.0f;
    return (uint32_t)f;
}

uint32_t displayio_colorconverter_noise(int32_t x, int32_t y) { return noise1((uint32_t)x + (uint32_t)y * 0xFFFFu); }

uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    return (uint16_t)(((uint32_t)(red(c) >> 3) << 11) | ((uint32_t)(green(c) >> 2) << 5) | (blue(c) >> 3));
}

// Low chroma falls back to black or white by the top bit of luma. Otherwise hue bands choose the
// code: pure yellow (40) gives 2, green (80) gives 6 and blue (160) gives 5. Red sits on both
// sides of the wrap, so the first and last bands both return 3.
static uint8_t sixcolor_code(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) <= 63) {
        return displayio_colorconverter_compute_luma(c) >> 7;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue <= 9) return 3;
    if (hue <= 62) return 2;
    if (hue <= 126) return 6;
    if (hue <= 211) return 5;
    return 3;
}

// Same scheme as sixcolor_code with other codes and one more band: 0xFF8000 has hue 20 and gives
// 6, while yellow at 40 gives 5.
static uint8_t sevencolor_code(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) <= 63) {
        return displayio_colorconverter_compute_luma(c) >> 7;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue <= 9) return 4;
    if (hue <= 30) return 6;
    if (hue <= 62) return 5;
    if (hue <= 126) return 2;
    if (hue <= 211) return 3;
    return 4;
}

// The circle wraps at 240, so differences near +-240 are close too.
static bool hue_matches(uint8_t reference, uint8_t hue) {
    int16_t d = (int16_t)((int16_t)reference - (int16_t)hue);
    return (d >= -10 && d <= 10) || d <= -220 || d >= 220;
}

// The sum is made in 32 bits, so 250 + 7 is seen as 257 and held at 255 instead of wrapping to a
// dark 1.
static uint8_t saturating_add(uint8_t v, uint32_t add) {
    uint32_t s = (uint32_t)v + add;
    return (uint8_t)(s > 255 ? 255 : s);
}

void displayio_convert_color(const _displayio_colorspace_t *cs, bool dither, const displayio_input_pixel_t *input,
                             displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    if (dither) {
        uint8_t r = red(pixel), g = green(pixel), b = blue(pixel);
        uint32_t nr = displayio_colorconverter_noise(input->tile_x, input->tile_y);
        // The offsets of 33 sample other positions for green and blue, so the three channels do
        // not all share one noise value.
        uint32_t ng = displayio_colorconverter_noise(input->tile_x + 33, input->tile_y);
        uint32_t nb = displayio_colorconverter_noise(input->tile_x, input->tile_y + 33);
        // The noise masks cover just the bits RGB565 drops: three for red and blue, two for green.
        if (cs->depth == 16) {
            r = saturating_add(r, nr & 7);
            g = saturating_add(g, ng & 3);
            b = saturating_add(b, nb & 7);
        } else if (cs->depth < 8) {
            // Noise spans the bits below the kept ones: depth 1 gives 0x7F, depth 4 gives 0x0F.
            uint32_t mask = 0xFFu >> cs->depth;
            r = saturating_add(r, nr & mask);
            g = saturating_add(g, ng & mask);
            b = saturating_add(b, nb & mask);
        }
        pixel = ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
    }

    if (cs->depth == 16) {
        uint16_t packed = displayio_colorconverter_compute_rgb565(pixel);
        if (cs->reverse_bytes_in_word) {
            packed = (uint16_t)((packed >> 8) | (packed << 8));
        }
        output->pixel = packed;
        return;
    }
    if (cs->tricolor || cs->fourcolor) {
        uint8_t luma = displayio_colorconverter_compute_luma(pixel);
        output->pixel = cs->depth <= 8 ? (uint32_t)(luma >> (8 - cs->depth)) : luma;
        uint8_t chroma = displayio_colorconverter_compute_chroma(pixel);
        uint8_t hue = displayio_colorconverter_compute_hue(pixel);
        if (cs->tricolor) {
            // The chroma test keeps greys, whose hue is 0, from matching a red third colour. With
            // grayscale set a non-matching pixel keeps its luma; with it clear the output is a 0
            // or 1 mask of the third colour.
            if (chroma <= 16 || !hue_matches(cs->tricolor_hue, hue)) {
                if (!cs->grayscale) {
                    output->pixel = 0;
                }
            } else {
                output->pixel = cs->grayscale ? 0 : 1;
            }
        } else {
            // At depth 2 this reduces luma to 0 or 1, leaving codes 2 and 3 for the two hues. If
            // both hues match, the later test wins and gives 3.
            output->pixel >>= 1;
            if (chroma > 16) {
                if (hue_matches(cs->tricolor_hue, hue)) {
                    output->pixel = 2;
                }
                if (hue_matches(cs->fourcolor_hue, hue)) {
                    output->pixel = 3;
                }
            }
        }
        return;
    }
    if (cs->grayscale && cs->depth <= 8) {
        uint8_t luma = displayio_colorconverter_compute_luma(pixel);
        // At depth 2 with a shift of 6, luma 200 gives 3.
        output->pixel = (uint32_t)(luma >> cs->grayscale_bit) & ((1u << cs->depth) - 1);
        return;
    }
    switch (cs->depth) {
        case 24:
        case 32: output->pixel = pixel; return;
        case 8:
            // RGB332: 0xFF8040 packs as 0xE0, 0x10 and 0x01, giving 0xF1.
            output->pixel =
                ((uint32_t)(red(pixel) >> 5) << 5) | ((uint32_t)(green(pixel) >> 5) << 2) | (blue(pixel) >> 6);
            return;
        case 4:
            if (cs->sixcolor) {
                output->pixel = sixcolor_code(pixel);
            } else if (cs->sevencolor) {
                output->pixel = sevencolor_code(pixel);
            } else {
                // One bit per channel in bits 3 to 1, with bit 0 left clear: 0xFF8040 gives 12.
                output->pixel = ((uint32_t)(red(pixel) >> 7) << 3) | ((uint32_t)(green(pixel) >> 7) << 2) |
                                ((uint32_t)(blue(pixel) >> 7) << 1);
            }
            return;
        // Depths 1 and 2 arrive here when no grayscale or e-paper flag is set; output->pixel is
        // left unwritten.
        default: output->opaque = false; return;
    }
}
