// The .ovy writer of ovy-cross: a compiled module (its context's tables and
// raw-code tree) as the bytes the loader (py/persistentcode.h) reads.
//
// Invariant: ov_raw_code_load of the output gives back equal tables and
// byte-identical code blocks; a constant the format cannot carry is an
// error, never written approximately (floats excepted: they are written as
// the shortest text that reads back to the same value).
#pragma once

#include <string>

#include "py/emitglue.h"

// Appends the file to *out.  False with *error set when a constant cannot be written.
bool ovy_write_module(const ov_module_context_t *context, const ov_raw_code_t *rc, std::string *out,
                      std::string *error);

// The shortest text that this system's float parser reads back to the same value as f.
std::string ovy_float_text(ov_float_t f);
