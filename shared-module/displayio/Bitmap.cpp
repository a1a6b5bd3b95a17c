// Bitmap storage: packing, pixel access, fill and dirty tracking (see
// Bitmap.h for the layout).
//
// Depths that do not divide 8 (3, 5, 6, 7) still pack whole pixels into a
// byte, two or one of them, so the stride is counted in bytes of packed
// pixels, not in bits: counting bits would give rows shorter than the
// pixels they hold.
#include "shared-bindings/displayio/Bitmap.h"

#include <cstring>

#include "py/misc.h"
#include "py/obj.h"
#include "py/runtime.h"

// Keeps packed pixels in word-aligned rows, with one rectangle covering what has changed.
// Construction derives the stride, shift and masks from the depth, and the reads, writes and fills
// later rely on them to find a pixel, so they have to agree with each other. Setting a pixel or
// filling marks the rectangle first; a refresh then links that rectangle into its list and empties
// it when finished. Releasing the storage leaves a null pointer, which the pixel reads and writes
// check for.
uint16_t displayio_bitmap_stride(uint32_t width, uint32_t bits) {
    if (bits >= 8) {
        return (uint16_t)((width * bits + 31) / 32);
    }
    uint32_t shift = 0;
    // Doubles the pixels per byte while twice as many still fit. At 3 bits the shift ends at 1,
    // since 2 * 3 = 6 fits and 4 * 3 = 12 does not; at 5 bits it stays 0.
    while ((2u << shift) * bits <= 8) {
        shift++;
    }
    // Rounds up to whole bytes, then to whole words: five 3-bit pixels need (5 + 1) >> 1 = 3
    // bytes, so one word.
    uint32_t bytes = (width + (1u << shift) - 1) >> shift;
    return (uint16_t)((bytes + 3) / 4);
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits, uint32_t *data, bool read_only) {
    if (bits == 0 || (bits > 8 && bits != 16 && bits != 32)) {
        ov_raise_NotImplementedError("Invalid bits per value");
    }
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    self->stride = displayio_bitmap_stride(width, bits);
    self->bits_per_value = (uint8_t)bits;
    self->read_only = read_only;
    self->data_alloc = false;
    // A null buffer asks for storage owned by the bitmap; a caller's buffer is used in place and
    // is not freed by deinit.
    if (data == nullptr) {
        // The product is taken in 64 bits so that the limit is tested before the size is narrowed
        // to size_t.
        uint64_t bytes = (uint64_t)self->stride * height * 4;
        if (bytes > 0x7FFFFFFFu) {
            m_malloc_fail(0x7FFFFFFFu);
        }
        size_t n = (size_t)bytes;
        // A bitmap with no pixels still gets one word, because a null data pointer is what marks a
        // deinitialised bitmap.
        data = (uint32_t *)m_malloc_without_collect(n == 0 ? 4 : n);
        memset(data, 0, n == 0 ? 4 : n);
        self->data_alloc = true;
    }
    self->data = data;
    self->x_shift = 0;
    if (bits < 8) {
        while ((2u << self->x_shift) * bits <= 8) {
            self->x_shift++;
        }
    }
    self->x_mask = (1u << self->x_shift) - 1;
    // 32 bits is a separate case because shifting a 32-bit one by 32 is undefined in C++.
    self->bitmask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Starts wholly dirty, so the first refresh of a writable bitmap covers all of it.
    self->dirty_area = {0, 0, (int16_t)width, (int16_t)height, nullptr};
}

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height, uint32_t bits) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits, nullptr, false);
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    // Clearing the pointer and the flag below makes a second call do nothing.
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
    self->data_alloc = false;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) { return self->data == nullptr; }

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) { return self->width; }
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) { return self->height; }
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) { return self->bits_per_value; }

static bool inside(const displayio_bitmap_t *self, int16_t x, int16_t y) {
    return x >= 0 && y >= 0 && x < self->width && y < self->height;
}

// Bit offset of pixel x inside its byte, for depths under 8.
static uint32_t sub_byte_shift(const displayio_bitmap_t *self, int16_t x) {
    // The leftmost pixel has the largest shift. With 2 bits and x = 5, x_mask is 3 and the slot is
    // 1, so the shift is (3 - 1) * 2 = 4.
    return (self->x_mask - ((uint32_t)x & self->x_mask)) * self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (!inside(self, x, y) || self->data == nullptr) {
        return 0;
    }
    uint32_t *row = self->data + (size_t)y * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        uint8_t byte = ((uint8_t *)row)[x >> self->x_shift];
        return (byte >> sub_byte_shift(self, x)) & self->bitmask;
    }
    if (bits == 8) {
        return ((uint8_t *)row)[x];
    }
    if (bits == 16) {
        return ((uint16_t *)row)[x];
    }
    return row[x];
}

// Stores the value without recording a change; a caller that wants it refreshed marks the area
// itself, as set_pixel does.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    if (self->read_only) {
        ov_raise_RuntimeError("Read-only");
    }
    if (!inside(self, x, y) || self->data == nullptr) {
        return;
    }
    uint32_t *row = self->data + (size_t)y * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        uint8_t *byte = &((uint8_t *)row)[x >> self->x_shift];
        uint32_t shift = sub_byte_shift(self, x);
        // Clears just this pixel's bits, so its neighbours in the byte survive; masking the value
        // keeps an oversized one from spilling into them.
        uint32_t mask = self->bitmask << shift;
        *byte = (uint8_t)((*byte & ~mask) | ((value & self->bitmask) << shift));
    } else if (bits == 8) {
        ((uint8_t *)row)[x] = (uint8_t)value;
    } else if (bits == 16) {
        ((uint16_t *)row)[x] = (uint16_t)value;
    } else {
        row[x] = value;
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    displayio_area_t a = {x, y, (int16_t)(x + 1), (int16_t)(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty) {
    if (self->read_only) {
        ov_raise_RuntimeError("Read-only");
    }
    displayio_area_t area = *dirty;
    displayio_area_canon(&area);
    // There is a single rectangle, so it grows to enclose both: changes at (1, 1) and (9, 9) mark
    // everything from 1 up to 10 on both axes.
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    // Clips the result to the bitmap; when nothing overlaps, the area is left empty.
    if (!displayio_area_compute_overlap(&whole, &area, &self->dirty_area)) {
        self->dirty_area = {0, 0, 0, 0, nullptr};
    }
}

// Every slot of the word holds the value: a sub-byte depth repeats its
// packed byte, 8/16/32 repeat the unit.
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    displayio_bitmap_set_dirty_area(self, &whole);
    uint8_t bits = self->bits_per_value;
    value &= self->bitmask;
    uint32_t word;
    if (bits < 8) {
        uint32_t byte = 0;
        // Puts the value in each pixel slot of a byte. For 3-bit value 5, the two slots give 5 |
        // 40 = 0x2D, and the word becomes 0x2D2D2D2D.
        for (uint32_t i = 0; i <= self->x_mask; i++) {
            byte |= value << (i * bits);
        }
        word = byte * 0x01010101u;
    } else if (bits == 8) {
        word = value * 0x01010101u;
    } else if (bits == 16) {
        word = value | (value << 16);
    } else {
        word = value;
    }
    size_t n = (size_t)self->stride * self->height;
    for (size_t i = 0; i < n; i++) {
        self->data[i] = word;
    }
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The list links the bitmap's own record rather than a copy, so the area must stay as it is
    // until the refresh has used it.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Equal x bounds are enough to make the area empty; the y bounds keep their old values.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}

int common_hal_displayio_bitmap_get_buffer(displayio_bitmap_t *self, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    if ((flags & OV_BUF_WANT_WRITE) && self->read_only) {
        return 1;
    }
    bufinfo->buf = self->data;
    // The length includes the padding at the end of each row, so consumers have to step by the
    // stride, not by the width.
    bufinfo->len = (size_t)self->stride * self->height * 4;
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}
