// The board's UART ("uart@8000", board.UART()) as the Linux user sees it: a pty
// linked as `uart` in the state directory, for a terminal or a peer
// program standing for the device wired to it.
#pragma once

// Opens the pty and links it (once); false with a message on stderr when it cannot.
bool sim_board_uart_open(const char *state_dir);
