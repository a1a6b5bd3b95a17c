// Fuzz target: arbitrary item codes and bytes through the array, bytearray
// and memoryview constructors, cast, slices, item access and the
// operators.
//
// Every input must either work or raise one of the exceptions bad codes,
// sizes and values cause (ValueError, TypeError, OverflowError,
// NotImplementedError, IndexError, MemoryError); a result must keep its
// invariants (length times item size inside the store, an item read back
// as it was written).  Anything else aborts, which the fuzzer reports.
//
// Input: byte 0 picks the action, byte 1 is the item code (as a one-byte
// str; 0x80 and above give a two-byte character), byte 2 a second code or
// parameter, the rest the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "array_fuzz: %s\n", what);
    abort();
}

ov_obj_t code_str(uint8_t c) {
    char buf[2];
    if (c < 0x80) {
        buf[0] = (char)c;
        return ov_obj_new_str(buf, 1);
    }
    buf[0] = (char)(0xC0 | (c >> 6));
    buf[1] = (char)(0x80 | (c & 0x3F));
    return ov_obj_new_str(buf, 2);
}

ov_obj_t call(const ov_obj_type_t *type, size_t n, const ov_obj_t *args) {
    return ov_call_function_n_kw(ov_obj_from_ptr(type), n, 0, args);
}

// The store and length of any of the three agree with the buffer entry.
void check(ov_obj_t o) {
    ov_buffer_info_t info;
    if (!ov_get_buffer(o, &info, OV_BUF_WANT_READ)) {
        fail("no buffer");
    }
    ov_obj_array_t *a = (ov_obj_array_t *)o;
    size_t sz = ov_binary_get_size('@', (char)(info.typecode & 0x7F), nullptr);
    if (info.len != a->len * sz || info.buf == nullptr) {
        fail("buffer and length disagree");
    }
    // Read every visible byte, so the address checker sees any stale store.
    uint8_t sum = 0;
    for (size_t i = 0; i < info.len; ++i) {
        sum = (uint8_t)(sum ^ ((const uint8_t *)info.buf)[i]);
    }
    __asm__ volatile("" : : "r"(sum));
}

void array_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    if (in->size < 3) {
        return;
    }
    uint8_t action = in->data[0];
    ov_obj_t code = code_str(in->data[1]);
    uint8_t p = in->data[2];
    const uint8_t *rest = in->data + 3;
    size_t n = in->size - 3;
    ov_obj_t bytes = ov_obj_new_bytes(rest, n);

    switch (action % 8) {
        case 0: { // array(code, bytes)
            ov_obj_t args[2] = {code, bytes};
            ov_obj_t a = call(&ov_type_array, 2, args);
            check(a);
            break;
        }
        case 1: { // array(code, list of ints made of the bytes, signed by p)
            ov_obj_t list = ov_obj_new_list(0, nullptr);
            for (size_t i = 0; i + 1 < n; i += 2) {
                int v = (int)(int16_t)(rest[i] | rest[i + 1] << 8) * (p & 0x7F);
                ov_obj_list_append(list, ov_obj_new_small_int(v));
            }
            ov_obj_t args[2] = {code, list};
            ov_obj_t a = call(&ov_type_array, 2, args);
            check(a);
            break;
        }
        case 2: { // memoryview(bytearray(bytes)).cast(code), then an item store
            ov_obj_t ba = call(&ov_type_bytearray, 1, &bytes);
            ov_obj_t mv = call(&ov_type_memoryview, 1, &ba);
            ov_obj_t start = ov_obj_new_small_int(p & 7);
            mv = ov_obj_subscr(mv, ov_obj_new_slice(start, ov_const_none, ov_const_none), OV_MARKER_OBJECT);
            ov_obj_t cast = ov_load_attr(mv, qstr_from_str("cast"));
            ov_obj_t v = ov_call_function_1(cast, code);
            check(v);
            ov_obj_t len = ov_obj_len(v);
            if (ov_obj_small_int_value(len) > 0) {
                ov_obj_t idx = ov_obj_new_small_int(p % ov_obj_small_int_value(len));
                ov_obj_t item = ov_obj_subscr(v, idx, OV_MARKER_OBJECT);
                ov_obj_subscr(v, idx, item);
                if (!ov_obj_equal(ov_obj_subscr(v, idx, OV_MARKER_OBJECT), item) && ov_obj_equal(item, item)) {
                    fail("item changed when written back");
                }
            }
            break;
        }
        case 3: { // slice store into a bytearray from another array of code
            ov_obj_t args[2] = {code, bytes};
            ov_obj_t src = call(&ov_type_array, 2, args);
            ov_obj_t ba = call(&ov_type_bytearray, 1, &bytes);
            ov_obj_t sl = ov_obj_new_slice(ov_obj_new_small_int(p & 15), ov_obj_new_small_int(p >> 4), ov_const_none);
            ov_obj_subscr(ba, sl, src);
            check(ba);
            break;
        }
        case 4: { // bytearray(n) / bytearray(str, enc) / bytearray(iterable)
            ov_obj_t ba;
            if (p & 1) {
                if (n == 0) {
                    return;
                }
                ov_obj_t cnt = ov_obj_new_small_int((ov_int_t)(int8_t)rest[0] * (n > 1 ? rest[1] : 1));
                ba = call(&ov_type_bytearray, 1, &cnt);
            } else {
                ov_obj_t list = ov_obj_new_list(0, nullptr);
                for (size_t i = 0; i < n; ++i) {
                    ov_obj_list_append(list, ov_obj_new_small_int((ov_int_t)rest[i] * (p >> 1)));
                }
                ba = call(&ov_type_bytearray, 1, &list);
            }
            check(ba);
            break;
        }
        case 5: { // operators between an array of code and the bytes
            ov_obj_t args[2] = {code, bytes};
            ov_obj_t a = call(&ov_type_array, 2, args);
            static const ov_binary_op_t ops[] = {OV_BINARY_OP_ADD,
                                                 OV_BINARY_OP_EQUAL,
                                                 OV_BINARY_OP_LESS,
                                                 OV_BINARY_OP_IN,
                                                 OV_BINARY_OP_MULTIPLY,
                                                 OV_BINARY_OP_INPLACE_ADD,
                                                 OV_BINARY_OP_INPLACE_MULTIPLY};
            ov_binary_op_t op = ops[p % OV_ARRAY_SIZE(ops)];
            ov_obj_t rhs = op == OV_BINARY_OP_MULTIPLY || op == OV_BINARY_OP_INPLACE_MULTIPLY
                               ? ov_obj_new_small_int((ov_int_t)(int8_t)(n > 0 ? rest[0] : 0) % 5)
                               : bytes;
            ov_obj_t r = ov_binary_op(op, a, rhs);
            if (!ov_obj_is_immediate_obj(r)) {
                check(r);
            }
            break;
        }
        case 6: { // a growing bytearray under a view of it
            ov_obj_t ba = call(&ov_type_bytearray, 1, &bytes);
            ov_obj_t mv = call(&ov_type_memoryview, 1, &ba);
            for (size_t i = 0; i < (size_t)p; ++i) {
                array_append(ba, ov_obj_new_small_int((ov_int_t)(i & 0xFF)));
            }
            array_extend(ba, mv);
            check(mv);
            check(ba);
            if (ov_obj_small_int_value(ov_obj_len(ba)) != (ov_int_t)(2 * n + p)) {
                fail("wrong length after growth");
            }
            break;
        }
        default: { // array(code) built item by item from a list iterator
            ov_obj_t a = call(&ov_type_array, 1, &code);
            for (size_t i = 0; i < n; ++i) {
                array_append(a, ov_obj_new_small_int((ov_int_t)(int8_t)rest[i] * p));
            }
            check(a);
            break;
        }
    }
}

bool is_clean_error(ov_obj_t exc) {
    static const ov_obj_type_t *const allowed[] = {
        &ov_type_ValueError, &ov_type_TypeError,   &ov_type_OverflowError,
        &ov_type_IndexError, &ov_type_MemoryError, &ov_type_NotImplementedError,
    };
    for (const ov_obj_type_t *t : allowed) {
        if (ov_obj_exception_match(exc, (ov_const_obj_t)t)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(array_once, &in, &exc) && !is_clean_error(exc)) {
        cross_vm_print_exception(stderr, exc);
        fail("unexpected exception");
    }
    gc_collect();
    return 0;
}
