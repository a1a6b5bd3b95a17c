// The BMP file format as OnDiskBitmap shows it: the header forms it
// accepts and the fetch of one pixel, over a read-at-offset callback so
// the same code serves files, tests and the fuzz target.
//
// Invariant: a header that parses has 1, 2, 4, 8, 16, 24 or 32 bits per
// pixel, a width and height of 1-32767, a palette of 2 to 2^bits entries
// for 8 bits or fewer, 16-bit masks that are 5-6-5 or 5-5-5 and 32-bit
// masks that are 8-8-8; a pixel fetch never reads outside its row's
// stored bytes and gives 0 for anything it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to n bytes at offset into buf: the count (0 at the end), or -1
// on a read error.
typedef int32_t (*bmp_read_at_t)(void *ctx, uint32_t offset, uint8_t *buf, uint32_t n);

enum bmp_error_t : uint8_t {
    BMP_OK = 0,
    BMP_READ_ERROR,    // OSError 5
    BMP_INVALID,       // not a BMP, or a header that cannot be shown: "Invalid %q"
    BMP_HEADER_SIZE,   // "Only Windows format, uncompressed BMP supported: given header size is %d"
    BMP_COMPRESSED,    // "RLE-compressed BMP not supported"
    BMP_PALETTE_SHORT, // "Unable to read color palette data"
};

constexpr uint32_t BMP_MAX_COLORS = 256;

struct bmp_header_t {
    uint32_t data_offset;
    uint32_t header_size;
    uint16_t width, height; // height as shown; the file's sign is in top_down
    bool top_down;          // rows stored first row first
    uint16_t bits_per_pixel;
    bool bitfield_compressed;
    uint32_t r_bitmask, g_bitmask, b_bitmask; // 16-bit pixels
    uint32_t stride;                          // bytes per stored row
    uint16_t color_count;                     // palette entries, 8 bits or fewer
};

// Parses the header and, for 8 bits or fewer, reads the palette into
// palette (BMP_MAX_COLORS entries of 0xRRGGBB).
bmp_error_t bmp_parse_header(bmp_read_at_t read_at, void *ctx, bmp_header_t *out, uint32_t *palette);

// A one-row cache: the stored bytes of the row last fetched.
struct bmp_row_cache_t {
    uint8_t *bytes;    // capacity bytes, or null for no cache
    uint32_t capacity; // at least the stride when used
    int32_t row;       // stored row held; -1 none
    uint32_t length;   // bytes of it actually read
    uint32_t reads;    // calls of read_at made by pixel fetches
};

// The value the shader gets: a palette index (8 bits or fewer) or
// 0xRRGGBB; 0 outside the image and where the file cannot be read.
uint32_t bmp_get_pixel(const bmp_header_t *h, bmp_read_at_t read_at, void *ctx, bmp_row_cache_t *cache, int32_t x,
                       int32_t y);
