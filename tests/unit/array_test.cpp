// array.array, bytearray and memoryview: small programs run on the VM with
// the three types in the globals, plus native checks of the store rules
// (views never see freed memory, no stale heap bytes, item conversion).
//
// Cases marked "same" print what the host's python3 prints for the same
// source (with `from array import array`); the others are this system's
// own answers: 'l' is 4 bytes, a bytearray item store range-checks with
// OverflowError, comparisons against non-buffers are False, float arrays
// do not compare, and a view keeps the old contents after its array grew
// (instead of refusing the resize).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/text_of.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Source text goes through compile and run, and the program leaves its answer in the global `out`,
// which run turns into a repr. Native steps go through guarded instead and may then inspect the
// array structure behind a global directly.
class ArrayTest : public VmFixture {
  public:
    // Room for the churn programs, which allocate tens of kilobytes, yet far below the gigabyte
    // requests that the MemoryError cases rely on failing.
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        // The base set-up has to come first, because the dictionary and names below are allocated
        // from the heap it prepares.
        VmFixture::SetUp();
        ov_exceptions_init();
        globals_ = ov_obj_new_dict(8);
        // Globals and locals are the same dictionary, as at module level in Python. A top-level
        // assignment in a program therefore lands where get_global looks, and names persist from
        // one run to the next within a test.
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        // A class statement reads __name__ to fill in the class's __module__, so programs that
        // define classes depend on this entry.
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        set_global("array", ov_obj_from_ptr(&ov_type_array));
        set_global("bytearray", ov_obj_from_ptr(&ov_type_bytearray));
        set_global("memoryview", ov_obj_from_ptr(&ov_type_memoryview));
    }

    void set_global(const char *name, ov_obj_t value) {
        ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str(name)), value);
    }
    ov_obj_t get_global(const char *name) {
        // Plain lookup mode does not add the key, so asking for an unset name leaves the globals
        // unchanged and yields OV_NO_OBJECT.
        ov_map_elem_t *e =
            ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str(name)), OV_MAP_LOOKUP);
        return e == nullptr ? OV_NO_OBJECT : e->value;
    }

    // Parsed as file input so that a source can hold several statements, loops and classes. Syntax
    // errors are raised, not returned, so the caller needs a jump buffer in place, as run has. The
    // final false asks for an ordinary module and not an interactive one, which would print
    // expression values.
    ov_obj_t compile(const std::string &src) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
        return ov_compile(&tree, OV_QSTR__lt_stdin_gt_, false);
    }

    // Runs src; the repr of `out`, or the uncaught exception.
    std::string run(const std::string &src) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // Compilation happens inside the guarded region too, so an error in the source comes
            // back as text in the same form as a runtime exception.
            ov_call_function_0(compile(src));
            nlr_pop();
        } else {
            return describe_exception(nlr.ret_val);
        }
        // Globals are not cleared between runs: a program that finishes without setting `out`
        // reports the value an earlier run left there. "<no out>" appears just when no run in the
        // test has set it.
        ov_obj_t out = get_global("out");
        return out == OV_NO_OBJECT ? "<no out>" : repr(out);
    }

    // Runs a native step under a jump buffer; the exception or "ok".
    template <typename F>
    std::string guarded(F f) {
        // The same jump-buffer pattern as run, but for C++ code. f runs directly, so changes it
        // makes to captured objects can be examined afterwards, including those made before a
        // raise.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            f();
            nlr_pop();
            return "ok";
        }
        return describe_exception(nlr.ret_val);
    }

    ov_obj_t globals_ = OV_NO_OBJECT;
};

// expect is either the repr of `out` or "Class: message" for an uncaught exception. Rows that
// expect an exception often leave `out` unset.
struct Case {
    const char *src;
    const char *expect;
};

// All rows share one fixture object, so variables such as b survive from row to row. A row should
// assign what it reads.
void run_cases(ArrayTest *t, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        EXPECT_EQ(t->run(c.src), c.expect) << c.src;
    }
}

} // namespace

using ArrayCases = ArrayTest;

// A bytes argument is taken as raw memory, whereas a list is converted item by item:
// b'\x01\x00\x02\x00' as 'h' gives two little-endian items, 1 and 2, and three bytes are refused
// because items take 2. Range limits are tested at the edge: 2**31 is one more than 'i' can hold.
// The codes 'x' and 'e' are bad here even though ov_binary_get_size has sizes for them.
TEST_F(ArrayCases, Construction) {
    run_cases(this, {
                        // same
                        {"out = bytearray(3)", "bytearray(b'\\x00\\x00\\x00')"},
                        {"out = bytearray()", "bytearray(b'')"},
                        {"out = bytearray('ab', 'utf-8')", "bytearray(b'ab')"},
                        {"out = bytearray([1, 2, 255])", "bytearray(b'\\x01\\x02\\xff')"},
                        {"out = bytearray(b'xy')", "bytearray(b'xy')"},
                        {"out = bytearray([x + 1 for x in (64, 65)])", "bytearray(b'AB')"},
                        {"out = array('h', b'\\x01\\x00\\x02\\x00')", "array('h', [1, 2])"},
                        {"out = array('i')", "array('i')"},
                        {"out = array('B', bytearray(b'\\x05'))", "array('B', [5])"},
                        {"out = array('b', [-128, 127])", "array('b', [-128, 127])"},
                        {"out = array('H', range(3))", "array('H', [0, 1, 2])"},
                        {"out = array('Q', [2**64 - 1])", "array('Q', [18446744073709551615])"},
                        {"out = array('q', [-2**63])", "array('q', [-9223372036854775808])"},
                        {"out = array('I', [4294967295])", "array('I', [4294967295])"},
                        {"out = array('d', [0.5, 2])", "array('d', [0.5, 2.0])"},
                        {"out = array('f', [1.25])", "array('f', [1.25])"},
                        // this system's messages
                        {"out = len(array('l', b'\\x00' * 8))", "2"}, // 'l' is 4 bytes
                        {"bytearray(3, 1)", "TypeError: wrong number of arguments"},
                        {"bytearray('ab')", "TypeError: string argument without an encoding"},
                        {"bytearray(-1)", "ValueError: negative count"},
                        {"array('h', b'\\x01\\x00\\x02')", "ValueError: bytes length not a multiple of item size"},
                        {"array('b', [200])", "OverflowError: value must fit in 1 byte(s)"},
                        {"array('B', [-1])", "OverflowError: value must fit in 1 byte(s)"},
                        {"array('i', [2**31])", "OverflowError: value must fit in 4 byte(s)"},
                        {"array('Q', [-1])", "OverflowError: value must fit in 8 byte(s)"},
                        {"array('q', [2**63])", "OverflowError: value must fit in 8 byte(s)"},
                        {"bytearray([256])", "OverflowError: value must fit in 1 byte(s)"},
                        {"array('x')", "ValueError: bad typecode"},
                        {"array('e')", "ValueError: bad typecode"},
                        {"array('z', [])", "ValueError: bad typecode"},
                        {"array('')", "ValueError: bad typecode"},
                        {"array('b', [1.5])", "TypeError: can't convert float to int"},
                        {"memoryview(5)", "TypeError: object with buffer protocol required"},
                    });
}

// An iterable whose __len__ says n but whose iteration yields items.
#define LIAR                                                                      \
    "class Liar:\n"                                                               \
    " def __init__(self, n, items): self.n = n; self.items = items; self.i = 0\n" \
    " def __len__(self): return self.n\n"                                         \
    " def __iter__(self): return self\n"                                          \
    " def __next__(self):\n"                                                      \
    "  if self.i == len(self.items): raise StopIteration\n"                       \
    "  self.i += 1\n"                                                             \
    "  return self.items[self.i - 1]\n"

// With 50 promised and one item yielded, the append must land at index 1, not 50. With 1 promised
// and three yielded, the store has to grow. The last row yields nothing but still fails, because
// the store is allocated up front: 2**28 items of 8 bytes are 2147483648 bytes.
TEST_F(ArrayCases, LengthThatLies) {
    // __len__ sizes the store; the items actually yielded decide the length.
    run_cases(this, {
                        {LIAR "out = bytearray(Liar(100, [7, 8]))", "bytearray(b'\\x07\\x08')"},
                        {LIAR "a = array('i', Liar(50, [7])); a.append(9); out = a", "array('i', [7, 9])"},
                        {LIAR "out = array('h', Liar(1, [1, 2, 3]))", "array('h', [1, 2, 3])"},
                        {LIAR "out = array('q', Liar(2**28, []))",
                         "MemoryError: memory allocation failed, allocating 2147483648 bytes"},
                    });
}

// The source may overlap the target, so its bytes must be taken as they were before the store
// shifts anything. In the view row, [2:4] reads 'cd' and replaces 'b', giving 'a' + 'cd' + 'cd';
// moving the tail first would change what the view sees. Item codes have to match even when the
// byte count fits, so an 'h' array is refused by a bytearray slice. A failed append leaves the
// length unchanged.
TEST_F(ArrayCases, AppendExtendSliceStore) {
    run_cases(
        this,
        {
            // same
            {"b = bytearray(b'abcd'); b[1:3] = b'XYZ'; out = b", "bytearray(b'aXYZd')"},
            {"b = bytearray(b'abcd'); b[1:3] = b''; out = b", "bytearray(b'ad')"},
            {"b = bytearray(b'abcd'); b[0:0] = b; out = b", "bytearray(b'abcdabcd')"},
            {"a = array('i', [1, 2, 3]); a[0:1] = array('i', [9, 9]); out = a", "array('i', [9, 9, 2, 3])"},
            {"b = bytearray(); b.append(1); b.extend(b'xy'); b.extend([3]); out = b", "bytearray(b'\\x01xy\\x03')"},
            {"b = bytearray(b'ab'); b.extend(b); out = b", "bytearray(b'abab')"},
            {"b = bytearray(b'ab'); b += b'c'; out = b", "bytearray(b'abc')"},
            {"a = array('h'); [a.append(i) for i in range(20)]; out = (len(a), a[19])", "(20, 19)"},
            {"a = array('h', [1]); a.extend(array('h', [2, 3])); out = a", "array('h', [1, 2, 3])"},
            // this system: a view of self is read like any other buffer
            {"b = bytearray(b'abcd'); b[1:2] = memoryview(b)[2:4]; out = b", "bytearray(b'acdcd')"},
            {"b = bytearray(b'ab'); b.extend(memoryview(b)); out = b", "bytearray(b'abab')"},
            {"a = array('h', [1, 2]); a.extend(memoryview(a)); out = a", "array('h', [1, 2, 1, 2])"},
            {"b = bytearray(4); b[0:2] = array('h', [1])", "ValueError: lhs and rhs should be compatible"},
            {"b = bytearray(4); b[0:2] = [1, 2]", "NotImplementedError: array/bytes required on right side"},
            {"a = array('h', [1, 2]); a[0:1] = b'ab'", "ValueError: lhs and rhs should be compatible"},
            {"b = bytearray(b'abcd'); out = b[::2]", "bytearray(b'ac')"},
            {"m = memoryview(bytearray(4)); out = m[::2]",
             "NotImplementedError: only slices with step=1 (aka None) are supported"},
            {"b = bytearray(4); b.append(300)", "OverflowError: value must fit in 1 byte(s)"},
            {"b = bytearray(b'a')\ntry:\n b.append('x')\nexcept TypeError:\n pass\nout = b", "bytearray(b'a')"},
            {"b = bytearray(2); del b[0]", "TypeError: 'bytearray' object doesn't support item deletion"},
        });
}

// Offsets of nested views add up: [1:5][1:3] starts at 1 + 1 = 2 and reads 99 and 100. A cast
// checks the length before the offset. Six bytes from 1 leave 5, which fails on length; five bytes
// from 1 leave 4, which passes on length and fails on the odd offset. A view cannot resize its
// target, so slice stores need equal lengths, and a view of bytes refuses writes.
TEST_F(ArrayCases, SubscriptAndViews) {
    run_cases(
        this,
        {
            // same
            {"b = bytearray(b'abc'); out = (b[0], b[-1], b[1:])", "(97, 99, bytearray(b'bc'))"},
            {"a = array('b', [-1, 2]); a[1] = -3; out = (a[0], a)", "(-1, array('b', [-1, -3]))"},
            {"b = bytearray(4); m = memoryview(b)[1:3]; m[0] = 7; m[1] = 8; out = (len(m), b)",
             "(2, bytearray(b'\\x00\\x07\\x08\\x00'))"},
            {"b = bytearray(b'abcdef'); m = memoryview(b)[1:5][1:3]; out = (m[0], m[1], len(m))", "(99, 100, 2)"},
            {"out = len(memoryview(bytearray(6)).cast('H'))", "3"},
            {"m = memoryview(bytearray(b'\\x01\\x00\\x02\\x00')).cast('h'); out = list(m)", "[1, 2]"},
            {"b = bytearray(4); m = memoryview(b).cast('I'); m[0] = 0x01020304; out = b",
             "bytearray(b'\\x04\\x03\\x02\\x01')"},
            {"out = memoryview(b'ab').hex()", "'6162'"},
            {"out = list(memoryview(b'xyz')[1:])", "[121, 122]"},
            {"m = memoryview(memoryview(b'abc')[1:]); out = (m[0], len(m))", "(98, 2)"},
            {"b = bytearray(b'abc'); b[1:2] = memoryview(b'Z'); out = b", "bytearray(b'aZc')"},
            {"b = bytearray(3); m = memoryview(b); m[0:2] = b'pq'; out = b", "bytearray(b'pq\\x00')"},
            // this system
            {"b = bytearray(2); b[5]", "IndexError: index out of range"},
            {"memoryview(b'abc')[0] = 1", "TypeError: 'memoryview' object doesn't support item assignment"},
            {"m = memoryview(bytearray(3)); m[0:2] = b'p'", "ValueError: lhs and rhs should be compatible"},
            {"memoryview(bytearray(3)).cast('H')", "TypeError: memoryview: length is not a multiple of itemsize"},
            {"memoryview(bytearray(6))[1:].cast('H')", "TypeError: memoryview: length is not a multiple of itemsize"},
            {"memoryview(bytearray(5))[1:].cast('H')", "ValueError: memoryview: offset is not a multiple of itemsize"},
            {"memoryview(bytearray(4)).cast('x')", "ValueError: bad typecode"},
            {"m = memoryview(bytearray(2)); m += b'a'",
             "TypeError: unsupported types for __add__: 'memoryview', 'bytes'"},
            {"out = memoryview(bytearray(2)) + b'a'",
             "TypeError: unsupported types for __add__: 'memoryview', 'bytes'"},
        });
}

// Adding raw bytes to an array uses whole items: five bytes added to an 'i' array give one item,
// 2, and the odd byte is dropped. The repeat by 2**40 must saturate at 2**32 - 1 and fail; wrapped
// to 32 bits, the count would be 0 and the result silently empty. Repeating a view builds a new
// object, a bytearray or a 'B' array depending on what was viewed. Truth follows length, so
// array('b', [0]) is true.
TEST_F(ArrayCases, Operators) {
    run_cases(this,
              {
                  // same
                  {"out = bytearray(b'ab') == b'ab'", "True"},
                  {"out = bytearray(b'ab') != b'ab'", "False"},
                  {"out = (b'ab' == bytearray(b'ab'), bytearray(b'ab') == memoryview(b'ab'))", "(True, True)"},
                  {"out = bytes(array('h', [1, -1]))", "b'\\x01\\x00\\xff\\xff'"},
                  {"out = b'x' + bytearray(b'y')", "b'xy'"},
                  {"out = list(array('h', [3, 4])) + list(bytearray(b'a'))", "[3, 4, 97]"},
                  {"out = bytearray(b'ab') < b'b'", "True"},
                  {"out = array('i', [1]) == array('i', [1])", "True"},
                  {"out = array('H', [1]) < array('H', [2])", "True"},
                  {"out = memoryview(b'ab') == b'ab'", "True"},
                  {"out = bytearray(b'a') == 5", "False"},
                  {"out = bytearray(b'a') == 'a'", "False"},
                  {"out = b'b' in bytearray(b'abc')", "True"},
                  {"out = b'' in bytearray(b'abc')", "True"},
                  {"out = b'bd' in bytearray(b'abcd')", "False"},
                  {"out = bytearray(b'ab') + b'cd'", "bytearray(b'abcd')"},
                  {"out = array('h', [1]) + array('h', [2])", "array('h', [1, 2])"},
                  {"out = bytearray(b'ab') * 3", "bytearray(b'ababab')"},
                  {"out = 2 * bytearray(b'ab')", "bytearray(b'abab')"},
                  {"out = bytearray(b'ab') * -1", "bytearray(b'')"},
                  {"out = array('i', [1]) * -5", "array('i')"},
                  {"b = bytearray(b'ab'); b *= 2; out = b", "bytearray(b'abab')"},
                  {"b = bytearray(b'ab'); b *= 0; out = (b, len(b))", "(bytearray(b''), 0)"},
                  {"b = bytearray(b'ab'); b *= -3; out = b", "bytearray(b'')"},
                  {"out = (len(bytearray(5)), bool(bytearray()), bool(array('b', [0])))", "(5, False, True)"},
                  // this system
                  {"out = memoryview(bytearray(b'ab')) * 2", "bytearray(b'abab')"},
                  {"out = memoryview(b'ab') * 2", "array('B', [97, 98, 97, 98])"},
                  {"out = array('i', [1]) < array('i', [2])", "NotImplementedError"},
                  {"out = array('f', [1]) == array('f', [1])", "NotImplementedError"},
                  {"out = array('h', [1]) == array('i', [1])", "NotImplementedError"},
                  {"1 in bytearray(b'abc')", "NotImplementedError"},
                  {"out = b'a' in array('b', [97])", "False"},
                  {"out = None in bytearray(b'a')", "False"},
                  {"bytearray(b'a') + 5", "TypeError: object with buffer protocol required"},
                  {"bytearray(b'a') * (2**40)", "MemoryError: memory allocation failed, allocating 4294967295 bytes"},
                  {"out = array('i', [1]) + b'\\x02\\x00\\x00\\x00\\x03'", "array('i', [1, 2])"},
              });
}

// B defines no constructor, so its argument reaches bytearray's. Method call, len, subscript and
// bytes() must all find the same native store inside the instance, with 99 at index 2.
TEST_F(ArrayCases, Subclass) {
    run_cases(this, {
                        {"class B(bytearray):\n pass\nb = B(b'ab'); b.append(99); out = (len(b), b[2], bytes(b))",
                         "(3, 99, b'abc')"},
                    });
}

// A view holds only the start of its array's store.  Growing the array
// must leave that block intact, even after a collection reuses free memory.
TEST_F(ArrayTest, ViewSurvivesGrowthAndCollection) {
    // The view is taken while b has 8 bytes; each later step may move b to a new store. The length
    // is (8 + 2000) * 3 + 500 = 6524.
    EXPECT_EQ(run("b = bytearray(b'abcdefgh')\n"
                  "m = memoryview(b)\n"
                  "for i in range(2000):\n"
                  "    b.append(i & 255)\n"
                  "b *= 3\n"
                  "b[0:0] = bytes(500)\n"
                  "out = len(b)\n"),
              "6524");
    // By now b has moved on and m, still a global, is what refers to the old block. The collection
    // must keep that block on the strength of the view alone.
    gc_collect();
    // Churn the heap so that a freed store would be overwritten.
    EXPECT_EQ(run("junk = [bytes([0xEE]) * 64 for i in range(300)]\n"
                  "m[1] = 0x5A\n"
                  "out = (len(m), bytes(m))\n"),
              "(8, b'aZcdefgh')");
    gc_collect();
    // Releasing junk gives the heap more blocks to hand out, and the new bytearrays are filled
    // with zeros. Had the view's block been freed and reused, its text would no longer read back
    // intact.
    EXPECT_EQ(run("junk = None\nx = [bytearray(40) for i in range(200)]\nout = bytes(m)"), "b'aZcdefgh'");
}

// Every byte past len in a store is zero, whatever the heap held before.
TEST_F(ArrayTest, NoStaleBytes) {
    // Fills about 40000 bytes with a nonzero pattern and then drops them. After the collection,
    // new stores are likely to reuse those blocks, so bytes left uncleared would show up as 0xA5.
    EXPECT_EQ(run("junk = [bytes([0xA5]) * 200 for i in range(200)]\njunk = None\n"), "<no out>");
    gc_collect();
    EXPECT_EQ(run(LIAR "out = array('i', Liar(400, [1, 2]))\n"), "array('i', [1, 2])");
    ov_obj_array_t *a = ov_obj_to_ptr<ov_obj_array_t>(get_global("out"));
    // len and free count items, hence the factor 4 for 'i': (2 + 398) * 4 = 1600 bytes, the size
    // promised by the __len__ of 400.
    size_t cap = (a->len + a->free) * 4;
    EXPECT_EQ(a->free, 398u);
    // Starts at byte 8, just past the two 4-byte items in use. ASSERT stops at the first stale
    // byte instead of reporting hundreds.
    for (size_t i = 8; i < cap; ++i) {
        ASSERT_EQ(((uint8_t *)a->items)[i], 0) << i;
    }
    // Deleting five bytes moves 'h' down to index 2, leaving old text behind it in the store. Both
    // the vacated tail and the space after the appended byte have to read as zero.
    EXPECT_EQ(run("b = bytearray(b'abcdefgh'); b[2:7] = b''; b.append(1); out = b"), "bytearray(b'abh\\x01')");
    // `out` now names a different object, so the pointer is fetched again. Items are single bytes
    // here and need no scaling.
    a = ov_obj_to_ptr<ov_obj_array_t>(get_global("out"));
    for (size_t i = a->len; i < a->len + a->free; ++i) {
        ASSERT_EQ(((uint8_t *)a->items)[i], 0) << i;
    }
}

// The allocation rules: appends reserve 8 items, extends exactly what is
// needed; a failed allocation leaves the object as it was.
TEST_F(ArrayTest, StoreAccounting) {
    ov_obj_t b = ov_obj_new_bytearray(3, "abc");
    // o stays valid while the array grows, because growth replaces the store and not the object.
    // o->items has to be read afresh after each step.
    ov_obj_array_t *o = ov_obj_to_ptr<ov_obj_array_t>(b);
    // The three-byte store is full, so the append reserves 8 more items and uses one of them,
    // which leaves 7 free.
    EXPECT_EQ(guarded([&] { array_append(b, ov_obj_new_small_int(1)); }), "ok");
    EXPECT_EQ(o->len, 4u);
    EXPECT_EQ(o->free, 7u);
    // Ten items do not fit in the 7 free ones, so the store grows to exactly 4 + 10 = 14 and
    // nothing is left over.
    EXPECT_EQ(guarded([&] { array_extend(b, ov_obj_new_bytes((const uint8_t *)"0123456789", 10)); }), "ok");
    EXPECT_EQ(o->len, 14u);
    EXPECT_EQ(o->free, 0u);
    // The literal is split after \x01 because a hex escape takes in all the hex digits that
    // follow; joined, the digits of the second part would become part of the escape.
    EXPECT_EQ(memcmp(o->items,
                     "abc\x01"
                     "0123456789",
                     14),
              0);
    // Too big to allocate: MemoryError, nothing lost.
    ov_obj_t big = ov_obj_new_memoryview('B', 1u << 30, o->items);
    // The view claims 2**30 bytes but sits on a 14-byte store, so the extend must fail at
    // allocation, before it copies anything. rfind with position 0 is a prefix test, which leaves
    // the byte count in the message open.
    EXPECT_EQ(guarded([&] { array_extend(b, big); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(o->len, 14u);
    EXPECT_EQ(memcmp(o->items,
                     "abc\x01"
                     "0123456789",
                     14),
              0);
    // A view does not own its store, so an append through it is refused outright, whatever item is
    // given.
    EXPECT_EQ(guarded([&] { array_append(ov_obj_new_memoryview('B', 1, o->items), ov_obj_new_small_int(1)); }),
              "TypeError: memoryview can't be resized");
}

TEST_F(ArrayTest, ItemCodes) {
    struct Size {
        char code;
        size_t size;
    };
    // Item size by code, independent of the host's C types: 'l' and 'L' are 4 bytes even where a C
    // long has 8.
    static const Size sizes[] = {{BYTEARRAY_TYPECODE, 1},
                                 {'b', 1},
                                 {'B', 1},
                                 {'h', 2},
                                 {'H', 2},
                                 {'i', 4},
                                 {'I', 4},
                                 {'l', 4},
                                 {'L', 4},
                                 {'q', 8},
                                 {'Q', 8},
                                 {'f', 4},
                                 {'d', 8},
                                 {'x', 1},
                                 {'e', 2}};
    for (const Size &s : sizes) {
        size_t align = 0;
        // In '@' mode an item aligns to its own size, whereas '<' packs items without padding and
        // reports an alignment of 1. align is overwritten by both calls, so each has to be checked
        // straight after its call.
        EXPECT_EQ(ov_binary_get_size('@', s.code, &align), s.size) << s.code;
        EXPECT_EQ(align, s.size) << s.code;
        EXPECT_EQ(ov_binary_get_size('<', s.code, &align), s.size) << s.code;
        EXPECT_EQ(align, 1u) << s.code;
    }
    EXPECT_EQ(guarded([] { ov_binary_get_size('@', 'z', nullptr); }), "ValueError: bad typecode");
    // Mutable buffers are unhashable.
    EXPECT_EQ(guarded([] { ov_obj_hash(ov_obj_new_bytearray_of_zeros(1)); }),
              "TypeError: unhashable type: 'bytearray'");

    // Values that do not fit the machine word come back as int objects.
    uint8_t store[16] = {0};
    // Sets the first four bytes to 0xFF. The same bits then read as 4294967295 through 'I' and as
    // -1 through 'i'.
    EXPECT_EQ(guarded([&] { ov_binary_set_val_array('I', store, 0, ov_obj_new_int_from_uint(0xFFFFFFFFu)); }), "ok");
    EXPECT_EQ(repr(ov_binary_get_val_array('I', store, 0)), "4294967295");
    EXPECT_EQ(repr(ov_binary_get_val_array('i', store, 0)), "-1");
    // The index counts items, not bytes: item 1 of a 'd' array starts at byte 8 of the 16. 0.75 is
    // exact in both float and double, so widening loses nothing.
    EXPECT_EQ(guarded([&] { ov_binary_set_val_array('d', store, 1, ov_obj_new_float(0.75f)); }), "ok");
    double d;
    // A byte array carries no promise of double alignment, so the value is copied out instead of
    // being read through a cast pointer.
    memcpy(&d, store + 8, 8);
    EXPECT_EQ(d, 0.75);
    EXPECT_EQ(repr(ov_binary_get_val_array('d', store, 1)), "0.75");
    EXPECT_EQ(guarded([&] { ov_binary_set_val_array('h', store, 0, ov_const_none); }).rfind("TypeError", 0), 0u);
}
