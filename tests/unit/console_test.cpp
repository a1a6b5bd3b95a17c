// The console from the interpreter's side: cooked output as it reaches the
// channel, sys.stdin's reads, the interrupt character on the receive path,
// and getpass's keys.  The console channel here is a capture device that
// records every raw write as a separate piece.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ports/zephyr-tw/supervisor/console_serial.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/state.h"
#include "py/stream.h"
#include "shared-module/getpass/__init__.h"
#include "shared/runtime/sys_stdio.h"
#include "sim/zephyr/uart.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"
#include "supervisor/shared/serial.h"
#include "vm_fixture.h"

namespace {

// Drives the console from both ends: keys enter through the simulated UART's receive path, and
// output comes back through a capture callback that adds one element to pieces per raw write. The
// device, the input queue and the interpreter's exception roots are shared by all tests, so each
// test starts with console_up, which sets the channel up once and resets its state on every call.
// Later tests reach the same channel through the stream objects and through getpass, with the keys
// queued before the read begins.
std::vector<std::string> pieces;

void capture(void *, const uint8_t *data, size_t len) { pieces.emplace_back((const char *)data, len); }
const sim_uart_host capture_host = {capture, nullptr};
struct device console_dev = {"Tarnwick Console", nullptr, nullptr, true};

// Brings the console channel up on the capture device and empties it.
void console_up() {
    // Registering, attaching and starting the channel happens once per process; later calls only
    // do the reset below.
    static bool done = false;
    if (!done) {
        sim_device_register(&console_dev);
        sim_uart_attach(&console_dev, &capture_host);
        serial_early_init();
        serial_init();
        done = true;
    }
    // ASSERT_NE returns from the function it stands in, so console_up has to return void.
    ASSERT_NE(usb_console, nullptr);
    console_serial_reset_input(usb_console);
    // With -1 no received byte counts as the interrupt character, so CTRL-C is queued like any
    // other key until a test sets it.
    ov_hal_set_interrupt_char(-1);
    // Cleared last, so that nothing written while starting up shows in a test's record.
    pieces.clear();
}

void type_keys(const std::string &keys) { sim_uart_receive(&console_dev, (const uint8_t *)keys.data(), keys.size()); }

// Asks for the count before each read, because a read from an empty queue gives 0xFF, which looks
// like a received byte.
std::string drain() {
    std::string s;
    while (serial_bytes_available() > 0) {
        s += serial_read();
    }
    return s;
}

TEST(ConsoleOutput, CookedWritesRunsAndAddsCrOnlyBeforeBareLf) {
    console_up();
    struct Case {
        std::string in;
        // The expected pieces show where a run is cut: for "a\nb" the run "a" goes out, then a
        // lone CR, and the next run begins at the LF itself, "\nb". In "x\r\n\ny" only the second
        // LF is bare, so "x\r\n" stays whole.
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"a\nb", {"a", "\r", "\nb"}},         {"a\r\nb", {"a\r\nb"}}, {"\n\n", {"\r", "\n", "\r", "\n"}},
        {"x\r\n\ny", {"x\r\n", "\r", "\ny"}}, {"\r\r\n", {"\r\r\n"}}, {"", {}},
    };
    for (const Case &c : cases) {
        pieces.clear();
        ov_hal_stdout_tx_strn_cooked(c.in.data(), c.in.size());
        EXPECT_EQ(pieces, c.out) << "input " << testing::PrintToString(c.in);
    }
    // A CR ending one call does not excuse an LF starting the next.
    pieces.clear();
    ov_hal_stdout_tx_strn_cooked("\r", 1);
    ov_hal_stdout_tx_strn_cooked("\n", 1);
    EXPECT_EQ(pieces, (std::vector<std::string>{"\r", "\r", "\n"}));
}

TEST(ConsoleOutput, WriteDisableSilencesTheChannelOnly) {
    console_up();
    // The call returns the previous setting: false here, true when writing is enabled again.
    // console_up does not reset this switch, so the test has to turn it back itself.
    EXPECT_FALSE(serial_console_write_disable(true));
    // A silenced write still reports its full length, so a caller does not take it for a short
    // write.
    EXPECT_EQ(serial_write_substring("hidden", 6), 6u);
    EXPECT_TRUE(serial_console_write_disable(false));
    EXPECT_EQ(serial_write_substring("shown", 5), 5u);
    EXPECT_EQ(serial_write_substring("", 0), 0u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"shown"}));
}

TEST(ConsoleInput, ReadWithoutDataAndPoll) {
    console_up();
    // The cast makes the comparison hold whether char is signed or not.
    EXPECT_EQ((uint8_t)serial_read(), 0xFF);
    EXPECT_EQ(ov_hal_stdio_poll(1), 0u);
    type_keys("k");
    EXPECT_EQ(ov_hal_stdio_poll(1), 1u);
    // Flag 4 gives 0 even with a key waiting, and polling takes nothing from the queue, as the
    // drain below shows.
    EXPECT_EQ(ov_hal_stdio_poll(4), 0u);
    EXPECT_EQ(drain(), "k");
}

TEST(ConsoleInput, InterruptCharEmptiesQueueAndSchedulesKeyboardInterrupt) {
    console_up();
    static ov_obj_base_t fake_kbd = {nullptr}; // only compared, never raised here
    ov_state_ctx.roots.ov_kbd_exception = ov_obj_from_ptr(&fake_kbd);
    // The pending slot outlives a single test, and ov_hal_is_interrupted must be false at first.
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;

    // No interrupt character: CTRL-C is an ordinary byte.
    type_keys("a\x03");
    EXPECT_EQ(drain(), "a\x03");
    EXPECT_FALSE(ov_hal_is_interrupted());

    ov_hal_set_interrupt_char(3);
    // The literal is split because \x would otherwise take the "af" of "after" as further hex
    // digits.
    type_keys(
        "typed\x03"
        "after");
    EXPECT_TRUE(ov_hal_is_interrupted());
    // Keys before the interrupt character are dropped, the character itself is not queued, and
    // keys after it stay readable.
    EXPECT_EQ(drain(), "after");

    // An overflowing queue pauses reception; the interrupt character must
    // not leave it paused with nothing to read (the console would be deaf).
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    type_keys(std::string(CONSOLE_SERIAL_RX_SIZE + 10, 'x'));
    EXPECT_EQ(serial_bytes_available(), CONSOLE_SERIAL_RX_SIZE);
    // The queue is full, so these keys must not change the count, nor turn up after the interrupt.
    type_keys("lost");
    EXPECT_EQ(serial_bytes_available(), CONSOLE_SERIAL_RX_SIZE);
    type_keys(
        "\x03"
        "z");
    EXPECT_TRUE(ov_hal_is_interrupted());
    EXPECT_EQ(drain(), "z");
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    ov_state_ctx.roots.ov_kbd_exception = OV_NO_OBJECT;
}

TEST(ConsoleInput, KeysAndInterruptsWakeASleepingMainThread) {
    console_up();
    static ov_obj_base_t fake_kbd = {nullptr};
    ov_state_ctx.roots.ov_kbd_exception = ov_obj_from_ptr(&fake_kbd);
    ov_hal_set_interrupt_char(3);
    struct Waker {
        const char *what;
        // A lambda without captures converts to this plain function pointer.
        void (*act)();
    };
    const Waker wakers[] = {
        {"a key", [] { type_keys("k"); }},
        {"CTRL-C", [] { type_keys("\x03"); }},
        {"a scheduled KeyboardInterrupt", [] { ov_sched_keyboard_interrupt(); }},
    };
    for (const Waker &w : wakers) {
        std::atomic<bool> woke{false};
        std::thread sleeper([&] {
            port_interrupt_after_ticks(10 * 1024); // ten seconds unless woken
            port_idle_until_interrupt();
            woke = true;
        });
        // Gives the sleeper time to go idle, so that the action has a sleep to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto t0 = std::chrono::steady_clock::now();
        w.act();
        sleeper.join();
        auto waited = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(woke);
        // If nothing woke the sleeper, about 9.95 of its ten seconds would remain, far above this
        // bound.
        EXPECT_LT(waited, std::chrono::seconds(2)) << w.what;
        // The first case leaves "k" queued and the others leave an exception pending; both are
        // cleared so that the next sleep starts from the same state.
        drain();
        ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    }
    ov_state_ctx.roots.ov_kbd_exception = OV_NO_OBJECT;
}

class ConsoleVm : public VmFixture {};

// fd is used as an index without a check: 0, 1 or 2.
ov_obj_t stdio(int fd) {
    const sys_stdio_obj_t *objs[] = {&ov_sys_stdin_obj, &ov_sys_stdout_obj, &ov_sys_stderr_obj};
    return ov_obj_from_ptr(objs[fd]);
}

TEST_F(ConsoleVm, StdinReadsExactlyWithCrAsLfAndStreamsKeepTheirDirection) {
    console_up();
    // The table fetched from stdin serves all three objects, so the direction is decided by the
    // object passed to the call.
    const ov_stream_p_t *p = ov_get_stream(stdio(0));
    ASSERT_NE(p, nullptr);
    type_keys("x\ry");
    char buf[3];
    int err = 0;
    ASSERT_EQ(p->read(stdio(0), buf, 3, &err), 3u);
    EXPECT_EQ(std::string(buf, 3), "x\ny");

    // Wrong direction: EPERM (1); unknown control request: EINVAL (22).
    EXPECT_EQ(p->read(stdio(1), buf, 1, &err), OV_STREAM_FAILED);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(p->write(stdio(0), "a", 1, &err), OV_STREAM_FAILED);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(p->ioctl(stdio(1), OV_IOCTL_FLUSH, 0, &err), OV_STREAM_FAILED);
    EXPECT_EQ(err, 22);
    EXPECT_EQ(p->ioctl(stdio(2), OV_IOCTL_CLOSE, 0, &err), 0u);

    pieces.clear();
    // stderr still writes after the close request, and the result counts the caller's 2 bytes, not
    // the added CR.
    EXPECT_EQ(p->write(stdio(2), "e\n", 2, &err), 2u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"e", "\r", "\n"}));
}

// The text getpass returns for keys, or the exception type it raises.
struct GetpassResult {
    std::string text;
    // Null when getpass returned normally; otherwise text stays empty.
    const ov_obj_type_t *raised;
};

GetpassResult run_getpass(const std::string &keys) {
    type_keys(keys);
    GetpassResult r{"", nullptr};
    nlr_buf_t nlr;
    // nlr_push gives 0 on the first pass; a raise comes back here with a nonzero value and the
    // exception in ret_val.
    if (nlr_push(&nlr) == 0) {
        ov_obj_t s = shared_module_getpass_getpass(ov_obj_new_str("pw? ", 4), ov_const_none);
        size_t len;
        const uint8_t *d = ov_obj_str_get_data(s, &len);
        r.text.assign((const char *)d, len);
        nlr_pop();
    } else {
        r.raised = ov_obj_get_type(nlr.ret_val);
    }
    // An exception may leave keys unread, and they would be taken as input by the next case.
    drain();
    return r;
}

TEST_F(ConsoleVm, GetpassKeys) {
    console_up();
    struct Case {
        std::string keys;
        std::string text;
        const ov_obj_type_t *raised;
    };
    // In "ab\x08c\r" the backspace removes b, leaving "ac"; a second delete on empty text does
    // nothing. The bytes c3 a9 are one UTF-8 character, so one backspace removes both. CTRL-C
    // reaches getpass as a key because console_up switched the interrupt character off.
    const Case cases[] = {
        {"secret\r", "secret", nullptr},
        {"ab\x08"
         "c\r",
         "ac", nullptr},
        {"a\x7f\x7f\r", "", nullptr},
        {"a\x01\x1b\tb\r", "ab", nullptr}, // other control bytes are ignored
        {"a\x04"
         "b\r",
         "ab", nullptr}, // CTRL-D after text: ignored
        {"\x04", "", &ov_type_EOFError},
        {"ab\x03", "", &ov_type_KeyboardInterrupt},
        {"x\xc3\xa9\x08\r", "x", nullptr},     // a backspace takes a whole character
        {"\xff\r", "", &ov_type_UnicodeError}, // not text: an error, not a broken str
    };
    for (const Case &c : cases) {
        pieces.clear();
        GetpassResult r = run_getpass(c.keys);
        EXPECT_EQ(r.raised, c.raised) << testing::PrintToString(c.keys);
        EXPECT_EQ(r.text, c.text) << testing::PrintToString(c.keys);
        // ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front(), "pw? "); // raw: no echo of the keys follows
        if (c.raised == nullptr) {
            EXPECT_EQ(pieces, (std::vector<std::string>{"pw? ", "\r\n"}));
        }
    }
}

} // namespace
