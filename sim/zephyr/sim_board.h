// Board-level glue of the simulator: where the board keeps its persistent
// state (the state directory, set by the process entry from --dir) and the
// board's flash chip, opened on flash.img there and put behind the flash
// driver.
#pragma once

#include <string>

#include "sim/devices/nor_flash.h"

// Default "./tarnwick-board".  The path is copied.
void sim_set_state_dir(const char *path);
const char *sim_state_dir(void);
// `name` inside the state directory.
std::string sim_state_path(const char *name);

// The board's chip; lives for the whole process.
NorFlash &sim_board_flash(void);
// Creates the state directory if needed, opens flash.img in it and attaches
// the chip to the flash driver.  Whatever the result the board has a flash
// (erased memory when the image is unusable); problems are also told on
// stderr, since the user must learn that their drive is not being saved.
NorFlash::OpenStatus sim_board_flash_open(void);
// Syncs and releases the image (e.g. before handing it to a tool).
void sim_board_flash_close(void);
