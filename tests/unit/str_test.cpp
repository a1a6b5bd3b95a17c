// str and bytes below Python: creation and the interned-copy rule, UTF-8
// checks, sharing on conversion, repr and JSON quoting, indexing and
// step-1 slices, iteration, operators, the method table's windows, and the
// methods (expected values generated with /usr/bin/python3 where the
// system behaves the same; the ASCII-only classes and case mapping, the
// byte-length centring and the messages follow the system's own rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objslice.h"
#include "py/unicode.h"
#include "tests/unit/str_support.h"

using namespace strtest;

namespace {

// These tests drive str and bytes through the runtime's own entry points on a live heap set up by
// StrFixture. Arguments come either from the small builders below or from V descriptions turned
// into objects when a case runs, and results are mostly compared as repr text. Where EXPECT_EQ
// gets two ov_obj_t values it compares the references themselves, so it checks for the same object
// or the same small int and not just for equal content. Raises are caught by raised_by.
class Str : public StrFixture {};

// The size is passed explicitly, so text with embedded NUL bytes stays whole as long as the
// std::string was built with a length. Text already interned comes back as its word and not as a
// heap object.
ov_obj_t str_of(const std::string &s) { return ov_obj_new_str(s.data(), s.size()); }
// No UTF-8 check applies to bytes, which makes this the way to hold invalid text for the decoding
// tests.
ov_obj_t bytes_of(const std::string &s) { return ov_obj_new_bytes((const uint8_t *)s.data(), s.size()); }

ov_obj_t binop(ov_binary_op_t op, ov_obj_t a, ov_obj_t b) { return ov_binary_op(op, a, b); }

// (An initializer list lives on the stack: nothing leaks when the call raises.)
ov_obj_t construct(const ov_obj_type_t *type, std::initializer_list<ov_obj_t> args) {
    // The type's make_new slot is called directly with zero keyword arguments, so the constructor
    // itself is tested without the general call path.
    return OV_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}

ov_obj_t slice(ov_obj_t a, ov_obj_t b, ov_obj_t c = ov_const_none) { return ov_obj_new_slice(a, b, c); }
// Unlike strtest::I, which only describes an int, this gives a finished object. Small ints carry
// their value in the reference, so results can be compared with EXPECT_EQ directly.
ov_obj_t I_(int v) { return ov_obj_new_small_int(v); }

} // namespace

// --- creation -------------------------------------------------------------------

TEST_F(Str, CreationReturnsTheInternedWordWhenOneExists) {
    // The text matches a built-in name, so creation must find that word and return it instead of a
    // new heap string.
    ov_obj_t known = ov_obj_new_str("append", 6);
    EXPECT_TRUE(ov_obj_is_qstr(known));
    EXPECT_EQ(known, ov_obj_new_qstr(OV_QSTR_append));
    ov_obj_t fresh = ov_obj_new_str("tw_not_interned_yet", 19);
    // An interned word is not an ov_obj_str_t, so the cast below is valid only once this has held.
    // It needs text that nothing has interned before.
    ASSERT_TRUE(ov_obj_is_type(fresh, &ov_type_str));
    auto *s = ov_obj_to_ptr<ov_obj_str_t>(fresh);
    EXPECT_EQ(s->hash, qstr_compute_hash((const uint8_t *)"tw_not_interned_yet", 19));
    EXPECT_EQ(s->data[s->len], 0) << "owned bytes are NUL-terminated";
    // Once interned, the same text comes back as the word.
    qstr q = ov_obj_str_get_qstr(fresh);
    EXPECT_EQ(ov_obj_new_str("tw_not_interned_yet", 19), ov_obj_new_qstr(q));
    // Interning does not change the object already made: fresh is still a heap string, equal to
    // the word by content.
    EXPECT_TRUE(ov_obj_str_equal(fresh, ov_obj_new_qstr(q)));
    EXPECT_EQ(ov_obj_new_str("", 0), ov_obj_new_qstr(OV_QSTR_));
    // A null pointer is accepted with length zero, and the result is the shared empty object.
    EXPECT_EQ(ov_obj_new_bytes(nullptr, 0), ov_const_empty_bytes);
}

TEST_F(Str, Utf8CheckFollowsTheLeadByteRule) {
    // The lead byte fixes how many continuation bytes must follow. \xe2 needs two, so \xe2\x82 is
    // cut short, while \x80 is a continuation byte with no lead and \xf8 is not accepted as a lead
    // at all. One literal is split because the letter a after \xc3 would be read as a further hex
    // digit.
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x80\xa8", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xc0\x80", true},     // overlong forms are let through
        {"\xed\xa0\x80", true}, // and surrogates
        {"\xff", false},
        {"\x80", false},
        {"\xc3", false},
        {"\xe2\x82", false},
        {"a\xc3"
         "a",
         false},
        {"\xf8\x88\x80\x80\x80", false},
        {"\xf0\x9f\x98", false},
    };
    for (const auto &c : cases) {
        // The failure text shows the case as bytes, since a str of the invalid ones cannot be
        // made.
        EXPECT_EQ(utf8_check((const uint8_t *)c.text.data(), c.text.size()), c.valid) << repr(bytes_of(c.text));
        // Creation must agree with utf8_check on every row: what the check accepts is built, and
        // what it refuses raises.
        ov_obj_t exc = raised_by([&] { str_of(c.text); });
        if (c.valid) {
            EXPECT_EQ(exc, OV_NO_OBJECT);
        } else {
            ASSERT_NE(exc, OV_NO_OBJECT);
            EXPECT_EQ(ov_obj_get_type(exc), &ov_type_UnicodeError);
            EXPECT_EQ(message_of(exc), "") << "UnicodeError carries no message";
        }
    }
}

TEST_F(Str, InvalidUtf8GivenToStrOrDecodeRaisesUnicodeError) {
    // The inputs are a byte that can start nothing, a lead byte at the very end, a continuation
    // byte at the start, and a three-byte lead followed by \x28, which is no continuation byte.
    for (const char *bad : {"\xff", "ab\xc3", "\x80z", "\xe2\x28\xa1"}) {
        ov_obj_t b = bytes_of(bad);
        EXPECT_RAISES_MSG(ov_type_UnicodeError, "", construct(&ov_type_str, {b, str_of("utf-8")}));
        EXPECT_RAISES_MSG(ov_type_UnicodeError, "", call_method(b, "decode", nullptr, 0));
    }
    // Building from a vstr is a further way to make a str, and it has to refuse a truncated
    // character as well.
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "a\xc3");
    EXPECT_RAISES_MSG(ov_type_UnicodeError, "", ov_obj_new_str_from_vstr(&v));
}

TEST_F(Str, ConversionsShareTheBytes) {
    // The text must not be an interned word, because the pointer checks below rely on a heap
    // string whose bytes the other objects can point to.
    ov_obj_t s = str_of("tw shared text \xc3\xa9");
    ov_obj_t b = construct(&ov_type_bytes, {s, str_of("utf-8")});
    ov_obj_t e = call_method(s, "encode", nullptr, 0);
    size_t ls, lb, le;
    const uint8_t *ds = ov_obj_str_get_data(s, &ls);
    // Equal data pointers show that no copy was made. This can work because both types are
    // immutable, so neither object can change bytes that the other one shows.
    EXPECT_EQ(ov_obj_str_get_data(b, &lb), ds);
    EXPECT_EQ(ov_obj_str_get_data(e, &le), ds);
    EXPECT_EQ(lb, ls);
    EXPECT_TRUE(ov_obj_is_bytes(b));
    // Back to str: the same bytes again (the encoding argument is not examined).
    ov_obj_t back = construct(&ov_type_str, {b, str_of("latin-1")});
    EXPECT_EQ(ov_obj_str_get_data(back, &ls), ds);
    EXPECT_EQ(ov_obj_str_get_data(call_method(b, "decode", nullptr, 0), &ls), ds);
    EXPECT_TRUE(ov_obj_str_equal(back, s));
    // Interned text decodes to the word.
    EXPECT_EQ(construct(&ov_type_str, {bytes_of("split"), str_of("utf-8")}), ov_obj_new_qstr(OV_QSTR_split));
    // The shared bytes outlive the str they came from.
    ov_obj_t keep = construct(&ov_type_bytes, {str_of("tw kept alive by bytes"), str_of("utf-8")});
    gc_collect();
    EXPECT_EQ(repr(keep), "b'tw kept alive by bytes'");
}

TEST_F(Str, Constructors) {
    EXPECT_EQ(construct(&ov_type_str, {}), ov_obj_new_qstr(OV_QSTR_));
    // An argument that is not a str is turned into its printed form, so -42 becomes a
    // three-character text.
    EXPECT_EQ(repr(construct(&ov_type_str, {I_(-42)})), "'-42'");
    // Without an encoding, bytes become the text of their repr. The byte pair a' prints as
    // b\"a'\", and because that text holds both kinds of quote, its own repr uses single quotes
    // and escapes the inner one.
    EXPECT_EQ(repr(construct(&ov_type_str, {bytes_of("a'")})), "'b\"a\\'\"'");
    ov_obj_t s = str_of("tw same object");
    EXPECT_EQ(construct(&ov_type_str, {s}), s);

    EXPECT_EQ(construct(&ov_type_bytes, {}), ov_const_empty_bytes);
    // An int argument is a length and not a value: 3 gives three zero bytes, and -1 further down
    // is refused with a ValueError that has no message.
    EXPECT_EQ(repr(construct(&ov_type_bytes, {I_(3)})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(repr(construct(&ov_type_bytes, {make(L({I(65), I(66)}))})), "b'AB'");
    // 0 and 255 are the ends of the accepted item range; 256 and -1 are tried below.
    EXPECT_EQ(repr(construct(&ov_type_bytes, {make(T({I(0), I(255)}))})), "b'\\x00\\xff'");
    EXPECT_EQ(repr(construct(&ov_type_bytes, {bytes_of("xy")})), "b'xy'");
    EXPECT_RAISES_MSG(ov_type_TypeError, "string argument without an encoding",
                      construct(&ov_type_bytes, {str_of("a")}));
    EXPECT_RAISES_MSG(ov_type_TypeError, "wrong number of arguments", construct(&ov_type_bytes, {I_(1), I_(2)}));
    EXPECT_RAISES_MSG(ov_type_ValueError, "", construct(&ov_type_bytes, {I_(-1)}));
    // Both lists are made outside the checked body, so a raise seen there can come only from the
    // constructor.
    ov_obj_t too_big = make(L({I(1), I(256)}));
    ov_obj_t negative = make(L({I(-1)}));
    EXPECT_RAISES_MSG(ov_type_ValueError, "bytes value out of range", construct(&ov_type_bytes, {too_big}));
    EXPECT_RAISES_MSG(ov_type_ValueError, "bytes value out of range", construct(&ov_type_bytes, {negative}));
    // Positional arguments come first and keyword pairs follow as key, value. The call therefore
    // announces one positional argument and one keyword, three slots in all, and the keyword must
    // be refused.
    ov_obj_t kw[3] = {I_(1), ov_obj_new_qstr(OV_QSTR_value), I_(2)};
    EXPECT_NE(raised_by([&] {
                  OV_OBJ_TYPE_GET_SLOT(&ov_type_bytes, make_new)
                  (&ov_type_bytes, 1, 1, kw);
              }),
              OV_NO_OBJECT);
}

// --- printing ----------------------------------------------------------------------

TEST_F(Str, ReprChoosesQuotesAndEscapes) {
    struct {
        std::string text;
        const char *want;
    } str_cases[] = {
        {"It's", "\"It's\""},
        {"a'b\"c", "'a\\'b\"c'"},
        {"\xc3\xa9", "'\xc3\xa9'"},
        {"\xc2\xa0", "'\\xa0'"},
        {"\xe2\x80\xa8", "'\\u2028'"},
        {std::string("\x00\x07\x7f\t\n\r\\", 7), "'\\x00\\x07\\x7f\\t\\n\\r\\\\'"},
        {"\xc2\x85\xc2\xad\xe2\x80\x8b\xef\xbf\xbf", "'\\x85\\xad\\u200b\\uffff'"},
        {"\xf0\x9f\xbf\xbf", "'\\U0001ffff'"},
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
    };
    for (const auto &c : str_cases) {
        EXPECT_EQ(repr(str_of(c.text)), c.want);
        // The str kind adds no quotes and no escapes, so even the control characters come out
        // unchanged.
        EXPECT_EQ(printed(str_of(c.text), PRINT_STR), c.text);
    }
    // Bytes follow the same quote choice, but each byte is judged alone: \x80 and above are
    // escaped, as no character is decoded.
    struct {
        std::string data;
        const char *want;
    } bytes_cases[] = {
        {std::string("\x00\xff'", 3), "b\"\\x00\\xff'\""},
        {"It's", "b\"It's\""},
        {"\\\t\x7f\x80", "b'\\\\\\t\\x7f\\x80'"},
        {"a\"", "b'a\"'"},
    };
    for (const auto &c : bytes_cases) {
        EXPECT_EQ(repr(bytes_of(c.data)), c.want);
        EXPECT_EQ(printed(bytes_of(c.data), PRINT_STR), c.want) << "bytes print with b in the str kind too";
        // Only the raw kind gives the content without the prefix, quotes and escapes.
        EXPECT_EQ(printed(bytes_of(c.data), PRINT_RAW), c.data);
    }
}

TEST_F(Str, JsonQuoting) {
    EXPECT_EQ(printed(str_of("a\"b\\c\n\r\t\x01\x1f\xc3\xa9/"), PRINT_JSON),
              "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\xc3\xa9/\"");
}

// --- indexing, slicing, iteration ----------------------------------------------------

TEST_F(Str, IndexingWalksCharacters) {
    // Three characters in four bytes: index 1 must give both bytes of the middle one, and index 2
    // or -1 must give z, which sits at byte 3.
    ov_obj_t s = str_of("a\xc3\xa9z");
    EXPECT_EQ(text_of(ov_obj_subscr(s, I_(1), OV_MARKER_OBJECT)), "\xc3\xa9");
    // A character is a value, not a name: it never adds an interned string.
    EXPECT_EQ(qstr_find_strn("\xc3\xa9", 2), OV_QSTRnull) << "characters are not interned";
    EXPECT_EQ(text_of(ov_obj_subscr(s, I_(-1), OV_MARKER_OBJECT)), "z");
    // With three characters -3 is the lowest valid index, as -3 + 3 = 0. One step further on
    // either side, -4 or 3, raises.
    EXPECT_EQ(text_of(ov_obj_subscr(s, I_(-3), OV_MARKER_OBJECT)), "a");
    EXPECT_RAISES_MSG(ov_type_IndexError, "string index out of range", ov_obj_subscr(s, I_(-4), OV_MARKER_OBJECT));
    EXPECT_RAISES_MSG(ov_type_IndexError, "string index out of range", ov_obj_subscr(s, I_(3), OV_MARKER_OBJECT));
    EXPECT_RAISES_MSG(ov_type_TypeError, "string indices must be integers, not str",
                      ov_obj_subscr(s, str_of("x"), OV_MARKER_OBJECT));
    EXPECT_EQ(ov_obj_len(s), I_(3));
    // The same content as bytes has length 4, since bytes count bytes and str counts characters.
    EXPECT_EQ(ov_obj_len(bytes_of("a\xc3\xa9z")), I_(4));

    ov_obj_t b = bytes_of("abc");
    // An item of bytes is an int, here 98 for the letter b, and not a bytes object of length one.
    EXPECT_EQ(ov_obj_subscr(b, I_(1), OV_MARKER_OBJECT), I_(98));
    EXPECT_EQ(ov_obj_subscr(b, I_(-1), OV_MARKER_OBJECT), I_(99));
    EXPECT_RAISES_MSG(ov_type_IndexError, "index out of range", ov_obj_subscr(b, I_(3), OV_MARKER_OBJECT));
    // A real value in the last argument, where the calls above pass OV_MARKER_OBJECT, asks for a
    // store, and that has to raise.
    EXPECT_NE(raised_by([&] { ov_obj_subscr(s, I_(0), I_(1)); }), OV_NO_OBJECT) << "str is immutable";
}

TEST_F(Str, SlicesCountCharacters) {
    ov_obj_t s = str_of("a\xc3\xa9z");
    ov_obj_t N_ = ov_const_none;
    // Bounds outside the text are clamped and do not raise: start -10 becomes 0, and start 5 lies
    // past the end and gives nothing. A stop before the start is empty too. Bounds count
    // characters, so 1 to 2 selects two bytes.
    struct {
        ov_obj_t start, stop;
        const char *want;
    } cases[] = {
        {I_(1), N_, "\xc3\xa9z"},   {N_, I_(-1), "a\xc3\xa9"},     {I_(5), N_, ""},
        {I_(2), I_(1), ""},         {I_(-10), I_(2), "a\xc3\xa9"}, {N_, N_, "a\xc3\xa9z"},
        {I_(1), I_(2), "\xc3\xa9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(ov_obj_subscr(s, slice(c.start, c.stop), OV_MARKER_OBJECT)), c.want);
    }
    // Slicing out a single character must not intern it either. The check depends on nothing else
    // having interned this text before.
    EXPECT_EQ(qstr_find_strn("\xc3\xa9", 2), OV_QSTRnull);
    EXPECT_EQ(repr(ov_obj_subscr(bytes_of("abc"), slice(I_(-5), I_(2)), OV_MARKER_OBJECT)), "b'ab'");
    // An empty result is the shared empty object, not a new one of length zero.
    EXPECT_EQ(ov_obj_subscr(bytes_of("abc"), slice(I_(2), I_(1)), OV_MARKER_OBJECT), ov_const_empty_bytes);
    // Other steps count characters of str (not bytes) and bytes of bytes.
    EXPECT_EQ(text_of(ov_obj_subscr(s, slice(N_, N_, I_(2)), OV_MARKER_OBJECT)), "az");
    // Reversal moves whole characters: \xc3\xa9 keeps its byte order inside the result, where a
    // bytewise reversal would give invalid text.
    EXPECT_EQ(text_of(ov_obj_subscr(s, slice(N_, N_, I_(-1)), OV_MARKER_OBJECT)),
              "z\xc3\xa9"
              "a");
    // Starting from the last byte, step -2 takes index 2 and then index 0, which gives c and a.
    EXPECT_EQ(repr(ov_obj_subscr(bytes_of("abc"), slice(N_, N_, I_(-2)), OV_MARKER_OBJECT)), "b'ca'");
    // An explicit step of 1 has to behave like a missing step.
    EXPECT_EQ(text_of(ov_obj_subscr(s, slice(N_, N_, I_(1)), OV_MARKER_OBJECT)), "a\xc3\xa9z");
}

TEST_F(Str, IterationYieldsCharactersOrInts) {
    std::vector<std::string> chars;
    // The buffer is handed to ov_getiter and has to stay alive for as long as the iterator is
    // used. It is reused for the bytes below only after the first loop has finished.
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(str_of("a\xc3\xa9\xe2\x80\xa8"), &buf);
    for (ov_obj_t c; (c = ov_iternext(it)) != OV_ITER_DONE;) {
        chars.push_back(text_of(c));
    }
    EXPECT_EQ(qstr_find_strn("\xe2\x80\xa8", 3), OV_QSTRnull) << "characters are not interned";
    EXPECT_EQ(chars, (std::vector<std::string>{"a", "\xc3\xa9", "\xe2\x80\xa8"}));
    // Small ints are not heap objects, so unlike heap references they can be kept in a
    // std::vector, where the collector does not look.
    std::vector<ov_obj_t> ints;
    it = ov_getiter(bytes_of("\x01\xff"), &buf);
    for (ov_obj_t c; (c = ov_iternext(it)) != OV_ITER_DONE;) {
        ints.push_back(c);
    }
    // \xff must arrive as 255; a signed reading of the byte would give -1.
    EXPECT_EQ(ints, (std::vector<ov_obj_t>{I_(1), I_(255)}));
}

// --- hash, equality and operators ---------------------------------------------------------

TEST_F(Str, EqualityAndHash) {
    ov_obj_t heap = str_of("tw equal text");
    // Interning this text before heap2 is made is what turns heap2 into a word. With the two lines
    // swapped, heap2 would be an ordinary heap string.
    ov_obj_t word = ov_obj_new_qstr(qstr_from_str("tw equal text 2"));
    ov_obj_t heap2 = str_of("tw equal text 2");
    EXPECT_TRUE(ov_obj_is_qstr(heap2)) << "interned meanwhile";
    EXPECT_TRUE(ov_obj_equal(heap, str_of("tw equal text")));
    EXPECT_FALSE(ov_obj_equal(heap, word));
    EXPECT_FALSE(ov_obj_equal(str_of("ab"), bytes_of("ab"))) << "str and bytes never compare equal";
    EXPECT_TRUE(ov_obj_equal(bytes_of("ab"), bytes_of("ab")));
    // The hash object holds the same number that qstr_compute_hash gives for the 13 bytes of the
    // text, so heap strings and interned words with equal text hash alike.
    EXPECT_EQ(ov_obj_hash(heap), I_((int)qstr_compute_hash((const uint8_t *)"tw equal text", 13)));
    // Equal hashes do not mean equal values: str and bytes with the same content share a hash,
    // although the check above finds them unequal.
    EXPECT_EQ(ov_obj_hash(bytes_of("ab")), ov_obj_hash(str_of("ab")));
    EXPECT_EQ(ov_obj_hash(ov_const_empty_bytes), I_((int)qstr_compute_hash(nullptr, 0)));
    // Texts longer than any interned name, hashed only when asked: the hash
    // is the same function's, and equal texts are equal and hash alike.
    std::string long_text(300, 'q');
    // The changed byte is the last one, at index 299, so a comparison that stopped early would
    // wrongly call this text equal to 300 times q.
    long_text[299] = 'z';
    // Two separate creations of one text. Equality cannot rest on both being the same interned
    // word, as the last check shows that this text is not interned.
    ov_obj_t l1 = str_of(long_text.c_str()), l2 = str_of(long_text.c_str());
    EXPECT_TRUE(ov_obj_equal(l1, l2));
    EXPECT_FALSE(ov_obj_equal(l1, str_of(std::string(300, 'q').c_str())));
    EXPECT_EQ(ov_obj_hash(l1), I_((int)qstr_compute_hash((const uint8_t *)long_text.data(), 300)));
    EXPECT_EQ(ov_obj_hash(l1), ov_obj_hash(l2));
    // Neither creating, comparing nor hashing the long text may have added it to the interned
    // names.
    EXPECT_EQ(qstr_find_strn(long_text.data(), 300), OV_QSTRnull);
}

TEST_F(Str, Operators) {
    ov_obj_t e = ov_obj_new_qstr(OV_QSTR_);
    ov_obj_t x = str_of("tw operand");
    // Adding an empty text returns the other operand itself, which saves a copy and is possible
    // because str is immutable.
    EXPECT_EQ(binop(OV_BINARY_OP_ADD, e, x), x) << "empty left gives the right one itself";
    EXPECT_EQ(binop(OV_BINARY_OP_ADD, x, e), x);
    EXPECT_EQ(text_of(binop(OV_BINARY_OP_ADD, str_of("a\xc3\xa9"), str_of("b"))),
              "a\xc3\xa9"
              "b");
    EXPECT_EQ(repr(binop(OV_BINARY_OP_ADD, bytes_of("a"), bytes_of("b"))), "b'ab'");
    EXPECT_NE(raised_by([&] { binop(OV_BINARY_OP_ADD, str_of("a"), I_(1)); }), OV_NO_OBJECT);
    // Mixing the two types is refused, as there is no implicit encoding.
    EXPECT_NE(raised_by([&] { binop(OV_BINARY_OP_ADD, str_of("a"), bytes_of("b")); }), OV_NO_OBJECT);

    EXPECT_EQ(text_of(binop(OV_BINARY_OP_MULTIPLY, str_of("ab"), I_(3))), "ababab");
    // The count may stand on the left as well, and whole two-byte characters are repeated.
    EXPECT_EQ(text_of(binop(OV_BINARY_OP_MULTIPLY, I_(2), str_of("\xc3\xa9"))), "\xc3\xa9\xc3\xa9");
    // A negative count acts like zero. The result is the interned empty str, and for bytes below
    // it is the shared empty object.
    EXPECT_EQ(binop(OV_BINARY_OP_MULTIPLY, str_of("ab"), I_(-1)), e);
    EXPECT_EQ(binop(OV_BINARY_OP_MULTIPLY, bytes_of("ab"), I_(0)), ov_const_empty_bytes);
    EXPECT_RAISES_MSG(ov_type_OverflowError, "small int overflow",
                      binop(OV_BINARY_OP_MULTIPLY, str_of("abcdefgh"), I_(OV_SMALL_INT_MAX)));

    // Only less, less-or-equal and equal are listed, as the other two follow by negation. A prefix
    // sorts first, so ab < abc. Bytes compare as unsigned values: \xc3 is 195 and z is 122, so
    // that row is not less.
    struct {
        const char *a, *b;
        bool lt, le, eq;
    } cmp[] = {
        {"ab", "abc", true, true, false}, {"b", "abc", false, false, false},      {"ab", "ab", false, true, true},
        {"", "a", true, true, false},     {"\xc3\xa9", "z", false, false, false},
    };
    for (const auto &c : cmp) {
        // Each pair runs as str and as bytes, so both types must give the same order.
        for (bool as_bytes : {false, true}) {
            ov_obj_t a = as_bytes ? bytes_of(c.a) : str_of(c.a);
            ov_obj_t b = as_bytes ? bytes_of(c.b) : str_of(c.b);
            EXPECT_EQ(binop(OV_BINARY_OP_LESS, a, b), ov_obj_new_bool(c.lt)) << c.a << " < " << c.b;
            EXPECT_EQ(binop(OV_BINARY_OP_LESS_EQUAL, a, b), ov_obj_new_bool(c.le));
            EXPECT_EQ(binop(OV_BINARY_OP_MORE, a, b), ov_obj_new_bool(!c.le));
            EXPECT_EQ(binop(OV_BINARY_OP_MORE_EQUAL, a, b), ov_obj_new_bool(!c.lt));
            EXPECT_EQ(binop(OV_BINARY_OP_EQUAL, a, b), ov_obj_new_bool(c.eq));
        }
    }

    // The value looked for is the left operand and the container the right one. The search works
    // on the text as a sequence: za is absent although both letters occur.
    EXPECT_EQ(binop(OV_BINARY_OP_IN, str_of("\xc3\xa9z"), str_of("a\xc3\xa9z")), ov_const_true);
    EXPECT_EQ(binop(OV_BINARY_OP_IN, str_of("za"), str_of("a\xc3\xa9z")), ov_const_false);
    EXPECT_EQ(binop(OV_BINARY_OP_IN, e, str_of("abc")), ov_const_true);
    EXPECT_RAISES_MSG(ov_type_TypeError, "can't convert 'int' object to str implicitly",
                      binop(OV_BINARY_OP_IN, I_(1), str_of("abc")));
    // For bytes the left side may also be an int, which is looked up as one byte value: 98 is b
    // and is found, 100 is d and is not.
    EXPECT_EQ(binop(OV_BINARY_OP_IN, I_(98), bytes_of("abc")), ov_const_true);
    EXPECT_EQ(binop(OV_BINARY_OP_IN, bytes_of("bc"), bytes_of("abc")), ov_const_true);
    EXPECT_EQ(binop(OV_BINARY_OP_IN, I_(100), bytes_of("abc")), ov_const_false);
}

// --- the method table ------------------------------------------------------------------------

TEST_F(Str, EachTypeSeesItsWindowOfTheTable) {
    // A window is a start in one shared table plus a length. Bytearray covers entries 0 to 42,
    // bytes starts at 2 and ends at the same entry (2 + 41 = 43), and str runs from 5 to 47.
    // Moving, adding or removing an entry can therefore change what several types offer, and the
    // starts, lengths and end names have to be adjusted together.
    struct {
        const ov_obj_dict_t *dict;
        size_t len;
        qstr first, last;
    } windows[] = {
        {&ov_obj_array_locals_dict, 2, OV_QSTR_append, OV_QSTR_extend},
        {&ov_obj_bytearray_locals_dict, 43, OV_QSTR_append, OV_QSTR_expandtabs},
        {&ov_obj_bytes_locals_dict, 41, OV_QSTR_hex, OV_QSTR_expandtabs},
        {&ov_obj_str_locals_dict, 43, OV_QSTR_find, OV_QSTR_isidentifier},
    };
    for (const auto &w : windows) {
        const ov_map_t &m = w.dict->map;
        EXPECT_TRUE(m.is_fixed && m.is_ordered);
        // The length has to hold before the last entry is read with it as an index.
        ASSERT_EQ(m.used, w.len);
        EXPECT_EQ(m.table[0].key, ov_obj_new_qstr(w.first));
        EXPECT_EQ(m.table[w.len - 1].key, ov_obj_new_qstr(w.last));
    }
    // One table: the windows overlap in memory.
    EXPECT_EQ(ov_obj_bytes_locals_dict.map.table, ov_obj_bytearray_locals_dict.map.table + 2);
    EXPECT_EQ(ov_obj_str_locals_dict.map.table, ov_obj_bytearray_locals_dict.map.table + 5);
    EXPECT_EQ(OV_OBJ_TYPE_GET_SLOT(&ov_type_str, locals_dict), &ov_obj_str_locals_dict);
    EXPECT_EQ(OV_OBJ_TYPE_GET_SLOT(&ov_type_bytes, locals_dict), &ov_obj_bytes_locals_dict);

    // The maybe form reports a missing method by leaving OV_NO_OBJECT in the first slot, so these
    // lookups need no catching of raises.
    ov_obj_t dest[2];
    ov_load_method_maybe(str_of("x"), OV_QSTR_decode, dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT) << "str has no decode";
    ov_load_method_maybe(bytes_of("x"), OV_QSTR_encode, dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT) << "bytes has no encode";
    ov_load_method_maybe(bytes_of("x"), OV_QSTR_append, dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT) << "bytes has no append";
    ov_load_method_maybe(bytes_of("x"), OV_QSTR_casefold, dest);
    EXPECT_EQ(dest[0], OV_NO_OBJECT) << "bytes has no casefold";
    ov_load_method_maybe(bytes_of("x"), OV_QSTR_zfill, dest);
    EXPECT_NE(dest[0], OV_NO_OBJECT) << "bytes has zfill";
}

// One call and its expected result. Self and arguments are descriptions, so a table of them holds
// no heap references, and the result is given as repr text, which also shows whether str or bytes
// came back.
struct MethodCase {
    V self;
    const char *method;
    std::vector<V> args;
    const char *want; // repr of the result
};

TEST_F(Str, Methods) {
    // Positions and counts on str are in characters: in h\xc3\xa9llo the first l is at 2, not at
    // byte 3, and an empty text is counted 6 times, once before each of five characters and once
    // at the end. Centring is different: the last row has 4 bytes, so width 6 leaves 2 to pad, one
    // space on each side. With an odd rest the left side gets less: ab in width 5 has 3 to pad, 3
    // / 2 = 1 on the left and 2 on the right.
    const MethodCase cases[] = {
        // Generated with /usr/bin/python3.
        {S("hello"), "find", {S("l")}, "2"},
        {S("hello"), "find", {S("l"), I(3)}, "3"},
        {S("hello"), "rfind", {S("l")}, "3"},
        {S("hello"), "find", {S("z")}, "-1"},
        {S("hello"), "find", {S("l"), I(-2)}, "3"},
        {S("h\xc3"
           "\xa9"
           "llo"),
         "find",
         {S("l")},
         "2"},
        {S("h\xc3"
           "\xa9"
           "llo"),
         "rfind",
         {S("l"), I(0), I(3)},
         "2"},
        {S("h\xc3"
           "\xa9"
           "llo"),
         "index",
         {S("o")},
         "4"},
        {S("abcabc"), "rindex", {S("b")}, "4"},
        {S("abc"), "find", {S("")}, "0"},
        {S("aaaa"), "count", {S("aa")}, "2"},
        {S("h\xc3"
           "\xa9"
           "llo"),
         "count",
         {S("")},
         "6"},
        {S("abcabc"), "count", {S("bc"), I(2)}, "1"},
        {S("abc"), "count", {S(""), I(1), I(2)}, "2"},
        {S("  two  words  "), "split", {}, "['two', 'words']"},
        {S(" a  b "), "split", {S(" ")}, "['', 'a', '', 'b', '']"},
        {S("a,b,c"), "split", {S(","), I(1)}, "['a', 'b,c']"},
        {S("a b  c  "), "split", {N(), I(1)}, "['a', 'b  c  ']"},
        {S(""), "split", {}, "[]"},
        {S(""), "split", {S(",")}, "['']"},
        {S("a\xc3"
           "\xa9"
           "b\xc3"
           "\xa9"
           ""),
         "split",
         {S("\xc3"
            "\xa9"
            "")},
         "['a', 'b', '']"},
        {S("a--b--c"), "split", {S("--")}, "['a', 'b', 'c']"},
        {S("a,b,c"), "rsplit", {S(","), I(1)}, "['a,b', 'c']"},
        {S("a,b,c"), "rsplit", {S(",")}, "['a', 'b', 'c']"},
        {S(",a,"), "rsplit", {S(","), I(5)}, "['', 'a', '']"},
        {S("a b"), "rsplit", {N()}, "['a', 'b']"},
        {S("a\x0a"
           "b\x0d"
           "\x0a"
           "c\x0d"
           "d"),
         "splitlines",
         {},
         "['a', 'b', 'c', 'd']"},
        {S("a\x0a"
           "\x0a"
           "b\x0a"
           ""),
         "splitlines",
         {},
         "['a', '', 'b']"},
        {S(""), "splitlines", {}, "[]"},
        {S("hello"), "startswith", {S("he")}, "True"},
        {S("hello"), "startswith", {T({S("x"), S("hel")})}, "True"},
        {S("hello"), "endswith", {S("lo"), I(0), I(4)}, "False"},
        {S("hello"), "endswith", {S("ll"), I(0), I(4)}, "True"},
        {S("h\xc3"
           "\xa9"
           "llo"),
         "startswith",
         {S("l"), I(2)},
         "True"},
        {S("hello"), "startswith", {S("")}, "True"},
        {S("  x y \x09"
           "\x0a"
           ""),
         "strip",
         {},
         "'x y'"},
        {S("xxhixx"), "strip", {S("x")}, "'hi'"},
        {S("xxhixx"), "lstrip", {S("x")}, "'hixx'"},
        {S("xxhixx"), "rstrip", {S("x")}, "'xxhi'"},
        {S("\xc3"
           "\xa9"
           ""),
         "strip",
         {S("\xc3"
            "\xa8"
            "")},
         "'\xc3"
         "\xa9"
         "'"},
        {S("\xc3"
           "\xa8"
           "a\xc3"
           "\xa8"
           ""),
         "strip",
         {S("\xc3"
            "\xa8"
            "")},
         "'a'"},
        {S("a\xc3"
           "\xa9"
           ""),
         "rstrip",
         {S("\xc3"
            "\xa9"
            "")},
         "'a'"},
        {S("\xc3"
           "\xa9"
           "a"),
         "lstrip",
         {S("\xc3"
            "\xa8"
            "\xc3"
            "\xa9"
            "")},
         "'a'"},
        {S("abc"), "strip", {S("abc")}, "''"},
        {S(" \x0b"
           "\x0c"
           "x"),
         "lstrip",
         {},
         "'x'"},
        {S("ab"), "strip", {N()}, "'ab'"},
        {S("aaa"), "replace", {S("a"), S("b")}, "'bbb'"},
        {S("aaa"), "replace", {S("a"), S("b"), I(2)}, "'bba'"},
        {S("ab"), "replace", {S(""), S("-")}, "'-a-b-'"},
        {S("\xc3"
           "\xa9"
           "a"),
         "replace",
         {S(""), S("-")},
         "'-\xc3"
         "\xa9"
         "-a-'"},
        {S("\xc3"
           "\xa9"
           "a"),
         "replace",
         {S(""), S("-"), I(2)},
         "'-\xc3"
         "\xa9"
         "-a'"},
        {S("abc"), "replace", {S("x"), S("y")}, "'abc'"},
        {S("abab"), "replace", {S("ab"), S("")}, "''"},
        {S("a\xc3"
           "\xa9"
           "a"),
         "replace",
         {S("\xc3"
            "\xa9"
            ""),
          S("e")},
         "'aea'"},
        {S("a=b=c"), "partition", {S("=")}, "('a', '=', 'b=c')"},
        {S("a=b=c"), "rpartition", {S("=")}, "('a=b', '=', 'c')"},
        {S("abc"), "partition", {S("x")}, "('abc', '', '')"},
        {S("abc"), "rpartition", {S("x")}, "('', '', 'abc')"},
        {S("ab"), "center", {I(6)}, "'  ab  '"},
        {S("abc"), "center", {I(2)}, "'abc'"},
        {S("a"), "center", {I(4)}, "' a  '"},
        {S("Hello World 1"), "lower", {}, "'hello world 1'"},
        {S("Hello"), "upper", {}, "'HELLO'"},
        {S("  \x09"
           ""),
         "isspace",
         {},
         "True"},
        {S(""), "isspace", {}, "False"},
        {S("abc"), "isalpha", {}, "True"},
        {S("ab1"), "isalpha", {}, "False"},
        {S("123"), "isdigit", {}, "True"},
        {S(""), "isdigit", {}, "False"},
        {S("ABC1"), "isupper", {}, "True"},
        {S("123"), "isupper", {}, "False"},
        {S("abC"), "islower", {}, "False"},
        {S("ab1"), "islower", {}, "True"},
        {S(","), "join", {L({S("a"), S("b"), S("c")})}, "'a,b,c'"},
        {S(""), "join", {T({S("x"), S("y")})}, "'xy'"},
        {S("-"), "join", {L({})}, "''"},
        {S("-"), "join", {S("abc")}, "'a-b-c'"},
        {S("\xc3"
           "\xa9"
           ""),
         "join",
         {L({S("a"), S("b")})},
         "'a\xc3"
         "\xa9"
         "b'"},
        {S("h\xc3"
           "\xa9"
           ""),
         "encode",
         {},
         "b'h\\xc3\\xa9'"},
        {B(std::string("a b", 3)), "split", {}, "[b'a', b'b']"},
        {B(std::string("a,b", 3)), "split", {B(std::string(",", 1))}, "[b'a', b'b']"},
        {B(std::string("abc", 3)), "find", {B(std::string("c", 1))}, "2"},
        {B(std::string("\xc3"
                       "\xa9"
                       "a",
                       3)),
         "find",
         {B(std::string("a", 1))},
         "2"},
        {B(std::string("abc", 3)), "hex", {}, "'616263'"},
        {B(std::string("abc", 3)), "hex", {S(":")}, "'61:62:63'"},
        {B(std::string("", 0)), "hex", {}, "''"},
        {B(std::string("h\xc3"
                       "\xa9"
                       "",
                       3)),
         "decode",
         {},
         "'h\xc3"
         "\xa9"
         "'"},
        {B(std::string("xxhixx", 6)), "strip", {B(std::string("x", 1))}, "b'hi'"},
        {B(std::string("\xc3"
                       "\xa9"
                       "",
                       2)),
         "strip",
         {B(std::string("\xa9"
                        "",
                        1))},
         "b'\\xc3'"},
        {B(std::string("ab", 2)), "replace", {B(std::string("", 0)), B(std::string("-", 1))}, "b'-a-b-'"},
        {B(std::string("Hello", 5)), "upper", {}, "b'HELLO'"},
        {B(std::string("abc", 3)), "count", {B(std::string("", 0))}, "4"},
        {B(std::string("a,b", 3)), "partition", {B(std::string(",", 1))}, "(b'a', b',', b'b')"},
        {B(std::string("-", 1)), "join", {L({B(std::string("a", 1)), B(std::string("b", 1))})}, "b'a-b'"},
        {B(std::string("abc", 3)), "startswith", {B(std::string("ab", 2))}, "True"},
        {B(std::string("a\x0a"
                       "b",
                       3)),
         "splitlines",
         {},
         "[b'a', b'b']"},
        {B(std::string(" 1 ", 3)), "isdigit", {}, "False"},
        {B(std::string("12", 2)), "isdigit", {}, "True"},
        // The system's own rules.
        {S("ab"), "center", {I(5)}, "' ab  '"}, // left side (width - len) / 2
        {S("\xc3\xa9"
           "a"),
         "upper",
         {},
         "'\xc3\xa9"
         "A'"}, // ASCII letters only
        {S("\xc3\x89T\xc3\xa9"), "lower", {}, "'\xc3\x89t\xc3\xa9'"},
        {S("\xc3\xa9"), "isalpha", {}, "False"}, // ASCII classes only
        {S("\xc3\xa9t\xc3\xa9"), "islower", {}, "True"},
        {S("\xc2\xa0"), "isspace", {}, "False"},
        {S("\xc3\xa9"
           "ab"),
         "center",
         {I(6)},
         "' \xc3\xa9"
         "ab '"}, // lengths in bytes
    };
    for (const auto &c : cases) {
        ov_obj_t exc = OV_NO_OBJECT;
        std::string got;
        // The call and the repr of its result both run inside the guard, so a raise from either is
        // reported with the name of the case.
        exc = raised_by([&] { got = repr(call_method_v(c.self, c.method, c.args)); });
        std::string self_text = repr(make(c.self));
        // After a raise got would still be empty and comparing it would say little. The assertion
        // ends the whole test here, so later rows are not run.
        ASSERT_EQ(exc, OV_NO_OBJECT) << self_text << "." << c.method << " raised " << ov_obj_get_type_str(exc) << ": "
                                     << message_of(exc);
        EXPECT_EQ(got, c.want) << self_text << "." << c.method;
    }
}

TEST_F(Str, MethodErrors) {
    // Conversion messages name the type of the wrong argument first and then the type of self:
    // bytes given to a str method reads 'bytes' object to str. Rsplit on whitespace is refused
    // only with a limit, as the same call without one succeeds in the table above. Join checks
    // every item against the type of the separator and has one message for all mismatches.
    struct {
        V self;
        const char *method;
        std::vector<V> args;
        const ov_obj_type_t *type;
        const char *msg;
    } cases[] = {
        {S("abc"), "index", {S("z")}, &ov_type_ValueError, "substring not found"},
        {B("abc"), "rindex", {B("z")}, &ov_type_ValueError, "substring not found"},
        {S("a"), "split", {S("")}, &ov_type_ValueError, "empty separator"},
        {S("a"), "rsplit", {S(""), I(1)}, &ov_type_ValueError, "empty separator"},
        {S("a"), "partition", {S("")}, &ov_type_ValueError, "empty separator"},
        {S("a b"), "rsplit", {N(), I(1)}, &ov_type_NotImplementedError, "rsplit(None,n)"},
        {S("abc"), "find", {I(1)}, &ov_type_TypeError, "can't convert 'int' object to str implicitly"},
        {S("abc"), "startswith", {B("a")}, &ov_type_TypeError, "can't convert 'bytes' object to str implicitly"},
        {B("abc"), "find", {S("a")}, &ov_type_TypeError, "can't convert 'str' object to bytes implicitly"},
        {S("abc"), "strip", {B("a")}, &ov_type_TypeError, "can't convert 'bytes' object to str implicitly"},
        {S("abc"), "replace", {S("a"), I(1)}, &ov_type_TypeError, "can't convert 'int' object to str implicitly"},
        {S(","),
         "join",
         {L({S("a"), I(1)})},
         &ov_type_TypeError,
         "join expects a list of str/bytes objects consistent with self object"},
        {S(","),
         "join",
         {L({B("a")})},
         &ov_type_TypeError,
         "join expects a list of str/bytes objects consistent with self object"},
        {B(","),
         "join",
         {L({S("a")})},
         &ov_type_TypeError,
         "join expects a list of str/bytes objects consistent with self object"},
    };
    for (const auto &c : cases) {
        // The result is dropped, since only the raise matters. Arguments are built inside the
        // guard too, so the type and message checks below are what tie the raise to the method.
        ov_obj_t exc = raised_by([&] { call_method_v(c.self, c.method, c.args); });
        ASSERT_NE(exc, OV_NO_OBJECT) << c.method;
        // Types are compared by address, so a subclass of the expected exception would not pass.
        EXPECT_EQ(ov_obj_get_type(exc), c.type) << c.method << ": " << message_of(exc);
        EXPECT_EQ(message_of(exc), c.msg);
    }
}

TEST_F(Str, UnchangedResultsAreSelf) {
    // The text has no whitespace at its ends, contains no q and is longer than 3, so each call
    // below has nothing to do and must return the very same object.
    ov_obj_t s = str_of("tw unchanged text");
    ov_obj_t x = str_of("q");
    ov_obj_t y = str_of("r");
    ov_obj_t w = I_(3);
    EXPECT_EQ(call_method(s, "strip", nullptr, 0), s);
    EXPECT_EQ(call_method(s, "rstrip", &x, 1), s);
    ov_obj_t xy[2] = {x, y};
    EXPECT_EQ(call_method(s, "replace", xy, 2), s);
    EXPECT_EQ(call_method(s, "center", &w, 1), s);
    // With the separator absent, the first of the three items is the original object and not a
    // copy of it.
    ov_obj_t parts = call_method(s, "partition", &x, 1);
    size_t n;
    ov_obj_t *items;
    ov_obj_tuple_get(parts, &n, &items);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(items[0], s);
    // Stripping everything is the opposite case: the result is not self but the interned empty
    // str.
    ov_obj_t all = str_of(" \t\n ");
    EXPECT_EQ(call_method(all, "strip", nullptr, 0), ov_obj_new_qstr(OV_QSTR_))
        << "everything removed: the empty value";
}

TEST_F(Str, FromhexAndHexRoundTrip) {
    // Whitespace may stand before, between and after pairs, and is not required between them: 0aFf
    // is read as 0a and ff. Digits of either case are accepted.
    ov_obj_t arg = str_of(" 61 62\t0aFf ");
    ov_obj_t b = call_method(ov_const_empty_bytes, "fromhex", &arg, 1);
    EXPECT_EQ(repr(b), "b'ab\\n\\xff'");
    // Going back gives lower case without spaces, so the value survives the round trip but the
    // original spelling does not.
    EXPECT_EQ(repr(call_method(b, "hex", nullptr, 0)), "'61620aff'");
    // Refused are a letter outside the hex range, a lone digit, a lone digit after a good pair, a
    // pair split by a space, and text beyond ASCII. They all get the same message.
    for (const char *bad : {"6g", "6", "61 6", "a b", "\xc3\xa9"}) {
        ov_obj_t t = str_of(bad);
        EXPECT_RAISES_MSG(ov_type_ValueError, "non-hex digit", call_method(ov_const_empty_bytes, "fromhex", &t, 1));
    }
}

TEST_F(Str, SplitlinesKeepends) {
    // The text holds each of the three line endings once. A \r\n counts as one ending, so it stays
    // together on its line and produces no empty line between the two characters.
    ov_obj_t s = str_of("a\nb\r\nc\rd");
    // A keyword argument takes two slots, name and value, but is passed as a count of one. The
    // positional form below must give the same lines.
    ov_obj_t kw[2] = {ov_obj_new_qstr(OV_QSTR_keepends), ov_const_true};
    EXPECT_EQ(repr(call_method(s, "splitlines", nullptr, 0, kw, 1)), "['a\\n', 'b\\r\\n', 'c\\r', 'd']");
    ov_obj_t t = ov_const_true;
    EXPECT_EQ(repr(call_method(s, "splitlines", &t, 1)), "['a\\n', 'b\\r\\n', 'c\\r', 'd']");
}

TEST_F(Str, StripAndReplaceKeepTextValid) {
    // Per character on str: stripping a character that shares a lead byte
    // with the text's last character must not cut that character.
    struct {
        // In each row the character to strip differs from one in the text only in its last byte,
        // like \xc3\xa8 and \xc3\xa9. Stripping byte by byte would take the shared \xc3 away and
        // leave a stray \xa9.
        std::string text, chars;
    } cases[] = {
        {"\xc3\xa9", "\xc3\xa8"}, {"a\xe2\x82\xac", "\xe2\x82\xad"}, {"\xf0\x9f\x98\x80x", "\xf0\x9f\x98\x81"}};
    for (const auto &c : cases) {
        for (const char *m : {"strip", "lstrip", "rstrip"}) {
            ov_obj_t r = call_method_v(S(c.text), m, {S(c.chars)});
            size_t len;
            const uint8_t *d = ov_obj_str_get_data(r, &len);
            EXPECT_TRUE(utf8_check(d, len)) << m;
            // No character matches as a whole, so all three methods must return the text
            // unchanged.
            EXPECT_EQ(text_of(r), c.text) << m;
        }
        // Replacing the empty text puts a bar before each character and one at the end. A text of
        // n characters grows to 2n + 1: two characters give five. A bar placed between the bytes
        // of one character would fail the validity check.
        ov_obj_t r = call_method_v(S(c.text), "replace", {S(""), S("|")});
        size_t len;
        const uint8_t *d = ov_obj_str_get_data(r, &len);
        EXPECT_TRUE(utf8_check(d, len));
        EXPECT_EQ(ov_obj_len(r), I_(2 * (int)utf8_charlen((const uint8_t *)c.text.data(), c.text.size()) + 1));
    }
}
