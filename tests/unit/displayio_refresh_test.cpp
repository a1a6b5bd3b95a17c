// The scene graph rendered band by band over a display bus into a model
// panel that decodes column, row and memory-write commands: what lands in
// panel RAM must be the scene, and a small change must send only its own
// small window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "py/objlist.h"
#include "py/objmalloc.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/displayio/display_bus.h"
#include "tests/unit/vm_fixture.h"

namespace {

// A panel controller with 16-bit big-endian 565 pixels and 16-bit coordinates.
struct ModelPanel {
    int w = 0, h = 0;
    std::vector<uint16_t> ram;
    uint8_t command = 0;
    std::vector<uint8_t> args;
    // The window as sent on the bus, with x2 and y2 inclusive, and the cursor where the next pixel
    // lands.
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, cx = 0, cy = 0;
    // True while the next data byte is the upper half of a pixel; that half waits in partial until
    // the lower one arrives.
    bool high = true;
    uint16_t partial = 0;
    // Together these count all the traffic: window_bytes takes every command byte and its
    // arguments, pixel_bytes only the data after 0x2C.
    size_t window_bytes = 0, pixel_bytes = 0;
    int windows = 0;
    // One rectangle per memory write, in the exclusive-end form of displayio_area_t so that tests
    // can compare it directly.
    std::vector<displayio_area_t> written;
    bool busy = false;

    // The whole object is replaced first, which also clears busy and the counters; the size and
    // RAM must be set after that or they would be lost.
    void reset(int width, int height) {
        *this = ModelPanel();
        w = width;
        h = height;
        ram.assign((size_t)w * h, 0);
    }
    void on_command(uint8_t c) {
        command = c;
        args.clear();
        window_bytes += 1;
        // Memory write restarts at the window's first corner and on a byte boundary, so an odd
        // byte left from earlier data cannot shift the new pixels.
        if (c == 0x2C) {
            cx = x1;
            cy = y1;
            high = true;
            written.push_back({(int16_t)x1, (int16_t)y1, (int16_t)(x2 + 1), (int16_t)(y2 + 1), nullptr});
        }
    }
    void on_data(uint8_t b) {
        // The command stays in force until the next one, so pixel data split over several sends
        // continues as one stream.
        if (command == 0x2C) {
            pixel_bytes++;
            if (high) {
                partial = (uint16_t)(b << 8);
                high = false;
                return;
            }
            high = true;
            // A pixel beyond the panel is dropped, but the cursor still advances, which keeps the
            // pixels after it in their right places.
            if (cx < w && cy < h) {
                ram[(size_t)cy * w + cx] = partial | b;
            }
            if (++cx > x2) {
                cx = x1;
                cy++;
            }
            return;
        }
        window_bytes++;
        args.push_back(b);
        // The window changes only when the fourth argument byte arrives. Bytes 0x00 0x10 0x00 0x15
        // give 16 to 21 inclusive; later bytes are ignored until a new command empties args.
        if (args.size() == 4) {
            int lo = args[0] << 8 | args[1], hi = args[2] << 8 | args[3];
            if (command == 0x2A) {
                x1 = lo;
                x2 = hi;
                windows++;
            } else if (command == 0x2B) {
                y1 = lo;
                y2 = hi;
            }
        }
    }
};

// Shared by the bus operations below and the tests. The operations ignore their bus object, so
// this global is the only way the traffic reaches the model.
ModelPanel panel;

void op_reset(ov_obj_t) {}
// Both this and op_begin refuse while busy is set, so a refresh fails whichever of the two it
// asks.
bool op_free(ov_obj_t) { return !panel.busy; }
bool op_begin(ov_obj_t) { return !panel.busy; }
// Feeds the model one byte at a time, so the way the sender cuts its data into calls makes no
// difference to the result.
void op_send(ov_obj_t, display_byte_type_t type, display_chip_select_behavior_t, const uint8_t *data, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        if (type == DISPLAY_COMMAND) {
            panel.on_command(data[i]);
        } else {
            panel.on_data(data[i]);
        }
    }
}
void op_end(ov_obj_t) {}
void op_collect(ov_obj_t) {}
const displayio_display_bus_ops_t model_ops = {op_reset, op_free, op_begin, op_send, op_end, nullptr, op_collect};

// Packs the expected colour without using the converter under test: 0xFF0000 gives 0xF800 and
// 0x00FF00 gives 0x07E0.
uint16_t rgb565(uint32_t c) {
    return (uint16_t)(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}

class DisplayioRefresh : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }

    displayio_display_core_t core{};
    displayio_display_bus_t bus{};

    void make_display(int w, int h, int rotation) {
        panel.reset(w, h); // native size; the program sees it rotated
        displayio_display_core_construct(&core, (uint16_t)w, (uint16_t)h, rotation, 16, false, false, 0, false, true);
        // The column and row commands given here must be the ones ModelPanel::on_data decodes, or
        // no window would ever be set.
        displayio_display_bus_construct(&bus, ov_const_none, &model_ops, 320, 320, 0, 0, 0x2A, 0x2B,
                                        DISPLAYIO_NO_COMMAND, DISPLAYIO_NO_COMMAND, false, false, false, false);
    }
    void refresh() {
        // Only the tallies are cleared. Panel RAM carries over, so a partial update is judged on
        // top of the picture already there.
        panel.window_bytes = panel.pixel_bytes = 0;
        panel.windows = 0;
        panel.written.clear();
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(displayio_display_bus_refresh(&bus, &core, 0x2C, 0, nullptr));
    }

    displayio_group_t *group(uint32_t scale, int16_t x, int16_t y) {
        auto *g = ov_obj_malloc(displayio_group_t, &displayio_group_type);
        displayio_group_construct(g, ov_obj_new_list(0, nullptr), scale, x, y);
        return g;
    }
    displayio_bitmap_t *bitmap(uint32_t w, uint32_t h, uint32_t bits) {
        auto *b = ov_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, w, h, bits);
        return b;
    }
    displayio_palette_t *palette(std::initializer_list<uint32_t> colors) {
        auto *p = ov_obj_malloc(displayio_palette_t, &displayio_palette_type);
        common_hal_displayio_palette_construct(p, (uint32_t)colors.size(), false);
        uint32_t i = 0;
        for (uint32_t c : colors) {
            common_hal_displayio_palette_set_color(p, i++, c);
        }
        return p;
    }
    // w and h count cells, while tw and th are the size of one tile in pixels; x and y place the
    // grid inside its group.
    displayio_tilegrid_t *grid(displayio_bitmap_t *b, displayio_palette_t *p, uint16_t w, uint16_t h, uint16_t tw,
                               uint16_t th, int16_t x, int16_t y) {
        auto *g = ov_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
        common_hal_displayio_tilegrid_construct(g, ov_obj_from_ptr(b), b->width, b->height, ov_obj_from_ptr(p), w, h,
                                                tw, th, x, y, 0);
        return g;
    }
    void add(displayio_group_t *g, void *layer) {
        // Inserting at the current length appends, and later layers are drawn over earlier ones,
        // so the background has to be added first.
        common_hal_displayio_group_insert(g, common_hal_displayio_group_get_len(g), ov_obj_from_ptr(layer));
    }
};

TEST_F(DisplayioRefresh, SceneLandsInPanelRamExactly) {
    make_display(24, 18, 0);
    auto *root = group(1, 0, 0);
    // A single pixel that is never written, so it keeps index 0; repeated over 24x18 cells of 1x1
    // it paints the whole panel blue.
    auto *bg_bitmap = bitmap(1, 1, 1);
    auto *bg = grid(bg_bitmap, palette({0x0000FF}), 24, 18, 1, 1, 0, 0);
    add(root, bg);
    // A 4x3 sprite with a transparent index, 2x2 cells, scaled 2 and flipped.
    auto *sprite_bitmap = bitmap(4, 3, 2);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            // The diagonal pattern uses all three indices and is not symmetric, so a missing flip
            // or swapped axes would show up.
            common_hal_displayio_bitmap_set_pixel(sprite_bitmap, (int16_t)x, (int16_t)y, (uint32_t)((x + y) % 3));
        }
    }
    auto *sprite_palette = palette({0, 0xFF0000, 0x00FF00});
    common_hal_displayio_palette_make_transparent(sprite_palette, 0);
    auto *sprite = grid(sprite_bitmap, sprite_palette, 2, 2, 4, 3, 1, 1);
    common_hal_displayio_tilegrid_set_flip_x(sprite, true);
    auto *inner = group(2, 3, 2);
    add(inner, sprite);
    add(root, inner);
    ASSERT_TRUE(displayio_display_core_set_root_group(&core, root));
    refresh();

    const uint32_t colors[] = {0x0000FF, 0xFF0000, 0x00FF00};
    for (int py = 0; py < panel.h; py++) {
        for (int px = 0; px < panel.w; px++) {
            uint32_t expect = colors[0];
            // inner group at (3, 2) scale 2; sprite at (1, 1) inside: panel (5, 4), 16x12 panel pixels.
            int lx = (px - 5), ly = (py - 4);
            // Negative offsets must be turned away before the halving below, since integer
            // division rounds towards zero and would fold -1 onto 0.
            if (lx >= 0 && ly >= 0 && lx < 16 && ly < 12) {
                // At panel (7, 4), lx is 2 and gx is 6, which is column 2 of the tile, so index 2
                // and green. At (5, 4) gx is 7, column 3, so index 0 and the blue background shows
                // through.
                int gx = 7 - lx / 2, gy = ly / 2; // flip_x over the 8-pixel grid
                uint32_t index = (uint32_t)((gx % 4 + gy % 3) % 3);
                if (index != 0) {
                    expect = colors[index];
                }
            }
            ASSERT_EQ(panel.ram[(size_t)py * panel.w + px], rgb565(expect)) << px << "," << py;
        }
    }
}

TEST_F(DisplayioRefresh, SmallChangesSendSmallWindows) {
    make_display(32, 20, 0);
    auto *root = group(1, 0, 0);
    auto *dot_bitmap = bitmap(8, 8, 1);
    auto *dot = grid(dot_bitmap, palette({0x000000, 0xFFFFFF}), 1, 1, 8, 8, 4, 4);
    add(root, dot);
    auto *tiled_bitmap = bitmap(2, 2, 1);
    auto *tiled = grid(tiled_bitmap, palette({0x000000, 0xFFFFFF}), 3, 2, 2, 2, 16, 10);
    add(root, tiled);
    ASSERT_TRUE(displayio_display_core_set_root_group(&core, root));
    // The first refresh draws the whole scene, so that the later ones send only what changed
    // since.
    refresh();

    // One pixel: one 1x1 window (5 bytes each for column and row, 1 + 2 for the write).
    common_hal_displayio_bitmap_set_pixel(dot_bitmap, 2, 3, 1);
    refresh();
    ASSERT_EQ(panel.written.size(), 1u);
    EXPECT_EQ(panel.window_bytes, 11u);
    EXPECT_EQ(panel.pixel_bytes, 2u);
    // The dot grid sits at (4, 4), so its pixel (2, 3) lands at panel (6, 7).
    EXPECT_EQ(panel.ram[(size_t)7 * panel.w + 6], 0xFFFF);

    // A one-tile bitmap shown in six cells: all six cells change.
    common_hal_displayio_bitmap_set_pixel(tiled_bitmap, 1, 1, 1);
    refresh();
    ASSERT_EQ(panel.written.size(), 1u);
    const displayio_area_t all_cells = {16, 10, 22, 14, nullptr};
    EXPECT_TRUE(displayio_area_equal(&panel.written[0], &all_cells));
    for (int cx = 0; cx < 3; cx++) {
        for (int cy = 0; cy < 2; cy++) {
            // Pixel (1, 1) of each 2x2 cell: the last cell, cx 2 and cy 1, is checked at column
            // 21, row 13.
            EXPECT_EQ(panel.ram[(size_t)(10 + cy * 2 + 1) * panel.w + 16 + cx * 2 + 1], 0xFFFF) << cx << cy;
        }
    }

    // A short move sends one union; a long one sends the old and new areas.
    common_hal_displayio_tilegrid_set_x(dot, 5);
    refresh();
    ASSERT_EQ(panel.written.size(), 1u);
    // The 8-pixel grid covered x 4 to 12 and now covers 5 to 13, so the union is 4 to 13. The next
    // move leaves 5 to 13 for 20 to 28, which do not touch, hence two windows.
    const displayio_area_t moved = {4, 4, 13, 12, nullptr};
    EXPECT_TRUE(displayio_area_equal(&panel.written[0], &moved));
    common_hal_displayio_tilegrid_set_x(dot, 20);
    refresh();
    EXPECT_EQ(panel.written.size(), 2u);

    // A busy bus: nothing is sent and the change waits for the next refresh.
    common_hal_displayio_bitmap_set_pixel(dot_bitmap, 0, 0, 1);
    panel.busy = true;
    // Calls the bus directly because the refresh() helper asserts success.
    EXPECT_FALSE(displayio_display_bus_refresh(&bus, &core, 0x2C, 0, nullptr));
    panel.busy = false;
    refresh();
    EXPECT_EQ(panel.written.size(), 1u);
}

TEST_F(DisplayioRefresh, RotationMapsTheSceneAndMinusNinetyIsTwoSeventy) {
    // Returns a copy of the panel, since the next render resets the global. The root group is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    auto render = [&](int rotation) {
        make_display(12, 8, rotation);
        auto *root = group(1, 0, 0);
        auto *marker_bitmap = bitmap(2, 1, 2);
        common_hal_displayio_bitmap_set_pixel(marker_bitmap, 1, 0, 1);
        add(root, grid(marker_bitmap, palette({0xFF0000, 0x00FF00}), 1, 1, 2, 1, 0, 0));
        EXPECT_TRUE(displayio_display_core_set_root_group(&core, root));
        refresh();
        return panel;
    };
    ModelPanel r90 = render(90);
    // Read before the next render rebuilds core: a quarter turn swaps the native 12x8 to 8x12 for
    // the program.
    EXPECT_EQ(core.width, 8);
    EXPECT_EQ(core.height, 12);
    // Program (0, 0) is the panel's top-right corner, program x runs down.
    EXPECT_EQ(r90.ram[(size_t)0 * r90.w + r90.w - 1], rgb565(0xFF0000));
    // The marker's second pixel, green, lies one row below the red one in the last column, at
    // panel (11, 1).
    EXPECT_EQ(r90.ram[(size_t)1 * r90.w + r90.w - 1], rgb565(0x00FF00));
    ModelPanel r270 = render(270);
    ModelPanel rminus = render(-90);
    EXPECT_EQ(core.rotation, 270);
    EXPECT_EQ(rminus.ram, r270.ram);
    // At 270 the program's origin falls in the bottom-left corner, panel (0, 7).
    EXPECT_EQ(r270.ram[(size_t)(r270.h - 1) * r270.w + 0], rgb565(0xFF0000));
}

} // namespace
