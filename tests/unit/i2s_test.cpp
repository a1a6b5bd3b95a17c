// The I2S driver stand-in on the virtual clock: blocks are played in order
// at the frame clock's pace and freed to their slab; STOP, DRAIN and DROP
// end the stream when they should; an empty queue is an underrun of
// silence; calls in the wrong state or with bad blocks are refused.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "sim/devices/i2s_model.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/i2s.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_clock.h"

namespace {

// The comma expression is true in every case. It is there so that the call runs during static
// initialization, before any test body reads the clock; SetUp then confirms that the switch took
// effect.
const bool virtual_from_start = (sim_clock_use_virtual(), true);

// Joins what the model plays into one byte run, so block n of the stream starts at offset n *
// kBlock. Underrun silence lands here too, as zero bytes.
struct Capture : I2sRecorder {
    std::vector<uint8_t> bytes;
    void samples(const I2sFormat &, const uint8_t *data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
};

constexpr size_t kBlock = 64; // 16 stereo 16-bit frames
// Four blocks in all: a fifth queue() fails until the driver has given one back.
alignas(8) uint8_t g_storage[4 * kBlock];
struct k_mem_slab g_slab;

class I2sTest : public ::testing::Test {
  protected:
    const struct device *dev = device_get_binding("i2s@28000");
    Capture cap;
    uint64_t events_from = 0;

    void SetUp() override {
        ASSERT_TRUE(virtual_from_start && sim_clock_is_virtual());
        sim_clock_join();
        ASSERT_NE(dev, nullptr);
        // Must come before the slab is set up again: the driver may still hold blocks from an
        // earlier case, and they have to go back before g_storage is carved anew.
        i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        ASSERT_EQ(k_mem_slab_init(&g_slab, g_storage, kBlock, 4), 0);
        i2s_config cfg{};
        cfg.word_size = 16;
        cfg.channels = 2;
        cfg.format = I2S_FMT_DATA_FORMAT_I2S;
        cfg.frame_clk_freq = 16000; // a block lasts 1 ms
        cfg.mem_slab = &g_slab;
        cfg.block_size = kBlock;
        cfg.timeout = 1000;
        ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &cfg), 0);
        // Both reads throw their results away. They move events_from past what earlier cases and
        // the DROP above logged, so that events() starts with this case's own entries.
        sim_i2s_model().events_since(0, I2sModel::kEvents, &events_from);
        sim_i2s_model().events_since(events_from, I2sModel::kEvents, &events_from);
        sim_i2s_model().set_recorder(&cap);
    }
    void TearDown() override {
        // Playing ends before the recorder is detached, and the recorder must go because cap dies
        // with the fixture while the model lives on.
        i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        sim_i2s_model().set_recorder(nullptr);
    }

    // Allocates a block filled with `fill` and queues it.
    void queue(uint8_t fill) {
        void *mem = nullptr;
        ASSERT_EQ(k_mem_slab_alloc(&g_slab, &mem, K_NO_WAIT), 0);
        memset(mem, fill, kBlock);
        // A successful write hands the block to the driver, which frees it to g_slab once it is
        // played or dropped; the test must not free it as well.
        ASSERT_EQ(i2s_write(dev, mem, kBlock), 0);
    }
    // Each call moves events_from forward, so a second call returns only what happened since the
    // first. Keep the result if more than one check needs it.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const I2sModel::Event &e : sim_i2s_model().events_since(events_from, I2sModel::kEvents, &events_from))
            out.push_back(e.kind);
        return out;
    }
};

TEST_F(I2sTest, PlaysInOrderAtThePaceAndDrains) {
    for (uint8_t f = 1; f <= 4; ++f) queue(f);
    // Uptime ticks run at 32.768 per millisecond, so eight blocks make about 262 ticks. The
    // tolerance of 33 is about one block, which also covers the 1 ms polling step.
    int64_t t0 = k_uptime_ticks();
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    EXPECT_EQ(sim_i2s_state(), I2S_STATE_RUNNING);
    // The feeder's way: wait for a free block, refill, write.
    for (uint8_t f = 5; f <= 8; ++f) {
        void *mem = nullptr;
        // All four blocks are queued at this point, so the wait ends only when the driver has
        // played one and freed it; the virtual clock moves on meanwhile.
        ASSERT_EQ(k_mem_slab_alloc(&g_slab, &mem, K_FOREVER), 0);
        memset(mem, f, kBlock);
        ASSERT_EQ(i2s_write(dev, mem, kBlock), 0);
    }
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    while (sim_i2s_state() != I2S_STATE_READY) k_msleep(1);
    // Eight blocks of 1 ms each, played back to back.
    EXPECT_NEAR((double)(k_uptime_ticks() - t0), 8 * 32.768, 33.0);
    ASSERT_EQ(cap.bytes.size(), 8 * kBlock);
    // Byte 0 must be 1, byte 64 must be 2 and the last one, 511, must be 1 + 7 = 8.
    for (size_t i = 0; i < cap.bytes.size(); ++i) ASSERT_EQ(cap.bytes[i], 1 + i / kBlock) << i;
    EXPECT_EQ(k_mem_slab_num_used_get(&g_slab), 0u);
    EXPECT_EQ(events(), (std::vector<std::string>{"start", "drain"}));
}

TEST_F(I2sTest, UnderrunPlaysSilenceAndGoesOn) {
    queue(7);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    // The single block lasts 1 ms, so the queue is dry for about two of these three.
    k_msleep(3);
    EXPECT_EQ(sim_i2s_state(), I2S_STATE_RUNNING);
    queue(9);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    while (sim_i2s_state() != I2S_STATE_READY) k_msleep(1);
    std::vector<std::string> ev = events();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev.front(), "start");
    EXPECT_EQ(ev[1], "underrun");
    EXPECT_EQ(ev.back(), "drain");
    EXPECT_EQ(cap.bytes.front(), 7);
    EXPECT_EQ(cap.bytes[kBlock], 0);
    EXPECT_EQ(cap.bytes.back(), 9);
    EXPECT_EQ(k_mem_slab_num_used_get(&g_slab), 0u);
}

TEST_F(I2sTest, StopPausesAndStartResumesDropFreesAll) {
    for (uint8_t f = 1; f <= 4; ++f) queue(f);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    // No time passes after START, so the first block is still playing and the other three stay
    // queued through the pause.
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_STOP), 0);
    while (sim_i2s_state() != I2S_STATE_READY) k_msleep(1);
    k_msleep(10);
    EXPECT_EQ(cap.bytes.size(), kBlock); // only the block that was playing
    EXPECT_EQ(k_mem_slab_num_used_get(&g_slab), 3u);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    k_msleep(1);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
    EXPECT_EQ(sim_i2s_state(), I2S_STATE_READY);
    EXPECT_EQ(k_mem_slab_num_used_get(&g_slab), 0u);
    // The second START went on with block 2: nothing was repeated or skipped.
    EXPECT_EQ(cap.bytes[kBlock], 2);
    EXPECT_EQ(events(), (std::vector<std::string>{"start", "stop", "start", "drop"}));
}

TEST_F(I2sTest, RefusesWrongStatesAndBadArguments) {
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), -Z_EIO); // nothing queued
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), -Z_EIO); // not running
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_RX, I2S_TRIGGER_START), -Z_EINVAL);
    void *mem = nullptr;
    ASSERT_EQ(k_mem_slab_alloc(&g_slab, &mem, K_NO_WAIT), 0);
    // 68 bytes are 17 whole frames, so only the configured block size rules this out.
    EXPECT_EQ(i2s_write(dev, mem, kBlock + 4), -Z_EINVAL);
    EXPECT_EQ(i2s_write(dev, mem, 3), -Z_EINVAL); // not whole frames
    // A refused write leaves the block with the caller, who has to free it.
    k_mem_slab_free(&g_slab, mem);
    i2s_config bad{};
    bad.word_size = 12;
    bad.channels = 2;
    bad.frame_clk_freq = 8000;
    bad.mem_slab = &g_slab;
    bad.block_size = kBlock;
    EXPECT_EQ(i2s_configure(dev, I2S_DIR_TX, &bad), -Z_EINVAL);
    // With the word size made valid, the clock option is the only reason left to refuse.
    bad.word_size = 16;
    bad.options = I2S_OPT_BIT_CLK_SLAVE;
    EXPECT_EQ(i2s_configure(dev, I2S_DIR_TX, &bad), -Z_EINVAL);
    queue(1);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    bad.options = 0;
    EXPECT_EQ(i2s_configure(dev, I2S_DIR_TX, &bad), -Z_EIO); // running
    EXPECT_EQ(i2s_write(device_get_binding("spi@a000"), mem, kBlock), -Z_ENODEV);
}

} // namespace
