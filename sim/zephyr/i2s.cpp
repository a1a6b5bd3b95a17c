// The transmit side of "i2s@28000": a queue of slab blocks played one after
// the other by a kernel timer whose expiries fall at the frame clock's pace.
// Invariant: all driver state is changed only under the interrupt mask (the
// timer's expiry holds it too), and a block is freed to its slab exactly
// once: when it has been played, or dropped.
#include "sim/zephyr/i2s.h"

#include <string.h>

#include "sim/devices/i2s_model.h"
#include "sim/zephyr/errno.h"

namespace {

constexpr int kQueue = 8;

struct Block {
    void *mem;
    size_t size;
};

struct Tx {
    i2s_state state = I2S_STATE_NOT_READY;
    i2s_config cfg{};
    Block queue[kQueue];
    int head = 0, count = 0;
    Block current{nullptr, 0}; // the block being played, if any
    bool stop_after = false;   // STOP: go READY when the current block ends
    bool draining = false;     // DRAIN: go READY when the queue is empty
    uint64_t frames = 0;       // frames played since START
    int64_t start_tick = 0;    // uptime tick of START
    struct k_timer timer;
    struct k_sem space; // free queue entries
    bool inited = false;
    uint8_t silence[4096];
} g_tx;

I2sFormat format_of(const i2s_config &c) {
    I2sFormat f;
    f.rate = c.frame_clk_freq;
    f.channels = c.channels;
    f.bits = c.word_size;
    return f;
}

size_t frame_bytes(const i2s_config &c) { return (size_t)c.channels * ((c.word_size + 7) / 8); }

bool is_i2s(const struct device *dev) { return dev && dev->name && strcmp(dev->name, "i2s@28000") == 0; }

void free_block(Block b) {
    if (b.mem) k_mem_slab_free(g_tx.cfg.mem_slab, b.mem);
}

// Schedules the end of the block now playing: expiries are computed from
// the frames played since START, so rounding never accumulates.
void schedule_end(size_t bytes) {
    g_tx.frames += bytes / frame_bytes(g_tx.cfg);
    int64_t end =
        g_tx.start_tick + (int64_t)((g_tx.frames * CONFIG_SYS_CLOCK_TICKS_PER_SEC + g_tx.cfg.frame_clk_freq - 1) /
                                    g_tx.cfg.frame_clk_freq);
    k_timer_start(&g_tx.timer, K_TIMEOUT_ABS_TICKS(end), K_NO_WAIT);
}

// Takes the next queued block into play (or silence on an underrun).
void play_next() {
    I2sFormat f = format_of(g_tx.cfg);
    if (g_tx.count > 0) {
        g_tx.current = g_tx.queue[g_tx.head];
        g_tx.head = (g_tx.head + 1) % kQueue;
        --g_tx.count;
        k_sem_give(&g_tx.space);
        sim_i2s_model().play(f, static_cast<const uint8_t *>(g_tx.current.mem), g_tx.current.size, false);
        schedule_end(g_tx.current.size);
        return;
    }
    g_tx.current = Block{nullptr, 0};
    sim_i2s_model().event("underrun", f);
    size_t n = g_tx.cfg.block_size < sizeof g_tx.silence ? g_tx.cfg.block_size : sizeof g_tx.silence;
    memset(g_tx.silence, (g_tx.cfg.word_size == 8) ? 0x80 : 0, n);
    sim_i2s_model().play(f, g_tx.silence, n, true);
    schedule_end(n);
}

void drop_queue() {
    free_block(g_tx.current);
    g_tx.current = Block{nullptr, 0};
    while (g_tx.count > 0) {
        free_block(g_tx.queue[g_tx.head]);
        g_tx.head = (g_tx.head + 1) % kQueue;
        --g_tx.count;
        k_sem_give(&g_tx.space);
    }
}

void on_block_end(struct k_timer *) {
    unsigned key = irq_lock();
    if (g_tx.state == I2S_STATE_RUNNING || g_tx.state == I2S_STATE_STOPPING) {
        free_block(g_tx.current);
        g_tx.current = Block{nullptr, 0};
        I2sFormat f = format_of(g_tx.cfg);
        if (g_tx.stop_after) {
            g_tx.state = I2S_STATE_READY;
            sim_i2s_model().event("stop", f);
        } else if (g_tx.draining && g_tx.count == 0) {
            g_tx.state = I2S_STATE_READY;
            sim_i2s_model().event("drain", f);
        } else {
            play_next();
        }
    }
    irq_unlock(key);
}

void ensure_init() {
    if (g_tx.inited) return;
    g_tx.inited = true;
    k_timer_init(&g_tx.timer, on_block_end, nullptr);
    k_sem_init(&g_tx.space, kQueue, kQueue);
}

} // namespace

int i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg) {
    if (!is_i2s(dev) || !device_is_ready(dev)) return -Z_ENODEV;
    if (dir != I2S_DIR_TX || cfg == nullptr) return -Z_EINVAL;
    unsigned key = irq_lock();
    ensure_init();
    int rc = 0;
    if (g_tx.state != I2S_STATE_NOT_READY && g_tx.state != I2S_STATE_READY) {
        rc = -Z_EIO;
    } else if (cfg->frame_clk_freq == 0) {
        drop_queue();
        g_tx.state = I2S_STATE_NOT_READY;
    } else {
        uint8_t fmt = cfg->format & I2S_FMT_DATA_FORMAT_MASK;
        bool word_ok = cfg->word_size == 8 || cfg->word_size == 16 || cfg->word_size == 24 || cfg->word_size == 32;
        if (!word_ok || (cfg->channels != 1 && cfg->channels != 2) || cfg->mem_slab == nullptr ||
            cfg->block_size == 0 || cfg->block_size % ((cfg->channels * cfg->word_size + 7) / 8) != 0 ||
            (fmt != I2S_FMT_DATA_FORMAT_I2S && fmt != I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED) ||
            (cfg->options & (I2S_OPT_BIT_CLK_SLAVE | I2S_OPT_FRAME_CLK_SLAVE)) != 0 || cfg->frame_clk_freq > 384000) {
            rc = -Z_EINVAL;
        } else {
            drop_queue();
            g_tx.cfg = *cfg;
            g_tx.state = I2S_STATE_READY;
            sim_i2s_model().event("configure", format_of(g_tx.cfg));
        }
    }
    irq_unlock(key);
    return rc;
}

const struct i2s_config *i2s_config_get(const struct device *dev, enum i2s_dir dir) {
    if (!is_i2s(dev) || dir != I2S_DIR_TX || g_tx.state == I2S_STATE_NOT_READY) return nullptr;
    return &g_tx.cfg;
}

int i2s_write(const struct device *dev, void *mem_block, size_t size) {
    if (!is_i2s(dev)) return -Z_ENODEV;
    unsigned key = irq_lock();
    ensure_init();
    i2s_state st = g_tx.state;
    int32_t timeout = g_tx.cfg.timeout;
    size_t block_size = g_tx.cfg.block_size;
    irq_unlock(key);
    if (st != I2S_STATE_READY && st != I2S_STATE_RUNNING) return -Z_EIO;
    if (mem_block == nullptr || size == 0 || size > block_size || size % frame_bytes(g_tx.cfg) != 0) return -Z_EINVAL;
    if (k_sem_take(&g_tx.space, timeout < 0 ? K_FOREVER : K_MSEC(timeout)) != 0) return -Z_EAGAIN;
    key = irq_lock();
    int rc = 0;
    if (g_tx.state != I2S_STATE_READY && g_tx.state != I2S_STATE_RUNNING) {
        k_sem_give(&g_tx.space);
        rc = -Z_EIO;
    } else {
        g_tx.queue[(g_tx.head + g_tx.count) % kQueue] = Block{mem_block, size};
        ++g_tx.count;
    }
    irq_unlock(key);
    return rc;
}

int i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd) {
    if (!is_i2s(dev)) return -Z_ENODEV;
    if (dir != I2S_DIR_TX) return -Z_EINVAL;
    unsigned key = irq_lock();
    ensure_init();
    int rc = 0;
    I2sFormat f = format_of(g_tx.cfg);
    bool stop_timer = false;
    switch (cmd) {
        case I2S_TRIGGER_START:
            // A START before a STOP took effect just cancels it: the stream never paused.
            if (g_tx.state == I2S_STATE_STOPPING && g_tx.stop_after) {
                g_tx.stop_after = false;
                g_tx.state = I2S_STATE_RUNNING;
                break;
            }
            if (g_tx.state != I2S_STATE_READY || g_tx.count == 0) {
                rc = -Z_EIO;
                break;
            }
            g_tx.state = I2S_STATE_RUNNING;
            g_tx.stop_after = g_tx.draining = false;
            g_tx.frames = 0;
            g_tx.start_tick = k_uptime_ticks();
            sim_i2s_model().event("start", f);
            play_next();
            break;
        case I2S_TRIGGER_STOP:
        case I2S_TRIGGER_DRAIN:
            if (g_tx.state != I2S_STATE_RUNNING) {
                rc = -Z_EIO;
                break;
            }
            g_tx.state = I2S_STATE_STOPPING;
            (cmd == I2S_TRIGGER_STOP ? g_tx.stop_after : g_tx.draining) = true;
            break;
        case I2S_TRIGGER_DROP:
            if (g_tx.state == I2S_STATE_NOT_READY) {
                rc = -Z_EIO;
                break;
            }
            if (g_tx.state == I2S_STATE_RUNNING || g_tx.state == I2S_STATE_STOPPING) sim_i2s_model().event("drop", f);
            drop_queue();
            g_tx.state = I2S_STATE_READY;
            stop_timer = true;
            break;
        case I2S_TRIGGER_PREPARE:
            if (g_tx.state != I2S_STATE_ERROR) {
                rc = -Z_EIO;
                break;
            }
            drop_queue();
            g_tx.state = I2S_STATE_READY;
            break;
        default: rc = -Z_EINVAL;
    }
    irq_unlock(key);
    // Outside the mask's section of this call: stopping waits out a running
    // expiry, which finds the stream READY and does nothing.
    if (stop_timer) k_timer_stop(&g_tx.timer);
    return rc;
}

enum i2s_state sim_i2s_state(void) {
    unsigned key = irq_lock();
    i2s_state s = g_tx.state;
    irq_unlock(key);
    return s;
}
