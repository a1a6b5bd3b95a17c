// The GPIO driver stand-in over the board's GPIO model: how a line's level
// is resolved from the chip's configuration, its latch and the outside;
// the flag rules and the active-low inversion; edge interrupts and their
// callbacks; injected configuration failures; the event history.
#include <gtest/gtest.h>

#include <atomic>

#include "sim/devices/gpio_model.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/gpio.h"
#include "sim/zephyr/kernel.h"

namespace {

// Model indexes count through both ports: line n of port 0 is index n, and bit n of port 1 is
// index 32 + n, so port 1 bit 4 is index 36.
const struct device *port0() { return DEVICE_DT_GET(DT_NODELABEL(gpio0)); }
const struct device *port1() { return DEVICE_DT_GET(DT_NODELABEL(gpio1)); }

// Each case uses its own line of port 1 (model index 32 + bit), left
// disconnected and undriven afterwards.
struct Resolution {
    const char *what;
    gpio_flags_t flags;
    int latch;   // written raw before reading
    // 0 or 1 is a level driven from outside the chip.
    int outside; // -1 released
    // Expected even where the line floats; both floating rows expect 0.
    int level;
    bool floating;
    // Chip and outside drive opposite levels. Both rows that set it expect the outside level to
    // win: 1 against an open drain's 0, and 0 against a push-pull 1.
    bool contention;
};

// A row's position is also its pin, as the loop gives row k bit k. The 13 rows use bits 0 to 12 of
// a 16-pin port, so a seventeenth row would ask for bit 16, which the port refuses.
const Resolution kCases[] = {
    {"disconnected floats", GPIO_DISCONNECTED, 0, -1, 0, true, false},
    {"pull-up", GPIO_INPUT | GPIO_PULL_UP, 0, -1, 1, false, false},
    {"pull-down", GPIO_INPUT | GPIO_PULL_DOWN, 0, -1, 0, false, false},
    {"outside beats a pull", GPIO_INPUT | GPIO_PULL_UP, 0, 0, 0, false, false},
    {"push-pull high", GPIO_OUTPUT | GPIO_INPUT, 1, -1, 1, false, false},
    {"push-pull low", GPIO_OUTPUT | GPIO_INPUT, 0, -1, 0, false, false},
    {"open drain releases on 1", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_DRAIN, 1, -1, 0, true, false},
    {"open drain released, pulled up", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP, 1, -1, 1, false,
     false},
    {"open drain drives 0", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP, 0, -1, 0, false, false},
    {"open drain and outside low agree", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_DRAIN, 0, 0, 0, false, false},
    {"open drain against outside high", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_DRAIN, 0, 1, 1, false, true},
    {"open source drives only 1", GPIO_OUTPUT | GPIO_INPUT | GPIO_OPEN_SOURCE | GPIO_PULL_DOWN, 0, -1, 0, false, false},
    {"push-pull against outside", GPIO_OUTPUT | GPIO_INPUT, 1, 0, 0, false, true},
};

TEST(Gpio, LevelsResolveFromDriverPullAndOutside) {
    GpioModel &m = sim_board_gpio();
    gpio_pin_t bit = 0;
    for (const Resolution &c : kCases) {
        SCOPED_TRACE(c.what);
        int index = 32 + bit;
        // The latch is written while the line is still disconnected. No row has an initial-level
        // flag, so configuring must keep the latch, and "push-pull high" reads 1 only because of
        // this write.
        ASSERT_EQ(gpio_pin_set_raw(port1(), bit, c.latch), 0);
        ASSERT_EQ(gpio_pin_configure(port1(), bit, c.flags), 0);
        m.drive_outside(index, c.outside);
        GpioModel::PinView v = m.view(index);
        // The readings use EXPECT so that a wrong row still reaches the clean-up below and the
        // later rows still run. A failed ASSERT leaves the test at once.
        EXPECT_EQ(v.level, c.level);
        EXPECT_EQ(v.floating, c.floating);
        EXPECT_EQ(v.contention, c.contention);
        // The input register shows the level only through a connected input buffer.
        EXPECT_EQ(gpio_pin_get_raw(port1(), bit), (c.flags & GPIO_INPUT) ? c.level : 0);
        m.drive_outside(index, -1);
        ASSERT_EQ(gpio_pin_configure(port1(), bit, GPIO_DISCONNECTED), 0);
        ++bit;
    }
}

TEST(Gpio, LedLinesSitHighWhenUndriven) {
    GpioModel::PinView v = sim_board_gpio().view(28);
    EXPECT_EQ(v.level, 1);
    EXPECT_FALSE(v.floating);
}

TEST(Gpio, FlagRulesAndDevices) {
    EXPECT_EQ(gpio_pin_configure(port1(), 16, GPIO_INPUT), -Z_EINVAL) << "port 1 has 16 pins";
    EXPECT_EQ(gpio_pin_configure(port0(), 3, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -Z_EINVAL);
    EXPECT_EQ(gpio_pin_configure(port0(), 3, GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT), -Z_EINVAL);
    // A device that is not a GPIO port gets the same error as a null one.
    EXPECT_EQ(gpio_pin_configure(device_get_binding("spi@a000"), 3, GPIO_INPUT), -Z_ENODEV);
    EXPECT_EQ(gpio_pin_configure(nullptr, 3, GPIO_INPUT), -Z_ENODEV);
    // Lookup by name must give the very same device object as the devicetree macro, since pointers
    // are compared.
    EXPECT_EQ(device_get_binding("gpio@842800"), port1());
    EXPECT_EQ(gpio_pin_interrupt_configure(port0(), 3, GPIO_INT_LEVEL_HIGH), -Z_ENOTSUP);
}

TEST(Gpio, ActiveLowInvertsLogicalValuesUntilReconfigured) {
    // GPIO_INPUT goes with the output flags so that the line can be read back.
    ASSERT_EQ(gpio_pin_configure(port0(), 2, GPIO_OUTPUT_ACTIVE | GPIO_INPUT | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(gpio_pin_get_raw(port0(), 2), 0) << "active means low";
    EXPECT_EQ(gpio_pin_get(port0(), 2), 1);
    ASSERT_EQ(gpio_pin_set(port0(), 2, 0), 0);
    EXPECT_EQ(gpio_pin_get_raw(port0(), 2), 1);
    gpio_port_value_t v = 0;
    ASSERT_EQ(gpio_port_get(port0(), &v), 0);
    EXPECT_EQ((v >> 2) & 1, 0u);
    // No initial level is given, so the latch stays at raw 1 from the set above. With the
    // inversion gone, the logical value becomes 1 as well.
    ASSERT_EQ(gpio_pin_configure(port0(), 2, GPIO_OUTPUT | GPIO_INPUT), 0);
    EXPECT_EQ(gpio_pin_get(port0(), 2), 1) << "a configuration without ACTIVE_LOW clears the inversion";
    ASSERT_EQ(gpio_pin_toggle(port0(), 2), 0);
    EXPECT_EQ(gpio_pin_get(port0(), 2), 0);
    ASSERT_EQ(gpio_pin_configure(port0(), 2, GPIO_DISCONNECTED), 0);
}

// Written by the callback and read by the test; atomics keep that well defined even if the two run
// on different threads.
std::atomic<int> g_calls{0};
std::atomic<gpio_port_pins_t> g_pins{0};
std::atomic<bool> g_in_isr{false};

void on_interrupt(const struct device *, struct gpio_callback *, gpio_port_pins_t pins) {
    ++g_calls;
    g_pins = pins;
    g_in_isr = k_is_in_isr();
}

TEST(Gpio, EdgeInterruptsReachTheCallbacksInAnInterruptContext) {
    GpioModel &m = sim_board_gpio();
    const int index = 9;
    // The pull-up makes the idle level 1, so driving 0 from outside is a falling edge and
    // releasing the line is a rising one.
    ASSERT_EQ(gpio_pin_configure(port0(), 9, GPIO_INPUT | GPIO_PULL_UP), 0);
    // The callback structure lives on the stack and is linked in by address, so it has to be
    // removed before the test returns.
    gpio_callback cb;
    gpio_init_callback(&cb, on_interrupt, BIT(9));
    ASSERT_EQ(gpio_add_callback(port0(), &cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(port0(), 9, GPIO_INT_EDGE_FALLING), 0);
    g_calls = 0;
    m.drive_outside(index, 0);  // falling: one call
    m.drive_outside(index, 0);  // no change: none
    m.drive_outside(index, -1); // rising: not asked for
    // Read without waiting: the callback must have finished by the time drive_outside returns.
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(g_pins.load(), BIT(9));
    EXPECT_TRUE(g_in_isr.load());
    ASSERT_EQ(gpio_pin_interrupt_configure(port0(), 9, GPIO_INT_EDGE_BOTH), 0);
    m.drive_outside(index, 0);
    m.drive_outside(index, -1);
    // The count was not reset, so one falling and one rising edge take it from 1 to 3.
    EXPECT_EQ(g_calls.load(), 3);
    ASSERT_EQ(gpio_remove_callback(port0(), &cb), 0);
    EXPECT_EQ(gpio_remove_callback(port0(), &cb), -Z_EINVAL);
    // The interrupt is still enabled for both edges, so the unchanged count shows that removal
    // alone stops the calls.
    m.drive_outside(index, 0);
    EXPECT_EQ(g_calls.load(), 3);
    ASSERT_EQ(gpio_pin_interrupt_configure(port0(), 9, GPIO_INT_DISABLE), 0);
    m.drive_outside(index, -1);
    ASSERT_EQ(gpio_pin_configure(port0(), 9, GPIO_DISCONNECTED), 0);
}

TEST(Gpio, InjectedFailuresChangeNothingAndRunOut) {
    GpioModel &m = sim_board_gpio();
    ASSERT_EQ(gpio_pin_configure(port0(), 11, GPIO_INPUT | GPIO_PULL_UP), 0);
    m.fail_configure(11, -Z_EIO, 2);
    EXPECT_EQ(gpio_pin_configure(port0(), 11, GPIO_OUTPUT_LOW), -Z_EIO);
    EXPECT_EQ(gpio_pin_configure(port0(), 12, GPIO_INPUT), 0) << "another pin is not affected";
    EXPECT_EQ(gpio_pin_configure(port0(), 11, GPIO_OUTPUT_LOW), -Z_EIO);
    EXPECT_EQ(m.view(11).level, 1) << "the failed configurations left the pull-up";
    EXPECT_EQ(gpio_pin_configure(port0(), 11, GPIO_OUTPUT_LOW), 0);
    EXPECT_EQ(m.view(11).level, 0);
    ASSERT_EQ(gpio_pin_configure(port0(), 11, GPIO_DISCONNECTED), 0);
    ASSERT_EQ(gpio_pin_configure(port0(), 12, GPIO_DISCONNECTED), 0);
}

TEST(Gpio, HistoryKeepsEveryChangeInOrderWithItsTime) {
    GpioModel &m = sim_board_gpio();
    // Reading from this mark keeps events of earlier tests out of the counts below.
    uint64_t mark = m.mark();
    ASSERT_EQ(gpio_pin_configure(port0(), 13, GPIO_OUTPUT_HIGH), 0);
    ASSERT_EQ(gpio_pin_set_raw(port0(), 13, 0), 0);
    ASSERT_EQ(gpio_pin_set_raw(port0(), 13, 0), 0); // no change, no event
    ASSERT_EQ(gpio_pin_configure(port0(), 13, GPIO_DISCONNECTED), 0);
    // Starts at 1 so that the later check for 0 proves history() wrote it.
    uint64_t lost = 1, next = 0;
    std::vector<GpioModel::Event> ev = m.history(mark, 13, 100, &lost, &next);
    // The three events are the rise to 1, the fall to 0 and the return to floating; the repeated
    // write of 0 adds none.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(next, m.mark());
    EXPECT_EQ((int)ev[0].level, 1);
    EXPECT_EQ((int)ev[1].level, 0);
    EXPECT_TRUE(ev[2].floating);
    // Not strictly less, because two changes may fall in the same microsecond.
    EXPECT_LE(ev[0].t_us, ev[2].t_us);
    std::vector<GpioModel::Event> first = m.history(mark, 13, 1, &lost, &next);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(next, first[0].seq + 1) << "a cut-short read goes on from after its last event";
    // Beyond the ring's size, the oldest changes are reported as lost.
    ASSERT_EQ(gpio_pin_configure(port0(), 14, GPIO_OUTPUT_LOW), 0);
    // Each toggle flips the output and so records an event. With more events than kHistory, the
    // ones just after the old mark are overwritten.
    for (int i = 0; i < GpioModel::kHistory + 10; ++i) gpio_pin_toggle(port0(), 14);
    m.history(mark, -1, 10, &lost, &next);
    EXPECT_GT(lost, 0u);
    ASSERT_EQ(gpio_pin_configure(port0(), 14, GPIO_DISCONNECTED), 0);
}

} // namespace
