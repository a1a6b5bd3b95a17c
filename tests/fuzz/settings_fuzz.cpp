// Fuzz target: arbitrary bytes as "/settings.toml" on a FAT volume, read
// with every settings reader.
//
// Every reader must answer one of the result codes without raising; a
// fixed buffer must come back NUL-terminated and never be written beyond
// its length; a str made from a value must be well-formed UTF-8; the typed
// and raw object readers must agree on quoted text; the boot duration must
// be the default or within 2^32 seconds.  Anything else aborts.
//
// Input: byte 0 picks the key (low 3 bits) and the fixed buffer's length
// (the rest); the remaining bytes are the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/objstr.h"
#include "supervisor/shared/settings.h"
#include "tests/unit/settings_volume.h"
#include "tools/cross_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "settings_fuzz: %s\n", what);
    abort();
}

const char *const keys[] = {"A", "AB", "TARNDISK_HEAP_START_SIZE", "TARNDISK_SAFE_MODE_DELAY", "K", "=", "[", "A B"};

void check_code(settings_err_t r) {
    if ((unsigned)r > SETTINGS_ERR_BAD_VALUE) {
        fail("no such result code");
    }
}

bool well_formed_utf8(const uint8_t *p, size_t len) {
    for (size_t i = 0; i < len;) {
        uint8_t c = p[i++];
        if (c < 0x80) continue;
        size_t n;
        uint32_t cp, min;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (len - i < n) return false;
        for (; n > 0; --n, ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

struct step_t {
    const char *key;
    size_t buf_len;
};

void read_all(void *arg) {
    const step_t *s = (const step_t *)arg;
    // A buffer of exactly buf_len bytes, so that the address checker sees
    // any write beyond it.
    char *buf = (char *)malloc(s->buf_len == 0 ? 1 : s->buf_len);
    bool quoted;
    settings_err_t r = settings_get_buf_terminated(s->key, buf, s->buf_len, &quoted);
    check_code(r);
    if (s->buf_len > 0 && memchr(buf, 0, s->buf_len) == nullptr) {
        fail("fixed buffer not terminated");
    }
    check_code(settings_get_str(s->key, buf, s->buf_len));
    free(buf);

    int32_t i;
    ov_float_t f;
    bool b;
    check_code(settings_get_int(s->key, &i));
    check_code(settings_get_float(s->key, &f));
    check_code(settings_get_bool(s->key, &b));
    uint64_t ms = settings_get_seconds_as_ms(s->key, 1000);
    if (ms != 1000 && ms > 4294967296000ull) {
        fail("duration out of range");
    }

    ov_obj_t typed = OV_NO_OBJECT, raw = OV_NO_OBJECT;
    settings_err_t rt = settings_get_obj(s->key, &typed);
    settings_err_t rr = settings_get_raw_obj(s->key, &raw);
    check_code(rt);
    check_code(rr);
    if (rr == SETTINGS_OK) {
        size_t len;
        const uint8_t *data = (const uint8_t *)ov_obj_str_get_data(raw, &len);
        if (!well_formed_utf8(data, len)) {
            fail("raw value is not well-formed UTF-8");
        }
    }
    if (rt == SETTINGS_OK && ov_obj_is_str(typed)) {
        size_t len, rlen;
        const char *data = (const char *)ov_obj_str_get_data(typed, &len);
        if (rr != SETTINGS_OK) {
            fail("typed str without raw text");
        }
        const char *rdata = (const char *)ov_obj_str_get_data(raw, &rlen);
        if (len != rlen || memcmp(data, rdata, len) != 0) {
            fail("typed and raw text differ");
        }
    }
    // A growable buffer the reader may extend.
    vstr_t v;
    vstr_init(&v, 4);
    check_code(settings_get_vstr(s->key, &v, &quoted));
    vstr_clear(&v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    static SettingsVolume *vol = nullptr;
    if (!ready) {
        abort();
    }
    if (vol == nullptr) {
        vol = new SettingsVolume();
        if (!vol->install()) {
            fail("cannot make the volume");
        }
    }
    if (size < 1 || size > 60000) {
        return 0;
    }
    if (!vol->put(std::string((const char *)data + 1, size - 1))) {
        return 0; // the volume's own limits
    }
    step_t s = {keys[data[0] & 7], (size_t)(data[0] >> 3)};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(read_all, &s, &exc)) {
        cross_vm_print_exception(stderr, exc);
        fail("a reader raised");
    }
    gc_collect();
    return 0;
}
