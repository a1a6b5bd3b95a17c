// Fuzz target: dicts, OrderedDicts and sets driven by random operations and
// checked against a model after every step.
//
// Keys come from a small universe in which different words can be equal
// keys (1, 1.0 and True; an interned name and a fresh str object of the
// same text), so the equality paths are driven as well as the identity
// ones.  The model is an insertion-ordered list of key classes for the
// dict and a set of classes for the set.  Any disagreement (a missing or
// extra key, a wrong value, the wrong order, a wrong length, an unexpected
// KeyError) aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(maps CORPUS maps SOURCES py/map.cpp HEADERS py/map.h)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "maps_fuzz: %s\n", what);
    abort();
}

struct reader_t {
    const uint8_t *p;
    size_t n;
    uint8_t next() {
        // Reading past the end gives 0 without moving p, so an operation cut off after its first
        // byte still gets a key byte: 0, which makes the small int 0.
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
};

// Key classes: 0..31 numbers (small int, equal float, or bool for 0 and 1),
// 32..63 interned names, 64..95 texts never interned (fresh str objects).
ov_obj_t make_key(uint8_t b, int *cls) {
    int c = b % 32;
    // The quotient runs from 0 to 7 and the remainder folds 6 and 7 back onto 0 and 1, so half of
    // all byte values give small ints. For example, 200 is 6 * 32 + 8 and gives the int 8, while
    // 65 is 2 * 32 + 1 and gives True in class 1, the same class as the int 1 from byte 1.
    switch ((b / 32) % 6) {
        case 0:
        case 1: *cls = c; return ov_obj_new_small_int(c);
        case 2: *cls = c; return c < 2 ? ov_obj_new_bool(c == 1) : ov_obj_new_float((float)c);
        case 3: {
            *cls = 32 + c;
            std::string s = "fuzzq" + std::to_string(c);
            return ov_obj_new_qstr(qstr_from_strn(s.data(), s.size()));
        }
        default: {
            *cls = 64 + c;
            std::string s = "fuzz text that is never interned " + std::to_string(c);
            return ov_obj_new_str(s.data(), s.size());
        }
    }
}

// Key class of a stored key word (the model compares classes).
int class_of(ov_obj_t k) {
    // Maps each form of a key to the class make_key gave it. Which of several equal keys the map
    // keeps as its stored word therefore makes no difference to the checks: 5 and 5.0 both come
    // back as 5.
    if (ov_obj_is_small_int(k)) {
        return (int)ov_obj_small_int_value(k);
    }
    if (k == ov_const_true || k == ov_const_false) {
        return k == ov_const_true ? 1 : 0;
    }
    if (ov_obj_is_float(k)) {
        return (int)ov_obj_float_value(k);
    }
    size_t len;
    const char *s = (const char *)ov_obj_str_get_data(k, &len);
    std::string text(s, len);
    // The number follows the last space in the fresh texts, or the five letters of "fuzzq" in a
    // name without spaces: "fuzzq7" gives 32 + 7 = 39, and a fresh text ending in " 7" gives 64 +
    // 7 = 71.
    size_t digits = text.find_last_of(' ') != std::string::npos ? text.find_last_of(' ') + 1 : 5;
    return (ov_obj_is_qstr(k) && text.rfind("fuzzq", 0) == 0 ? 32 : 64) + atoi(text.c_str() + digits);
}

// Whether f raised KeyError; any other exception goes on up.
template <typename F>
bool raises_key_error(F f) {
    nlr_buf_t nlr;
    // The zero return is the direct pass that runs f; a raise inside f comes back here with a
    // non-zero result and the exception in ret_val. The pop belongs to the path without a raise,
    // so that the handler does not outlive this frame.
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return false;
    }
    // A MemoryError passed on from here reaches fuzz_vm_run_input, which accepts it and ends the
    // input early.
    if (!ov_obj_exception_match(nlr.ret_val, (ov_const_obj_t)&ov_type_KeyError)) {
        nlr_jump(nlr.ret_val);
    }
    return true;
}

// Holds plain numbers and no object words, so the model keeps nothing alive for the collector. A
// class appears at most once in the list, since run_ops adds an entry only after model_find has
// found none.
struct model_entry_t {
    int cls;
    int value;
};

int model_find(const std::vector<model_entry_t> &m, int cls) {
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i].cls == cls) {
            return (int)i;
        }
    }
    return -1;
}

void check_dict(ov_obj_t d, const std::vector<model_entry_t> &model) {
    if (ov_obj_dict_len(d) != model.size()) {
        fail("dict length differs from the model");
    }
    size_t cur = 0, i = 0;
    ov_map_elem_t *e;
    // Walks dict and model in step, so position matters as well as content. Values are compared as
    // object words, which works because run_ops stores only small ints.
    while ((e = ov_dict_iter_next((ov_obj_dict_t *)d, &cur)) != nullptr) {
        // The bound comes first, as an iteration that yields too many entries would otherwise
        // index past the model.
        if (i >= model.size() || class_of(e->key) != model[i].cls || e->value != ov_obj_new_small_int(model[i].value)) {
            fail("dict order or contents differ from the model");
        }
        ++i;
    }
    if (i != model.size()) {
        fail("dict iteration misses entries");
    }
}

void check_set(ov_obj_t s, const std::vector<bool> &model) {
    size_t n = 0;
    for (bool b : model) {
        n += b;
    }
    if (ov_obj_get_int(ov_obj_len(s)) != (ov_int_t)n) {
        fail("set length differs from the model");
    }
    // Order is not compared for sets; the flags catch an item that the iteration yields a second
    // time.
    std::vector<bool> seen(model.size());
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(s, &buf);
    ov_obj_t item;
    while ((item = ov_iternext(it)) != OV_ITER_DONE) {
        int c = class_of(item);
        if (!model[c] || seen[c]) {
            fail("set iteration gives an item twice or one not in the model");
        }
        seen[c] = true;
    }
}

void run_ops(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    reader_t r = {in->data, in->size};
    // The first two bytes set up the dict: bit 0 of the first picks OrderedDict, the second gives
    // the constructor's argument, 0 to 11. After them each operation takes two bytes, an opcode
    // and a key.
    const bool ordered = r.next() & 1;
    ov_obj_t d = ov_obj_new_dict(r.next() % 12);
    // The type and the map's ordered flag are switched together, before the first store, so that
    // no entry is ever added under the other setting.
    if (ordered) {
        ((ov_obj_dict_t *)d)->base.type = &ov_type_ordereddict;
        ((ov_obj_dict_t *)d)->map.is_ordered = 1;
    }
    ov_obj_t s = ov_obj_new_set(0, nullptr);
    std::vector<model_entry_t> model;
    std::vector<bool> set_model(96);
    // Counts operations and supplies the values: a store writes step and setdefault offers -step,
    // so no two operations write the same value and a stale one shows up in the checks.
    int step = 0;
    while (r.n > 0) {
        ++step;
        uint8_t op = r.next();
        int cls;
        ov_obj_t key = make_key(r.next(), &cls);
        // Looked up before the operation changes anything; at < 0 means the key must be absent
        // from the dict, which decides the expected result below.
        int at = model_find(model, cls);
        switch (op % 12) {
            case 0:
            case 1:
            case 2:
                ov_obj_dict_store(d, key, ov_obj_new_small_int(step));
                if (at < 0) {
                    model.push_back({cls, step});
                } else {
                    model[at].value = step;
                }
                break;
            case 3:
                if (raises_key_error([&] { ov_obj_dict_delete(d, key); }) != (at < 0)) {
                    fail("del disagrees with the model");
                }
                if (at >= 0) {
                    model.erase(model.begin() + at);
                }
                break;
            case 4: {
                // With None as the default a missing key must not raise. None cannot be mistaken
                // for a stored value, as those are all small ints.
                ov_obj_t args[3] = {d, key, ov_const_none};
                ov_obj_t got = ov_dict_pop(3, args);
                if (got != (at < 0 ? ov_const_none : ov_obj_new_small_int(model[at].value))) {
                    fail("pop disagrees with the model");
                }
                if (at >= 0) {
                    model.erase(model.begin() + at);
                }
                break;
            }
            case 5: {
                ov_obj_t got = OV_NO_OBJECT;
                // Must raise exactly when the model is empty; got is then left unset, and the
                // block below is skipped.
                if (raises_key_error([&] { got = ov_dict_popitem(d); }) != model.empty()) {
                    fail("popitem disagrees with the model");
                }
                if (!model.empty()) {
                    ov_obj_t *items;
                    ov_obj_get_array_fixed_n(got, 2, &items);
                    if (class_of(items[0]) != model.back().cls ||
                        items[1] != ov_obj_new_small_int(model.back().value)) {
                        fail("popitem did not take the last entry");
                    }
                    model.pop_back();
                }
                break;
            }
            case 6: {
                ov_obj_t args[3] = {d, key, ov_obj_new_small_int(-step)};
                ov_obj_t got = ov_dict_setdefault(3, args);
                if (at < 0) {
                    model.push_back({cls, -step});
                }
                // Searches again because at is still -1 when the entry was just added. A key
                // already present must give its old value, not -step.
                if (got != ov_obj_new_small_int(model[model_find(model, cls)].value)) {
                    fail("setdefault disagrees with the model");
                }
                break;
            }
            case 7:
                if (ordered) {
                    // Bit 4 of the opcode picks the end: 7 moves the key to the front, 19 (0x13,
                    // also 7 mod 12) to the back. On a plain dict the operation does nothing.
                    bool last = op & 0x10;
                    ov_obj_t args[3] = {d, key, ov_obj_new_bool(last)};
                    if (raises_key_error([&] { ov_dict_move_to_end(3, args, nullptr); }) != (at < 0)) {
                        fail("move_to_end disagrees with the model");
                    }
                    if (at >= 0) {
                        // The entry is copied out before the erase, and the insert position is
                        // taken after it, since erasing invalidates iterators into the vector.
                        model_entry_t e = model[at];
                        model.erase(model.begin() + at);
                        model.insert(last ? model.end() : model.begin(), e);
                    }
                }
                break;
            case 8:
                // Opcode 128, for one, goes on with the copy in place of the dict, so check_dict
                // below tests that contents and order were carried over. Clearing needs bits 4 to
                // 6 set and bit 7 clear, which among the opcodes of this case only 116 has; the
                // others leave the dict alone, so it gets a chance to grow.
                if (op & 0x80) {
                    d = ov_obj_dict_copy(d);
                } else if ((op & 0x70) == 0x70) {
                    ov_dict_clear(d);
                    model.clear();
                }
                break;
            case 9:
                ov_obj_set_add(s, key);
                set_model[cls] = true;
                break;
            case 10:
                ov_obj_set_discard(s, key);
                set_model[cls] = false;
                break;
            default:
                if ((ov_binary_op(OV_BINARY_OP_CONTAINS, s, key) == ov_const_true) != set_model[cls]) {
                    fail("set membership disagrees with the model");
                }
                if ((ov_binary_op(OV_BINARY_OP_CONTAINS, d, key) == ov_const_true) != (at >= 0)) {
                    fail("dict membership disagrees with the model");
                }
                break;
        }
        // Runs after set operations too, which must leave the dict as it was.
        check_dict(d, model);
    }
    // The set is walked only once, after the last operation; until then only the membership test
    // above looks at it.
    check_set(s, set_model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("maps_fuzz", run_ops, data, size);
    return 0;
}
