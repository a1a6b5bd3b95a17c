// OnDiskBitmap: the BMP header read at construction, the shader made
// from it, and pixels fetched from the file during a refresh.
//
// A pixel fetch runs inside a refresh, which must not raise: a stream
// error, or a file closed under the bitmap, gives pixel 0.  Reads go
// through a one-row cache, so a refresh walking along rows costs one
// read per stored row, not one per pixel.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objmalloc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

// Rows up to this long are cached.
constexpr uint32_t ONDISKBITMAP_CACHE_MAX = 2048;

static int32_t file_read_at(void *ctx, uint32_t offset, uint8_t *buf, uint32_t n) {
    ov_obj_t file = ((displayio_ondiskbitmap_t *)ctx)->file;
    int32_t result = -1;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int errcode = 0;
        if (ov_stream_seek(file, (ov_int_t)offset, 0, &errcode) != OV_STREAM_FAILED) {
            ov_uint_t got = ov_stream_read_exactly(file, buf, n, &errcode);
            result = got == OV_STREAM_FAILED ? -1 : (int32_t)got;
        }
        nlr_pop();
    }
    return result;
}

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ov_obj_t file) {
    self->file = file;
    self->pixel_shader = ov_const_none;
    self->cache = {nullptr, 0, -1, 0, 0};
    uint32_t palette[BMP_MAX_COLORS];
    switch (bmp_parse_header(file_read_at, self, &self->header, palette)) {
        case BMP_OK: break;
        case BMP_READ_ERROR: ov_raise_OSError(5);
        case BMP_HEADER_SIZE:
            ov_raise_ValueError_varg("Only Windows format, uncompressed BMP supported: given header size is %d",
                                     (int)self->header.header_size);
        case BMP_COMPRESSED: ov_raise_ValueError("RLE-compressed BMP not supported");
        case BMP_PALETTE_SHORT: ov_raise_ValueError("Unable to read color palette data");
        default: ov_raise_ValueError_varg("Invalid %q", OV_QSTR_file);
    }
    if (self->header.bits_per_pixel <= 8) {
        auto *p = ov_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(p, self->header.color_count, false);
        for (uint32_t i = 0; i < self->header.color_count; i++) {
            common_hal_displayio_palette_set_color(p, i, palette[i]);
        }
        self->pixel_shader = ov_obj_from_ptr(p);
    } else {
        auto *c = ov_obj_malloc(displayio_colorconverter_t, &displayio_colorconverter_type);
        common_hal_displayio_colorconverter_construct(c, false, DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = ov_obj_from_ptr(c);
    }
    if (self->header.stride <= ONDISKBITMAP_CACHE_MAX) {
        self->cache.bytes = m_new(uint8_t, self->header.stride);
        self->cache.capacity = self->header.stride;
    }
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    return bmp_get_pixel(&self->header, file_read_at, self, &self->cache, x, y);
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) { return self->header.width; }
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) { return self->header.height; }
ov_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
