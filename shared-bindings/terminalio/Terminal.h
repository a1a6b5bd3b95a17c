// terminalio.Terminal and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/terminalio/Terminal.h"

extern const ov_obj_type_t terminalio_terminal_type;

// Arguments already validated: a scroll area of at least two cells, a
// built-in or on-disk font, a status bar or null.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ov_obj_t font, displayio_tilegrid_t *status_bar);
// Takes every byte (the count is len); a stopped terminal shows none.
uint32_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, uint32_t len);
bool common_hal_terminalio_terminal_ready_to_write(terminalio_terminal_obj_t *self);
