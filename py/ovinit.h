// Starting and ending one interpreter instance's state.
#pragma once

// Clears the interpreter state that belongs to a run and sets up its
// built-in parts.  The heap, the frame stack and the stack guard are set
// up before (they survive this call).
void ov_init();
void ov_deinit();
