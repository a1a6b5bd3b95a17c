// The console screen's layout from the display size, the font and the
// settings, and its start and stop (see display.h).
//
// The font comes from TARNDISK_TERMINAL_FONT (or "/fonts/terminal.lvfontbin")
// and is read anew at every layout, so a bad file there must never stop the
// supervisor: every failure to open or read it selects the built-in font.
// TARNDISK_TERMINAL_SCALE is checked before use: 0 would divide by zero,
// 128 or more overflows the scale, and a scale too large for the display
// would make the status bar's width negative and write past the cells.
#include "supervisor/shared/display.h"

#include <cstring>

#include "py/objlist.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/terminalio/terminal_font.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

// Also the second choice when a configured font file can't be opened; the built-in font comes
// after both.
static const char DEFAULT_FONT_PATH[] = "/fonts/terminal.lvfontbin";
// Pixels before scaling. The status bar starts to the right of this square, so the constant also
// takes part in the check of which scales fit.
constexpr uint16_t LOGO_SIZE = 12;
constexpr int32_t MAX_SCALE = 127;

// ---- the static objects ------------------------------------------------------

// The logo: 4 bits per pixel, colour 0 transparent.
static const char *const LOGO_ROWS[LOGO_SIZE] = {
    "..11111111..", ".1222222221.", "122333333221", "124444444421", "122224422221", "122224422221",
    "122224422221", "122224422221", "122224452221", "122222556221", ".1222226621.", "..11111111..",
};
static uint32_t logo_data[LOGO_SIZE * 2]; // 12 pixels of 4 bits: two words a row
static displayio_bitmap_t logo_bitmap;
// One entry for each value a logo pixel can take: '.' is 0, and the digits run from 1 to 6.
static _displayio_color_t logo_colors[7];
static displayio_palette_t logo_palette;
static displayio_tilegrid_t logo_grid;

static _displayio_color_t text_colors[2];
static displayio_palette_t text_palette;
static displayio_tilegrid_t scroll_grid, status_grid;
static ov_obj_t splash_items[3];
static ov_obj_list_t splash_members;
displayio_group_t supervisor_terminal_group_obj;
terminalio_terminal_obj_t supervisor_terminal;

displayio_group_t *supervisor_terminal_group() { return &supervisor_terminal_group_obj; }

static lvfontio_ondiskfont_t disk_font;
// True while disk_font holds an open file. It decides which bitmap counts as the screen's own font
// and whether there is anything to close.
static bool disk_font_open = false;
// One block shared by both text grids: the status bar's row of cells first, the scroll area's rows
// behind it. Non-null is also the only mark that the screen is started.
static uint8_t *cells = nullptr; // outer heap, while started

static void set_color(_displayio_color_t *c, uint32_t rgb, bool transparent) {
    memset(c, 0, sizeof *c);
    c->rgb888 = rgb;
    c->transparent = transparent;
}

// The palette keeps a pointer to colors rather than a copy, so the array must live as long as the
// palette does; both callers pass static arrays.
static void make_palette(displayio_palette_t *p, _displayio_color_t *colors, uint32_t count) {
    p->base.type = &displayio_palette_type;
    p->colors = colors;
    p->color_count = count;
    p->needs_refresh = true;
    p->dither = false;
}

// While stopped the text grids show one hidden cell, so Python can look at
// them but the refresh draws nothing and no pointer leads to freed cells.
static uint16_t stopped_cell[2];

// Rebuilds both text grids as one-cell grids over the built-in font, which is static, so neither
// the cell block nor an on-disk font is referenced afterwards. supervisor_stop_terminal relies on
// that before it frees them. Each stopped cell is 16 bits wide, enough for a one-byte or a
// two-byte cell.
static void park_text_grids() {
    ov_obj_t font_bitmap = ov_obj_from_ptr(&supervisor_terminal_font_bitmap);
    uint16_t gw = supervisor_terminal_font.width, gh = supervisor_terminal_font.height;
    uint16_t bw = supervisor_terminal_font_bitmap.width, bh = supervisor_terminal_font_bitmap.height;
    common_hal_displayio_tilegrid_construct_over_cells(&scroll_grid, font_bitmap, bw, bh,
                                                       ov_obj_from_ptr(&text_palette), 1, 1, gw, gh, 0, 0, 0,
                                                       (uint8_t *)&stopped_cell[0]);
    common_hal_displayio_tilegrid_construct_over_cells(&status_grid, font_bitmap, bw, bh,
                                                       ov_obj_from_ptr(&text_palette), 1, 1, gw, gh, 0, 0, 0,
                                                       (uint8_t *)&stopped_cell[1]);
    common_hal_displayio_tilegrid_set_hidden(&scroll_grid, true);
    common_hal_displayio_tilegrid_set_hidden(&status_grid, true);
    scroll_grid.in_group = status_grid.in_group = true;
    // The grids have just been rebuilt, so a group that is already shown hands its parent's
    // transform down to them again.
    if (supervisor_terminal_group_obj.in_group) {
        displayio_group_update_transform(&supervisor_terminal_group_obj,
                                         supervisor_terminal_group_obj.parent_transform);
    }
}

// Made once before the firmware starts: only static memory is involved,
// and displayio.TARNWICK_TERMINAL may be read before any display exists.
static bool make_objects() {
    static const uint32_t logo_rgb[7] = {0x000000, 0x0B3D3A, 0x1F8A70, 0x7FD8BE, 0xFFFFFF, 0xFFC857, 0xC9822B};
    for (uint32_t i = 0; i < 7; i++) {
        set_color(&logo_colors[i], logo_rgb[i], i == 0);
    }
    make_palette(&logo_palette, logo_colors, 7);
    set_color(&text_colors[0], 0x000000, false);
    set_color(&text_colors[1], 0xFFFFFF, false);
    make_palette(&text_palette, text_colors, 2);
    logo_bitmap.base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(&logo_bitmap, LOGO_SIZE, LOGO_SIZE, 4, logo_data, false);
    for (int16_t y = 0; y < LOGO_SIZE; y++) {
        for (int16_t x = 0; x < LOGO_SIZE; x++) {
            // A digit is its own palette index: '5' becomes 5, which make_palette's array maps to
            // 0xFFC857, and '.' becomes 0, the transparent entry.
            char ch = LOGO_ROWS[y][x];
            displayio_bitmap_write_pixel(&logo_bitmap, x, y, ch == '.' ? 0 : (uint32_t)(ch - '0'));
        }
    }
    // Set only after the pixels are drawn; from here on the logo is fixed.
    logo_bitmap.read_only = true;
    logo_grid.base.type = &displayio_tilegrid_type;
    static uint8_t logo_cell = 0;
    common_hal_displayio_tilegrid_construct_over_cells(&logo_grid, ov_obj_from_ptr(&logo_bitmap), LOGO_SIZE, LOGO_SIZE,
                                                       ov_obj_from_ptr(&logo_palette), 1, 1, LOGO_SIZE, LOGO_SIZE, 0, 0,
                                                       0, &logo_cell);
    scroll_grid.base.type = &displayio_tilegrid_type;
    status_grid.base.type = &displayio_tilegrid_type;
    supervisor_terminal.base.type = &terminalio_terminal_type;
    disk_font.base.type = &lvfontio_ondiskfont_type;
    splash_items[0] = ov_obj_from_ptr(&scroll_grid);
    splash_items[1] = ov_obj_from_ptr(&logo_grid);
    splash_items[2] = ov_obj_from_ptr(&status_grid);
    // A list header laid by hand over the static array, with length and capacity both 3, so no
    // interpreter heap is needed. The order is scroll area, logo, status bar.
    splash_members = {{&ov_type_list}, 3, 3, splash_items};
    supervisor_terminal_group_obj.base.type = &displayio_group_type;
    // The scale of 2 is only a starting value; supervisor_start_terminal sets the real one.
    displayio_group_construct(&supervisor_terminal_group_obj, ov_obj_from_ptr(&splash_members), 2, 0, 0);
    supervisor_terminal_group_obj.readonly = true;
    // The grids enter the group through the ready-made list and not by an append, so their
    // membership is marked by hand; park_text_grids does it for the other two.
    logo_grid.in_group = true;
    // Comes last because it uses the text palette and reads the group's state, both of which must
    // be set up by now.
    park_text_grids();
    return true;
}
// The value itself carries nothing; the variable exists so that its initialiser runs make_objects.
static const bool objects_made = make_objects();

// ---- layout ------------------------------------------------------------------

static bool scale_fits(int32_t scale, uint16_t width_px, uint16_t height_px, uint16_t gw, uint16_t gh) {
    // Must come before the divisions below, which a scale of 0 would break.
    if (scale < 1 || scale > MAX_SCALE) {
        return false;
    }
    // Width must hold the logo, one pixel of gap and one glyph; height must hold two rows. With 6
    // x 12 glyphs on 320 x 240, scale 10 passes (32 >= 19, 24 >= 24) and 11 fails, as 240 / 11 is
    // 21.
    return width_px / scale >= LOGO_SIZE + 1 + gw && height_px / scale >= 2 * gh;
}

// A setting that doesn't fit is ignored, not clamped, and the automatic choice applies. gw must
// not be 0.
uint16_t supervisor_terminal_scale(uint16_t width_px, uint16_t height_px, uint16_t gw, uint16_t gh, bool has_setting,
                                   int32_t setting) {
    if (has_setting && scale_fits(setting, width_px, height_px, gw, gh)) {
        return (uint16_t)setting;
    }
    // With 6-pixel glyphs, a 320-pixel width gives 53 glyphs and scale 1, while 800 gives 133 and
    // scale 2 if the height allows. Scale 1 is returned without a fit test, so
    // supervisor_start_terminal has to cope with displays too small for the layout.
    if (width_px / gw <= 120 || !scale_fits(2, width_px, height_px, gw, gh)) {
        return 1;
    }
    return 2;
}

static void close_disk_font() {
    if (disk_font_open) {
        common_hal_lvfontio_ondiskfont_deinit(&disk_font);
        disk_font_open = false;
    }
}

// The font file to use (empty: the built-in font), its glyph size in *gw, *gh.
static bool pick_font_file(char *path, size_t size, uint16_t *gw, uint16_t *gh) {
    // On every false return *gw and *gh keep what the caller put there, the built-in font's size.
    if (!filesystem_present()) {
        return false;
    }
    char configured[128];
    bool have = settings_get_str("TARNDISK_TERMINAL_FONT", configured, sizeof configured) == SETTINGS_OK;
    const char *candidates[2] = {have ? configured : DEFAULT_FONT_PATH, DEFAULT_FONT_PATH};
    // Without a setting both candidates are the default path, so one try is enough.
    for (int i = 0; i < (have ? 2 : 1); i++) {
        qstr what;
        // Opened with room for a single glyph just to learn the glyph size. The real cache size
        // depends on the columns and rows, which follow from that size, so the caller opens the
        // file a second time.
        if (lvfontio_ondiskfont_open(&disk_font, candidates[i], 1, false, &what) == lvfontio_error_t::ok) {
            common_hal_lvfontio_ondiskfont_get_dimensions(&disk_font, gw, gh);
            common_hal_lvfontio_ondiskfont_deinit(&disk_font);
            strncpy(path, candidates[i], size - 1);
            // strncpy leaves no terminator when the source fills the buffer.
            path[size - 1] = 0;
            return true;
        }
    }
    return false;
}

// A program may point the screen's grids at bitmaps and palettes of its
// own; those die with its heap, so a display hand-over puts ours back.
static void restore_sources() {
    // Must name the same bitmap the grids were built over: the file's while it is open, otherwise
    // the built-in one, which parked grids use too.
    displayio_bitmap_t *font_bitmap = disk_font_open ? disk_font.bitmap : &supervisor_terminal_font_bitmap;
    ov_obj_t bitmaps[3] = {ov_obj_from_ptr(font_bitmap), ov_obj_from_ptr(&logo_bitmap), ov_obj_from_ptr(font_bitmap)};
    ov_obj_t shaders[3] = {ov_obj_from_ptr(&text_palette), ov_obj_from_ptr(&logo_palette),
                           ov_obj_from_ptr(&text_palette)};
    displayio_tilegrid_t *grids[3] = {&scroll_grid, &logo_grid, &status_grid};
    for (int i = 0; i < 3; i++) {
        // The setters run only where a program really swapped something, so an untouched screen is
        // left alone.
        if (grids[i]->bitmap != bitmaps[i]) {
            common_hal_displayio_tilegrid_set_bitmap(grids[i], bitmaps[i]);
        }
        if (grids[i]->pixel_shader != shaders[i]) {
            common_hal_displayio_tilegrid_set_pixel_shader(grids[i], shaders[i]);
        }
    }
}

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    // Runs before the started check, so a hand-over repairs the grids even when the layout itself
    // stays as it is.
    restore_sources();
    // A started screen is not laid out again: for a new size, supervisor_stop_terminal has to come
    // first.
    if (cells != nullptr || width_px == 0 || height_px == 0) {
        return;
    }
    (void)objects_made;
    // pick_font_file opens files into the same disk_font object, so it must not still be open.
    close_disk_font();
    char path[128];
    uint16_t gw = supervisor_terminal_font.width, gh = supervisor_terminal_font.height;
    bool from_file = pick_font_file(path, sizeof path, &gw, &gh);
    int32_t setting = 0;
    bool has_setting = settings_get_int("TARNDISK_TERMINAL_SCALE", &setting) == SETTINGS_OK;
    uint16_t scale = supervisor_terminal_scale(width_px, height_px, gw, gh, has_setting, setting);
    // From here on, sizes are in unscaled pixels. For 320 x 240, scale 1 and 6 x 12 glyphs: 51
    // status cells, 53 columns, 20 rows.
    uint16_t w = (uint16_t)(width_px / scale), h = (uint16_t)(height_px / scale);
    // Signed, because a display narrower than the logo makes the difference negative.
    int32_t status_cells = ((int32_t)w - LOGO_SIZE - 1) / gw;
    // Forced to at least one column and two rows, the first for the status bar, so that no grid
    // ends up empty on a tiny display.
    uint16_t cols = (uint16_t)(w / gw > 0 ? w / gw : 1);
    uint16_t rows = (uint16_t)(h / gh >= 2 ? h / gh : 2);
    if (from_file) {
        qstr what;
        disk_font_open =
            lvfontio_ondiskfont_open(&disk_font, path, (uint32_t)cols * rows, false, &what) == lvfontio_error_t::ok;
        if (!disk_font_open) {
            // The glyph size has to match the bitmap chosen next, which is now the built-in one.
            gw = supervisor_terminal_font.width;
            gh = supervisor_terminal_font.height;
        }
    }
    displayio_bitmap_t *font_bitmap = disk_font_open ? disk_font.bitmap : &supervisor_terminal_font_bitmap;
    ov_obj_t font = disk_font_open ? ov_obj_from_ptr(&disk_font) : ov_obj_from_ptr(&supervisor_terminal_font);
    uint32_t tiles = (uint32_t)(font_bitmap->width / gw) * (font_bitmap->height / gh);
    // 255 tiles give one-byte cells, 256 give two. The grid constructors are not told this width,
    // so it must agree with what they work out from the same bitmap and glyph size.
    size_t cell_bytes = tiles >= 256 ? 2 : 1;
    // In the example 53 * 20 = 1060 cells: 53 for the status row and 1007 for the scroll area.
    cells = (uint8_t *)port_malloc((size_t)cols * rows * cell_bytes, false);
    if (cells == nullptr) {
        // Without cells the screen stays stopped and its grids stay parked, so the font must not
        // remain open either.
        close_disk_font();
        return;
    }
    // The bar owns only the first cols cells of the block; beyond them the scroll area's begin.
    if (status_cells > cols) {
        status_cells = cols;
    }
    // Without room for a bar the grid still gets one cell, but it is hidden below and the terminal
    // is given no status grid.
    uint16_t bar_w = (uint16_t)(status_cells > 0 ? status_cells : 1);
    // The bar ends at the right edge: 320 - 51 * 6 = 14, just clear of the logo. A glyph shorter
    // than the logo is lowered to end level with it, so height 8 gives 4.
    int16_t bar_x = (int16_t)(w - bar_w * gw), bar_y = (int16_t)(LOGO_SIZE > gh ? LOGO_SIZE - gh : 0);
    common_hal_displayio_tilegrid_construct_over_cells(&status_grid, ov_obj_from_ptr(font_bitmap), font_bitmap->width,
                                                       font_bitmap->height, ov_obj_from_ptr(&text_palette), bar_w, 1,
                                                       gw, gh, bar_x, bar_y, 0, cells);
    common_hal_displayio_tilegrid_set_hidden(&status_grid, status_cells <= 0);
    common_hal_displayio_tilegrid_set_hidden(&scroll_grid, false);
    // Leftover pixels go to the left and top: 320 - 53 * 6 = 2 and 240 - 19 * 12 = 12, directly
    // beneath the logo in the example.
    int16_t area_x = (int16_t)(w - cols * gw), area_y = (int16_t)(h - (rows - 1) * gh);
    common_hal_displayio_tilegrid_construct_over_cells(&scroll_grid, ov_obj_from_ptr(font_bitmap), font_bitmap->width,
                                                       font_bitmap->height, ov_obj_from_ptr(&text_palette), cols,
                                                       (uint16_t)(rows - 1), gw, gh, area_x, area_y, 0,
                                                       cells + cols * cell_bytes);
    scroll_grid.in_group = status_grid.in_group = true;
    // Lifted only for the scale change; programs see the group as read-only again right after.
    supervisor_terminal_group_obj.readonly = false;
    common_hal_displayio_group_set_scale(&supervisor_terminal_group_obj, scale);
    supervisor_terminal_group_obj.readonly = true;
    if (supervisor_terminal_group_obj.in_group) {
        displayio_group_update_transform(&supervisor_terminal_group_obj,
                                         supervisor_terminal_group_obj.parent_transform);
    }
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_grid, font,
                                             status_cells > 0 ? &status_grid : nullptr);
    common_hal_displayio_tilegrid_set_top_left(&scroll_grid, 0, 0);
    // Both areas are redrawn whole, since everything in them has moved or changed.
    scroll_grid.full_change = status_grid.full_change = true;
}

void supervisor_stop_terminal() {
    if (cells == nullptr) {
        return;
    }
    // The order matters: the terminal lets go of the grids, the grids are parked on static cells,
    // and only then are the cells freed and the font closed. Freeing earlier would leave a refresh
    // reading released memory.
    terminalio_terminal_stop(&supervisor_terminal);
    park_text_grids();
    port_free(cells);
    cells = nullptr;
    close_disk_font();
}

bool supervisor_terminal_started() { return cells != nullptr; }

uint32_t supervisor_terminal_write(const char *text, uint32_t length) {
    if (cells == nullptr) {
        // Text for a stopped screen is dropped but reported as taken, so a caller that loops until
        // everything is written doesn't hang.
        return length;
    }
    return common_hal_terminalio_terminal_write(&supervisor_terminal, (const uint8_t *)text, length);
}
