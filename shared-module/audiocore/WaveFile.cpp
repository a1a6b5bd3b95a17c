// WaveFile: the header parser and the two-buffer data walk.
//
// The parser checks every field a player relies on (format size 16 to 40,
// 1 or 2 channels, 8 or 16 bits, a rate above 0, a whole frame) and skips
// unknown chunks with their pad byte; data may start anywhere in the file.
#include "shared-module/audiocore/WaveFile.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"

// Reads a RIFF/WAVE header through a callback, then streams the data chunk through two alternating
// buffers. Construction runs the parser over the file, turns its error codes into exceptions, and
// sets up the buffers. Each fetch either loads the next piece from the file's current position or
// hands out a piece the other channel has already loaded, which the read counters decide. Nothing
// seeks during playback, so the stream position must stay where the parser, a reset or the last
// load left it.
static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t le32(const uint8_t *p) { return le16(p) | ((uint32_t)le16(p + 2) << 16); }

wave_header_error_t wave_parse_header(wave_read_fun_t read, void *ctx, wave_header_t *out) {
    uint8_t h[40];
    int32_t n = read(ctx, 0, h, 16);
    if (n < 0) {
        return WAVE_HEADER_READ_ERROR;
    }
    // Matching the 8 bytes "WAVEfmt " in one go means the format chunk has to come first in the
    // file. The RIFF size in bytes 4 to 7 is not checked.
    if (n < 16 || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WAVEfmt ", 8) != 0) {
        return WAVE_HEADER_NOT_RIFF;
    }
    n = read(ctx, 16, h, 4);
    if (n < 0) {
        return WAVE_HEADER_READ_ERROR;
    }
    // A short read counts as size 0, so a truncated file ends in the format size error below.
    uint32_t fmt_size = n == 4 ? le32(h) : 0;
    if (n != 4 || fmt_size < 16 || fmt_size > 40) {
        return WAVE_HEADER_FMT_SIZE;
    }
    n = read(ctx, 20, h, fmt_size);
    if (n < 0) {
        return WAVE_HEADER_READ_ERROR;
    }
    if ((uint32_t)n != fmt_size) {
        return WAVE_HEADER_FMT_SIZE;
    }
    // A 16-byte format fills only part of h. Zeroing the rest makes the extension fields decoded
    // below read as 0 instead of leftover bytes.
    memset(h + fmt_size, 0, sizeof h - fmt_size);
    uint16_t audio_format = le16(h);
    uint16_t channels = le16(h + 2);
    uint32_t rate = le32(h + 4);
    uint16_t block_align = le16(h + 12);
    uint16_t bits = le16(h + 14);
    uint16_t extra = le16(h + 16);
    uint16_t valid_bits = le16(h + 18);
    uint16_t sub_format = le16(h + 24);
    // A 40-byte format passes here with any tag, because its tag is checked separately below. The
    // frame size must agree with the other fields: 16-bit stereo needs 2 * (16 / 8) = 4.
    bool ok = (fmt_size == 40 || audio_format == 1) && channels >= 1 && channels <= 2 && (bits == 8 || bits == 16) &&
              rate > 0 && block_align == channels * (bits / 8);
    // The 18-byte form ends with an extension length, which must be 0 because no extension bytes
    // follow within the chunk.
    if (fmt_size == 18 && extra != 0) {
        ok = false;
    }
    // The 40-byte form must be the extensible format with the PCM subformat, and all container
    // bits must be valid sample bits.
    if (fmt_size == 40 && (audio_format != 0xFFFE || sub_format != 1 || valid_bits != bits)) {
        ok = false;
    }
    if (!ok) {
        return WAVE_HEADER_UNSUPPORTED;
    }
    out->channels = channels;
    out->bits = bits;
    out->rate = rate;
    // Chunks are padded to an even size.
    uint64_t pos = 20 + (uint64_t)fmt_size + (fmt_size & 1);
    for (;;) {
        // pos is 64 bits wide so that adding a huge chunk size cannot wrap it back to an earlier
        // offset. The limit leaves room for the 8-byte chunk header: 0xFFFFFFF7 + 8 still fits in
        // 32 bits.
        if (pos > 0xFFFFFFF7u) {
            return WAVE_HEADER_READ_ERROR;
        }
        n = read(ctx, (uint32_t)pos, h, 8);
        // Running off the end of the file while looking for the data chunk also ends the loop
        // here, through a short read.
        if (n != 8) {
            return WAVE_HEADER_READ_ERROR;
        }
        uint32_t size = le32(h + 4);
        pos += 8;
        if (memcmp(h, "data", 4) == 0) {
            out->data_start = (uint32_t)pos;
            // A partial frame at the end is dropped: 1003 bytes with 4-byte frames become 1000.
            out->data_length = size - size % block_align;
            return WAVE_HEADER_OK;
        }
        // An odd-sized chunk has one pad byte after it, so a size of 5 moves on by 6.
        pos += (uint64_t)size + (size & 1);
    }
}

// The parser's reader over a stream: seek, then read what there is.
static int32_t stream_read_at(void *ctx, uint32_t offset, uint8_t *buf, uint32_t n) {
    ov_obj_t file = *(ov_obj_t *)ctx;
    int err = 0;
    if (ov_stream_seek(file, (ov_int_t)offset, 0, &err) == OV_STREAM_FAILED) {
        return -1;
    }
    ov_uint_t got = ov_stream_read_exactly(file, buf, n, &err);
    return got == OV_STREAM_FAILED ? -1 : (int32_t)got;
}

void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ov_obj_t file, ov_obj_t buffer_obj,
                                           uint8_t *buffer, size_t buffer_size) {
    self->file = file;
    self->buffer_obj = ov_const_none;
    wave_header_t hdr;
    // self->file is set before this call because the reader fetches the stream through that
    // pointer. The failing cases have no break and rely on their raise calls not returning.
    switch (wave_parse_header(stream_read_at, &self->file, &hdr)) {
        case WAVE_HEADER_OK: break;
        case WAVE_HEADER_NOT_RIFF: ov_arg_error_invalid(OV_QSTR_file);
        case WAVE_HEADER_FMT_SIZE: ov_raise_ValueError("Invalid format chunk size");
        case WAVE_HEADER_UNSUPPORTED: ov_raise_ValueError("Format not supported");
        case WAVE_HEADER_READ_ERROR: ov_raise_OSError(EIO);
    }
    self->base.bits_per_sample = (uint8_t)hdr.bits;
    // WAVE stores 8-bit samples as unsigned and 16-bit samples as signed.
    self->base.samples_signed = hdr.bits > 8;
    self->base.channel_count = (uint8_t)hdr.channels;
    self->base.sample_rate = hdr.rate;
    self->base.max_buffer_length = 512;
    self->base.single_buffer = false;
    self->file_length = hdr.data_length;
    self->data_start = hdr.data_start;
    self->bytes_remaining = hdr.data_length;
    self->buffer_index = 0;
    self->read_count = self->left_read_count = self->right_read_count = 0;
    if (buffer != nullptr) {
        // Halves rounded down to 4 bytes: the end padding then stays inside.
        self->len = (uint32_t)(buffer_size / 2) & ~3u;
        self->buffer = buffer;
        // Both halves lie in the caller's memory. A 1030-byte buffer gives 515, rounded down to
        // 512 each, and the last 6 bytes stay unused.
        self->second_buffer = buffer + self->len;
        self->buffer_obj = buffer_obj;
    } else {
        self->len = 256;
        self->buffer = (uint8_t *)m_malloc_maybe_without_collect(self->len);
        self->second_buffer = (uint8_t *)m_malloc_maybe_without_collect(self->len);
        // The allocator reports failure as null here, so the object can be put into its
        // deinitialised state before the memory error is raised.
        if (self->buffer == nullptr || self->second_buffer == nullptr) {
            common_hal_audioio_wavefile_deinit(self);
            m_malloc_fail(self->len);
        }
    }
    self->base.max_buffer_length = self->len;
    self->buffer_length = self->second_buffer_length = 0;
}

// Drops the references to the buffers and the file without closing the file. The null buffer is
// what get_buffer tests for.
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self) {
    audiosample_mark_deinit(&self->base);
    self->buffer = nullptr;
    self->second_buffer = nullptr;
    self->buffer_obj = ov_const_none;
    self->file = ov_const_none;
}

void audioio_wavefile_reset_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = ov_obj_to_ptr<audioio_wavefile_obj_t>(self_in);
    // Both channels share one stream position and one set of counters, so only the channel 0 or
    // whole-frame reset rewinds. Acting on channel 1 as well would undo a load channel 0 had made
    // in between.
    if (single_channel_output && channel == 1) {
        return;
    }
    self->bytes_remaining = self->file_length;
    int err = 0;
    ov_stream_seek(self->file, (ov_int_t)self->data_start, 0, &err);
    // buffer_index is left alone, because get_buffer works only with its distance from read_count.
    self->read_count = self->left_read_count = self->right_read_count = 0;
}

audioio_get_buffer_result_t audioio_wavefile_get_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = ov_obj_to_ptr<audioio_wavefile_obj_t>(self_in);
    if (self->buffer == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    bool right = single_channel_output && channel == 1;
    uint32_t *counter = right ? &self->right_read_count : &self->left_read_count;
    // A channel that has taken the latest load needs a new one; a channel that lags gets the
    // buffer already in memory.
    bool caught_up = *counter == self->read_count;
    if (self->bytes_remaining == 0 && caught_up) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_DONE;
    }
    if (self->bytes_remaining > 0 && caught_up) {
        bool second = (self->buffer_index & 1) != 0;
        uint8_t *dest = second ? self->second_buffer : self->buffer;
        uint32_t n = self->bytes_remaining < self->len ? self->bytes_remaining : self->len;
        int err = 0;
        ov_uint_t got = ov_stream_read_exactly(self->file, dest, n, &err);
        // A short read is an error too, because n never exceeds what the header promised. The
        // counters have not moved at this point.
        if (got == OV_STREAM_FAILED || got != n) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_ERROR;
        }
        self->bytes_remaining -= n;
        uint32_t length = n;
        // A last load of 250 bytes gets 2 bytes of silence and is returned as 252.
        if (self->bytes_remaining == 0 && n % 4 != 0) {
            // Silence up to whole words: 0x80 for unsigned bytes, 0 for signed.
            uint32_t padded = (n + 3) & ~3u;
            memset(dest + n, self->base.bits_per_sample == 8 ? 0x80 : 0, padded - n);
            length = padded;
        }
        if (second) {
            self->second_buffer_length = length;
        } else {
            self->buffer_length = length;
        }
        ++self->buffer_index;
        ++self->read_count;
    }
    // Load k went into the buffer of parity buffer_index - read_count + k, and
    // this channel is due load number *counter.
    uint32_t parity = (self->buffer_index - self->read_count + *counter) & 1;
    bool second = parity != 0;
    *buffer = second ? self->second_buffer : self->buffer;
    *buffer_length = second ? self->second_buffer_length : self->buffer_length;
    ++*counter;
    // Samples are interleaved, so channel 1 starts one sample into the frame: 2 bytes for 16-bit
    // data.
    if (right) {
        *buffer += self->base.bits_per_sample / 8;
    }
    // The end is reported together with the last buffer, once the data chunk is used up and this
    // channel has taken the latest load.
    return self->bytes_remaining > 0 || *counter != self->read_count ? GET_BUFFER_MORE_DATA : GET_BUFFER_DONE;
}
