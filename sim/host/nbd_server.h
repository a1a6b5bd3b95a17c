// The USB drive as the computer sees it: an NBD server on the unix socket
// usb.sock in the state directory, serving the board's mass-storage unit.
// A client connecting is the computer mounting the drive; FLUSH is its
// synchronise; one client at a time (a second is turned away unless the
// first leaves within a second).
#pragma once

// Starts listening (once; later calls do nothing).  False, with a message
// on stderr, when the socket cannot be made.
bool sim_nbd_server_start(const char *state_dir);
