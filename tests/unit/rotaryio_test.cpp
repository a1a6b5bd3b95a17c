// The encoder's decoding from its pins' edge interrupts, driven by the
// board's encoder model: whole detents either way, divisors, bouncing
// contacts, skipped states, and the release at the end of a run.
#include <gtest/gtest.h>

#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"
#include "ports/zephyr-tw/common-hal/rotaryio/IncrementalEncoder.h"
#include "sim/devices/gpio_model.h"
#include "sim/devices/quadrature_encoder.h"
#include "sim/zephyr/gpio.h"

namespace {

constexpr int kPinA = 32 + 4, kPinB = 32 + 5; // P1_04 (D2), P1_05 (D3)

struct Encoder : ::testing::Test {
    rotaryio_incrementalencoder_obj_t enc = {};
    void SetUp() override {
        sim_gpio_attach();
        ASSERT_EQ(common_hal_rotaryio_incrementalencoder_construct(&enc, &pin_P1_04, &pin_P1_05), 0);
    }
    void TearDown() override { common_hal_rotaryio_incrementalencoder_deinit(&enc); }
};

TEST_F(Encoder, TurnsAtSpeedsWithBounce) {
    struct {
        int divisor;
        long steps;
        uint32_t interval_us;
        unsigned bounce;
        long position;
    } cases[] = {
        {4, 40, 0, 0, 10}, {4, -40, 0, 0, -10}, {4, 40, 200, 0, 10}, {4, 40, 0, 3, 10}, {4, 39, 50, 1, 9},
        {2, 10, 0, 0, 5},  {2, -10, 0, 2, -5},  {1, 7, 0, 0, 7},     {4, 6, 0, 0, 1},
    };
    for (auto &c : cases) {
        QuadratureEncoder model(kPinA, kPinB);
        enc.state = 0;
        enc.sub_count = 0;
        common_hal_rotaryio_incrementalencoder_set_divisor(&enc, c.divisor);
        common_hal_rotaryio_incrementalencoder_set_position(&enc, 0);
        model.turn(c.steps, c.interval_us, c.bounce);
        EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&enc), c.position)
            << c.divisor << " " << c.steps << " " << c.bounce;
    }
}

TEST_F(Encoder, DecodingTable) {
    // A skipped state counts nothing; setting the position keeps counting from there.
    enc.state = 0;
    enc.sub_count = 0;
    incrementalencoder_update(&enc, 3);
    incrementalencoder_update(&enc, 0);
    EXPECT_EQ(enc.sub_count, 0);
    common_hal_rotaryio_incrementalencoder_set_position(&enc, 10);
    for (uint8_t s : {2, 3, 1, 0, 2, 3, 1, 0}) incrementalencoder_update(&enc, s);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&enc), 12);
    for (uint8_t s : {1, 3, 2, 0}) incrementalencoder_update(&enc, s);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&enc), 11);
    // A divisor of 0 never completes a count (instead of counting every edge).
    common_hal_rotaryio_incrementalencoder_set_divisor(&enc, 0);
    for (uint8_t s : {2, 3, 1, 0, 0, 0}) incrementalencoder_update(&enc, s);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&enc), 11);
}

TEST_F(Encoder, ReleasedAtTheEndOfARun) {
    QuadratureEncoder model(kPinA, kPinB);
    enc.state = (uint8_t)model.state();
    model.turn(8, 0, 0);
    EXPECT_EQ(common_hal_rotaryio_incrementalencoder_get_position(&enc), 2);
    rotaryio_reset();
    EXPECT_TRUE(common_hal_rotaryio_incrementalencoder_deinited(&enc));
    // No callback is left behind to write into the released record.
    enc.position = 77;
    model.turn(8, 0, 0);
    EXPECT_EQ(enc.position, 77);
    ASSERT_EQ(common_hal_rotaryio_incrementalencoder_construct(&enc, &pin_P1_04, &pin_P1_05), 0);
}

} // namespace
