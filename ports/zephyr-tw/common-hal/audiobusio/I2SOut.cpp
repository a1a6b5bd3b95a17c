// The I2S player: play() configures the controller, pre-fills the four
// slab blocks and starts the feeder thread; the feeder refills each block
// the controller hands back until the source ends or stop() is asked.
//
// The fill keeps its place in the source's buffer across blocks, doubles a
// mono source into both channels, and on the source's last buffer writes
// the final block first and drains afterwards; a looping source that gives
// no bytes in a whole pass ends instead of spinning.
#include "ports/zephyr-tw/common-hal/audiobusio/I2SOut.h"

#include <cstring>
#include <zephyr/errno.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-tw/zephyr_error.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/audiocore/__init__.h"
#include "supervisor/port.h"

constexpr int kBlocks = 4;
constexpr size_t kStackSize = 2048;
constexpr int kFeederPriority = 5;

static audiobusio_i2sout_obj_t board_i2sout;
static bool board_i2sout_built;

// Fills one block; true when it holds the end of the sound (the caller
// writes it, then drains).
static bool fill_buffer(audiobusio_i2sout_obj_t *self, uint8_t *block, uint32_t size) {
    if (self->sample == ov_const_none || self->paused || self->stopping) {
        memset(block, 0, size);
        return false;
    }
    uint32_t bps = self->bytes_per_sample;
    uint8_t silence = bps == 1 ? 0x80 : 0;
    uint32_t out = 0;
    while (out < size) {
        if (self->src_left == 0) {
            if (self->src_done) {
                if (!self->loop || self->pass_bytes == 0) {
                    memset(block + out, silence, size - out);
                    return true;
                }
                audiosample_reset_buffer(self->sample, false, 0);
                self->src_done = false;
                self->pass_bytes = 0;
            }
            uint8_t *buf = nullptr;
            uint32_t len = 0;
            audioio_get_buffer_result_t r = audiosample_get_buffer(self->sample, false, 0, &buf, &len);
            if (r == GET_BUFFER_ERROR) {
                memset(block + out, silence, size - out);
                return true;
            }
            self->src_ptr = buf;
            self->src_left = buf == nullptr ? 0 : len;
            self->src_done = r == GET_BUFFER_DONE;
            self->pass_bytes += self->src_left;
            continue;
        }
        if (self->channel_count == 1) {
            uint32_t frames = self->src_left / bps;
            uint32_t room = (size - out) / (2 * bps);
            uint32_t n = frames < room ? frames : room;
            if (n == 0) {
                if (frames == 0) {
                    self->src_left = 0; // a stray byte that is no whole sample
                    continue;
                }
                memset(block + out, silence, size - out);
                out = size;
                break;
            }
            for (uint32_t i = 0; i < n; ++i) {
                memcpy(block + out, self->src_ptr, bps);
                memcpy(block + out + bps, self->src_ptr, bps);
                out += 2 * bps;
                self->src_ptr += bps;
            }
            self->src_left -= n * bps;
        } else {
            uint32_t n = self->src_left < size - out ? self->src_left : size - out;
            memcpy(block + out, self->src_ptr, n);
            out += n;
            self->src_ptr += n;
            self->src_left -= n;
        }
    }
    return false;
}

static void feeder(void *p1, void *, void *) {
    auto *self = (audiobusio_i2sout_obj_t *)p1;
    while (!self->stopping && !self->finished) {
        void *block = nullptr;
        if (k_mem_slab_alloc(&self->mem_slab, &block, K_FOREVER) != 0) {
            continue;
        }
        if (self->stopping) {
            k_mem_slab_free(&self->mem_slab, block);
            return;
        }
        audiosample_lock();
        bool last = fill_buffer(self, (uint8_t *)block, self->block_size);
        audiosample_unlock();
        int rc = i2s_write(self->i2s_dev, block, self->block_size);
        if (rc != 0) {
            printk("i2s_write failed: %d\n", rc);
            k_mem_slab_free(&self->mem_slab, block);
            self->playing = false;
            return;
        }
        if (last) {
            self->finished = true;
            i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
        }
    }
    if (!self->finished) {
        return;
    }
    // Every block back in the slab: the sound has been played out (or
    // dropped by stop()).
    void *all[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        k_mem_slab_alloc(&self->mem_slab, &all[i], K_FOREVER);
    }
    for (int i = 0; i < kBlocks; ++i) {
        k_mem_slab_free(&self->mem_slab, all[i]);
    }
    self->playing = false;
}

void common_hal_audiobusio_i2sout_construct_on(audiobusio_i2sout_obj_t *self, const struct device *dev,
                                               bool left_justified) {
    self->i2s_dev = dev;
    self->left_justified = left_justified;
    self->sample = ov_const_none;
    self->playing = false;
    self->paused = false;
    self->stopping = false;
    self->slab_buffer = nullptr;
    self->thread_stack = nullptr;
    self->thread_id = nullptr;
}

bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self) { return self->i2s_dev == nullptr; }

void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self) {
    if (common_hal_audiobusio_i2sout_deinited(self)) {
        return;
    }
    common_hal_audiobusio_i2sout_stop(self);
    self->i2s_dev = nullptr;
}

// Ends the thread and gives back what play() took; safe to call whatever
// state a play() that failed halfway left behind.
static void release(audiobusio_i2sout_obj_t *self) {
    self->stopping = true;
    i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
    if (self->thread_id != nullptr) {
        k_thread_join(&self->thread, K_FOREVER);
        self->thread_id = nullptr;
    }
    if (self->thread_stack != nullptr) {
        k_thread_stack_free(self->thread_stack);
        self->thread_stack = nullptr;
    }
    if (self->slab_buffer != nullptr) {
        port_free(self->slab_buffer);
        self->slab_buffer = nullptr;
    }
    self->playing = self->paused = false;
    self->sample = ov_const_none;
}

void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self) {
    if (self->thread_id != nullptr || self->slab_buffer != nullptr || self->playing) {
        release(self);
    }
}

static void fail(audiobusio_i2sout_obj_t *self, int rc) {
    release(self);
    raise_zephyr_error(rc);
}

void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ov_obj_t sample, bool loop) {
    common_hal_audiobusio_i2sout_stop(self);
    audiosample_check(sample);
    audiosample_base_t *base = audiosample_base(sample);
    if (audiosample_deinited(base)) {
        ov_raise_ValueError("sample has been deinitialised");
    }
    self->bytes_per_sample = base->bits_per_sample / 8;
    self->channel_count = base->channel_count;
    self->loop = loop;
    self->stopping = false;
    self->finished = false;
    self->single_buffer = base->single_buffer;
    // Whole stereo frames, at least one.
    uint32_t block = base->max_buffer_length * (base->channel_count == 1 ? 2 : 1);
    uint32_t frame = 2u * self->bytes_per_sample;
    block -= block % frame;
    if (block < frame) {
        block = frame;
    }
    block = (block + 3) & ~3u;
    block -= block % frame;
    self->block_size = block;
    self->slab_buffer = (uint8_t *)port_malloc(kBlocks * block, false);
    if (self->slab_buffer == nullptr) {
        m_malloc_fail(kBlocks * block);
    }
    int rc = k_mem_slab_init(&self->mem_slab, self->slab_buffer, block, kBlocks);
    if (rc != 0) {
        fail(self, rc);
    }
    self->sample = sample;
    self->src_ptr = nullptr;
    self->src_left = 0;
    self->src_done = false;
    self->pass_bytes = 0;
    audiosample_reset_buffer(sample, false, 0);

    struct i2s_config cfg = {};
    cfg.word_size = base->bits_per_sample;
    cfg.channels = 2;
    cfg.format = self->left_justified ? I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED : I2S_FMT_DATA_FORMAT_I2S;
    cfg.options = 0;
    cfg.frame_clk_freq = base->sample_rate;
    cfg.mem_slab = &self->mem_slab;
    cfg.block_size = block;
    cfg.timeout = 1000;
    do {
        rc = i2s_configure(self->i2s_dev, I2S_DIR_TX, &cfg);
    } while (rc == -Z_EAGAIN);
    if (rc != 0) {
        fail(self, rc);
    }
    bool last = false;
    for (int i = 0; i < kBlocks && !last; ++i) {
        void *mem = nullptr;
        rc = k_mem_slab_alloc(&self->mem_slab, &mem, K_NO_WAIT);
        if (rc != 0) {
            fail(self, rc);
        }
        last = fill_buffer(self, (uint8_t *)mem, block);
        rc = i2s_write(self->i2s_dev, mem, block);
        if (rc != 0) {
            printk("i2s_write failed: %d\n", rc);
            k_mem_slab_free(&self->mem_slab, mem);
            fail(self, rc);
        }
    }
    self->thread_stack = k_thread_stack_alloc(kStackSize, 0);
    if (self->thread_stack == nullptr) {
        release(self);
        m_malloc_fail(kStackSize);
    }
    rc = i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START);
    if (rc != 0) {
        fail(self, rc);
    }
    self->playing = true;
    if (last) {
        // The whole sound fits the first blocks: the feeder only waits for the drain.
        self->finished = true;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
    }
    self->thread_id = k_thread_create(&self->thread, self->thread_stack, kStackSize, feeder, self, nullptr, nullptr,
                                      kFeederPriority, 0, K_NO_WAIT);
    k_thread_name_set(self->thread_id, "i2s_feeder");
}

bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self) { return self->playing; }

void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self) {
    if (self->playing && !self->paused) {
        self->paused = true;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_STOP);
    }
}

void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self) {
    if (self->playing && self->paused) {
        self->paused = false;
        i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START);
    }
}

bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self) { return self->paused; }

ov_obj_t common_hal_audiobusio_board_i2sout() {
    if (!board_i2sout_built) {
        const struct device *dev = device_get_binding("i2s@28000");
        if (dev == nullptr || !device_is_ready(dev)) {
            ov_raise_RuntimeError("I2S device not ready");
        }
        board_i2sout.base.type = &audiobusio_i2sout_type;
        common_hal_audiobusio_i2sout_construct_on(&board_i2sout, dev, false);
        board_i2sout_built = true;
    } else if (board_i2sout.i2s_dev == nullptr) {
        common_hal_audiobusio_i2sout_construct_on(&board_i2sout, device_get_binding("i2s@28000"), false);
    }
    return ov_obj_from_ptr(&board_i2sout);
}

void common_hal_audiobusio_i2sout_reset() {
    if (board_i2sout_built && board_i2sout.i2s_dev != nullptr) {
        common_hal_audiobusio_i2sout_stop(&board_i2sout);
    }
}

void common_hal_audiobusio_gc_collect() {
    if (board_i2sout_built) {
        gc_collect_root((void **)&board_i2sout.sample, 1);
    }
}
