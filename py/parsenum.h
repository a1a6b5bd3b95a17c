// Number text to values: integer literals (any base 2..36, or the base taken
// from a 0x/0o/0b prefix) and decimal float/imaginary literals.  Shared by
// the parser (number tokens) and the int(), float() and complex() builtins.
//
// Invariant: with a lexer the errors are SyntaxError at the lexer's current
// token line; without one (lex == NULL) they are ValueError.  The text is
// never read beyond len, and need not be NUL-terminated.
#pragma once

#include <cstddef>

#include "py/lexer.h"
#include "py/obj.h"

// base 0: taken from the text.  Leading/trailing whitespace, one sign and
// '_' between digits are allowed.
ov_obj_t ov_parse_num_integer(const char *str, size_t len, int base, ov_lexer_t *lex);
// A float (or, with an imaginary part or force_complex, a complex) from
// decimal text; also inf, infinity and nan in any case.
ov_obj_t ov_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ov_lexer_t *lex);
// The same rules for a plain float, without raising or allocating (usable
// with no interpreter): false when the text is not one float.
bool ov_parse_num_float(const char *str, size_t len, ov_float_t *value);
// Looks at a 0x/0o/0b prefix of str (at least two characters) and settles
// *base (0 becomes 16, 8, 2, 10, or 1 for "0" followed by another
// character: only zeros may follow).  Returns the bytes of prefix consumed.
size_t ov_parse_num_base(const char *str, size_t len, int *base);
