// What the board tells the user about its state, as it reaches the console:
// the safe-mode message of every reason (byte for byte), and the status
// line's rules -- written on request, held back while suspended and served
// on resume, and kept off a channel whose flag is cleared.
#include <gtest/gtest.h>

#include <string>

#include "py/version.h"
#include "sim/zephyr/uart.h"
#include "supervisor/serial_port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "vm_fixture.h"

namespace {

// Every byte that the serial layer sends to the simulated console device ends up here through
// capture. A test empties it, triggers one kind of output and compares the whole string, so stray
// or repeated output fails it as surely as missing output.
std::string console;

void capture(void *, const uint8_t *data, size_t len) { console.append((const char *)data, len); }
const sim_uart_host capture_host = {capture, nullptr};
struct device console_dev = {"Tarnwick Console", nullptr, nullptr, true};

class StatusOutput : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        // Device registration and serial setup are done once per process, while SetUp runs before
        // every test. The device and its capture host are in place before the serial layer starts.
        static bool up = false;
        if (!up) {
            sim_device_register(&console_dev);
            sim_uart_attach(&console_dev, &capture_host);
            serial_early_init();
            serial_init();
            supervisor_status_bar_init();
            up = true;
        }
        // Callbacks left queued could write a status line later, so they run first and the capture
        // is emptied afterwards. In the other order their text would be counted as output of the
        // test.
        background_callback_run_all();
        console.clear();
    }
};

const std::string kCrash = "Tarnwick core code crashed hard. Whoops!\r\n";
// The text opens with its own line break and ends without one, because the closing line expected
// by the loop below supplies it.
const std::string kIssue = "\r\nPlease file an issue with your program at https://tarnwick.org/issues.";

TEST_F(StatusOutput, EverySafeModeReasonPrintsItsMessage) {
    // Reasons with an explanation of their own give just that text, and the others stand between
    // kCrash and kIssue. SAFE_MODE_MANUAL, SAFE_MODE_SAFEMODE_PY_ERROR and the raw value 19 share
    // the fallback "Unknown reason.".
    const struct {
        safe_mode_t reason;
        std::string middle;
    } cases[] = {
        {SAFE_MODE_BROWNOUT, "Power dipped. Make sure you are providing enough power."},
        {SAFE_MODE_FLASH_WRITE_FAIL, kCrash + "Failed to write internal flash." + kIssue},
        {SAFE_MODE_GC_ALLOC_OUTSIDE_VM, kCrash + "Heap allocation when VM not running." + kIssue},
        {SAFE_MODE_HARD_FAULT, kCrash + "Hard fault: memory access or instruction error." + kIssue},
        {SAFE_MODE_INTERRUPT_ERROR, kCrash + "Interrupt error." + kIssue},
        {SAFE_MODE_MANUAL, kCrash + "Unknown reason." + kIssue},
        {SAFE_MODE_NLR_JUMP_FAIL, kCrash + "NLR jump failed. Likely memory corruption." + kIssue},
        {SAFE_MODE_NO_TARNDISK, "TARNDISK drive could not be found or created."},
        {SAFE_MODE_NO_HEAP, kCrash + "Unable to allocate to the heap." + kIssue},
        {SAFE_MODE_PROGRAMMATIC, "The `microcontroller` module was used to boot into safe mode."},
        {SAFE_MODE_SAFEMODE_PY_ERROR, kCrash + "Unknown reason." + kIssue},
        {SAFE_MODE_SDK_FATAL_ERROR, kCrash + "Third-party firmware fatal error." + kIssue},
        {SAFE_MODE_STACK_OVERFLOW, "Stack overflow. Increase stack size."},
        {SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, "Boot device must be first (interface #0)."},
        {SAFE_MODE_USB_TOO_MANY_ENDPOINTS, "USB devices need more endpoints than are available."},
        {SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, "USB devices specify too many interface names."},
        {SAFE_MODE_USER, "You pressed the reset button during boot."},
        {SAFE_MODE_WATCHDOG, "Internal watchdog timer expired."},
        {(safe_mode_t)19, kCrash + "Unknown reason." + kIssue},
    };
    for (const auto &c : cases) {
        console.clear();
        print_safe_mode_message(c.reason);
        EXPECT_EQ(console,
                  "\r\nYou are in safe mode because:\r\n" + c.middle + "\r\nPress reset to exit safe mode.\r\n")
            << "reason " << (int)c.reason;
    }
    // With no reason to report, even the heading and the reset hint must stay away.
    console.clear();
    print_safe_mode_message(SAFE_MODE_NONE);
    EXPECT_EQ(console, "");
}

TEST_F(StatusOutput, TheLineIsHeldWhileSuspendedAndServedOnResume) {
    // The line travels as a terminal title sequence, from ESC ]0; to ESC backslash. The literal
    // breaks before "Done" because D is a hex digit and would be read into the \x8d escape.
    const std::string line =
        "\x1b]0;\xf0\x9f\x90\x8d"
        "Done | " +
        std::string(ov_tarnwick_version_text) + "\x1b\\";

    // Running the callbacks before the check gives a queued update its chance to write; without
    // that an empty console would prove nothing.
    supervisor_status_bar_request_update(false);
    background_callback_run_all();
    EXPECT_EQ(console, "") << "a request that forces nothing writes nothing";

    supervisor_status_bar_request_update(true);
    background_callback_run_all();
    EXPECT_EQ(console, line);

    console.clear();
    // Three routes are tried during suspension: a direct update, a forced request and a clear.
    // None may write.
    supervisor_status_bar_suspend();
    supervisor_status_bar_update();
    supervisor_status_bar_request_update(true);
    background_callback_run_all();
    supervisor_status_bar_clear();
    EXPECT_EQ(console, "") << "nothing while suspended";
    supervisor_status_bar_resume();
    // A second run would expose an update that was served twice, as the line would then appear two
    // times.
    background_callback_run_all();
    background_callback_run_all();
    EXPECT_EQ(console, line) << "the held-back update, once";
}

TEST_F(StatusOutput, AChannelSwitchedOffGetsTheEmptyTitleAndThenNothing) {
    supervisor_status_bar_obj_t *bar = &supervisor_status_bar_obj;
    // The line is put up and its text dropped, so that what follows comes from the flag change
    // alone.
    supervisor_status_bar_update();
    console.clear();
    supervisor_status_bar_set_console(bar, false);
    EXPECT_EQ(console, "\x1b]0;\x1b\\");
    console.clear();
    supervisor_status_bar_update();
    serial_write("text");
    EXPECT_EQ(console, "text") << "ordinary output still reaches the console";
    // The display flag does not touch the console.
    supervisor_status_bar_set_display(bar, false);
    supervisor_status_bar_set_display(bar, true);
    EXPECT_EQ(console, "text");
    console.clear();
    // Both sequences arrive without running callbacks. This also leaves the shared bar object
    // enabled again for whatever test runs next.
    supervisor_status_bar_set_console(bar, true);
    EXPECT_EQ(console,
              "\x1b]0;\x1b\\\x1b]0;\xf0\x9f\x90\x8d"
              "Done | " +
                  std::string(ov_tarnwick_version_text) + "\x1b\\")
        << "switched on again: cleared, then the line";
}

} // namespace
