// Reading a password from the console without echo.
#pragma once

#include "py/obj.h"

// Writes prompt (a str) to stream's write method, or raw to the console
// when stream is None; then reads keys until Enter and returns the text.
// KeyboardInterrupt on CTRL-C, EOFError on CTRL-D with nothing typed.
ov_obj_t shared_module_getpass_getpass(ov_obj_t prompt, ov_obj_t stream);
