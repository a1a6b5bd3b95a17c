// The board's control socket: control.sock in the state directory, a unix
// stream socket that speaks JSON lines both ways (one request object per
// line in, one reply object per line out, in order).  Any number of clients
// up to kMaxClients at once; each is served line by line as its bytes come.
#pragma once

// Binds DIR/control.sock (replacing a stale one) and starts the server
// thread; false, with the reason on stderr, when it cannot.
bool sim_control_start(const char *state_dir);
