// Host probe of the settings reader, for checks against outside references
// (libc's strtol, Python's tomllib): each input line "CONTENT KEY" (both
// hex) becomes "/settings.toml" on a RAM-disk volume, and the output line
// gives what the readers answer:
//   RAW_CODE QUOTED RAW_HEX INT_CODE INT OBJ_CODE OBJ
// RAW_* from settings_get_vstr (a fixed 4096-byte buffer), INT_* from
// settings_get_int, OBJ_* from settings_get_obj with OBJ one of s:HEX,
// b:0/1, i:N, f:%.6g (inline floats keep about six digits), or - when there is none.  Hex fields are "-" when
// empty.  Invariant: one output line per input line, in order.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "py/objstr.h"
#include "supervisor/shared/settings.h"
#include "tests/unit/settings_volume.h"
#include "tests/unit/text_of.h"
#include "tools/cross_vm.h"

namespace {

std::string unhex(const std::string &h) {
    std::string out;
    if (h == "-") return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((char)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string hex(const char *p, size_t n) {
    if (n == 0) return "-";
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", (uint8_t)p[i]);
        out += b;
    }
    return out;
}

struct query_t {
    std::string key;
    std::string line;
};

void probe(void *arg) {
    query_t *q = (query_t *)arg;
    const char *key = q->key.c_str();
    static char buf[4096];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof buf, buf);
    bool quoted = false;
    settings_err_t raw = settings_get_vstr(key, &v, &quoted);
    int32_t i = 0;
    settings_err_t ir = settings_get_int(key, &i);
    ov_obj_t o = OV_NO_OBJECT;
    settings_err_t orr = settings_get_obj(key, &o);
    std::string obj = "-";
    if (orr == SETTINGS_OK) {
        if (ov_obj_is_str(o)) {
            size_t len;
            const char *d = (const char *)ov_obj_str_get_data(o, &len);
            obj = "s:" + hex(d, len);
        } else if (o == ov_const_true || o == ov_const_false) {
            obj = o == ov_const_true ? "b:1" : "b:0";
        } else if (ov_obj_is_float(o)) {
            char f[40];
            snprintf(f, sizeof f, "f:%.6g", (double)ov_obj_get_float(o));
            obj = f;
        } else {
            obj = "i:" + repr(o);
        }
    }
    q->line = std::to_string(raw) + " " + (quoted ? "1" : "0") + " " + hex(buf, raw == SETTINGS_OK ? v.len : 0) + " " +
              std::to_string(ir) + " " + std::to_string(i) + " " + std::to_string(orr) + " " + obj;
}

} // namespace

int main() {
    if (!cross_vm_init()) return 1;
    SettingsVolume vol;
    if (!vol.install()) {
        fprintf(stderr, "settings_probe: cannot make the volume\n");
        return 1;
    }
    std::string content, key;
    while (std::cin >> content >> key) {
        if (!vol.put(unhex(content))) {
            std::cout << "volume-error" << std::endl;
            continue;
        }
        query_t q = {unhex(key), ""};
        ov_obj_t exc;
        if (!cross_vm_run(probe, &q, &exc)) {
            cross_vm_print_exception(stderr, exc);
            std::cout << "raised" << std::endl;
            continue;
        }
        std::cout << q.line << "\n";
    }
    std::cout.flush();
    return 0;
}
