// The value word: float boxing over every 32-bit pattern against a model
// built from the fields (sign, exponent, mantissa), the kind tests, and the
// words the rest of the system relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "py/obj.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// What must come back after boxing: same sign and exponent, the top 21
// mantissa bits, and the two lowest bits copied from the two above them.
uint32_t model_roundtrip(uint32_t b) {
    // The model for words with two spare low bits. For 0.1f, 0x3DCCCCCD, the mantissa is 0x4CCCCD:
    // clearing the low two bits keeps 0x4CCCCC, bits 2 and 3 are both set so the refill is 3, and
    // the result is 0x3DCCCCCF, the value FloatWordsThatOthersRelyOn checks by hand.
    uint32_t sign = b >> 31, exp = (b >> 23) & 0xFF, man = b & 0x7FFFFF;
    uint32_t kept = man & ~3u;
    uint32_t refill = (man >> 2) & 3u;
    return (sign << 31) | (exp << 23) | kept | refill;
}

bool model_is_nan(uint32_t b) { return ((b >> 23) & 0xFF) == 0xFF && (b & 0x7FFFFF) != 0; }

} // namespace

TEST(Value, FloatBoxingOverEveryPattern) {
    // hardware_concurrency() may return 0 when the count is unknown; the lower bound turns that
    // into two threads, so the stride below is never zero.
    const unsigned n_threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<uint64_t> failures{0};
    std::atomic<uint32_t> first_bad{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n_threads; ++t) {
        threads.emplace_back([&, t] {
            uint64_t bad = 0;
            // Each thread takes every n_threads-th pattern starting at its own index, so together
            // they cover each pattern once. The counter must be 64 bits wide: a 32-bit one would
            // wrap past 0xFFFFFFFF and the loop would not end.
            for (uint64_t i = t; i <= 0xFFFFFFFFull; i += n_threads) {
                uint32_t b = (uint32_t)i;
                float f;
                memcpy(&f, &b, 4);
                ov_obj_t w = ov_obj_new_float(f);
                // The kinds must exclude each other: a float word that also passed another kind
                // test could be dispatched as the wrong type.
                bool ok = ov_obj_is_float(w) && !ov_obj_is_small_int(w) && !ov_obj_is_qstr(w) &&
                          !ov_obj_is_immediate_obj(w) && !ov_obj_is_obj(w);
                uint32_t back = bits_of(ov_obj_float_value(w));
                if (model_is_nan(b)) {
                    // NaNs do not follow the bit model. Each of them becomes the same word, which
                    // must unbox to a NaN with the sign clear and the top mantissa bit set.
                    ok = ok && w == OV_FLOAT_NAN_WORD && model_is_nan(back) && (back >> 31) == 0 &&
                         (back & 0x400000) != 0;
                } else {
                    ok = ok && back == model_roundtrip(b);
                }
                // Only a thread's first failure is recorded, and threads overwrite each other, so
                // the reported pattern is one example and need not be the lowest.
                if (!ok && bad++ == 0) {
                    first_bad = b;
                }
            }
            // Counting locally and adding once keeps the threads off the shared atomic inside the
            // loop.
            failures += bad;
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0u) << "first failing pattern 0x" << std::hex << first_bad.load();
}

TEST(Value, FloatWordsThatOthersRelyOn) {
    struct {
        float f;
        // Every word here is the float's pattern with its low two bits replaced by binary 10, plus
        // 0x80800000 modulo 2^32. For 1.0f that is 0x3F800002 + 0x80800000 = 0xC0000002.
        ov_obj_t word;
    } cases[] = {
        {0.0f, 0x80800002},      {-0.0f, 0x00800002},    {1.0f, 0xC0000002},
        {-INFINITY, 0x80000002}, {INFINITY, 0x00000002}, {0.1f, 0xBE4CCCCE},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ov_obj_new_float(c.f), c.word) << c.f;
    }
    EXPECT_EQ(bits_of(ov_obj_float_value(ov_obj_new_float(0.1f))), 0x3DCCCCCFu);
    EXPECT_EQ(ov_obj_new_float(-NAN), OV_FLOAT_NAN_WORD);
    EXPECT_EQ(ov_obj_get_type(ov_obj_new_float(INFINITY)), &ov_type_float);
}

TEST(Value, KindsAndTypes) {
    EXPECT_EQ(ov_const_none, 0x0Eu);
    EXPECT_EQ(ov_const_false, 0x1Eu);
    EXPECT_EQ(ov_const_true, 0x3Eu);
    EXPECT_EQ(ov_obj_get_type(ov_const_none), &ov_type_NoneType);
    EXPECT_EQ(ov_obj_get_type(ov_const_false), &ov_type_bool);
    EXPECT_EQ(ov_obj_get_type(ov_const_true), &ov_type_bool);
    // Interned strings with either parity of id are str.
    EXPECT_EQ(ov_obj_get_type(ov_obj_new_qstr(2)), &ov_type_str);
    EXPECT_EQ(ov_obj_get_type(ov_obj_new_qstr(3)), &ov_type_str);
    EXPECT_EQ(ov_obj_get_type(ov_obj_new_qstr(524287)), &ov_type_str);
    EXPECT_TRUE(ov_obj_is_qstr(ov_obj_new_qstr(524287)));

    for (ov_int_t v : {0, 1, -1, OV_SMALL_INT_MAX, OV_SMALL_INT_MIN}) {
        ov_obj_t w = ov_obj_new_small_int(v);
        EXPECT_TRUE(ov_obj_is_small_int(w));
        EXPECT_EQ(ov_obj_small_int_value(w), v);
        EXPECT_EQ(ov_obj_get_type(w), &ov_type_int);
    }
    static const ov_obj_base_t obj = {&ov_type_object};
    EXPECT_TRUE(ov_obj_is_obj(ov_obj_from_ptr(&obj)));
    EXPECT_EQ(ov_obj_get_type(ov_obj_from_ptr(&obj)), &ov_type_object);
    EXPECT_FALSE(ov_obj_is_float(OV_NO_OBJECT));
    EXPECT_FALSE(ov_obj_is_float(OV_MARKER_OBJECT));
}

// A read-only type carries only the slots it names, in the order given.
static void dummy_print(const ov_print_t *, ov_obj_t, ov_print_kind_t) {}
static ov_obj_t dummy_unary(ov_unary_op_t, ov_obj_t) { return OV_NO_OBJECT; }
OV_DEFINE_CONST_OBJ_TYPE(test_type, 0, OV_TYPEBIT_SELF_ITERATOR, unary_op, dummy_unary, print, dummy_print);

TEST(Value, TypeRecordSlots) {
    // Slot indices count from 1 in the order of the macro's arguments, which leaves 0 to mean that
    // the type lacks the slot, as for make_new below.
    EXPECT_EQ(test_type.slot_index_unary_op, 1);
    EXPECT_EQ(test_type.slot_index_print, 2);
    EXPECT_EQ(test_type.slot_index_make_new, 0);
    EXPECT_EQ(test_type.slot_index_locals_dict, 0);
    EXPECT_EQ(OV_OBJ_TYPE_GET_SLOT(&test_type, print), &dummy_print);
    EXPECT_EQ(OV_OBJ_TYPE_GET_SLOT(&test_type, unary_op), &dummy_unary);
    EXPECT_FALSE(OV_OBJ_TYPE_HAS_SLOT(&test_type, call));
}
