// scene_render: runs a scene program and prints what a 16-bit panel shows
// after the first refresh and after each of the program's changes, so a
// reference model of the drawing rules (check_scene_model.py) can compare
// every pixel.
//
// The program sets W, H (panel size as the program sees it), optionally
// ROTATION, the Group `root`, and optionally `steps`, a list of
// callables.  After each step only the areas the tree reports as changed
// are rendered, over the previous frame: a wrong dirty area leaves stale
// pixels that the model sees.
//
// Output: "frame N" then one line per panel row (native orientation) of
// 4-digit hex RGB565 values.
//
// Invariant: every heap object stays reachable from the program's
// globals; the frame buffer here holds pixels only.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-module/displayio/display_core.h"
#include "tools/cross_vm.h"

namespace {

std::string source;
displayio_display_core_t core;
std::vector<uint16_t> frame;

ov_obj_t global(const char *name) {
    ov_map_elem_t *elem =
        ov_map_lookup(&ov_state_ctx.roots.dict_globals->map, ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}

void run_program(void *) {
    ov_obj_t globals = ov_obj_new_dict(0);
    ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    ov_lexer_t *lex = ov_lexer_new_from_str_len(qstr_from_str("scene.py"), source.data(), source.size(), 0);
    ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
    ov_call_function_0(ov_compile(&tree, qstr_from_str("scene.py"), false));
}

// Renders one clipped area in bands of a few rows into the frame.
void render_area(const displayio_area_t *area) {
    int width = displayio_area_width(area);
    int rows = 256 / width > 0 ? 256 / width : 1;
    int native_w = displayio_display_core_native_width(&core);
    for (int y = area->y1; y < area->y2; y += rows) {
        displayio_area_t band = {area->x1, (int16_t)y, area->x2, (int16_t)(y + rows < area->y2 ? y + rows : area->y2),
                                 nullptr};
        size_t pixels = (size_t)width * displayio_area_height(&band);
        std::vector<uint32_t> buffer((pixels + 1) / 2, 0), mask(pixels / 32 + 1, 0);
        displayio_display_core_fill_area(&core, &band, mask.data(), buffer.data());
        const uint16_t *px = (const uint16_t *)buffer.data();
        for (int by = band.y1; by < band.y2; by++) {
            for (int bx = band.x1; bx < band.x2; bx++) {
                frame[(size_t)by * native_w + bx] = px[(size_t)(by - band.y1) * width + (bx - band.x1)];
            }
        }
    }
}

void refresh_and_print(int n) {
    displayio_display_core_start_refresh(&core, 0);
    for (const displayio_area_t *a = displayio_display_core_get_refresh_areas(&core); a != nullptr; a = a->next) {
        displayio_area_t clipped;
        if (displayio_display_core_clip_area(&core, a, &clipped)) {
            render_area(&clipped);
        }
    }
    displayio_display_core_finish_refresh(&core, 0);
    int w = displayio_display_core_native_width(&core), h = displayio_display_core_native_height(&core);
    printf("frame %d\n", n);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            printf("%04x", frame[(size_t)y * w + x]);
        }
        printf("\n");
    }
}

void show(void *) {
    int w = (int)ov_obj_get_int(global("W")), h = (int)ov_obj_get_int(global("H"));
    ov_obj_t rotation = global("ROTATION");
    int rot = rotation == OV_NO_OBJECT ? 0 : (int)ov_obj_get_int(rotation);
    // The core takes the native size; 90 and 270 exchange what the program sees.
    bool transposed = rot == 90 || rot == 270;
    displayio_display_core_construct(&core, (uint16_t)(transposed ? h : w), (uint16_t)(transposed ? w : h), rot, 16,
                                     false, false, 0, false, false);
    frame.assign((size_t)w * h, 0);
    if (!displayio_display_core_set_root_group(&core, native_group(global("root")))) {
        ov_raise_ValueError("Group already used");
    }
    refresh_and_print(0);
    ov_obj_t steps = global("steps");
    if (steps == OV_NO_OBJECT) {
        return;
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_list_get(steps, &n, &items);
    for (size_t i = 0; i < n; i++) {
        ov_call_function_0(items[i]);
        refresh_and_print((int)i + 1);
        ov_obj_list_get(steps, &n, &items);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: scene_render PROGRAM.py\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    source = text.str();
    if (!cross_vm_init({256 * 1024, 4096})) {
        return 2;
    }
    ov_obj_t exc;
    if (!cross_vm_run(run_program, nullptr, &exc) || !cross_vm_run(show, nullptr, &exc)) {
        cross_vm_print_exception(stderr, exc);
        cross_vm_deinit();
        return 1;
    }
    cross_vm_deinit();
    return 0;
}
