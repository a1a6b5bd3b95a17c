// A GIF decoder (87a and 89a, animated) that plays a file frame by frame
// through read and seek callbacks and hands every decoded line to a draw
// callback.  All its memory is the state record the caller gives it: the
// LZW tables, both colour tables, one line and a small read buffer.  It
// calls nothing of the host and is the same code on the board and off it.
//
// The canvas is at most GIF_MAX_WIDTH pixels wide (wider files are refused
// with GIF_TOO_WIDE).  Frames may lie partly or wholly outside the canvas:
// their lines are clipped to it.  Disposal and transparency are reported
// with each frame; applying them to the picture is the caller's part.
//
// Invariant: every write goes into the state record, at indices bounded by
// its own arrays; a damaged file ends the frame or gives a result code.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t GIF_MAX_WIDTH = 320;

enum gif_result_t : uint8_t {
    GIF_OK = 0,
    GIF_END,        // the trailer (or the end of the data) came before another frame
    GIF_READ_ERROR, // a read or seek callback failed
    GIF_BAD_FILE,   // not a GIF, or its structure is broken
    GIF_TOO_WIDE,   // the canvas is wider than GIF_MAX_WIDTH
    GIF_NO_FRAMES,  // a well-formed file without any image
};

// Disposal methods, as the graphic control extension numbers them.
enum : uint8_t {
    GIF_DISPOSE_NONE = 0,
    GIF_DISPOSE_KEEP = 1,
    GIF_DISPOSE_BACKGROUND = 2,
    GIF_DISPOSE_PREVIOUS = 3,
};

struct gif_frame_t {
    int32_t x, y;           // frame position on the canvas
    uint16_t width, height; // frame size (not clipped)
    uint32_t delay_ms;      // from the graphic control extension (10 ms units in the file)
    uint8_t disposal;       // GIF_DISPOSE_*; unknown values count as none
    bool has_transparent;   // the frame has a transparent index
    uint8_t transparent;    // that index
    const uint8_t *palette; // 256 RGB triples in effect (entries past the table are black)
};

// One line of a frame, clipped to the canvas: pixels[i] is the colour index
// at canvas (x + i, y).
struct gif_line_t {
    uint16_t x, y, width;
    const uint8_t *pixels;
};

// Reads up to n bytes at the current position; returns the count (0 at the end) or -1.
typedef int32_t (*gif_read_fn)(void *ctx, uint8_t *buf, uint32_t n);
// Moves to an absolute position; false on failure.
typedef bool (*gif_seek_fn)(void *ctx, uint32_t pos);
// Called once a frame's descriptor and colour table are read, before its lines.
typedef void (*gif_frame_fn)(void *ctx, const gif_frame_t *frame);
typedef void (*gif_line_fn)(void *ctx, const gif_frame_t *frame, const gif_line_t *line);

struct gif_info_t {
    uint32_t frame_count;
    uint32_t duration_ms; // all delays together
    uint32_t min_delay_ms, max_delay_ms;
    bool restores_previous; // some frame is disposed of by restoring what it covered
};

struct gif_decoder_t {
    // Callbacks and their context.
    gif_read_fn read;
    gif_seek_fn seek;
    gif_frame_fn frame;
    gif_line_fn line;
    void *ctx;
    // The logical screen.
    uint16_t width, height;
    uint8_t background;   // background colour index
    uint32_t first_block; // file position of the first block after the global table
    uint32_t next_block;  // where the next frame's blocks start
    // Buffered input: buf holds the file's bytes from buf_start on.
    uint32_t buf_start;
    uint16_t buf_pos, buf_len;
    bool read_failed;
    uint8_t buf[256];
    // Colour tables, 256 RGB triples each, unused entries black.
    uint8_t global_palette[768];
    uint8_t local_palette[768];
    // LZW: code -> (prefix code, last byte); strings are unwound onto the stack.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t first_byte[4096]; // the first byte of each code's string
    uint8_t stack[4096];
    uint8_t line_pixels[GIF_MAX_WIDTH];
};

// Reads the header and the global colour table.
gif_result_t gif_open(gif_decoder_t *d, gif_read_fn read, gif_seek_fn seek, gif_frame_fn frame, gif_line_fn line,
                      void *ctx);
// Walks every block from the first frame on, without decoding: counts the
// frames and their delays.  Leaves the decoder at the first frame.
gif_result_t gif_scan(gif_decoder_t *d, gif_info_t *info);
// Decodes the next frame (after the last one: GIF_END, and the next call
// starts again at the first).  *frame receives the frame's description.
gif_result_t gif_play_frame(gif_decoder_t *d, gif_frame_t *frame);
// The next call to gif_play_frame plays the first frame.
void gif_rewind(gif_decoder_t *d);
