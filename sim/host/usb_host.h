// The computer at the board's USB port: when the board's USB device comes
// up, the drive is served (NBD, usb.sock) and an enabled data channel gets
// its pty (`data`), both in the state directory.
#pragma once

// Before the firmware starts: registers the data channel's device and
// listens for the board's USB classes.
void sim_usb_host_init(const char *state_dir);
