// map_dump: runs a script of map, ordered-map and set operations from stdin
// against the real tables and prints what a reference model must predict
// (check_map_model.py compares the two line by line).
//
// Script lines:
//   reset ID            fresh interpreter state (heap, interned strings); prints "== ID"
//   new [ordered|set] [N]  a new table of N slots (default 0)
//   set KEY | get KEY | del KEY   prints new/old, found v=<line>/missing
//   popitem             prints "popped KEY v=<line>" or "empty"
//   dump                prints "cap=A used=U q=F | slot slot ..."  (. empty, x deleted)
//   growth X            prints "growth X <capacity for a request of X>"
// KEY is i:<int> (small int), s:<text> (interned string) or o:<text> (a str
// made from text: an object unless the text is already interned).  The value
// stored by set is the number of the script line (from 0).
//
// Invariant: the table under test is always reachable from a root word of
// the interpreter state, so collections during a script never touch it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tools/cross_vm.h"

namespace {

constexpr size_t kHeapBytes = 64 * 1024;
constexpr size_t kPystackBytes = 2048;

bool vm_live = false;

void vm_stop() {
    if (vm_live) {
        cross_vm_deinit();
        vm_live = false;
    }
}

bool vm_start() {
    vm_stop();
    vm_live = cross_vm_init({kHeapBytes, kPystackBytes});
    return vm_live;
}

// The table under test lives in a dict or set object held by this root word.
ov_obj_t &root() { return ov_state_ctx.roots.readline_hist[0]; }
enum class table_kind { none, map, set };
table_kind kind = table_kind::none;

ov_map_t *the_map() { return ov_obj_dict_get_map(root()); }
ov_set_t *the_set() { return &((ov_obj_set_t *)root())->set; }

bool parse_key(const std::string &text, ov_obj_t *key) {
    if (text.size() < 2 || text[1] != ':') {
        return false;
    }
    std::string rest = text.substr(2);
    switch (text[0]) {
        case 'i': {
            char *end = nullptr;
            long long v = strtoll(rest.c_str(), &end, 10);
            if (rest.empty() || *end != '\0' || !ov_small_int_fits(v)) {
                return false;
            }
            *key = ov_obj_new_small_int((ov_int_t)v);
            return true;
        }
        case 's': *key = ov_obj_new_qstr(qstr_from_strn(rest.data(), rest.size())); return true;
        case 'o': *key = ov_obj_new_str(rest.data(), rest.size()); return true;
        default: return false;
    }
}

std::string key_text(ov_obj_t key) {
    if (key == OV_NO_OBJECT) {
        return ".";
    }
    if (key == OV_MARKER_OBJECT) {
        return "x";
    }
    if (ov_obj_is_small_int(key)) {
        return "i:" + std::to_string(ov_obj_small_int_value(key));
    }
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(key, &len);
    return std::string(ov_obj_is_qstr(key) ? "s:" : "o:") + std::string((const char *)data, len);
}

std::string value_text(ov_obj_t v) { return ov_obj_is_small_int(v) ? std::to_string(ov_obj_small_int_value(v)) : "?"; }

void dump() {
    std::string line;
    if (kind == table_kind::map) {
        const ov_map_t *m = the_map();
        line = "cap=" + std::to_string(m->alloc) + " used=" + std::to_string(m->used) +
               " q=" + std::to_string(m->all_keys_are_qstrs) + " |";
        for (size_t i = 0; i < m->alloc; ++i) {
            line += " " + key_text(m->table[i].key);
        }
    } else {
        const ov_set_t *s = the_set();
        line = "cap=" + std::to_string(s->alloc) + " used=" + std::to_string(s->used) + " |";
        for (size_t i = 0; i < s->alloc; ++i) {
            line += " " + key_text(s->table[i]);
        }
    }
    std::cout << line << "\n";
}

// One script line; false on a line it cannot parse.
bool run_line(const std::string &line, size_t n) {
    size_t sp = line.find(' ');
    std::string op = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (op.empty() || op[0] == '#') {
        return true;
    }
    if (op == "reset") {
        kind = table_kind::none;
        // The fresh state must keep the handler this line runs under.
        auto *handler = ov_state_ctx.roots.nlr_top;
        bool started = vm_start();
        ov_state_ctx.roots.nlr_top = handler;
        if (!started) {
            std::cerr << "map_dump: cannot set up the interpreter state\n";
            exit(2);
        }
        std::cout << "== " << arg << "\n";
        return true;
    }
    if (op == "growth") {
        std::cout << "growth " << arg << " " << ov_map_growth_size(strtoul(arg.c_str(), nullptr, 10)) << "\n";
        return true;
    }
    if (op == "new") {
        size_t size = 0;
        bool ordered = false, set = false;
        size_t pos = 0;
        while (pos < arg.size()) {
            size_t e = arg.find(' ', pos);
            std::string w = arg.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
            if (w == "ordered") {
                ordered = true;
            } else if (w == "set") {
                set = true;
            } else if (!w.empty()) {
                size = strtoul(w.c_str(), nullptr, 10);
            }
            pos = e == std::string::npos ? arg.size() : e + 1;
        }
        if (set) {
            root() = ov_obj_new_set(0, nullptr);
            ov_set_init(the_set(), size);
            kind = table_kind::set;
        } else {
            root() = ov_obj_new_dict(0);
            ov_map_init(the_map(), size);
            the_map()->is_ordered = ordered;
            kind = table_kind::map;
        }
        return true;
    }
    if (kind == table_kind::none) {
        return false;
    }
    if (op == "dump") {
        dump();
        return true;
    }
    if (op == "popitem") {
        if (kind != table_kind::map) {
            return false;
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_obj_tuple_t *t = (ov_obj_tuple_t *)ov_dict_popitem(root());
            nlr_pop();
            std::cout << "popped " << key_text(t->items[0]) << " v=" << value_text(t->items[1]) << "\n";
        } else {
            std::cout << "empty\n";
        }
        return true;
    }
    ov_map_lookup_kind_t lk;
    if (op == "set") {
        lk = OV_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    } else if (op == "get") {
        lk = OV_MAP_LOOKUP;
    } else if (op == "del") {
        lk = OV_MAP_LOOKUP_REMOVE_IF_FOUND;
    } else {
        return false;
    }
    ov_obj_t key;
    if (!parse_key(arg, &key)) {
        return false;
    }
    if (kind == table_kind::map) {
        ov_map_t *m = the_map();
        size_t before = m->used;
        ov_map_elem_t *e = ov_map_lookup(m, key, lk);
        if (lk == OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            std::cout << (m->used != before ? "new" : "old") << "\n";
            e->value = ov_obj_new_small_int((ov_int_t)n);
        } else if (e == nullptr) {
            std::cout << "missing\n";
        } else {
            std::cout << "found v=" << value_text(e->value) << "\n";
            if (lk == OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                e->value = OV_NO_OBJECT; // the caller clears what removal left behind
            }
        }
    } else {
        ov_set_t *s = the_set();
        size_t before = s->used;
        ov_obj_t r = ov_set_lookup(s, key, lk);
        if (lk == OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            std::cout << (s->used != before ? "new" : "old") << "\n";
        } else {
            std::cout << (r == OV_NO_OBJECT ? "missing" : "found") << "\n";
        }
    }
    return true;
}

} // namespace

int main() {
    std::string line;
    size_t n = 0;
    bool ok = true;
    while (std::getline(std::cin, line)) {
        bool done;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            done = run_line(line, n);
            nlr_pop();
        } else {
            std::cerr << "map_dump: line " << n << ": '" << line << "' raised an exception\n";
            exit(3);
        }
        if (!done) {
            std::cerr << "map_dump: line " << n << ": cannot run '" << line << "'\n";
            ok = false;
            break;
        }
        ++n;
    }
    std::cout.flush();
    vm_stop();
    return ok ? 0 : 1;
}
