// audiobusio.I2SOut on the board's I2S controller: a feeder thread keeps
// four slab blocks queued, each filled from the source chain.
//
// Invariants: i2s_dev is null exactly when deinitialised; the thread runs
// only between play() and stop(); while it runs it alone pulls the source,
// and the source stays reachable from the collector's roots (the board's
// object is static, outside the heap).  The slab storage lives on the outer
// heap, so no collection can take it from under the controller.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/i2s.h>
#include <zephyr/kernel.h>

#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct audiobusio_i2sout_obj_t {
    ov_obj_base_t base;
    const struct device *i2s_dev;                                     // null = deinitialised
    const mcu_pin_obj_t *bit_clock, *word_select, *data, *main_clock; // unused on this port
    ov_obj_t sample;                                                  // the source, or None
    struct k_mem_slab mem_slab;
    uint8_t *slab_buffer; // 4 * block_size bytes of the outer heap, or null
    struct k_thread thread;
    k_thread_stack_t *thread_stack;
    k_tid_t thread_id;   // null when no thread was started
    uint32_t block_size; // bytes
    bool left_justified;
    volatile bool playing;
    volatile bool paused;
    bool loop;
    volatile bool stopping;
    bool single_buffer;
    uint8_t bytes_per_sample;
    uint8_t channel_count; // of the source
    // The fill position inside the source's current buffer, carried from
    // block to block so nothing of a buffer is dropped.
    uint8_t *src_ptr;
    uint32_t src_left;
    bool src_done;          // the current buffer was the source's last
    uint32_t pass_bytes;    // bytes the source gave since its last reset
    volatile bool finished; // the block with the end of the sound is written; draining
};

extern const ov_obj_type_t audiobusio_i2sout_type;

void common_hal_audiobusio_i2sout_construct_on(audiobusio_i2sout_obj_t *self, const struct device *dev,
                                               bool left_justified);
bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ov_obj_t sample, bool loop);
void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self);

// The board's object, built on "i2s@28000" at the first call.
ov_obj_t common_hal_audiobusio_board_i2sout();
// Stops the board's object at the end of a run.
void common_hal_audiobusio_i2sout_reset();
// Marks the board's object's source for the collector.
void common_hal_audiobusio_gc_collect();
