// OnDiskGif's logic: the decoder's file callbacks, the disposal of the
// previous frame, and the drawing of each decoded line into the bitmap.
//
// Nothing raises while the decoder runs: read errors are kept in
// file_errno and raised once it has returned.
#include "shared-module/gifio/OnDiskGif.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"

// Plays an animated GIF from a stream into a bitmap, one frame per call of next_frame. Construct
// opens the decoder with the four callbacks here, scans the file for frame count and delays, and
// only then allocates the bitmap, the optional palette and the restore buffer. While a frame
// decodes, frame_start undoes the previous frame and loads the new colours, and draw_line writes
// the pixels. Whether palette is None decides the format throughout: colour indices in an 8-bit
// bitmap with a palette, 565 values in a 16-bit one without.
static int32_t read_file(void *ctx, uint8_t *buf, uint32_t n) {
    auto *self = (gifio_ondiskgif_t *)ctx;
    int err = 0;
    ov_uint_t got = ov_stream_read_exactly(self->file, buf, n, &err);
    if (got == OV_STREAM_FAILED) {
        self->file_errno = err;
        return -1;
    }
    // A short count at the end of the file is handed to the decoder as it is; only a stream
    // failure gives -1.
    return (int32_t)got;
}

static bool seek_file(void *ctx, uint32_t pos) {
    auto *self = (gifio_ondiskgif_t *)ctx;
    int err = 0;
    if (pos > (uint32_t)INT32_MAX || ov_stream_seek(self->file, (ov_int_t)pos, 0, &err) == OV_STREAM_FAILED) {
        self->file_errno = err != 0 ? err : 22; // EINVAL for a position past the stream's range
        return false;
    }
    return true;
}

static displayio_bitmap_t *bitmap_of(gifio_ondiskgif_t *self) { return (displayio_bitmap_t *)self->bitmap; }

// The background the picture starts from and frames are cleared to.
static uint32_t background_value(gifio_ondiskgif_t *self) {
    // With a palette the bitmap holds indices, so the background index is itself the pixel value.
    if (self->palette != ov_const_none) {
        return self->gif.background;
    }
    const uint8_t *rgb = self->gif.global_palette + 3 * self->gif.background;
    // Packs 8-bit channels into 565 by dropping low bits: 255, 128, 0 gives F800 | 0400 = FC00.
    return (uint32_t)(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
}

// The part of a frame inside the canvas; false when none is.
static bool frame_area(gifio_ondiskgif_t *self, const gif_frame_t *f, displayio_area_t *out) {
    displayio_bitmap_t *b = bitmap_of(self);
    // The far edges are computed in 32 bits and clipped afterwards: at x 90 and width 20 on a
    // canvas 100 wide, x2 is 110 and becomes 100.
    int32_t x2 = f->x + f->width, y2 = f->y + f->height;
    if (f->x >= b->width || f->y >= b->height || f->width == 0 || f->height == 0) {
        return false;
    }
    *out = {(int16_t)f->x, (int16_t)f->y, (int16_t)(x2 < b->width ? x2 : b->width),
            (int16_t)(y2 < b->height ? y2 : b->height), nullptr};
    return true;
}

static void dispose_previous(gifio_ondiskgif_t *self) {
    displayio_area_t a;
    // Before the first frame there is nothing to undo. Disposals other than the two handled below
    // leave the picture as it is.
    if (!self->has_previous || !frame_area(self, &self->previous, &a)) {
        return;
    }
    displayio_bitmap_t *b = bitmap_of(self);
    uint8_t disposal = self->previous.disposal;
    if (disposal == GIF_DISPOSE_BACKGROUND) {
        uint32_t bg = background_value(self);
        for (int y = a.y1; y < a.y2; y++) {
            for (int x = a.x1; x < a.x2; x++) {
                displayio_bitmap_write_pixel(b, (int16_t)x, (int16_t)y, bg);
            }
        }
    } else if (disposal == GIF_DISPOSE_PREVIOUS && self->saved != nullptr) {
        // Saved row after row at the bitmap's own depth.
        uint32_t i = 0;
        for (int y = a.y1; y < a.y2; y++) {
            for (int x = a.x1; x < a.x2; x++, i++) {
                // i counts pixels, not bytes, and must run in the same row order over the same
                // clipped area as in save_area.
                uint32_t v = b->bits_per_value == 16 ? ((uint16_t *)self->saved)[i] : self->saved[i];
                displayio_bitmap_write_pixel(b, (int16_t)x, (int16_t)y, v);
            }
        }
    }
}

static void save_area(gifio_ondiskgif_t *self, const gif_frame_t *f) {
    displayio_area_t a;
    // Only a frame that will be undone by restoring is saved; saved is null when the scan found no
    // such frame.
    if (f->disposal != GIF_DISPOSE_PREVIOUS || !frame_area(self, f, &a) || self->saved == nullptr) {
        return;
    }
    displayio_bitmap_t *b = bitmap_of(self);
    uint32_t i = 0;
    for (int y = a.y1; y < a.y2; y++) {
        for (int x = a.x1; x < a.x2; x++, i++) {
            uint32_t v = common_hal_displayio_bitmap_get_pixel(b, (int16_t)x, (int16_t)y);
            if (b->bits_per_value == 16) {
                ((uint16_t *)self->saved)[i] = (uint16_t)v;
            } else {
                self->saved[i] = (uint8_t)v;
            }
        }
    }
}

static void frame_start(void *ctx, const gif_frame_t *f) {
    auto *self = (gifio_ondiskgif_t *)ctx;
    // The order matters: dispose_previous still needs the old frame record and the old saved
    // pixels, and save_area must see the picture after that undo, as it then overwrites the
    // buffer.
    dispose_previous(self);
    save_area(self, f);
    // Kept for the next frame_start, which reads its area and disposal.
    self->previous = *f;
    self->has_previous = true;
    if (self->palette != ov_const_none) {
        auto *p = (displayio_palette_t *)self->palette;
        for (uint32_t i = 0; i < 256; i++) {
            const uint8_t *rgb = f->palette + 3 * i;
            common_hal_displayio_palette_set_color(p, i, (uint32_t)(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
            // Clears the transparent mark an earlier frame may have left on another index.
            common_hal_displayio_palette_make_opaque(p, i);
        }
        if (f->has_transparent) {
            common_hal_displayio_palette_make_transparent(p, f->transparent);
        }
    } else {
        // Converted once per frame, so draw_line needs just a table lookup for each pixel.
        for (uint32_t i = 0; i < 256; i++) {
            const uint8_t *rgb = f->palette + 3 * i;
            self->colors[i] = (uint16_t)(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
        }
    }
}

static void draw_line(void *ctx, const gif_frame_t *f, const gif_line_t *line) {
    auto *self = (gifio_ondiskgif_t *)ctx;
    displayio_bitmap_t *b = bitmap_of(self);
    bool indices = self->palette != ov_const_none;
    // The decoder clips lines to the canvas, which is the bitmap's size.
    for (uint32_t i = 0; i < line->width; i++) {
        uint8_t px = line->pixels[i];
        // Skipped pixels keep what the earlier frames left in the bitmap.
        if (f->has_transparent && px == f->transparent) {
            continue;
        }
        displayio_bitmap_write_pixel(b, (int16_t)(line->x + i), (int16_t)line->y, indices ? px : self->colors[px]);
    }
}

static void raise_file_error(gifio_ondiskgif_t *self) {
    int err = self->file_errno;
    // Cleared before raising, so the next call does not report the same error again.
    self->file_errno = 0;
    // The decoder can report a read error without the stream having given a code; 5 is raised
    // then.
    ov_raise_OSError(err != 0 ? err : 5);
}

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ov_obj_t file, bool use_palette) {
    // The fields are filled in before gif_open, because the callbacks it is given work on this
    // record.
    self->file = file;
    self->bitmap = ov_const_none;
    self->palette = ov_const_none;
    self->saved = nullptr;
    self->saved_size = 0;
    self->file_errno = 0;
    self->has_previous = false;
    gif_result_t r = gif_open(&self->gif, read_file, seek_file, frame_start, draw_line, self);
    gif_info_t info = {0, 0, 0, 0, false};
    if (r == GIF_OK) {
        // Runs through the file once up front, so frame count and delays are known before anything
        // is played.
        r = gif_scan(&self->gif, &info);
    }
    if (r == GIF_READ_ERROR) {
        // A file of None marks the object as deinitialised, so a failed construct does not pass
        // for a usable one.
        self->file = ov_const_none;
        raise_file_error(self);
    }
    if (r == GIF_TOO_WIDE) {
        self->file = ov_const_none;
        ov_raise_ValueError_varg("%q must be <= %d", (qstr)OV_QSTR_width, (int)GIF_MAX_WIDTH);
    }
    // The limit also keeps row numbers within the int16_t casts used when drawing.
    if (r == GIF_OK && self->gif.height > 32767) {
        r = GIF_BAD_FILE; // taller than any Bitmap
    }
    if (r != GIF_OK) {
        self->file = ov_const_none;
        ov_raise_ValueError_varg("Invalid %q", (qstr)OV_QSTR_file);
    }
    self->frame_count = info.frame_count;
    self->duration = info.duration_ms;
    self->min_delay = info.min_delay_ms;
    self->max_delay = info.max_delay_ms;
    auto *bitmap = ov_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, self->gif.width, self->gif.height, use_palette ? 8 : 16);
    self->bitmap = ov_obj_from_ptr(bitmap);
    if (use_palette) {
        auto *palette = ov_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 256, false);
        self->palette = ov_obj_from_ptr(palette);
    }
    if (info.restores_previous) {
        // The area a frame restores is at most the canvas.
        self->saved_size = (uint32_t)self->gif.width * self->gif.height * (use_palette ? 1 : 2);
        self->saved = (uint8_t *)m_malloc(self->saved_size);
    }
    // Done last, as background_value depends on whether the palette has been set.
    common_hal_displayio_bitmap_fill(bitmap, background_value(self));
}

// Drops the references only; the stream itself is not closed here.
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    self->file = ov_const_none;
    self->bitmap = ov_const_none;
    self->palette = ov_const_none;
    self->saved = nullptr;
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) { return self->file == ov_const_none; }

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    gif_frame_t frame;
    gif_result_t r = gif_play_frame(&self->gif, &frame);
    // Tried again just once, so a file without a single playable frame ends in an error below
    // instead of looping.
    if (r == GIF_END || r == GIF_BAD_FILE) {
        // After the last frame (or where the file stops making sense), the first again.
        r = gif_play_frame(&self->gif, &frame);
    }
    displayio_bitmap_t *b = bitmap_of(self);
    displayio_area_t all = {0, 0, (int16_t)b->width, (int16_t)b->height, nullptr};
    // Marks the whole bitmap, since disposal may change pixels outside the new frame. This comes
    // before the error checks, so lines drawn ahead of a failure are refreshed too.
    displayio_bitmap_set_dirty_area(b, &all);
    // file_errno is tested as well, because a callback may have failed while the decoder returned
    // another result.
    if (r == GIF_READ_ERROR || self->file_errno != 0) {
        raise_file_error(self);
    }
    if (r != GIF_OK) {
        ov_raise_ValueError_varg("Invalid %q", (qstr)OV_QSTR_file);
    }
    // The delay is returned, not waited for; timing is left to the caller.
    return frame.delay_ms;
}
