// On-disk fonts: opening a font file, sizing and allocating the glyph
// cache, and caching and releasing glyphs (see OnDiskFont.h).
//
// The cache is sized by the glyphs the file has (a full-width glyph counts
// as two slots), capped by max_glyphs: counting only glyphs that store
// their own advance would give a font that keeps its one width in the
// header a single slot.  A glyph is drawn clipped to its own slots, so a
// box wider than its advance never paints over a neighbour's glyph.
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "supervisor/shared/filesystem.h"

// The widest cache bitmap: pixel coordinates are 16-bit signed.
constexpr uint32_t MAX_CACHE_PIXELS = 32767;

// A Python file object for path on a filesystem other than FAT (a host
// folder under `tarnwick run`), or OV_NO_OBJECT.  Needs an interpreter.
static ov_obj_t open_stream(const char *path, uint32_t *size) {
    // An exception raised while opening lands in the else branch and becomes OV_NO_OBJECT, so
    // callers see a failed open rather than a raise.
    nlr_buf_t nlr;
    ov_obj_t file = OV_NO_OBJECT;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t args[2] = {ov_obj_new_str(path, strlen(path)), ov_obj_new_qstr(OV_QSTR_rb)};
        file = ov_vfs_open(2, args, nullptr);
        nlr_pop();
    } else {
        return OV_NO_OBJECT;
    }
    const ov_stream_p_t *s = ov_get_stream(file);
    int err = 0;
    // Offset 0 from whence 2, the end of the file; the seek writes the resulting position back
    // into the record, and that is the file's size.
    ov_stream_seek_t seek = {0, 2};
    if (s == nullptr || s->read == nullptr || s->ioctl == nullptr ||
        s->ioctl(file, OV_IOCTL_SEEK, (uintptr_t)&seek, &err) == OV_STREAM_FAILED || seek.offset < 0) {
        return OV_NO_OBJECT;
    }
    *size = (uint32_t)seek.offset;
    return file;
}

// A path on a FAT volume is read directly and needs no interpreter. Any other path needs a Python
// file object, which lives on the heap, so it is refused unless the font uses the gc allocator.
static bool open_reader(lvfontio_reader_t *r, const char *path, bool use_gc_allocator) {
    const char *in_volume = path;
    fs_user_mount_t *vfs = filesystem_for_path(path, &in_volume);
    if (vfs != nullptr) {
        return lvfontio_reader_open_fat(r, vfs, in_volume);
    }
    if (!use_gc_allocator) {
        return false;
    }
    uint32_t size = 0;
    ov_obj_t file = open_stream(path, &size);
    if (file == OV_NO_OBJECT) {
        return false;
    }
    lvfontio_reader_open_stream(r, file, size);
    return true;
}

// Slots for every glyph and the slot width.  With widths in the glyphs and
// none in the header, one width is the slot width; of two, half the larger
// is, and the larger glyphs take two slots.  Stops counting at `enough`.
static void size_cache(lvfontio_file_t *f, uint32_t enough, uint32_t *slots, uint32_t *half_width) {
    // Glyph id 0 stands for no glyph, as in cache_glyph, so it is not counted: max_cid 96 means 95
    // glyphs.
    const lvfontio_header_t *h = &f->header;
    uint32_t glyphs = f->max_cid > 0 ? f->max_cid - 1 : 0;
    uint32_t def = h->default_advance_width;
    // No scan is needed when glyphs carry no width of their own, or when the header gives the slot
    // width and there are enough glyphs already. Without a header width the scan has to run, to
    // find the slot width.
    if (h->glyph_advance_bits == 0 || (def != 0 && glyphs >= enough)) {
        *half_width = def > 0 ? def : 1;
        *slots = glyphs;
        return;
    }
    uint32_t width_a = 0, width_b = 0, count_a = 0, count_b = 0, wide = 0;
    uint32_t seen = 0;
    for (uint32_t id = 1; id < f->max_cid; id++) {
        lvfontio_glyph_t g;
        if (!lvfontio_file_glyph(f, id, &g)) {
            continue;
        }
        seen++;
        uint32_t adv = g.advance;
        // With a header width, each glyph wider than it needs one extra slot.
        if (def != 0) {
            wide += adv > def;
            // The final count, glyphs + wide, is at least this large, so scanning further could
            // not change a capacity that is capped at `enough`.
            if (seen + wide >= enough) {
                break;
            }
            continue;
        }
        // Glyphs without an advance say nothing about the slot width.
        if (adv == 0) {
            continue;
        }
        // Collects the first two distinct widths and how often each occurs. A third width ends the
        // scan, and the counts so far are used.
        if (adv == width_a || width_a == 0) {
            width_a = adv;
            count_a++;
        } else if (adv == width_b || width_b == 0) {
            width_b = adv;
            count_b++;
        } else {
            break;
        }
        // The smaller count is a lower bound for the extra slots, whichever width is the larger,
        // so the cap is certain to be reached.
        if (width_b != 0 && glyphs + (count_a < count_b ? count_a : count_b) >= enough) {
            break;
        }
    }
    if (def != 0) {
        *half_width = def;
        *slots = glyphs + wide;
        return;
    }
    // With no usable width the slot is 1 pixel wide, never 0, because finish_open divides by it.
    if (width_a == 0) {
        *half_width = 1;
        *slots = glyphs;
    } else if (width_b == 0) {
        *half_width = width_a;
        *slots = glyphs;
    } else {
        // For 100 glyphs, 60 of them 8 wide and 40 of them 16 wide, the slot width is 8 and the
        // count is 100 + 40 = 140.
        uint32_t larger = width_a > width_b ? width_a : width_b;
        *half_width = larger / 2 > 0 ? larger / 2 : 1;
        *slots = glyphs + (width_a > width_b ? count_a : count_b);
    }
}

// The pixel data goes before the bitmap that points to it. Clearing `bitmap` is also what makes
// deinited() true.
static void free_cache(lvfontio_ondiskfont_t *self) {
    bool gc = self->use_gc_allocator;
    if (self->bitmap != nullptr) {
        lvfontio_free(gc, self->bitmap->data);
        self->bitmap->data = nullptr;
        lvfontio_free(gc, self->bitmap);
    }
    lvfontio_free(gc, self->codepoints);
    lvfontio_free(gc, self->reference_counts);
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
}

// Expects an open reader and closes it on each failure, so the caller has nothing to undo. Parses
// the file, sizes the cache, then allocates it with the allocator recorded in the font.
static lvfontio_error_t finish_open(lvfontio_ondiskfont_t *self, uint32_t max_glyphs, qstr *what) {
    bool gc = self->use_gc_allocator;
    lvfontio_file_t *f = &self->file;
    lvfontio_error_t err = lvfontio_file_parse(f, gc, what);
    if (err != lvfontio_error_t::ok) {
        lvfontio_reader_close(&f->reader);
        return err;
    }
    uint32_t slots, half;
    size_cache(f, max_glyphs, &slots, &half);
    // The slot width is stored in 8 bits.
    if (half > 255) {
        half = 255;
    }
    uint32_t capacity = slots < max_glyphs ? slots : max_glyphs;
    // Keeps the whole strip addressable by 16-bit coordinates: slots 8 wide allow 32767 / 8 = 4095
    // of them, 32760 pixels.
    if (capacity > MAX_CACHE_PIXELS / half) {
        capacity = MAX_CACHE_PIXELS / half;
    }
    if (capacity > 65535) {
        capacity = 65535;
    }
    // A file without glyphs still gets one slot, so the bitmap is never zero pixels wide.
    if (capacity == 0) {
        capacity = 1;
    }
    self->max_glyphs = (uint16_t)capacity;
    self->half_width_px = (uint8_t)half;
    uint32_t width = capacity * half;
    uint32_t bits = f->header.bits_per_pixel;
    // The stride is in 32-bit words. 100 slots of 8 pixels at 1 bit each make 800 bits, 25 words
    // or 100 bytes per row, and 1600 bytes for a font size of 16.
    size_t bytes = (size_t)displayio_bitmap_stride(width, bits) * 4 * f->header.font_size;
    self->codepoints = (uint32_t *)lvfontio_alloc(gc, capacity * sizeof(uint32_t));
    self->reference_counts = (uint16_t *)lvfontio_alloc(gc, capacity * sizeof(uint16_t));
    self->bitmap = (displayio_bitmap_t *)lvfontio_alloc(gc, sizeof(displayio_bitmap_t));
    uint32_t *data = (uint32_t *)lvfontio_alloc(gc, bytes);
    // The four allocations are checked together, so one path cleans up whichever of them
    // succeeded.
    if (self->codepoints == nullptr || self->reference_counts == nullptr || self->bitmap == nullptr ||
        data == nullptr) {
        lvfontio_free(gc, data);
        // The new bitmap record is not filled in yet, and the data was freed just above; null
        // keeps free_cache from following an undefined pointer.
        if (self->bitmap != nullptr) {
            self->bitmap->data = nullptr;
        }
        free_cache(self);
        lvfontio_file_release(f, gc);
        lvfontio_reader_close(&f->reader);
        return lvfontio_error_t::no_memory;
    }
    memset(data, 0, bytes);
    memset(self->bitmap, 0, sizeof(displayio_bitmap_t));
    self->bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(self->bitmap, width, f->header.font_size, bits, data, false);
    // A slot is free only when its code point is the empty marker and its count is 0, so both
    // arrays need these values before the first lookup.
    for (uint32_t i = 0; i < capacity; i++) {
        self->codepoints[i] = LVFONTIO_SLOT_EMPTY;
        self->reference_counts[i] = 0;
    }
    // Set last, since deinit closes the reader only when this is true and the failure paths above
    // have closed it themselves.
    self->file_is_open = true;
    return lvfontio_error_t::ok;
}

// Gives the fields known values whatever the memory held before, so a font whose opening fails can
// still be passed to deinit. The allocator choice is kept because memory must be freed the way it
// was allocated.
static void reset_record(lvfontio_ondiskfont_t *self, bool use_gc_allocator) {
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->max_glyphs = 0;
    self->half_width_px = 0;
    self->use_gc_allocator = use_gc_allocator;
    self->file_is_open = false;
    memset(&self->file, 0, sizeof self->file);
}

// Reports failure through its result instead of raising. `what` names the file until parsing finds
// something more exact to blame, and a max_glyphs of 0 is refused before anything is opened.
lvfontio_error_t lvfontio_ondiskfont_open(lvfontio_ondiskfont_t *self, const char *path, uint32_t max_glyphs,
                                          bool use_gc_allocator, qstr *what) {
    reset_record(self, use_gc_allocator);
    *what = OV_QSTR_file;
    if (max_glyphs == 0) {
        return lvfontio_error_t::invalid;
    }
    if (!open_reader(&self->file.reader, path, use_gc_allocator)) {
        return lvfontio_error_t::read;
    }
    return finish_open(self, max_glyphs, what);
}

// Differs from lvfontio_ondiskfont_open only in where the bytes come from; finish_open does the
// rest for both, so limits and failures after that are the same.
lvfontio_error_t lvfontio_ondiskfont_open_memory(lvfontio_ondiskfont_t *self, const uint8_t *data, uint32_t size,
                                                 uint32_t max_glyphs, bool use_gc_allocator, qstr *what) {
    reset_record(self, use_gc_allocator);
    *what = OV_QSTR_file;
    if (max_glyphs == 0) {
        return lvfontio_error_t::invalid;
    }
    lvfontio_reader_open_memory(&self->file.reader, data, size);
    return finish_open(self, max_glyphs, what);
}

// The raising form of lvfontio_ondiskfont_open for Python code.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path, uint32_t max_glyphs,
                                              bool use_gc_allocator) {
    qstr what;
    switch (lvfontio_ondiskfont_open(self, path, max_glyphs, use_gc_allocator, &what)) {
        case lvfontio_error_t::ok: return;
        case lvfontio_error_t::read: ov_raise_ValueError("File not found");
        // The number passed on is the requested glyph count, not a size in bytes.
        case lvfontio_error_t::no_memory: m_malloc_fail(max_glyphs);
        case lvfontio_error_t::invalid: break;
    }
    ov_raise_ValueError_varg("Invalid %q", what);
}

// Can be called repeatedly: the reader is closed only once. With max_glyphs at 0, cache_glyph then
// returns -1 and release_glyph ignores every slot.
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    if (self->file_is_open) {
        lvfontio_reader_close(&self->file.reader);
        self->file_is_open = false;
    }
    lvfontio_file_release(&self->file, self->use_gc_allocator);
    free_cache(self);
    self->max_glyphs = 0;
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) { return self->bitmap == nullptr; }

void common_hal_lvfontio_ondiskfont_get_dimensions(const lvfontio_ondiskfont_t *self, uint16_t *width,
                                                   uint16_t *height) {
    *width = self->half_width_px;
    *height = self->file.header.font_size;
}

// Frees slot s for reuse, and the other half of a full-width glyph with it.
static void evict(lvfontio_ondiskfont_t *self, uint32_t s) {
    // A code point is cached at most once, because cache_glyph searches before it adds, so an
    // equal neighbour must be the other half of the same glyph. It can lie on either side. Counts
    // are left alone: callers evict only slots that reusable() accepted, where they are 0.
    uint32_t cp = self->codepoints[s];
    if (s + 1 < self->max_glyphs && self->codepoints[s + 1] == cp) {
        self->codepoints[s + 1] = LVFONTIO_SLOT_EMPTY;
    }
    if (s > 0 && self->codepoints[s - 1] == cp) {
        self->codepoints[s - 1] = LVFONTIO_SLOT_EMPTY;
    }
    self->codepoints[s] = LVFONTIO_SLOT_EMPTY;
}

// Whether slot s may be taken: unreferenced, and not half of a glyph whose
// other half is referenced.
static bool reusable(const lvfontio_ondiskfont_t *self, uint32_t s) {
    // Both neighbours are examined because s may be the left or the right half. Taking one half
    // while the other is in use would leave a displayed glyph cut in two.
    if (self->reference_counts[s] != 0) {
        return false;
    }
    uint32_t cp = self->codepoints[s];
    if (cp == LVFONTIO_SLOT_EMPTY) {
        return true;
    }
    if (s > 0 && self->codepoints[s - 1] == cp && self->reference_counts[s - 1] != 0) {
        return false;
    }
    return !(s + 1 < self->max_glyphs && self->codepoints[s + 1] == cp && self->reference_counts[s + 1] != 0);
}

// Starts at codepoint % g, where cache_glyph also starts looking, so a hit is usually found early.
// With 100 slots, code points 65 and 165 both start at 65, and the second one takes 66 if that is
// empty. Returns -1 when no slot can be reused.
static int32_t find_half_slot(lvfontio_ondiskfont_t *self, uint32_t codepoint) {
    uint32_t g = self->max_glyphs;
    uint32_t start = codepoint % g;
    for (uint32_t i = 0; i < g; i++) {
        uint32_t s = (start + i) % g;
        if (self->codepoints[s] == LVFONTIO_SLOT_EMPTY && self->reference_counts[s] == 0) {
            return (int32_t)s;
        }
    }
    // Only when no slot is empty is a cached glyph given up, so unreferenced glyphs stay available
    // as long as possible.
    for (uint32_t i = 0; i < g; i++) {
        uint32_t s = (start + i) % g;
        if (reusable(self, s)) {
            evict(self, s);
            return (int32_t)s;
        }
    }
    return -1;
}

// Looks for two adjacent slots from the left, empty pairs first. Writing the bound as k + 1 < g
// means a cache with a single slot has no pair and gives -1.
static int32_t find_full_slots(lvfontio_ondiskfont_t *self) {
    uint32_t g = self->max_glyphs;
    for (uint32_t k = 0; k + 1 < g; k++) {
        if (self->codepoints[k] == LVFONTIO_SLOT_EMPTY && self->codepoints[k + 1] == LVFONTIO_SLOT_EMPTY &&
            self->reference_counts[k] == 0 && self->reference_counts[k + 1] == 0) {
            return (int32_t)k;
        }
    }
    for (uint32_t k = 0; k + 1 < g; k++) {
        // The two slots may belong to different glyphs, so each must be reusable by its own test.
        if (reusable(self, k) && reusable(self, k + 1)) {
            evict(self, k);
            // If both slots held the same glyph, the first call has emptied this one already and
            // the second changes nothing.
            evict(self, k + 1);
            return (int32_t)k;
        }
    }
    return -1;
}

// Draws the glyph into n slots from slot; false when its pixels cannot be read.
static bool draw_glyph(lvfontio_ondiskfont_t *self, const lvfontio_glyph_t *g, uint32_t slot, uint32_t n) {
    displayio_bitmap_t *bm = self->bitmap;
    lvfontio_file_t *f = &self->file;
    int32_t left = (int32_t)(slot * self->half_width_px);
    int32_t right = left + (int32_t)(n * self->half_width_px);
    int32_t height = f->header.font_size;
    // Clears the slots first, because an evicted glyph's pixels are still there and the loop below
    // writes only non-zero values.
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = left; x < right; x++) {
            displayio_bitmap_write_pixel(bm, (int16_t)x, (int16_t)y, 0);
        }
    }
    displayio_area_t area = {(int16_t)left, 0, (int16_t)right, (int16_t)height, nullptr};
    // Marked before any glyph pixel is read, so the clearing is shown even if reading fails
    // halfway.
    displayio_bitmap_set_dirty_area(bm, &area);
    int32_t x0 = left + g->bbox_x;
    // Places the box relative to the baseline, which lies `ascent` rows from the top. With ascent
    // 12, height 9 and bbox_y -2, the box starts at row 5 and ends at row 13, two rows below the
    // baseline.
    int32_t y0 = (int32_t)f->header.ascent - g->bbox_h - g->bbox_y;
    // Only the part of the box inside the slots is read.
    int32_t from_x = left > x0 ? left - x0 : 0, to_x = right - x0 < g->bbox_w ? right - x0 : g->bbox_w;
    // A box starting at y0 = -2 has its first two rows skipped. A box wholly outside gives a start
    // at or past the end, and the loops do not run.
    int32_t from_y = y0 < 0 ? -y0 : 0, to_y = height - y0 < g->bbox_h ? height - y0 : g->bbox_h;
    for (int32_t py = from_y; py < to_y; py++) {
        for (int32_t px = from_x; px < to_x; px++) {
            // A negative value means the pixel could not be read; the rest of the glyph is then
            // abandoned.
            int32_t v = lvfontio_file_glyph_pixel(f, g, (uint32_t)px, (uint32_t)py);
            if (v < 0) {
                return false;
            }
            if (v != 0) {
                displayio_bitmap_write_pixel(bm, (int16_t)(x0 + px), (int16_t)(y0 + py), (uint32_t)v);
            }
        }
    }
    return true;
}

// Returns the glyph's first slot with a reference taken on each slot it occupies, or -1 when the
// glyph is absent, unreadable or finds no room. A slot with a reference is not reused, so the
// caller must release it once done.
int32_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width) {
    *is_full_width = false;
    uint32_t g = self->max_glyphs;
    if (g == 0 || codepoint == LVFONTIO_SLOT_EMPTY) {
        return -1;
    }
    uint32_t start = codepoint % g;
    for (uint32_t i = 0; i < g; i++) {
        uint32_t s = (start + i) % g;
        if (self->codepoints[s] != codepoint) {
            continue;
        }
        // The search may start between the halves and meet the right one first. For a glyph in
        // slots 5 and 6 with the start at 6, this steps back to 5.
        if (s > 0 && self->codepoints[s - 1] == codepoint) {
            s--;
        }
        // Stops at the maximum, since wrapping round to 0 would make a slot in use look free.
        if (self->reference_counts[s] < UINT16_MAX) {
            self->reference_counts[s]++;
        }
        if (s + 1 < g && self->codepoints[s + 1] == codepoint) {
            if (self->reference_counts[s + 1] < UINT16_MAX) {
                self->reference_counts[s + 1]++;
            }
            *is_full_width = true;
        }
        return (int32_t)s;
    }
    if (!self->file_is_open) {
        return -1;
    }
    lvfontio_glyph_t glyph;
    uint32_t id = lvfontio_file_glyph_id(&self->file, codepoint);
    if (id == 0 || !lvfontio_file_glyph(&self->file, id, &glyph)) {
        return -1;
    }
    // With slots 8 wide, an advance of 8 takes one slot, and 9 or 16 takes two. Anything wider
    // than two slots is clipped by draw_glyph.
    bool full = glyph.advance > self->half_width_px;
    int32_t slot = full ? find_full_slots(self) : find_half_slot(self, codepoint);
    if (slot < 0) {
        return -1;
    }
    uint32_t n = full ? 2 : 1;
    // The code point is recorded only after drawing succeeds, so a partly drawn glyph is never
    // found by a later lookup. A glyph evicted to make room is gone even if this fails.
    if (!draw_glyph(self, &glyph, (uint32_t)slot, n)) {
        return -1; // the slot stays empty
    }
    // Both halves get the code point and their own count, which is how a later hit recognises a
    // full-width glyph.
    for (uint32_t k = 0; k < n; k++) {
        self->codepoints[slot + k] = codepoint;
        self->reference_counts[slot + k] = 1;
    }
    *is_full_width = full;
    return slot;
}

// Lowers the count of this one slot, so a full-width glyph needs a call for each of its two slots.
// The glyph stays cached at count 0 until its slot is wanted. A slot out of range or already at 0
// is ignored.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (slot < self->max_glyphs && self->reference_counts[slot] > 0) {
        self->reference_counts[slot]--;
    }
}
