// The radio broker process: a unix stream socket that simulated boards
// (and test peers) join, carrying their HCI traffic through the model of
// the air (radio_air.h).  `tarnwick radio-broker SOCKET` runs one; the
// first board started with `--radio SOCKET` starts one by itself.
//
// Invariant: at most one broker serves a socket path (a lock file beside
// it decides); a broker leaves when no node has been joined for a few
// seconds, removing its socket.
#pragma once

// Serves SOCKET until idle; the process's exit status (0: served or another
// broker was already there, 1: the socket could not be made).
int sim_radio_broker_main(const char *socket_path);
// Starts a detached broker process for SOCKET (it inherits no descriptors
// and no terminal); false when no process could be made.
bool sim_radio_spawn_broker(const char *socket_path);
