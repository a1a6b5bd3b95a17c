// Storing one native pixel into a refresh band buffer, for every layer
// kind that renders into bands (tile grids, vector shapes).
//
// Invariant: offset is the pixel's row-major index in the band `area`;
// the caller writes each offset at most once per band (the coverage mask
// sees to that), so sub-byte depths may OR into a zeroed buffer.
#pragma once

#include <cstdint>

#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

void displayio_band_store_pixel(const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                                uint32_t *buffer, int32_t offset, uint32_t value);
