// io.StringIO and io.BytesIO: streams over a byte buffer in memory, and the
// io module's namespace.
//
// Invariant: while open, vstr holds the content (len bytes) and pos may lie
// past its end (a write there fills the gap with zeros).  A stream built
// from a str or bytes borrows that object's bytes (ref_obj set, vstr a
// fixed buffer over them) until its first write copies them; the borrowed
// bytes are never written.  After close, vstr is NULL.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/vstr.h"

struct ov_obj_stringio_t {
    ov_obj_base_t base; // ov_type_stringio or ov_type_bytesio
    vstr_t *vstr;       // the content; NULL after close
    ov_uint_t pos;      // read/write position, at most 0x7FFFFFFF
    ov_obj_t ref_obj;   // the str or bytes whose bytes vstr borrows, or OV_NO_OBJECT
};

extern const ov_obj_type_t ov_type_stringio;
extern const ov_obj_type_t ov_type_bytesio;

// The io module's globals: __name__, StringIO, BytesIO (open joins when the
// filesystem provides it).
extern const ov_obj_dict_t ov_module_io_globals;
