// The I2S driver interface with the board kernel's names and semantics, for
// the transmit direction of "i2s@28000" (the board has no I2S input).
//
// States: NOT_READY until configured; READY; RUNNING after START; back to
// READY once a STOP (after the block being played), a DRAIN (after every
// queued block) or a DROP (at once, queued blocks freed) has taken effect.
// `i2s_write` queues a block of the configured memory slab; the driver owns
// it from then on and frees it to the slab once it has been played (or
// dropped).  START needs a queued block.  Blocks are played at the frame
// clock's pace on the board's clock (so exact under the virtual clock).
// When the queue runs empty while running, the model plays one block of
// silence and reports an underrun, and the stream goes on; the board's
// controller would stop in error, but a host under load would then end a
// program's sound for a scheduling hiccup.
//
// Errors: -Z_EINVAL (bad configuration, wrong direction, block not of the
// slab or of the wrong size), -Z_EIO (call not allowed in this state),
// -Z_EAGAIN (write timed out on a full queue), -Z_ENODEV (not the I2S device).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sim/zephyr/device.h"
#include "sim/zephyr/kernel.h"

enum i2s_dir { I2S_DIR_RX = 0, I2S_DIR_TX = 1, I2S_DIR_BOTH = 2 };

enum i2s_state {
    I2S_STATE_NOT_READY = 0,
    I2S_STATE_READY,
    I2S_STATE_RUNNING,
    I2S_STATE_STOPPING,
    I2S_STATE_ERROR,
};

enum i2s_trigger_cmd {
    I2S_TRIGGER_START = 0,
    I2S_TRIGGER_STOP,
    I2S_TRIGGER_DRAIN,
    I2S_TRIGGER_DROP,
    I2S_TRIGGER_PREPARE,
};

typedef uint8_t i2s_fmt_t;
#define I2S_FMT_DATA_FORMAT_SHIFT 0
#define I2S_FMT_DATA_FORMAT_MASK (0x7 << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_I2S (0 << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_SHORT (1 << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_LONG (2 << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED (3 << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_RIGHT_JUSTIFIED (4 << I2S_FMT_DATA_FORMAT_SHIFT)

typedef uint8_t i2s_opt_t;
#define I2S_OPT_BIT_CLK_CONT (0 << 0)
#define I2S_OPT_BIT_CLK_GATED (1 << 0)
#define I2S_OPT_BIT_CLK_MASTER (0 << 1)
#define I2S_OPT_BIT_CLK_SLAVE (1 << 1)
#define I2S_OPT_FRAME_CLK_MASTER (0 << 2)
#define I2S_OPT_FRAME_CLK_SLAVE (1 << 2)

struct i2s_config {
    uint8_t word_size; // bits per sample: 8, 16, 24 or 32
    uint8_t channels;  // 1 or 2
    i2s_fmt_t format;
    i2s_opt_t options;
    uint32_t frame_clk_freq; // frames per second; 0 deconfigures
    struct k_mem_slab *mem_slab;
    size_t block_size; // bytes of each block
    int32_t timeout;   // ms a write waits for queue space; SYS_FOREVER_MS waits for ever
};

#ifndef SYS_FOREVER_MS
#define SYS_FOREVER_MS (-1)
#endif

int i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg);
int i2s_write(const struct device *dev, void *mem_block, size_t size);
int i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd);
// The configuration in force, or null while not configured.
const struct i2s_config *i2s_config_get(const struct device *dev, enum i2s_dir dir);

// Simulator side: the driver's state, for tests.
enum i2s_state sim_i2s_state(void);
