// The built-in 6 x 12 terminal font (terminalio.FONT) and its bitmap, both
// static: the console screen draws with them between runs, when no
// interpreter heap exists.
#pragma once

#include "shared-module/fontio/BuiltinFont.h"

extern fontio_builtinfont_t supervisor_terminal_font;
extern displayio_bitmap_t supervisor_terminal_font_bitmap;
