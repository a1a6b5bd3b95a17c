// The on-disk bitmap record: a BMP file kept open and read pixel by pixel
// during a refresh, never loaded whole.
//
// Invariant: the header fields were accepted by bmp_parse_header; the
// file stays open for the object's lifetime; pixel_shader is a Palette
// (8 bits or fewer per pixel) or an RGB888 ColorConverter.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bmp_format.h"

struct displayio_ondiskbitmap_t {
    ov_obj_base_t base;
    bmp_header_t header;
    ov_obj_t file;         // a byte-mode stream that can seek
    ov_obj_t pixel_shader; // Palette or ColorConverter
    bmp_row_cache_t cache; // the stored row last read; bytes live on the heap
};
