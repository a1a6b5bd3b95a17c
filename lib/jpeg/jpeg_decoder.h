// A baseline JPEG decoder (sequential, Huffman-coded, 8-bit samples) that
// works entirely inside a work pool the caller gives it: it never allocates,
// calls nothing of the host, and is the same code on the board and off it.
//
// Use: jpeg_prepare() reads the headers up to the start of the scan through
// the input callback and lays the tables and buffers out in the pool;
// jpeg_decompress() then decodes the scan one MCU at a time and hands each
// block, converted to RGB565 and scaled by 1/2^scale, to the output callback.
//
// Supported: one interleaved scan of 1 (grey) or 3 (YCbCr) components, the
// luma sampled 1x1, 2x1, 1x2 or 2x2 against 1x1 chroma (4:4:4, 4:2:2, 4:4:0,
// 4:2:0), restart intervals, any size up to 65535 x 65535.  Progressive and
// other non-baseline processes are refused with their result codes.
//
// Invariant: every write goes to the pool (inside the bounds reserved at
// prepare time) or to the block handed to the output callback; a damaged
// stream gives a result code, never a write elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

enum jpeg_result_t : uint8_t {
    JPEG_OK = 0,
    JPEG_INTERRUPTED = 1,      // the output callback asked to stop
    JPEG_INPUT_ERROR = 2,      // the input ended (or failed) before the image did
    JPEG_POOL_TOO_SMALL = 3,   // the work pool cannot hold the tables and buffers
    JPEG_INPUT_BUFFER = 4,     // never given: segments are read through the input buffer, not into it whole
    JPEG_PARAMETER = 5,        // a bad argument (scale above 3, no prepared image)
    JPEG_FORMAT = 6,           // the data is not a well-formed JPEG stream
    JPEG_UNSUPPORTED = 7,      // well-formed, but a process or layout this decoder lacks
    JPEG_UNSUPPORTED_JPEG = 8, // progressive (or hierarchical progressive) coding
};

// The work pool the bindings give the decoder; what it needs at most.
constexpr size_t JPEG_POOL_SIZE = 3500;

// A block of output: half-open, in scaled output pixels.
struct jpeg_rect_t {
    uint16_t x1, y1, x2, y2;
};

// Reads up to n bytes into buf; returns how many (0: the input has ended or failed).
typedef size_t (*jpeg_input_fn)(void *ctx, uint8_t *buf, size_t n);
// Takes one block of RGB565 pixels, (x2 - x1) per row, row after row;
// returns false to stop the decode (JPEG_INTERRUPTED).
typedef bool (*jpeg_output_fn)(void *ctx, const uint16_t *pixels, const jpeg_rect_t *rect);

struct jpeg_huffman_t;

struct jpeg_component_t {
    uint8_t id;        // component identifier from the frame header
    uint8_t h, v;      // sampling factors
    uint8_t quant;     // quantisation table number
    uint8_t dc, ac;    // Huffman table numbers from the scan header
    int32_t predictor; // DC prediction, reset at every restart
};

struct jpeg_decoder_t {
    // The image, known after jpeg_prepare.
    uint16_t width, height;
    uint8_t components;   // 1 or 3
    uint8_t mcu_w, mcu_h; // MCU size in pixels (8 or 16)
    uint16_t restart_interval;
    bool prepared; // jpeg_prepare succeeded and no decode has run since

    jpeg_component_t comp[3];
    // Tables in the pool; null until defined.
    uint16_t *quant[4];         // 64 values in zig-zag order
    jpeg_huffman_t *huff[2][4]; // [0] DC, [1] AC

    // The pool and its fill.
    uint8_t *pool;
    size_t pool_size, pool_used;

    // Input: a buffer in the pool, refilled through the callback.
    jpeg_input_fn input;
    void *input_ctx;
    uint8_t *in_buf;
    size_t in_size, in_pos, in_len;
    bool in_ended;

    // Entropy-coded data: bits right-aligned in acc; `phantom` of the newest
    // bits are zeros fed in after a marker or the end of the input.
    uint32_t acc;
    int32_t nbits, phantom;
    uint8_t marker; // the marker met inside the scan, or 0

    // Work buffers in the pool, reserved by jpeg_prepare.
    int32_t *coef;    // one block: coefficients, then the IDCT rows
    uint8_t *samples; // the MCU's samples: luma plane, then Cb, Cr (8x8 each)
    uint16_t *rgb;    // one output block
};

// Reads the headers; on JPEG_OK the image size and layout are filled in and
// the input stands at the start of the entropy-coded data.
jpeg_result_t jpeg_prepare(jpeg_decoder_t *d, uint8_t *pool, size_t pool_size, jpeg_input_fn input, void *ctx);
// Decodes the prepared image at 1/2^scale (scale 0-3); the output is
// ceil(width / 2^scale) x ceil(height / 2^scale) pixels.  Runs once per prepare.
jpeg_result_t jpeg_decompress(jpeg_decoder_t *d, uint8_t scale, jpeg_output_fn output, void *ctx);
