// Frame pacing of a bus display in virtual time, seen on the wire: the
// background tick refreshes at the display's native frame rate, and a
// paced refresh() gives frames at its target rate or skips when the
// caller is behind.  The whole program runs on the virtual clock, so the
// times of the memory-write commands are exact.
#include <gtest/gtest.h>

#include <vector>

#include "py/map.h"
#include "py/objdict.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "sim/host/attach.h"
#include "sim/zephyr/sim_clock.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/display_wire.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

using display_wire::Command;
using display_wire::SpiWire;

const bool virtual_from_start = (sim_clock_use_virtual(), true);

constexpr int64_t kTicksPerSecond = 32768;

class BusDisplayPacing : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 32 * 1024; }
    SpiWire *spi = nullptr;
    int cs_pin = -1;

    void SetUp() override {
        ASSERT_TRUE(virtual_from_start && sim_clock_is_virtual());
        sim_clock_join();
        // The port's tick timer drives the background tick, as on the board.
        static const bool port_ready = (port_init(), true);
        ASSERT_TRUE(port_ready);
        VmFixture::SetUp();
        ov_exceptions_init();
        ov_obj_t globals = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        cs_pin = sim_pin_by_name("D10");
        auto wire = std::make_unique<SpiWire>();
        wire->dc_pin = sim_pin_by_name("D9");
        spi = wire.get();
        ASSERT_TRUE(sim_board_spi().attach(cs_pin, std::move(wire)));
    }
    void TearDown() override {
        common_hal_displayio_release_displays();
        sim_board_spi().detach(cs_pin);
        reset_all_pins();
        VmFixture::TearDown();
    }
    void make_display(const char *options) {
        ASSERT_EQ(exec_module_code(std::string("import board, displayio, fourwire, busdisplay\n"
                                               "bus = fourwire.FourWire(board.SPI(), command=board.D9, "
                                               "chip_select=board.D10)\n"
                                               "d = busdisplay.BusDisplay(bus, b'', width=8, height=8, ") +
                                   options +
                                   ")\n"
                                   "bm = displayio.Bitmap(8, 8, 2)\n"
                                   "g = displayio.Group()\n"
                                   "g.append(displayio.TileGrid(bm, pixel_shader=displayio.Palette(2)))\n"
                                   "d.root_group = g\n"),
                  "");
    }
    std::vector<int64_t> frame_times() const {
        std::vector<int64_t> out;
        for (const Command &c : spi->commands()) {
            if (c.code == 0x2C) out.push_back(c.uptime_ticks);
        }
        return out;
    }
    static ov_obj_t global(const char *name) {
        ov_map_elem_t *e =
            ov_map_lookup(&ov_state_ctx.roots.dict_globals->map, ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
        return e == nullptr ? OV_NO_OBJECT : e->value;
    }
};

// Frame k + fps comes exactly one second after frame k, to the supervisor
// tick (1/1024 s, 32 kernel ticks) that frame times are quantised to.
void expect_one_second_per_fps_frames(const std::vector<int64_t> &t, int fps) {
    ASSERT_GE(t.size(), (size_t)(2 * fps)) << fps << " frames per second";
    for (size_t i = 0; i + fps < t.size(); i++) {
        EXPECT_NEAR((double)(t[i + fps] - t[i]), (double)kTicksPerSecond, 32.0) << fps << " fps, frame " << i;
    }
}

TEST_F(BusDisplayPacing, AutoRefreshRunsAtTheNativeFrameRate) {
    for (int fps : {20, 50, 8}) {
        make_display(("native_frames_per_second=" + std::to_string(fps)).c_str());
        // Something changes every millisecond, so every frame has pixels to send.
        spi->bytes.clear();
        auto *bm = ov_obj_to_ptr<displayio_bitmap_t>(global("bm"));
        for (int ms = 0; ms < 2500; ms++) {
            common_hal_displayio_bitmap_set_pixel(bm, (int16_t)(ms % 8), 0, (uint32_t)(ms & 1));
            ov_hal_delay_ms(1);
        }
        expect_one_second_per_fps_frames(frame_times(), fps);
        common_hal_displayio_release_displays();
    }
}

TEST_F(BusDisplayPacing, PacedRefreshKeepsItsTargetOrSkipsWhenBehind) {
    make_display("auto_refresh=False");
    busdisplay_busdisplay_obj_t *d = &displays[0].display;
    auto *bm = ov_obj_to_ptr<displayio_bitmap_t>(global("bm"));
    // The first call draws at once.  The second paces against a last call
    // at uptime 0, so whether it counts as behind depends on the uptime.
    EXPECT_TRUE(common_hal_busdisplay_busdisplay_refresh(d, 20, -1));
    common_hal_busdisplay_busdisplay_refresh(d, 20, -1);
    spi->bytes.clear();
    int64_t end = k_uptime_ticks() + 2 * kTicksPerSecond;
    int skipped = 0;
    for (int i = 0; k_uptime_ticks() < end; i++) {
        common_hal_displayio_bitmap_set_pixel(bm, (int16_t)(i % 8), 1, (uint32_t)(i & 1));
        skipped += common_hal_busdisplay_busdisplay_refresh(d, 20, -1) ? 0 : 1;
    }
    EXPECT_EQ(skipped, 0);
    expect_one_second_per_fps_frames(frame_times(), 50);

    // A caller slower than the target gets False and no frame.
    spi->bytes.clear();
    for (int i = 0; i < 5; i++) {
        ov_hal_delay_ms(30);
        common_hal_displayio_bitmap_set_pixel(bm, 0, 2, (uint32_t)(i & 1));
        EXPECT_FALSE(common_hal_busdisplay_busdisplay_refresh(d, 20, -1));
    }
    EXPECT_TRUE(frame_times().empty());
    ov_hal_delay_ms(150);
    EXPECT_EQ(exec_module_code("d.refresh(target_frames_per_second=50, minimum_frames_per_second=10)"),
              "RuntimeError: Below minimum frame rate");
}

} // namespace
