// PNG files of panel images, through the system's libpng (its simplified
// writing interface: 8-bit RGB, default compression).
//
// Invariant: a file is written beside its final name and renamed over it
// when complete, so a reader of PATH sees the old image or the new one,
// never a part.
#pragma once

#include <string>

#include "sim/devices/display_panel.h"

// False with *error set when the file cannot be written (nothing is left
// behind then).
bool png_write_image(const std::string &path, const PanelImage &image, std::string *error);
