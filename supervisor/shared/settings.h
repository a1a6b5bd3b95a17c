// The settings file "/settings.toml": key = value lines read straight from
// the root FAT volume, afresh on every request, scanning from the start of
// the file until the key's line (only keys before the first "[" table line
// count).
//
// Invariant: no function here raises, and none allocates on the
// interpreter heap except settings_get_vstr/settings_get_raw_vstr growing
// the caller's heap vstr and settings_get_obj making its object, which
// need a running interpreter.  Everything else (the int, float, bool and
// string readers) works with no interpreter at all, so the supervisor can
// read the file at boot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,    // no root drive, or no file of that name
    SETTINGS_ERR_UNICODE = 2, // a \u or \U escape beyond U+10FFFF or of a surrogate
    SETTINGS_ERR_LENGTH = 3,  // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

// The core scanner: appends the value (escapes resolved for a quoted one)
// to vstr and tells whether it was quoted.  A fixed vstr that fills up, or a
// heap vstr that cannot grow, gives SETTINGS_ERR_LENGTH.  The bytes are the
// file's: a value need not be valid UTF-8 (settings_get_obj and os.getenv
// refuse one that is not).
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
// The same without the quoted flag.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value in buf, always NUL-terminated when len > 0.  SETTINGS_ERR_LENGTH
// when the value and its NUL do not fit; buf then holds the value's first
// len - 1 bytes and a NUL.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// These three report a bad value on the console (the key and what is
// wrong); the readers above and below are silent.
//
// A quoted value (an unquoted one is SETTINGS_ERR_BAD_VALUE).
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
// An unquoted integer as strtol reads it with base 0 (decimal, 0x hex,
// leading-zero octal) in 32 bits; only white space may follow.  Out of
// range is a bad value, not a clamped one.
settings_err_t settings_get_int(const char *key, int32_t *value);
// An unquoted float: an optional sign and exactly "inf" or "nan", or text
// the interpreter's float parser takes completely.  Safe at boot: it
// neither raises nor allocates.
settings_err_t settings_get_float(const char *key, ov_float_t *value);

// Unquoted "true" or "false", exactly.
settings_err_t settings_get_bool(const char *key, bool *value);
// The typed value: a quoted one as str; else the first of bool, int and
// float that reads; else SETTINGS_ERR_BAD_VALUE (also for text that is not
// valid UTF-8).  Needs a running interpreter.
settings_err_t settings_get_obj(const char *key, ov_obj_t *value);
// The raw value (quoted or not, escapes resolved) as a str, for os.getenv;
// SETTINGS_ERR_BAD_VALUE when it is not valid UTF-8.  Needs a running
// interpreter.
settings_err_t settings_get_raw_obj(const char *key, ov_obj_t *value);

// Boot-safe duration reader for the safe-mode window and its like: a float
// setting of seconds as whole milliseconds, computed in 64 bits.  The
// setting counts when it is >= 0 and <= 4294967296.0 seconds; otherwise
// (missing, bad text, negative, NaN, too large) the answer is default_ms.
// A bad value is reported as settings_get_float reports it.
uint64_t settings_get_seconds_as_ms(const char *key, uint64_t default_ms);
