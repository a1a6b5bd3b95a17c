// The json module: dumps/dump through the JSON print kind, loads/load with
// a byte-at-a-time reader.  Invariant: the reader keeps its open containers
// in a heap list (no C recursion, so nesting depth is bounded by the heap
// only) and every malformed input ends in ValueError "syntax error in JSON".
#include "extmod/modjson.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// ---- writer ----

void json_separators(ov_obj_t seps, ov_print_ext_t *print) {
    // Both callers declare their ov_print_ext_t without an initialiser, so the two fields get
    // defaults before the early return for None.
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (seps == ov_const_none) {
        return;
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_get_array(seps, &n, &items);
    if (n != 2) {
        ov_raise_ValueError("separators must be a pair of str");
    }
    // The print struct keeps only the pointers, so the length that ov_obj_str_get_data reports is
    // dropped.
    size_t len;
    // The texts live in the tuple or list, which the caller's frame keeps alive.
    print->item_separator = (const char *)ov_obj_str_get_data(items[0], &len);
    print->key_separator = (const char *)ov_obj_str_get_data(items[1], &len);
}

// Prints the object as JSON into a growing vstr and turns that buffer into the resulting str. The
// separators are resolved first, so a bad pair raises before any text buffer is set up.
ov_obj_t json_dumps(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // These values index args, so their order must match the rows of allowed.
    enum { ARG_obj, ARG_separators };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_obj, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_separators, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_print_ext_t print;
    json_separators(args[ARG_separators].u_obj, &print);
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &print.base);
    // The helper receives only &print.base. The separators sit beside it in the enclosing
    // ov_print_ext_t, so a plain print struct must not be used for this call.
    ov_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    return ov_obj_new_str_from_vstr(&vstr);
}
OV_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// Same printing path as json_dumps, but the pieces go straight to the stream as they are produced.
// An error raised partway therefore leaves the earlier text already written.
ov_obj_t json_dump(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_obj, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_stream, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_separators, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Checked before printing starts, so an object that cannot be written to is refused with no
    // output made.
    ov_get_stream_raise(args[ARG_stream].u_obj, OV_STREAM_OP_WRITE);
    ov_print_ext_t print;
    json_separators(args[ARG_separators].u_obj, &print);
    // ov_stream_write_adaptor is the print function, and data is the argument it works on, so the
    // two must be set as a pair.
    print.base.data = (void *)args[ARG_stream].u_obj;
    print.base.print_strn = ov_stream_write_adaptor;
    ov_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- reader ----

constexpr size_t ADAPTER_SIZE = 64;

// Input state shared by the reader functions, with one character of lookahead in cur. json_next
// picks the source by testing buf, then read, and falls back to readinto, so unused sources must
// stay null; both callers ensure this by zero-initialising the struct.
struct json_stream_t {
    // Exactly one source: an in-memory buffer, a native stream or readinto.
    const uint8_t *buf;
    size_t buf_len;
    size_t buf_pos;
    ov_obj_t stream;
    ov_stream_read_fun_t read;
    // Laid out as ov_call_method_n_kw expects: ov_load_method fills the first two slots and
    // json_load puts the one argument in the third.
    ov_obj_t readinto[3]; // bound method + the adapter bytearray
    uint8_t *adapter;
    // adapter[pos..fill) holds the bytes fetched but not yet read. Both start at 0, so the first
    // json_next on this path calls readinto.
    size_t fill;
    size_t pos;
    int errcode;
    uint8_t cur; // 0: end of input
};

// Being noreturn matters to the callers: json_hex4 leaves d unset on its error branch, and the
// case 0 label in json_read_string has no break.
[[noreturn]] void json_syntax_error() { ov_raise_ValueError("syntax error in JSON"); }

// Moves cur to the next input byte, or to 0 at the end of input. Because 0 means the end, a real
// NUL byte is rejected on each of the three paths. At the end of a memory buffer, further calls
// keep giving 0.
void json_next(json_stream_t *s) {
    if (s->buf != nullptr) {
        if (s->buf_pos == s->buf_len) {
            s->cur = 0;
            return;
        }
        s->cur = s->buf[s->buf_pos++];
        // A NUL byte inside the text is not the end: it is a bad character.
        if (s->cur == 0) {
            json_syntax_error();
        }
        return;
    }
    if (s->read != nullptr) {
        uint8_t c;
        s->errcode = 0;
        ov_uint_t n = s->read(s->stream, &c, 1, &s->errcode);
        if (n == OV_STREAM_FAILED) {
            ov_raise_OSError(s->errcode);
        }
        // c is written only when a byte was read, so n has to be tested before c is looked at.
        if (n != 0 && c == 0) {
            json_syntax_error();
        }
        s->cur = n == 0 ? 0 : c;
        return;
    }
    if (s->pos == s->fill) {
        s->pos = 0;
        s->fill = 0;
        ov_obj_t got = ov_call_method_n_kw(1, 0, s->readinto);
        // None is how a non-blocking stream says that no data is ready yet, which is different
        // from the end of input.
        if (got == ov_const_none) {
            ov_raise_OSError(EAGAIN);
        }
        ov_int_t n = ov_obj_get_int(got);
        // pos and fill are both 0 here, so the adapter counts as empty and another call would ask
        // readinto again. Handling negative counts here also keeps the size_t casts below from
        // wrapping.
        if (n <= 0) {
            s->cur = 0;
            return;
        }
        // A larger count would let pos run beyond the adapter's 64 bytes.
        if ((size_t)n > ADAPTER_SIZE) {
            ov_raise_ValueError("readinto returned too many bytes");
        }
        s->fill = (size_t)n;
    }
    s->cur = s->adapter[s->pos++];
    if (s->cur == 0) {
        json_syntax_error();
    }
}

bool json_is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

unsigned json_hex4(json_stream_t *s) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        json_next(s);
        uint8_t c = s->cur;
        unsigned d;
        // Setting bit 0x20 folds upper case onto lower case, so 'A' and 'a' both give 10.
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            d = (c | 0x20) - 'a' + 10;
        } else {
            json_syntax_error();
        }
        v = v * 16 + d;
    }
    return v;
}

// Reads a string after its opening quote; leaves cur on the closing quote.
// \u escapes are checked: a surrogate must be a high one followed by an
// escaped low one (the pair gives one code point), since a str holds UTF-8.
void json_read_string(json_stream_t *s, vstr_t *vstr) {
    for (;;) {
        json_next(s);
        uint8_t c = s->cur;
        if (c == 0) {
            json_syntax_error();
        }
        if (c == '"') {
            return;
        }
        if (c != '\\') {
            // Bytes of 0x80 and above are copied unchecked; json_read validates the finished text
            // with json_valid_utf8.
            vstr_add_byte(vstr, c);
            continue;
        }
        json_next(s);
        c = s->cur;
        switch (c) {
            case 0: json_syntax_error();
            case 'b': vstr_add_byte(vstr, '\b'); break;
            case 'f': vstr_add_byte(vstr, '\f'); break;
            case 'n': vstr_add_byte(vstr, '\n'); break;
            case 'r': vstr_add_byte(vstr, '\r'); break;
            case 't': vstr_add_byte(vstr, '\t'); break;
            case 'u': {
                unsigned cp = json_hex4(s);
                // A low half with no high half before it can't form a code point.
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    json_syntax_error();
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    json_next(s);
                    if (s->cur != '\\') {
                        json_syntax_error();
                    }
                    json_next(s);
                    if (s->cur != 'u') {
                        json_syntax_error();
                    }
                    unsigned lo = json_hex4(s);
                    if (lo < 0xDC00 || lo > 0xDFFF) {
                        json_syntax_error();
                    }
                    // Each half carries 10 bits. D83D then DE00 gives 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                vstr_add_char(vstr, (unichar)cp);
                break;
            }
            // Quote, backslash and slash arrive here and stand for themselves.
            default: vstr_add_byte(vstr, c); break;
        }
    }
}

// Checks that the collected bytes are UTF-8 before they become a str.
bool json_valid_utf8(const uint8_t *p, size_t len) {
    // Decodes each sequence from its lead byte and tests the code point it yields. Empty text is
    // valid.
    size_t i = 0;
    while (i < len) {
        uint8_t c = p[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // len - i counts the lead byte too, so a sequence needs extra + 1 bytes. A three-byte lead
        // with only two bytes left gives 2 <= 2 and fails, before the loop below could read past
        // the end.
        if (len - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point that needs each number of extra bytes, which rules out overlong
        // forms: C0 80 decodes to 0, below 0x80. Entry 0 is never used, as extra is at least 1
        // here.
        static const uint32_t min_cp[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Matches the rest of a literal whose first letter the caller has seen, and leaves cur on the last
// letter. End of input fails as well, since 0 equals no letter in rest.
void json_match(json_stream_t *s, const char *rest) {
    for (; *rest; ++rest) {
        json_next(s);
        if (s->cur != (uint8_t)*rest) {
            json_syntax_error();
        }
    }
}

// The reader proper.  When it returns, cur is the first character not part
// of the value (already read for a scalar; for a container, not yet read).
ov_obj_t json_read(json_stream_t *s, bool whole_input) {
    // The two lists grow and shrink together, so the same index describes one open container in
    // both. A list's key slot stays OV_NO_OBJECT; a dict's slot alternates between empty and a key
    // awaiting its value.
    ov_obj_t stack = ov_obj_new_list(0, nullptr);      // open containers
    ov_obj_t stack_keys = ov_obj_new_list(0, nullptr); // pending key of each (or no object)
    vstr_t vstr;
    vstr_init(&vstr, 8);
    // Sets up the loop's rule: at the top, cur is the next character not yet dealt with.
    json_next(s);
    for (;;) {
        while (json_is_space(s->cur) || s->cur == ',' || s->cur == ':') {
            json_next(s);
        }
        uint8_t c = s->cur;
        ov_obj_t value = OV_NO_OBJECT;
        bool consumed = false; // the value's last character is cur itself
        bool closed = false;
        // The input ended where a value or a closing bracket was due, as with empty text or "[1".
        if (c == 0) {
            json_syntax_error();
        } else if (c == '"') {
            vstr_reset(&vstr);
            json_read_string(s, &vstr);
            if (!json_valid_utf8((const uint8_t *)vstr.buf, vstr.len)) {
                json_syntax_error();
            }
            value = ov_obj_new_str(vstr.buf, vstr.len);
            consumed = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            vstr_reset(&vstr);
            bool is_float = false;
            // A number has no end mark, so the loop runs on to the first character that can't
            // belong to it. In "12]" cur is already on the bracket, which is why consumed stays
            // false. Only the character set is tested here; the form is left to the parser called
            // below.
            while (c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9')) {
                if (c == '.' || c == 'e' || c == 'E') {
                    is_float = true;
                }
                vstr_add_byte(&vstr, c);
                json_next(s);
                c = s->cur;
            }
            value = is_float ? ov_parse_num_decimal(vstr.buf, vstr.len, false, false, nullptr)
                             : ov_parse_num_integer(vstr.buf, vstr.len, 10, nullptr);
        } else if (c == 't') {
            json_match(s, "rue");
            value = ov_const_true;
            consumed = true;
        } else if (c == 'f') {
            json_match(s, "alse");
            value = ov_const_false;
            consumed = true;
        } else if (c == 'n') {
            json_match(s, "ull");
            value = ov_const_none;
            consumed = true;
        } else if (c == '[' || c == '{') {
            ov_obj_t container = c == '[' ? ov_obj_new_list(0, nullptr) : ov_obj_new_dict(0);
            size_t depth;
            ov_obj_t *items;
            ov_obj_list_get(stack, &depth, &items);
            if (depth > 0) {
                // Store the new container in its parent now; it fills in place.
                ov_obj_t parent = items[depth - 1];
                if (ov_obj_is_type(parent, &ov_type_list)) {
                    ov_obj_list_append(parent, container);
                } else {
                    ov_obj_t *keys;
                    // This overwrites depth with the length of stack_keys, which equals that of
                    // stack.
                    ov_obj_list_get(stack_keys, &depth, &keys);
                    if (keys[depth - 1] == OV_NO_OBJECT) {
                        json_syntax_error(); // a container as a key
                    }
                    ov_obj_dict_store(parent, keys[depth - 1], container);
                    keys[depth - 1] = OV_NO_OBJECT;
                }
            }
            ov_obj_list_append(stack, container);
            ov_obj_list_append(stack_keys, OV_NO_OBJECT);
            json_next(s);
            continue;
        } else if (c == ']' || c == '}') {
            size_t depth;
            ov_obj_t *items;
            ov_obj_list_get(stack, &depth, &items);
            if (depth == 0) {
                json_syntax_error();
            }
            ov_obj_t *keys;
            ov_obj_list_get(stack_keys, &depth, &keys);
            if (keys[depth - 1] != OV_NO_OBJECT) {
                json_syntax_error(); // a key without its value
            }
            // The container leaves the stack but stays referenced by value, which is the result if
            // it was the outermost one.
            value = ov_obj_list_pop(stack, depth - 1);
            ov_obj_list_pop(stack_keys, depth - 1);
            closed = true;
            consumed = true;
            // depth is still the count from before the pop. Above 1, a parent remains and has held
            // this container since it was opened, so nothing is left to store. In "[[1]]" the
            // first bracket closes at depth 2 and continues; the second closes at depth 1 and
            // falls through to the return.
            if (depth > 1) {
                json_next(s);
                continue;
            }
        } else {
            json_syntax_error();
        }
        size_t depth;
        ov_obj_t *items;
        ov_obj_list_get(stack, &depth, &items);
        if (depth > 0 && !closed) {
            ov_obj_t parent = items[depth - 1];
            if (ov_obj_is_type(parent, &ov_type_list)) {
                ov_obj_list_append(parent, value);
            } else {
                ov_obj_t *keys;
                ov_obj_list_get(stack_keys, &depth, &keys);
                // In a dict, scalars alternate between key and value. For {"a": 1}, "a" finds the
                // slot empty and waits there; 1 finds "a", is stored under it, and the slot is
                // emptied for the next key.
                if (keys[depth - 1] == OV_NO_OBJECT) {
                    keys[depth - 1] = value;
                } else {
                    ov_obj_dict_store(parent, keys[depth - 1], value);
                    keys[depth - 1] = OV_NO_OBJECT;
                }
            }
            // Steps off the value's own last character. Without this, a string's closing quote
            // would be taken as the opening of another string.
            if (consumed) {
                json_next(s);
            }
            continue;
        }
        // The outermost value is complete.
        if (whole_input) {
            // For loads, only blanks may follow the value, so "1 x" fails on the x. load skips
            // this step and leaves whatever follows the value unexamined.
            if (consumed) {
                json_next(s);
            }
            while (json_is_space(s->cur) || s->cur == '\v' || s->cur == '\f') {
                json_next(s);
            }
            if (s->cur != 0) {
                json_syntax_error();
            }
        }
        return value;
    }
}

} // namespace

ov_obj_t extmod_json_loads(ov_obj_t text) {
    json_stream_t s = {};
    ov_buffer_info_t info;
    ov_get_buffer(text, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    s.buf = (const uint8_t *)info.buf;
    s.buf_len = info.len;
    // json_next takes a null buf to mean a stream source, so a null buffer is replaced by a
    // non-null pointer to keep it on the memory path.
    if (s.buf == nullptr) {
        static const uint8_t empty = 0;
        s.buf = &empty;
    }
    return json_read(&s, true);
}

namespace {

OV_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, extmod_json_loads);

// Prefers the native read function, which json_next calls for one byte at a time, so little beyond
// the value is taken from the stream. Other objects are read through their readinto method, which
// may fetch up to ADAPTER_SIZE bytes at once.
ov_obj_t json_load(ov_obj_t stream) {
    json_stream_t s = {};
    const ov_stream_p_t *proto = ov_get_stream(stream);
    if (proto != nullptr && proto->read != nullptr) {
        s.stream = stream;
        s.read = proto->read;
    } else {
        ov_load_method(stream, OV_QSTR_readinto, s.readinto);
        s.adapter = m_new(uint8_t, ADAPTER_SIZE);
        // The bytearray refers to the adapter's own memory, so what readinto stores is what
        // json_next reads, with no copy between.
        s.readinto[2] = ov_obj_new_bytearray_by_ref(ADAPTER_SIZE, s.adapter);
    }
    return json_read(&s, false);
}
OV_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

const ov_rom_map_elem_t json_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_json)},
    {OV_ROM_QSTR(OV_QSTR_dumps), OV_ROM_PTR(&json_dumps_obj)},
    {OV_ROM_QSTR(OV_QSTR_dump), OV_ROM_PTR(&json_dump_obj)},
    {OV_ROM_QSTR(OV_QSTR_loads), OV_ROM_PTR(&json_loads_obj)},
    {OV_ROM_QSTR(OV_QSTR_load), OV_ROM_PTR(&json_load_obj)},
};
OV_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

} // namespace

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// makes the definition below visible to other files.
extern const ov_obj_module_t ov_module_json;
const ov_obj_module_t ov_module_json = {{&ov_type_module}, (ov_obj_dict_t *)&json_module_globals};
OV_REGISTER_EXTENSIBLE_MODULE(OV_QSTR_json, ov_module_json);
