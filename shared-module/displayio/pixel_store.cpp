// Band pixel stores by native depth (see pixel_store.h).  Below 8 bits
// the pixels of a byte run along a row, or down a column on panels whose
// bytes hold vertically adjacent pixels.
#include "shared-module/displayio/pixel_store.h"

void displayio_band_store_pixel(const _displayio_colorspace_t *cs, const displayio_area_t *area, uint32_t *buffer,
                                int32_t offset, uint32_t value) {
    switch (cs->depth) {
        case 16: ((uint16_t *)buffer)[offset] = (uint16_t)value; return;
        case 32: buffer[offset] = value; return;
        case 24: {
            uint8_t *p = (uint8_t *)buffer + 3 * offset;
            p[0] = (uint8_t)value;
            p[1] = (uint8_t)(value >> 8);
            p[2] = (uint8_t)(value >> 16);
            return;
        }
        case 8: ((uint8_t *)buffer)[offset] = (uint8_t)value; return;
        default: break;
    }
    if (cs->depth > 8 || cs->depth == 0) {
        return;
    }
    int32_t per_byte = 8 / cs->depth;
    if (!cs->pixels_in_byte_share_row) {
        int32_t width = displayio_area_width(area);
        int32_t row = offset / width, col = offset % width;
        offset = col * per_byte + (row / per_byte) * per_byte * width + row % per_byte;
    }
    int32_t shift = (offset % per_byte) * cs->depth;
    if (cs->reverse_pixels_in_byte) {
        shift = (per_byte - 1) * cs->depth - shift;
    }
    ((uint8_t *)buffer)[offset / per_byte] |= (uint8_t)(value << shift);
}
