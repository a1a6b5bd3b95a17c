// Bus displays on the board's simulated SPI and I2C buses, seen from the
// wire: a recording device on each bus logs every byte (with the level of
// the data/command line for SPI), and the tests check the init sequence,
// the address windows and pixel counts of small changes, 9-bit and
// control-byte framing, a bus held by another user, and the hand-over of a
// display from one run's heap to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ports/zephyr-tw/common-hal/microcontroller/Pin.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "sim/devices/gpio_model.h"
#include "sim/devices/i2c_bus.h"
#include "sim/devices/spi_bus.h"
#include "sim/host/attach.h"
#include "supervisor/port.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/display_wire.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using display_wire::Command;
using display_wire::I2cWire;
using display_wire::SpiWire;

// A 16x16 two-colour sprite at (10, 10) on a 320x240 16-bit panel.
const char kSetup[] = R"(
import board, digitalio, displayio, fourwire, busdisplay, supervisor
spi = board.SPI()
bus = fourwire.FourWire(spi, command=board.D9, chip_select=board.D10, reset=board.D8)
d = busdisplay.BusDisplay(bus, b'\x01\x80\x05\x3a\x01\x55\x29\x00', width=320, height=240, auto_refresh=False)
bm = displayio.Bitmap(16, 16, 2)
pal = displayio.Palette(2)
pal[1] = 0xff0000
sprite = displayio.TileGrid(bm, pixel_shader=pal, x=10, y=10)
g = displayio.Group()
g.append(sprite)
d.root_group = g
)";

// Fixture with one recording device on the SPI bus and one on the I2C bus. A test runs Python
// source with run() and then reads from the recorders what reached the wire. Globals persist
// between run() calls within a test, so later snippets can use names such as d and bus that
// earlier ones made.
class BusDisplay : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }

    // Both are borrowed pointers: the buses take ownership of the recorders in SetUp, so neither
    // may be used once TearDown has detached them.
    SpiWire *spi = nullptr;
    I2cWire *i2c = nullptr;
    int cs_pin = -1;

    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        new_globals();
        cs_pin = sim_pin_by_name("D10");
        auto wire = std::make_unique<SpiWire>();
        // The recorder has to know the data/command pin before the first transfer, or its bytes
        // could not be sorted into commands and data.
        wire->dc_pin = sim_pin_by_name("D9");
        // Taken before the move below, which leaves wire empty.
        spi = wire.get();
        ASSERT_TRUE(sim_board_spi().attach(cs_pin, std::move(wire)));
        auto iw = std::make_unique<I2cWire>();
        i2c = iw.get();
        // 0x3C is the sole address with a device; the I2C test counts on 0x3D being unanswered.
        ASSERT_TRUE(sim_board_i2c().attach(0x3C, std::move(iw)));
    }
    void TearDown() override {
        // Displays go first, while the recorders are still attached and the heap they may refer to
        // still exists. The VM itself is torn down last.
        common_hal_displayio_release_displays();
        sim_board_spi().detach(cs_pin);
        sim_board_i2c().detach(0x3C);
        reset_all_pins();
        VmFixture::TearDown();
    }
    // Makes one fresh dict serve as both globals and locals, with __name__ set to __main__ as for
    // a main program. It allocates on the current heap, so the test that swaps heaps has to call
    // it again after the swap.
    static void new_globals() {
        ov_obj_t globals = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
    }
    // An empty string means that no exception came out. The fatal assertion leaves just this
    // helper, so after a failure the calling test still carries on with its next line.
    void run(const std::string &code) { ASSERT_EQ(exec_module_code(code), ""); }

    // The windows and pixel bytes of the refresh the code triggers.
    struct Refresh {
        std::vector<std::vector<int>> windows; // x1, x2, y1, y2 (inclusive, as sent)
        size_t pixel_bytes = 0;
        std::vector<uint8_t> pixels;
    };
    // Runs the code, then one explicit refresh, and decodes the log into windows. It needs a
    // display named d with automatic refresh off, or background frames would mix into the result.
    // Column and row bounds are remembered as their commands pass, and each 0x2C closes one window
    // with the bounds last seen.
    Refresh refresh_after(const std::string &code) {
        spi->bytes.clear();
        run(code + "\nd.refresh()\n");
        Refresh r;
        std::vector<int> window(4);
        for (const Command &c : spi->commands()) {
            // Joins two data bytes, high byte first: 0x01, 0x3F gives 319. A command with too
            // little data gives -1, which matches no expected bound, instead of reading past the
            // end.
            auto word = [&](size_t i) { return c.data.size() >= i + 2 ? c.data[i] << 8 | c.data[i + 1] : -1; };
            if (c.code == 0x2A) {
                window[0] = word(0);
                window[1] = word(2);
            } else if (c.code == 0x2B) {
                window[2] = word(0);
                window[3] = word(2);
            } else if (c.code == 0x2C) {
                r.windows.push_back(window);
                r.pixel_bytes += c.data.size();
                // Pixels of successive windows are joined in the order sent, so a test that checks
                // them byte by byte is simplest with a single window.
                r.pixels.insert(r.pixels.end(), c.data.begin(), c.data.end());
            }
        }
        return r;
    }
};

TEST_F(BusDisplay, InitSequenceGoesOutAsCommandsWithTheirData) {
    run(kSetup);
    std::vector<Command> cmds = spi->commands();
    // The sequence in kSetup holds three entries. The first, 01 80 05, has no data but its 0x80
    // bit announces a delay byte; the 05 is that delay and must not show up on the wire. The
    // second, 3a 01 55, has one data byte, and the third, 29 00, has none.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].code, 0x01);
    EXPECT_TRUE(cmds[0].data.empty());
    EXPECT_EQ(cmds[1].code, 0x3A);
    EXPECT_EQ(cmds[1].data, std::vector<uint8_t>{0x55});
    EXPECT_EQ(cmds[2].code, 0x29);
    EXPECT_TRUE(cmds[2].data.empty());

    // With data_as_commands every byte is a command byte.
    run("displayio.release_displays()\n"
        "bus = fourwire.FourWire(spi, command=board.D9, chip_select=board.D10)\n");
    // Drops what was logged up to here, so that the count below covers the display's init sequence
    // alone.
    spi->bytes.clear();
    run("d = busdisplay.BusDisplay(bus, b'\\xae\\x02\\x10\\x20', width=8, height=8, data_as_commands=True, "
        "auto_refresh=False)\n");
    // Of the four bytes ae 02 10 20, the 02 is the data length and is consumed by the parser,
    // which leaves ae, 10 and 20 on the wire.
    ASSERT_EQ(spi->bytes.size(), 3u);
    for (const auto &b : spi->bytes) EXPECT_FALSE(b.data);
    EXPECT_EQ(spi->bytes[2].value, 0x20);
}

TEST_F(BusDisplay, MalformedInitSequenceIsRefusedBeforeAnythingIsSent) {
    run("import board, displayio, fourwire, busdisplay\n"
        "bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10)\n");
    // The sequences below break in different places: 01 05 00 promises five data bytes and has
    // one; 01 80 lacks its delay byte; 29 00 01 has a good entry followed by one without a length;
    // 11 81 00 has its data byte but no delay after it.
    spi->bytes.clear();
    // An entry's data, or its delay byte, running past the end of the buffer.
    for (const char *seq :
         {"b'\\x01\\x05\\x00'", "b'\\x01\\x80'", "b'\\x29\\x00\\x01'", "bytearray(b'\\x11\\x81\\x00')"}) {
        EXPECT_EQ(exec_module_code(std::string("busdisplay.BusDisplay(bus, ") + seq + ", width=8, height=8)"),
                  "ValueError: Invalid init_sequence")
            << seq;
    }
    // The third sequence starts with a valid entry, so an empty log shows that the whole sequence
    // is checked before its first command is sent.
    EXPECT_TRUE(spi->bytes.empty());
    // The refused constructors must not have used up the display slot: with a display already in
    // place this call would fail with "Too many displays".
    run("d = busdisplay.BusDisplay(bus, b'', width=8, height=8, auto_refresh=False)");
}

TEST_F(BusDisplay, SmallChangesSendOnlyTheirOwnWindow) {
    run(kSetup);
    // The first refresh draws the whole panel: 320 pixels of 16 bits are
    // more than one band holds, so each row goes out in two strips.
    Refresh full = refresh_after("");
    EXPECT_EQ(full.pixel_bytes, 320u * 240 * 2);
    // 240 rows in two strips each make 480 windows.
    EXPECT_EQ(full.windows.size(), 480u);

    Refresh dot = refresh_after("bm[3, 4] = 1");
    ASSERT_EQ(dot.windows.size(), 1u);
    // Bitmap pixel (3, 4) of a sprite at (10, 10) lands on panel pixel (13, 14). The bounds are
    // inclusive, so a single pixel has equal start and end.
    EXPECT_EQ(dot.windows[0], (std::vector<int>{13, 13, 14, 14}));
    // Palette entry 1 is full red, 0xff0000, which is 0xF800 in 16-bit 5-6-5 colour, sent high
    // byte first.
    EXPECT_EQ(dot.pixels, (std::vector<uint8_t>{0xF8, 0x00}));

    // One pixel to the right: one 17x16 union, in bands of 256 / 17 = 15 rows.
    Refresh step = refresh_after("sprite.x = 11");
    ASSERT_EQ(step.windows.size(), 2u);
    // The sprite covered columns 10-25 and now covers 11-26, so the union is 10-26. Its 16 rows
    // split into a band of 15, rows 10-24, and a last band with row 25 alone.
    EXPECT_EQ(step.windows[0], (std::vector<int>{10, 26, 10, 24}));
    EXPECT_EQ(step.windows[1], (std::vector<int>{10, 26, 25, 25}));
    EXPECT_EQ(step.pixel_bytes, 17u * 16 * 2);

    // A long jump: the old and the new place, each 16x16.
    Refresh jump = refresh_after("sprite.x = 111");
    ASSERT_EQ(jump.windows.size(), 2u);
    // The new place comes first and the old one second. Their union would be 116 columns wide, or
    // 1856 pixels, against 512 for the two separate areas. Each area is 256 pixels, exactly one
    // band.
    EXPECT_EQ(jump.windows[0], (std::vector<int>{111, 126, 10, 25}));
    EXPECT_EQ(jump.windows[1], (std::vector<int>{11, 26, 10, 25}));
    EXPECT_EQ(jump.pixel_bytes, 2u * 16 * 16 * 2);

    // Each refresh uses up the pending changes, so one with nothing new sends no pixels.
    EXPECT_EQ(refresh_after("").pixel_bytes, 0u);
}

// Packs 9-bit words (dc bit, then the byte from its top bit) the slow way.
std::vector<uint8_t> nine_bit(bool dc, const std::vector<uint8_t> &bytes) {
    std::vector<bool> bits;
    for (uint8_t b : bytes) {
        bits.push_back(dc);
        for (int i = 7; i >= 0; i--) bits.push_back((b >> i) & 1);
    }
    // Rounds up to whole bytes: 9 bits need 2 bytes, 72 bits need exactly 9, and 81 bits need 11.
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
        if (bits[i]) out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    }
    return out;
}

TEST_F(BusDisplay, WithoutADataCommandLineBytesGoOutAsNineBitWords) {
    run("import board, fourwire\n"
        "bus = fourwire.FourWire(board.SPI(), chip_select=board.D10)\n");
    // The lengths cover the padding cases: one byte leaves a mostly empty second byte, eight fill
    // nine bytes without padding, and nine run one word past that boundary.
    const std::vector<std::vector<uint8_t>> cases = {
        {0x01}, {1, 2, 3, 4, 5, 6, 7, 8}, {0xFF, 0x00, 0xA5, 0x5A, 0x81, 0x7E, 0x33, 0xCC, 0x0F}};
    for (const auto &data : cases) {
        spi->bytes.clear();
        // Builds a literal such as bytes([1,2,]); Python accepts the trailing comma.
        std::string lit = "bytes([";
        for (uint8_t b : data) lit += std::to_string(b) + ",";
        run("bus.send(0x2a, " + lit + "]))");
        // Command and payload are packed separately, because the command word is padded to a whole
        // byte before the data starts. Packing them as one bit stream would give different bytes.
        std::vector<uint8_t> expected = nine_bit(false, {0x2A});
        std::vector<uint8_t> payload = nine_bit(true, data);
        expected.insert(expected.end(), payload.begin(), payload.end());
        std::vector<uint8_t> got;
        // Only the values are compared: this bus was made without a command pin, so the level
        // recorded with each byte has no meaning here.
        for (const auto &b : spi->bytes) got.push_back(b.value);
        EXPECT_EQ(got, expected) << data.size() << " data bytes";
    }
    // 8 data bytes are 9 bytes on the wire; 1 is 2, the second padded.
    EXPECT_EQ(nine_bit(true, std::vector<uint8_t>(8, 0)).size(), 9u);
}

TEST_F(BusDisplay, I2cBusFramesCommandsAndDataWithControlBytes) {
    run("import board, displayio, i2cdisplaybus, busdisplay\n"
        "i2c = board.I2C()\n");
    EXPECT_EQ(exec_module_code("i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3d)"),
              "ValueError: Unable to find I2C Display at 3d");
    run("bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3c)\n");
    // Discards whatever was written while the bus object looked for its device.
    i2c->writes.clear();
    run("bus.send(0xae, b'\\x01\\x02')");
    ASSERT_EQ(i2c->nonempty().size(), 1u);
    // Each byte, command or data, gets its own 0x80 control byte, so three bytes become six within
    // a single write.
    EXPECT_EQ(i2c->nonempty()[0], (std::vector<uint8_t>{0x80, 0xAE, 0x80, 0x01, 0x80, 0x02}));

    // A 128x64 monochrome panel with vertical bytes: 32-row bands of 512 bytes.
    run("d = busdisplay.BusDisplay(bus, b'\\xae\\x00', width=128, height=64, color_depth=1, grayscale=True, "
        "pixels_in_byte_share_row=False, data_as_commands=True, set_column_command=0x21, set_row_command=0x22, "
        "single_byte_bounds=True, auto_refresh=False)\n");
    i2c->writes.clear();
    run("d.refresh()");
    std::vector<std::vector<uint8_t>> w = i2c->nonempty();
    std::vector<size_t> data_writes;
    for (const auto &x : w) {
        // Pixel writes start with the control byte 0x40 and command writes with 0x80, so the first
        // byte tells them apart.
        if (x[0] == 0x40) data_writes.push_back(x.size());
    }
    // A band of 128 by 32 one-bit pixels is 512 bytes, and the single control byte in front makes
    // 513. Two such bands cover the 64 rows.
    EXPECT_EQ(data_writes, (std::vector<size_t>{513, 513}));
    // The first window: columns 0-127, pages 0-3, all as command pairs.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], (std::vector<uint8_t>{0x80, 0x21, 0x80, 0x00, 0x80, 0x7F}));
    EXPECT_EQ(w[1], (std::vector<uint8_t>{0x80, 0x22, 0x80, 0x00, 0x80, 0x03}));
}

TEST_F(BusDisplay, ABusHeldByAnotherUserIsReportedOrWaitedFor) {
    run("import board, displayio, fourwire, busdisplay\n"
        "spi = board.SPI()\n"
        "bus = fourwire.FourWire(spi, command=board.D9, chip_select=board.D10)\n"
        "spi.try_lock()\n");
    // Init needs the bus lock, which the program holds, so the constructor fails. It must leave
    // the bus object usable and the display slot free, since a display is made on the same bus
    // further down.
    EXPECT_EQ(exec_module_code("busdisplay.BusDisplay(bus, b'\\x01\\x00', width=8, height=8)"),
              "RuntimeError: display init failed");
    EXPECT_EQ(exec_module_code("bus.send(1, b'')"), "ValueError: spi_bus in use");
    run("spi.unlock()\n"
        "d = busdisplay.BusDisplay(bus, b'', width=8, height=8, auto_refresh=False)\n"
        "d.refresh()\n"
        "spi.try_lock()\n");
    // A refresh while the program holds the bus is put off, not forced.
    spi->bytes.clear();
    // A new root group gives the refresh something to draw, so the empty log means that it was put
    // off and not that nothing had changed.
    run("d.root_group = displayio.Group()\n"
        "d.refresh()\n");
    EXPECT_TRUE(spi->bytes.empty());
    // No further change is made here: the bytes come from the change that was kept while the bus
    // was held.
    run("spi.unlock()\nd.refresh()");
    EXPECT_FALSE(spi->bytes.empty());
}

TEST_F(BusDisplay, ArgumentsThatWouldBreakTheRefreshAreRefused) {
    run("import board, fourwire, busdisplay, supervisor\n"
        "bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10)\n");
    // Each case has one bad argument; the loop supplies the others.
    const struct {
        const char *args;
        const char *error;
    } cases[] = {
        {"rotation=45", "ValueError: Display rotation must be in 90 degree increments"},
        {"native_frames_per_second=0", "ValueError: native_frames_per_second must be 1-1000"},
        {"native_frames_per_second=1001", "ValueError: native_frames_per_second must be 1-1000"},
        {"color_depth=3", "ValueError: Invalid color_depth"},
        {"color_depth=0", "ValueError: Invalid color_depth"},
        {"SH1107_addressing=True", "ValueError: color_depth must be 1 when SH1107_addressing is True"},
        {"width=0", "ValueError: width must be 1-32767"},
        {"width=100000", "ValueError: width must be 1-32767"},
        {"brightness=2.0", "ValueError: brightness must be 0-1"},
    };
    for (const auto &c : cases) {
        std::string args = c.args;
        // Adds a width unless the case brings its own, since passing the keyword twice would fail
        // for a different reason.
        if (args.find("width=") == std::string::npos) args += ", width=8";
        EXPECT_EQ(exec_module_code("busdisplay.BusDisplay(bus, b'', height=8, " + args + ")"), c.error) << c.args;
    }
    EXPECT_EQ(exec_module_code("busdisplay.BusDisplay(1, b'', width=8, height=8)"),
              "ValueError: Unsupported display bus type");
    // Rotation -90 is reported as 270, and a quarter turn swaps the sides, so the 20 by 10 panel
    // reads as 10 wide and 20 high.
    run("d = busdisplay.BusDisplay(bus, b'', width=20, height=10, rotation=-90, auto_refresh=False)\n");
    EXPECT_EQ(run_for_out("out = (d.width, d.height, d.rotation, supervisor.runtime.display is d)"),
              "(10, 20, 270, True)");
    EXPECT_EQ(exec_module_code("d.refresh(target_frames_per_second=0)"),
              "ValueError: target_frames_per_second must be 1-1000");
    // There is one display slot and d holds it. That d could be made at all shows that the
    // refusals above did not occupy it.
    EXPECT_EQ(exec_module_code("busdisplay.BusDisplay(bus, b'', width=8, height=8)"),
              "RuntimeError: Too many displays");
    EXPECT_EQ(exec_module_code("fourwire.FourWire(board.SPI())"),
              "RuntimeError: Too many display busses; forgot displayio.release_displays() ?");
    EXPECT_EQ(exec_module_code("supervisor.runtime.display = bus"),
              "TypeError: Display must be of type AnyDisplay or None, not FourWire");
    EXPECT_EQ(exec_module_code("d.brightness = 0.5"), "RuntimeError: Brightness not adjustable");
    EXPECT_EQ(exec_module_code("d.show(None)"), "AttributeError: .show(x) removed. Use .root_group = x");
    // After the rotation a row is 10 pixels wide, or 20 bytes at 16 bits each, so a buffer of 19
    // is one byte short.
    EXPECT_EQ(exec_module_code("d.fill_row(0, bytearray(19))"), "ValueError: Buffer too small");
}

TEST_F(BusDisplay, BacklightPinFollowsBrightnessInverted) {
    run("import board, fourwire, busdisplay\n"
        "bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10)\n"
        "d = busdisplay.BusDisplay(bus, b'', width=8, height=8, backlight_pin=board.D5, backlight_on_high=False, "
        "auto_refresh=False)\n");
    int pin = sim_pin_by_name("D5");
    // The level is inverted first: brightness 1.0 becomes 0, which switches the line off.
    EXPECT_EQ(sim_board_gpio().view(pin).level, 0);
    run("d.brightness = 0.3");
    EXPECT_EQ(sim_board_gpio().view(pin).level, 0);
    EXPECT_EQ(run_for_out("out = round(d.brightness, 3)"), "0.7");
    // 0.0 inverts to 1.0, which raises the line, whereas the inverted 0.7 above left it at 0.
    run("d.brightness = 0.0");
    EXPECT_EQ(sim_board_gpio().view(pin).level, 1);
}

TEST_F(BusDisplay, FillRowRendersOneRowOfTheRootGroup) {
    run(kSetup);
    // Screen row 12 is bitmap row 2 of the sprite at y = 10, and bitmap columns 0 and 15 appear at
    // x = 10 and 25. The buffer holds 320 pixels of two bytes. Both bytes are tested because red
    // is 0xF8, 0x00, with a zero second byte.
    EXPECT_EQ(run_for_out("bm[0, 2] = 1\nbm[15, 2] = 1\n"
                          "row = d.fill_row(12, bytearray(640))\n"
                          "out = [i for i in range(320) if row[2 * i] or row[2 * i + 1]]"),
              "[10, 25]");
}

// The end of a run: the program's root group, SPI object and line objects
// die with its heap; the display and its bus must keep working on copies.
TEST_F(BusDisplay, DisplayOutlivesTheRunThatMadeIt) {
    run("import board, digitalio, displayio, fourwire, busdisplay\n"
        "dc = digitalio.DigitalInOut(board.D9)\n"
        "bus = fourwire.FourWire(board.SPI(), command=dc, chip_select=board.D10)\n"
        "d = busdisplay.BusDisplay(bus, b'', width=16, height=16, auto_refresh=False)\n"
        "g = displayio.Group()\n"
        "g.append(displayio.TileGrid(displayio.Bitmap(4, 4, 1), pixel_shader=displayio.Palette(1)))\n"
        "d.root_group = g\n"
        "d.refresh()\n");
    fourwire_fourwire_obj_t *bus = &display_buses[0].fourwire_bus;
    // The line object made by the program has to be on the heap at this point, or the check after
    // reset_displays() would not prove that it was replaced.
    ASSERT_TRUE(gc_ptr_on_heap(ov_obj_to_ptr(bus->command)));

    // What cleanup_after_vm does, then a collection and the heap's end.
    reset_displays();
    EXPECT_FALSE(gc_ptr_on_heap(ov_obj_to_ptr(bus->command)));
    EXPECT_EQ(displays[0].display.core.current_group, supervisor_terminal_group());
    // The program had turned automatic refresh off; it is back on so that the console group gets
    // drawn without a program asking for it.
    EXPECT_TRUE(displays[0].display.auto_refresh);
    gc_collect();
    gc_deinit();
    // The display's own pins must come through this reset, or the refreshes further down would not
    // reach the recorder with the right command/data level.
    reset_all_pins();
#if defined(__SANITIZE_ADDRESS__)
    // From here the old heap is unusable: under the address sanitizer a read through a stale
    // pointer stops the test, and otherwise it finds 0xDB bytes instead of plausible old objects.
    ASAN_POISON_MEMORY_REGION(heap_, heap_bytes());
#else
    memset(heap_, 0xDB, heap_bytes());
#endif
    // The next run gets different memory, so a stale pointer cannot happen to hit a fresh object
    // at the old address.
    uint8_t *next_heap = (uint8_t *)port_malloc(heap_bytes(), false);
    ASSERT_NE(next_heap, nullptr);
    gc_init(next_heap, next_heap + heap_bytes());
    qstr_reset();
    // Has to follow gc_init(), since the new dict comes from the new heap. Until this call the
    // roots still name the dict on the old one.
    new_globals();

    // Between runs the supervisor refreshes the console screen.
    spi->bytes.clear();
    // Polls for up to 100 rounds of 2 ms and stops at the first bytes, so it does not depend on
    // when the next frame falls due.
    for (int i = 0; i < 100 && spi->bytes.empty(); i++) {
        displayio_background();
        ov_hal_delay_ms(2);
    }
    // One window: a column command, a row command and the pixels. The 16 by 16 panel is 256
    // pixels, which fit in one band.
    EXPECT_EQ(spi->commands().size(), 3u);

    // The next run finds the display and can keep or release it.
    spi->bytes.clear();
    // The earlier name d went away with the old globals, so the new program gets the display from
    // the supervisor. It turns automatic refresh off so that the explicit refresh is the only
    // source of commands.
    run("import supervisor, displayio\n"
        "d = supervisor.runtime.display\n"
        "d.auto_refresh = False\n"
        "d.root_group = displayio.Group()\n"
        "d.refresh()\n");
    std::vector<Command> cmds = spi->commands();
    ASSERT_EQ(cmds.size(), 3u) << "the copied data/command line still drives the panel";
    EXPECT_EQ(cmds[0].code, 0x2A);
    EXPECT_EQ(cmds[2].code, 0x2C);
    EXPECT_EQ(cmds[2].data.size(), 16u * 16 * 2);
    // Making a pin object on D9 has to work once the display and its bus have been released; run()
    // reports any exception it raises.
    run("displayio.release_displays()\n"
        "import board, digitalio\n"
        "digitalio.DigitalInOut(board.D9).deinit()\n"
        "out = supervisor.runtime.display\n");
    EXPECT_EQ(run_for_out("out = supervisor.runtime.display"), "None");

    gc_deinit();
#if defined(__SANITIZE_ADDRESS__)
    // The original heap must be accessible again before gc_init() writes to it. Putting it back
    // leaves the fixture's TearDown with the heap it set up, and the second heap is freed only
    // when it is no longer in use.
    ASAN_UNPOISON_MEMORY_REGION(heap_, heap_bytes());
#endif
    gc_init(heap_, heap_ + heap_bytes());
    port_free(next_heap);
}

} // namespace
