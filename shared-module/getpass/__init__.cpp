// getpass: the prompt, then console keys without echo until Enter.
//
// Invariant: only printable bytes (0x20 and up, except DEL) enter the text;
// a backspace removes the whole last character, never part of one, so the
// text stays the UTF-8 the user typed.
#include "shared-module/getpass/__init__.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Key codes that edit or end the line.
enum : int {
    KEY_CTRL_C = 0x03,
    KEY_CTRL_D = 0x04,
    KEY_BS = 0x08,
    KEY_CR = 0x0D,
    KEY_DEL = 0x7F,
};

static void write_prompt(ov_obj_t prompt, ov_obj_t stream) {
    if (stream == ov_const_none) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(prompt, &len);
        ov_hal_stdout_tx_strn((const char *)data, len);
        return;
    }
    ov_obj_t dest[3];
    ov_load_method(stream, OV_QSTR_write, dest); // AttributeError when it has none
    dest[2] = prompt;
    ov_call_method_n_kw(1, 0, dest);
}

// From a byte stream (a host program's pipe or file) there are no keys:
// the text is the bytes up to a LF, and the end of the input ends it, or is
// EOFError with nothing read.
static ov_obj_t read_stream_line(vstr_t *text) {
    for (;;) {
        int c = ov_hal_stdin_rx_chr_or_eof();
        if (c < 0 && text->len == 0) {
            nlr_jump(ov_obj_new_exception(&ov_type_EOFError));
        }
        if (c < 0 || c == '\n') {
            return ov_obj_new_str_from_vstr(text); // UnicodeError if the bytes were not UTF-8
        }
        vstr_add_byte(text, (uint8_t)c);
    }
}

ov_obj_t shared_module_getpass_getpass(ov_obj_t prompt, ov_obj_t stream) {
    write_prompt(prompt, stream);
    vstr_t text;
    vstr_init(&text, 16);
    if (!ov_hal_stdin_is_terminal()) {
        return read_stream_line(&text);
    }
    for (;;) {
        int c = ov_hal_stdin_rx_chr();
        if (c == KEY_CTRL_C) {
            nlr_jump(ov_obj_new_exception(&ov_type_KeyboardInterrupt));
        } else if (c == KEY_CTRL_D) {
            if (text.len == 0) {
                nlr_jump(ov_obj_new_exception(&ov_type_EOFError));
            }
        } else if (c == KEY_BS || c == KEY_DEL) {
            // Continuation bytes (10xxxxxx) go with their lead byte.
            while (text.len > 0 && (text.buf[text.len - 1] & 0xC0) == 0x80) {
                --text.len;
            }
            if (text.len > 0) {
                --text.len;
            }
        } else if (c == KEY_CR) {
            ov_hal_stdout_tx_strn("\r\n", 2);
            return ov_obj_new_str_from_vstr(&text); // UnicodeError if the keys were not UTF-8
        } else if (c >= 0x20) {
            vstr_add_byte(&text, (uint8_t)c);
        }
    }
}
