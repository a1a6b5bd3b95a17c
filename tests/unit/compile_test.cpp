// The compiler and bytecode emitter against small programs: each case
// compiles a snippet and compares the disassembly (py/showbc.cpp form) or
// the scope dump (scope_print), or the exception as "Type: message @line".
// Plus the format's encoders at the byte level, the constant table's
// equality rule, and the faults the compiler must turn into errors
// (argument counts past a byte, deep nesting, jumps past the long form).
//
// Invariant of the fixture: every compile frees its tree, and each case
// builds its own module context, so a case never leaks into the next.
#include <cmath>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitbc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Cases that compile source or make heap objects run on this fixture. The two BcFormat tests use
// plain TEST, since the encoders work on local byte buffers alone.
class CompileTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 384 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        // Comes after the base SetUp, so the exception set-up runs on a fixture that is already
        // prepared. The error cases depend on exceptions raised with a message and a traceback.
        ov_exceptions_init();
    }
};

// The write callback behind an ov_print_t whose data field points to a std::string. It appends by
// length, so str needs no terminating zero, and successive calls build up one text.
void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string describe_exception(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    std::string out = qstr_str(e->base.type->name);
    if (e->args->len > 0 && ov_obj_is_str(e->args->items[0])) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(e->args->items[0], &len);
        out += ": " + std::string((const char *)data, len);
    }
    size_t n;
    size_t *tb;
    ov_obj_exception_get_traceback(exc, &n, &tb);
    if (n >= 3) {
        out += " @" + std::to_string(tb[1]);
        // A zero name means that no block is known, so the " in ..." part is left out.
        if (tb[2] != 0) {
            out += std::string(" in ") + qstr_str(tb[2]);
        }
    }
    return out;
}

enum dump_t { DIS, SCOPES };

// Filled in by compile(), and complete only when that returns true. The two pointers belong
// together: the raw code refers to names and constants by index into the tables that context
// holds.
struct compiled_t {
    ov_raw_code_t *rc;
    ov_module_context_t *context;
};

// Compiles src (file input); the module's raw code and context, or the
// exception text in *error.
bool compile(const std::string &src, compiled_t *out, std::string *error, std::string *scopes = nullptr,
             bool is_repl = false) {
    // Lives outside the protected block and is copied to *scopes only on success, so a failed
    // compile leaves the caller's string as it was.
    std::string scope_text;
    ov_print_t print = {&scope_text, string_print_strn};
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. If something below raises, control comes back here
    // with a non-zero result and the exception in nlr.ret_val, and execution goes on after the
    // block. nlr_pop belongs to the normal path alone.
    if (nlr_push(&nlr) == 0) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        // is_repl picks the grammar's start rule here and is passed on to the compiler two lines
        // below. The two must agree, or a tree for a single input would be compiled as a file, or
        // the reverse.
        ov_parse_tree_t tree = ov_parse(lex, is_repl ? OV_PARSE_SINGLE_INPUT : OV_PARSE_FILE_INPUT);
        // Made after the parse, so a parse error leaves out->context untouched, while a compile
        // error leaves the context set but out->rc untouched.
        out->context = ov_module_context_new(nullptr);
        out->rc = ov_compile_to_raw_code(&tree, OV_QSTR__lt_stdin_gt_, is_repl, out->context,
                                         scopes != nullptr ? &print : nullptr);
        nlr_pop();
        if (scopes != nullptr) {
            *scopes = scope_text;
        }
        return true;
    }
    *error = describe_exception(nlr.ret_val);
    return false;
}

// The disassembly of src, "BAD:" + it when a check failed, or the exception.
std::string dis(const std::string &src, bool is_repl = false) {
    compiled_t c;
    std::string err;
    // The exception text is returned in place of a listing, which lets an error case compare dis()
    // directly with the expected message.
    if (!compile(src, &c, &err, nullptr, is_repl)) {
        return err;
    }
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    // The instructions hold indices, so the printer needs the qstr and object tables of the same
    // context to show names and constants.
    const ov_module_constants_t *k = &c.context->constants;
    bool ok = ov_bc_print_raw_code(&print, c.rc, k->qstr_table, k->n_qstr, k->obj_table, k->n_obj);
    return ok ? out : "BAD:" + out;
}

std::string scopes(const std::string &src) {
    compiled_t c;
    std::string err, text;
    // Passing &text is what switches the scope dump on; with a null pointer compile() hands the
    // compiler no printer. As in dis(), a failure returns the exception text.
    if (!compile(src, &c, &err, &text)) {
        return err;
    }
    return text;
}

// Only the instruction lines of the function named `fun` (the first one of
// that name), without offsets: "LOAD_FAST_MULTI 0;RETURN_VALUE".
std::string ops(const std::string &src, const std::string &fun = "<module>") {
    // Works on the printed listing and not on the bytecode, so it depends on the layout: a
    // "function NAME" header, then deeper-indented lines, those of instructions beginning with
    // their byte offset.
    std::string text = dis(src);
    size_t at = text.find("function " + fun + "\n");
    // With no such function the whole text is returned. A compile error or a wrong name therefore
    // shows up in full in the failed comparison.
    if (at == std::string::npos) {
        return text;
    }
    // The header's column, that is, its distance from the start of its line. A header on the first
    // line has no newline before it, so its line starts at 0. For a child function indented by two
    // spaces the result is 2.
    size_t indent = at - (text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1);
    std::string out;
    size_t pos = text.find('\n', at) + 1;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t lead = line.find_first_not_of(' ');
        // The text without its indentation; lead itself is kept to compare with the header's
        // column.
        std::string body = line.substr(lead);
        if (lead <= indent || body.rfind("function ", 0) == 0) {
            break; // a sibling, a parent's next function, or a child
        }
        // Instruction lines begin with a digit, their offset. Other lines of the function's block
        // are passed over.
        if (isdigit((unsigned char)body[0])) {
            // Cuts everything up to the first space, so "5 STORE_NAME x" adds "STORE_NAME x". Jump
            // targets stay in the text, so the expected strings still depend on instruction sizes.
            out += (out.empty() ? "" : ";") + body.substr(body.find(' ') + 1);
        }
    }
    return out;
}

// --- the format's encoders --------------------------------------------------------------

TEST(BcFormat, SmallIntOperandsAndVarints) {
    // Signed values are written in groups of 7 bits, highest first, with 0x80 set on each byte but
    // the last. Bit 0x40 of the first byte is the sign. That is why 63 fits in one byte while 64
    // takes two: 0x40 alone would read back as -64, so a zero group goes first, giving 0x80 0x40.
    // Likewise 8192 needs a third byte, as its top group is 0x40.
    struct {
        ov_int_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {63, {0x3F}},
        {64, {0x80, 0x40}},
        {-64, {0x40}},
        {-65, {0xFF, 0x3F}},
        {-1, {0x7F}},
        {8191, {0xBF, 0x7F}},
        {8192, {0x80, 0xC0, 0x00}},
        {OV_SMALL_INT_MAX, {0x83, 0xFF, 0xFF, 0xFF, 0x7F}},
        {OV_SMALL_INT_MIN, {0xFC, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        uint8_t buf[8];
        size_t n = ov_encode_sint(buf, c.v);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.v;
        // Decoding moves p forward. It must stop exactly at the end of the encoded bytes, because
        // operands carry no length of their own.
        const uint8_t *p = buf;
        EXPECT_EQ(ov_decode_sint(&p), c.v);
        EXPECT_EQ(p, buf + n);
    }
    // The values stand on both sides of the length steps: 127 is the last with one byte and 16383
    // the last with two. 0xFFFFFFFF has 32 bits and takes five groups of 7, which still fits the
    // buffer of 8.
    for (size_t v : {(size_t)0, (size_t)127, (size_t)128, (size_t)16383, (size_t)16384, (size_t)0xFFFFFFFF}) {
        uint8_t buf[8];
        size_t n = ov_encode_uint(buf, v);
        // The length function must predict what the encoder writes, and the last byte must have
        // its top bit clear, for that is how the decoder finds the end.
        EXPECT_EQ(n, ov_encode_uint_len(v));
        EXPECT_EQ(buf[n - 1] & 0x80, 0);
        const uint8_t *p = buf;
        EXPECT_EQ(ov_decode_uint(&p), v);
    }
}

TEST(BcFormat, SignatureRoundTrips) {
    // The fields are, in order, state slots, exception stack, scope flags, positional,
    // keyword-only and default counts. The first row is the smallest signature, the second an
    // ordinary one, and the third has values large enough to need several bytes.
    ov_bc_signature_t cases[] = {
        {1, 0, 0, 0, 0, 0},     // no locals, no stack: one byte, S = 0
        {12, 2, 0x0E, 5, 2, 3}, // 5 positional, 2 keyword-only, 3 defaults, *args and **kwargs
        {300, 17, 0x1F, 255, 40, 200},
    };
    for (const auto &sig : cases) {
        uint8_t buf[32];
        size_t n = ov_bc_encode_signature(buf, &sig);
        const uint8_t *p = buf;
        ov_bc_signature_t back;
        ov_bc_decode_signature(&p, &back);
        // The decoder must consume as many bytes as the encoder wrote; a difference would shift
        // whatever is read after the signature.
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(back.n_state, sig.n_state);
        EXPECT_EQ(back.n_exc_stack, sig.n_exc_stack);
        EXPECT_EQ(back.scope_flags, sig.scope_flags);
        EXPECT_EQ(back.n_pos_args, sig.n_pos_args);
        EXPECT_EQ(back.n_kwonly_args, sig.n_kwonly_args);
        EXPECT_EQ(back.n_def_pos_args, sig.n_def_pos_args);
    }
    uint8_t buf[4];
    // The state size is stored less one: n_state 1 with all other fields zero becomes the single
    // byte 0x00, and the round trip above gives 1 back.
    EXPECT_EQ(ov_bc_encode_signature(buf, &cases[0]), 1u);
    EXPECT_EQ(buf[0], 0x00);
    // sizes: I = 70 (6 bits a byte), C = 1
    EXPECT_EQ(ov_bc_encode_sizes(buf, 70, 1), 2u);
    EXPECT_EQ(buf[0], 0x80 | ((70 & 0x3F) << 1) | 1);
    EXPECT_EQ(buf[1], (70 >> 6) << 1);
}

TEST(BcFormat, LineTableEntries) {
    // An entry says how many code bytes to pass and how many lines to add. The one-byte form has 5
    // bits of bytes and 2 bits of lines, so at most 31 and 3. The two-byte form, marked by 0x80,
    // has 4 bits of bytes and 11 bits of lines, so at most 15 and 2047. For example 999 = 3 * 256
    // + 231: the 3 goes into the first byte and 231 is the second.
    struct {
        size_t bytes, lines;
        std::vector<uint8_t> out;
    } cases[] = {
        {15, 999, {0x80 | (3 << 4) | 15, 999 & 0xFF}},                   // one two-byte entry
        {0, 3000, {0x80 | (7 << 4), 0xFF, 0x80 | (3 << 4), 953 & 0xFF}}, // 2047 then 953
        {40, 2, {31, (2 << 5) | 9}},                                     // no lines while > 31 bytes remain
        {3, 5, {(3 << 5) | 3, 2 << 5}},                                  // few lines: one-byte entries
        {16, 7, {(3 << 5) | 16, 3 << 5, 1 << 5}},                        // one-byte form while bytes > 15
    };
    for (const auto &c : cases) {
        uint8_t buf[16];
        size_t n = ov_bc_encode_line_delta(buf, c.bytes, c.lines);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.out) << c.bytes << "/" << c.lines;
        // A null buffer makes the encoder count without writing, and the count must equal the real
        // length, since it can be used to size the buffer.
        EXPECT_EQ(n, ov_bc_encode_line_delta(nullptr, c.bytes, c.lines));
        // the entries land exactly where they should
        EXPECT_EQ(ov_bc_get_line(buf, buf + n, c.bytes), 1 + c.lines);
    }
}

// --- constants ---------------------------------------------------------------------------------

TEST_F(CompileTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    ov_emit_common_t common;
    // Takes the file name's qstr, which becomes entry 0 of the qstr table; the last checks of this
    // test depend on it.
    ov_emit_common_init(&common, OV_QSTR__lt_stdin_gt_);
    ov_obj_t one = ov_obj_new_small_int(1);
    // In Python 1, 1.0 and True compare equal, as do 0.0 and -0.0. Sharing an entry between them
    // would change a constant's type or sign in the compiled program, so each must get an index of
    // its own.
    ov_obj_t items[] = {one, ov_obj_new_float(1.0f), ov_const_true, ov_obj_new_float(0.0f), ov_obj_new_float(-0.0f)};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ov_emit_common_use_const_obj(&common, items[i]), i);
    }
    // The second pass adds nothing: each lookup must return the index given the first time, 0 to
    // 4.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ov_emit_common_use_const_obj(&common, items[i]), i);
    }
    // NaN never equals itself, but every NaN is the one word: one entry
    size_t nan = ov_emit_common_use_const_obj(&common, ov_obj_new_float(NAN));
    EXPECT_EQ(nan, 5u);
    EXPECT_EQ(ov_emit_common_use_const_obj(&common, ov_obj_new_float(-NAN)), nan);
    // tuples item by item, with the same rule inside
    ov_obj_t t1[] = {one, ov_obj_new_float(2.0f)};
    ov_obj_t t2[] = {one, ov_obj_new_small_int(2)};
    // t1 and t2 differ only in 2.0 against 2, so the item rule must keep them apart. They take
    // entries 6 and 7.
    size_t a = ov_emit_common_use_const_obj(&common, ov_obj_new_tuple(2, t1));
    size_t b = ov_emit_common_use_const_obj(&common, ov_obj_new_tuple(2, t2));
    EXPECT_NE(a, b);
    // A newly made tuple with the same items is another object, yet it must be found by its
    // contents.
    EXPECT_EQ(ov_emit_common_use_const_obj(&common, ov_obj_new_tuple(2, t1)), a);
    // str objects by value, bytes apart from str
    ov_obj_t s1 = ov_obj_new_str("a longer string constant", 24);
    ov_obj_t s2 = ov_obj_new_str("a longer string constant", 24);
    ov_obj_t by = ov_obj_new_bytes((const uint8_t *)"a longer string constant", 24);
    size_t si = ov_emit_common_use_const_obj(&common, s1);
    EXPECT_EQ(ov_emit_common_use_const_obj(&common, s2), si);
    // Same 24 bytes but another type, so a new entry is made. With it the table holds ten
    // constants, 0 to 9.
    EXPECT_NE(ov_emit_common_use_const_obj(&common, by), si);
    // many constants stay findable as the table grows
    for (int i = 0; i < 300; ++i) {
        // Halves are used because none of them equals a constant stored above, so each call adds
        // one entry.
        ov_emit_common_use_const_obj(&common, ov_obj_new_float((float)i + 0.5f));
    }
    // The loop's constants begin at index 10, and 17.5 is the one added for i = 17, so it must be
    // at 27.
    EXPECT_EQ(ov_emit_common_use_const_obj(&common, ov_obj_new_float(17.5f)), 10 + 17u);
    // qstrs: entry 0 is the file; uses share an index
    EXPECT_EQ(ov_emit_common_use_qstr(&common, OV_QSTR__lt_stdin_gt_), 0u);
    size_t q = ov_emit_common_use_qstr(&common, OV_QSTR_range);
    // The next free index, as entry 0 was taken when the table was set up.
    EXPECT_EQ(q, 1u);
    EXPECT_EQ(ov_emit_common_use_qstr(&common, OV_QSTR_range), q);
}

TEST_F(CompileTest, StringConstantsShareOneQstrIndex) {
    std::string text = dis("a = 'xy'\nb = 'xy'\n");
    // The literal is loaded by its qstr through LOAD_CONST_STRING, so the second use repeats the
    // instruction but needs no second table entry.
    EXPECT_EQ(ops("a = 'xy'\nb = 'xy'\n"),
              "LOAD_CONST_STRING 'xy';STORE_NAME a;LOAD_CONST_STRING 'xy';STORE_NAME b;"
              "LOAD_CONST_NONE;RETURN_VALUE");
    compiled_t c;
    std::string err;
    // ASSERT and not EXPECT: after a failed compile the fields of c have no usable values, and the
    // next check reads through c.context.
    ASSERT_TRUE(compile("a = 'xy'\nb = 'xy'\n", &c, &err));
    EXPECT_EQ(c.context->constants.n_qstr, 5u); // file, <module>, xy, a, b
}

// --- code for statements and expressions ----------------------------------------------------------

TEST_F(CompileTest, CodeForConstructs) {
    // Some orders in these listings follow from what an instruction takes off the stack. STORE_MAP
    // wants the key on top, so in {f(): g()} the value g() is evaluated first. Deleting is storing
    // LOAD_NULL. In f(a, *b, **c) the small int pushed before the call is a bit mask of the
    // starred positions: b has index 1, hence 2.
    struct {
        const char *src;
        // The name printed for the code to check. Lambdas and comprehensions have bracketed names,
        // such as "<lambda>". A comprehension is a function whose first local is the outer
        // iterable: for a generator expression the caller has already applied GET_ITER, while the
        // list comprehension does it inside.
        const char *fun;
        // Targets after "->" are byte offsets in the function. In "a < b < c" LOAD_NAME takes 2
        // bytes and the short jumps 2, the other instructions there 1. JUMP_IF_FALSE_OR_POP stands
        // at 7 and JUMP at 12, so the clean-up starts at 14. It is reached when the first
        // comparison is false, with b below the result; ROT_TWO and POP_TOP remove b, and both
        // paths meet at 16.
        const char *expect;
    } cases[] = {
        {"x = 47\ny = 48\nz = -17\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 47;STORE_NAME x;LOAD_CONST_SMALL_INT 48;STORE_NAME y;"
         "LOAD_CONST_SMALL_INT -17;STORE_NAME z;LOAD_CONST_NONE;RETURN_VALUE"},
        {"a, b = b, a\n", "<module>",
         "LOAD_NAME b;LOAD_NAME a;ROT_TWO;STORE_NAME a;STORE_NAME b;LOAD_CONST_NONE;RETURN_VALUE"},
        {"a = b = 1\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 1;DUP_TOP;STORE_NAME a;STORE_NAME b;LOAD_CONST_NONE;RETURN_VALUE"},
        {"d = {f(): g()}\n", "<module>",
         "BUILD_MAP 1;LOAD_NAME g;CALL_FUNCTION n=0 nkw=0;LOAD_NAME f;CALL_FUNCTION n=0 nkw=0;STORE_MAP;STORE_NAME d;"
         "LOAD_CONST_NONE;RETURN_VALUE"},
        {"assert False, 'm'\n", "<module>",
         "LOAD_GLOBAL AssertionError;LOAD_CONST_STRING 'm';CALL_FUNCTION n=1 nkw=0;RAISE_OBJ;LOAD_CONST_NONE;RETURN_VALUE"},
        {"if 0:\n  f()\nelif 1:\n  g()\nelse:\n  h()\n", "<module>",
         "LOAD_NAME g;CALL_FUNCTION n=0 nkw=0;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"x.y += 1\n", "<module>",
         "LOAD_NAME x;DUP_TOP;LOAD_ATTR y;LOAD_CONST_SMALL_INT_MULTI 1;BINARY_OP_MULTI inplace_add;ROT_TWO;STORE_ATTR y;"
         "LOAD_CONST_NONE;RETURN_VALUE"},
        {"x[i] **= 2\n", "<module>",
         "LOAD_NAME x;LOAD_NAME i;DUP_TOP_TWO;LOAD_SUBSCR;LOAD_CONST_SMALL_INT_MULTI 2;BINARY_OP_MULTI inplace_power;"
         "ROT_THREE;STORE_SUBSCR;LOAD_CONST_NONE;RETURN_VALUE"},
        {"del a.b, c[0]\n", "<module>",
         "LOAD_NAME a;LOAD_NULL;ROT_TWO;STORE_ATTR b;LOAD_NAME c;LOAD_CONST_SMALL_INT_MULTI 0;LOAD_NULL;ROT_THREE;"
         "STORE_SUBSCR;LOAD_CONST_NONE;RETURN_VALUE"},
        {"a, *b, c = d\n", "<module>",
         "LOAD_NAME d;UNPACK_EX 1 1;STORE_NAME a;STORE_NAME b;STORE_NAME c;LOAD_CONST_NONE;RETURN_VALUE"},
        {"[] = x\n", "<module>", "LOAD_NAME x;UNPACK_SEQUENCE 0;LOAD_CONST_NONE;RETURN_VALUE"},
        {"from ..m import x, y as z\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 2;LOAD_CONST_STRING 'x';LOAD_CONST_STRING 'y';BUILD_TUPLE 2;IMPORT_NAME m;"
         "IMPORT_FROM x;STORE_NAME x;IMPORT_FROM y;STORE_NAME z;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"import a.b.c as d\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 0;LOAD_CONST_NONE;IMPORT_NAME a.b.c;LOAD_ATTR b;LOAD_ATTR c;STORE_NAME d;"
         "LOAD_CONST_NONE;RETURN_VALUE"},
        {"o.m(1, k=2)\n", "<module>",
         "LOAD_NAME o;LOAD_METHOD m;LOAD_CONST_SMALL_INT_MULTI 1;LOAD_CONST_STRING 'k';LOAD_CONST_SMALL_INT_MULTI 2;"
         "CALL_METHOD n=1 nkw=1;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"f(a, *b, **c)\n", "<module>",
         "LOAD_NAME f;LOAD_NAME a;LOAD_NAME b;LOAD_NULL;LOAD_NAME c;LOAD_CONST_SMALL_INT_MULTI 2;"
         "CALL_FUNCTION_VAR_KW n=2 nkw=1;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"a < b < c\n", "<module>",
         "LOAD_NAME a;LOAD_NAME b;DUP_TOP;ROT_THREE;BINARY_OP_MULTI less;JUMP_IF_FALSE_OR_POP -> 14;LOAD_NAME c;"
         "BINARY_OP_MULTI less;JUMP -> 16;ROT_TWO;POP_TOP;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"x = a not in b is not c\n", "<module>",
         "LOAD_NAME a;LOAD_NAME b;DUP_TOP;ROT_THREE;BINARY_OP_MULTI in;UNARY_OP_MULTI not;JUMP_IF_FALSE_OR_POP -> 16;"
         "LOAD_NAME c;BINARY_OP_MULTI is;UNARY_OP_MULTI not;JUMP -> 18;ROT_TWO;POP_TOP;STORE_NAME x;LOAD_CONST_NONE;"
         "RETURN_VALUE"},
        {"with a as b, c:\n  pass\n", "<module>",
         "LOAD_NAME a;SETUP_WITH -> 15;STORE_NAME b;LOAD_NAME c;SETUP_WITH -> 12;POP_TOP;LOAD_CONST_NONE;WITH_CLEANUP;"
         "END_FINALLY;LOAD_CONST_NONE;WITH_CLEANUP;END_FINALLY;LOAD_CONST_NONE;RETURN_VALUE"},
        {"try:\n  f()\nfinally:\n  g()\n", "<module>",
         "SETUP_FINALLY -> 8;LOAD_NAME f;CALL_FUNCTION n=0 nkw=0;POP_TOP;LOAD_CONST_NONE;LOAD_NAME g;"
         "CALL_FUNCTION n=0 nkw=0;POP_TOP;END_FINALLY;LOAD_CONST_NONE;RETURN_VALUE"},
        {"OrderedDict({1: 2, 3: 4})\n", "<module>",
         "LOAD_NAME OrderedDict;CALL_FUNCTION n=0 nkw=0;LOAD_CONST_SMALL_INT_MULTI 2;LOAD_CONST_SMALL_INT_MULTI 1;"
         "STORE_MAP;LOAD_CONST_SMALL_INT_MULTI 4;LOAD_CONST_SMALL_INT_MULTI 3;STORE_MAP;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f():\n  return [x for x in y]\n", "<listcomp>",
         "BUILD_LIST 0;LOAD_FAST_MULTI 0;GET_ITER_STACK;FOR_ITER -> 12;STORE_FAST_MULTI 1;LOAD_FAST_MULTI 1;"
         "STORE_COMP list 5;JUMP -> 4;RETURN_VALUE"},
        {"g = (x for x in y if x)\n", "<genexpr>",
         "LOAD_NULL;LOAD_FAST_MULTI 0;LOAD_NULL;LOAD_NULL;FOR_ITER -> 15;STORE_FAST_MULTI 1;LOAD_FAST_MULTI 1;"
         "POP_JUMP_IF_FALSE -> 4;LOAD_FAST_MULTI 1;YIELD_VALUE;POP_TOP;JUMP -> 4;LOAD_CONST_NONE;RETURN_VALUE"},
        {"g = (x for x in y)\n", "<module>",
         "MAKE_FUNCTION child 0;LOAD_NAME y;GET_ITER;CALL_FUNCTION n=1 nkw=0;STORE_NAME g;LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f(a, b=1, *c, d, e=2, **g):\n  pass\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 1;BUILD_TUPLE 1;BUILD_MAP 0;LOAD_CONST_SMALL_INT_MULTI 2;LOAD_CONST_STRING 'e';"
         "STORE_MAP;MAKE_FUNCTION_DEFARGS child 0;STORE_NAME f;LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f(a=1):\n  pass\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 1;BUILD_TUPLE 1;LOAD_NULL;MAKE_FUNCTION_DEFARGS child 0;STORE_NAME f;"
         "LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f(*, a=1):\n  pass\n", "<module>",
         "LOAD_NULL;BUILD_MAP 0;LOAD_CONST_SMALL_INT_MULTI 1;LOAD_CONST_STRING 'a';STORE_MAP;"
         "MAKE_FUNCTION_DEFARGS child 0;STORE_NAME f;LOAD_CONST_NONE;RETURN_VALUE"},
        {"@d1\n@d2.e(3)\nclass C(B):\n  pass\n", "<module>",
         "LOAD_NAME d1;LOAD_NAME d2;LOAD_ATTR e;LOAD_CONST_SMALL_INT_MULTI 3;CALL_FUNCTION n=1 nkw=0;LOAD_BUILD_CLASS;"
         "MAKE_FUNCTION child 0;LOAD_CONST_STRING 'C';LOAD_NAME B;CALL_FUNCTION n=3 nkw=0;CALL_FUNCTION n=1 nkw=0;"
         "CALL_FUNCTION n=1 nkw=0;STORE_NAME C;LOAD_CONST_NONE;RETURN_VALUE"},
        {"class C:\n  x = 1\n", "C",
         "LOAD_NAME __name__;STORE_NAME __module__;LOAD_CONST_STRING 'C';STORE_NAME __qualname__;"
         "LOAD_CONST_SMALL_INT_MULTI 1;STORE_NAME x;LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f(self):\n  return super().g(1)\n", "f",
         "LOAD_GLOBAL super;LOAD_GLOBAL __class__;LOAD_FAST_MULTI 0;LOAD_SUPER_METHOD g;LOAD_CONST_SMALL_INT_MULTI 1;"
         "CALL_METHOD n=1 nkw=0;RETURN_VALUE"},
        {"def f():\n  yield from g\n  await h\n", "f",
         "LOAD_GLOBAL g;GET_ITER;LOAD_CONST_NONE;YIELD_FROM;POP_TOP;LOAD_GLOBAL h;LOAD_METHOD __await__;"
         "CALL_METHOD n=0 nkw=0;LOAD_CONST_NONE;YIELD_FROM;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"lambda: (yield)\n", "<lambda>", "LOAD_CONST_NONE;YIELD_VALUE;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE"},
        {"def f():\n  return\n  x = 1\n", "f", "LOAD_CONST_NONE;RETURN_VALUE"},
        {"x = (n := 1)\n", "<module>",
         "LOAD_CONST_SMALL_INT_MULTI 1;DUP_TOP;STORE_NAME n;STORE_NAME x;LOAD_CONST_NONE;RETURN_VALUE"},
        {"x = a[1:]\ny = a[::2]\n", "<module>",
         "LOAD_NAME a;LOAD_CONST_SMALL_INT_MULTI 1;LOAD_CONST_NONE;BUILD_SLICE 2;LOAD_SUBSCR;STORE_NAME x;LOAD_NAME a;"
         "LOAD_CONST_NONE;LOAD_CONST_NONE;LOAD_CONST_SMALL_INT_MULTI 2;BUILD_SLICE 3;LOAD_SUBSCR;STORE_NAME y;"
         "LOAD_CONST_NONE;RETURN_VALUE"},
    };
    for (const auto &c : cases) {
        // The source is added to a failure's output, since the loop's line number does not tell
        // which row failed.
        EXPECT_EQ(ops(c.src, c.fun), c.expect) << c.src;
    }
}

TEST_F(CompileTest, ReplPrintsExpressionStatementsOnly) {
    std::string repl = dis("1 + 1\n", true);
    // At the prompt the value of an expression statement is passed to __repl_print__ as its one
    // argument instead of being dropped.
    EXPECT_NE(repl.find("LOAD_NAME __repl_print__"), std::string::npos) << repl;
    EXPECT_NE(repl.find("CALL_FUNCTION n=1 nkw=0"), std::string::npos);
    std::string assign = dis("x = 1\n", true);
    EXPECT_EQ(assign.find("__repl_print__"), std::string::npos) << assign;
    // outside the REPL a constant statement gives no code at all
    EXPECT_EQ(ops("'doc'\n42\n"), "LOAD_CONST_NONE;RETURN_VALUE");
}

// for i in range(...): a counting loop, its start and end in source order,
// and a break that drops exactly the values the loop keeps.
TEST_F(CompileTest, ForRangeLoop) {
    // The loop is entered by a jump to its test at offset 8, so an empty range runs no body. From
    // 3 the counter is copied and stored to i, increased, then compared. The counter itself stays
    // on the stack, so assigning to i in the body does not change the iteration. A constant end is
    // loaded again for each test, which leaves one value to drop at the end.
    EXPECT_EQ(ops("for i in range(10):\n  pass\n"),
              "LOAD_CONST_SMALL_INT_MULTI 0;JUMP -> 8;DUP_TOP;STORE_NAME i;LOAD_CONST_SMALL_INT_MULTI 1;"
              "BINARY_OP_MULTI inplace_add;DUP_TOP;LOAD_CONST_SMALL_INT_MULTI 10;BINARY_OP_MULTI less;"
              "POP_JUMP_IF_TRUE -> 3;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE");
    // f() before g(); the end stays on the stack, so a break drops two values
    EXPECT_EQ(ops("for i in range(f(), g(), -2):\n  break\n"),
              "LOAD_NAME f;CALL_FUNCTION n=0 nkw=0;LOAD_NAME g;CALL_FUNCTION n=0 nkw=0;ROT_TWO;JUMP -> 18;DUP_TOP;"
              "STORE_NAME i;JUMP -> 23;LOAD_CONST_SMALL_INT_MULTI -2;BINARY_OP_MULTI inplace_add;DUP_TOP_TWO;ROT_TWO;"
              "BINARY_OP_MULTI more;POP_JUMP_IF_TRUE -> 11;POP_TOP;POP_TOP;LOAD_CONST_NONE;RETURN_VALUE");
    // with an else block the break skips it and still drops the counter
    std::string with_else = ops("for i in range(3):\n  if i: break\nelse:\n  e()\n");
    // On a normal end the counter is dropped before the else block runs. The JUMP after it passes
    // over the drop that a break needs; without it the counter would be popped twice.
    EXPECT_NE(with_else.find("POP_TOP;LOAD_NAME e;CALL_FUNCTION n=0 nkw=0;POP_TOP;JUMP"), std::string::npos)
        << with_else;
    // the normal iterator path
    for (const char *src : {"for i in range(0, 10, 0):\n  pass\n", "for i in range(*a):\n  pass\n",
                            "for i in range(n, step=1):\n  pass\n", "for a.b in range(3):\n  pass\n"}) {
        // The counting form needs a plain name as target, plain positional arguments and a
        // constant step whose sign is known, because the sign selects "less" or "more" in the
        // test. A step of 0 has no direction and is left to range itself, which raises at run
        // time.
        EXPECT_NE(dis(src).find("GET_ITER_STACK"), std::string::npos) << src;
    }
    // Searching for "GET_ITER" also matches GET_ITER_STACK, so this rules out both iterator forms.
    EXPECT_EQ(dis("for i in range(10):\n  pass\n").find("GET_ITER"), std::string::npos);
}

TEST_F(CompileTest, BreakAndContinueLeaveBlocks) {
    // at depth 0 a break from a for loop pops the iterator's 4 slots itself
    EXPECT_EQ(ops("for x in y:\n  break\n"),
              "LOAD_NAME y;GET_ITER_STACK;FOR_ITER -> 13;STORE_NAME x;POP_TOP;POP_TOP;POP_TOP;POP_TOP;JUMP -> 13;"
              "LOAD_CONST_NONE;RETURN_VALUE"); // the loop's back jump is dead code
    // inside try/finally it unwinds one block and lets the VM drop the iterator
    std::string t = ops("for x in y:\n  try:\n    break\n  finally:\n    f()\n");
    // Depth 1 counts the finally block that must run before the jump is completed, and pop_iter
    // tells the VM to drop the iterator as well. Pops emitted here would come too early, while
    // that block is still active.
    EXPECT_NE(t.find("UNWIND_JUMP -> 20 depth 1 pop_iter"), std::string::npos) << t;
    std::string w = ops("while c:\n  with m:\n    continue\n");
    // The semicolon is part of the search on purpose: it shows that no pop_iter follows. A while
    // loop keeps no iterator, and continue goes on with the same loop.
    EXPECT_NE(w.find("UNWIND_JUMP -> 12 depth 1;"), std::string::npos) << w;
}

// --- scopes ---------------------------------------------------------------------------------------

TEST_F(CompileTest, ScopeFacts) {
    // Locals are numbered with positional parameters first, then keyword-only ones, then *args and
    // **kwargs: in the first row b is 1, e and d are 2 and 3, c is 4 and g is 5. Cell variables
    // that are not parameters come after plain locals, so in the closure row g is 0 and x is 1.
    struct {
        // A captured variable reaches the inner function as a hidden leading positional parameter.
        // That is why g, written without parameters, has pos=1, and why x is local 0 there but
        // local 1 in f.
        const char *src;
        std::vector<const char *> lines; // each must appear in the dump
    } cases[] = {
        {"def f(a, b=1, *c, d, e=2, **g):\n  pass\n",
         {"SCOPE f function flags=0x0e pos=2 kwonly=2 def=1 locals=6 line=1", "  id c local local=4 param star",
          "  id e local local=2 param", "  id d local local=3 param", "  id g local local=5 param dblstar"}},
        {"def f():\n  return x\n", {"  id x global_explicit"}},
        {"def f():\n  y = x\n  x = 1\n", {"  id x local local=0"}},
        {"def f():\n  x = 1\n  def g():\n    return x\n",
         {"SCOPE f function flags=0x00 pos=0 kwonly=0 def=0 locals=2 line=1", "  id x cell local=1",
          "  id x free local=0", "SCOPE g function flags=0x00 pos=1 kwonly=0 def=0 locals=1 line=3"}},
        {"x = 0\nclass C:\n  x = 1\n  def m(self):\n    return x\n",
         {"  id x global_assigned", "  id x global_explicit"}},
        // through a class scope: the class passes the variable on
        {"def f():\n  x = 1\n  class C:\n    def m(self):\n      return x\n",
         {"  id x cell local=1", "SCOPE C class flags=0x00 pos=1 kwonly=0 def=0 locals=1 line=3",
          "  id x free local=0"}},
        {"def f():\n  x = 1\n  def g():\n    nonlocal x\n    x = 2\n", {"  id x cell local=1", "  id x free local=0"}},
        {"def f():\n  global x\n  x = 1\n", {"  id x global_explicit"}},
        {"class C:\n  def m(self):\n    return __class__\n",
         {"  id __class__ cell local=0", "  id __class__ free local=0"}},
        {"def f():\n  [y := i for i in z]\n  return y\n", {"  id y cell local=0", "  id y free local=0"}},
        {"[y := i for i in z]\n", {"  id y global_assigned", "  id y global_explicit"}},
    };
    for (const auto &c : cases) {
        std::string dump = scopes(c.src);
        for (const char *line : c.lines) {
            // The added newline stops "local=1" from matching "local=12". The search covers the
            // whole dump, so neither the order of the lines nor the scope they stand under is
            // checked.
            EXPECT_NE(dump.find(std::string(line) + "\n"), std::string::npos) << c.src << "--- wants: " << line << "\n"
                                                                              << dump;
        }
    }
    // a closure is made with MAKE_CLOSURE, loading the cell itself
    EXPECT_EQ(
        ops("def f():\n  x = 1\n  def g():\n    return x\n  return g\n", "f"),
        "LOAD_CONST_SMALL_INT_MULTI 1;STORE_DEREF 1;LOAD_FAST_MULTI 1;MAKE_CLOSURE child 0 closed 1;STORE_FAST_MULTI 0;"
        "LOAD_FAST_MULTI 0;RETURN_VALUE");
}

// --- errors ----------------------------------------------------------------------------------------

TEST_F(CompileTest, SyntaxErrors) {
    // The name after "in" is the block being compiled when the error is found. A missing default
    // is reported in <module>, as default values belong to the enclosing code, while a reused
    // argument name is reported in f.
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"def f(a=1, b):\n  pass\n", "SyntaxError: non-default argument follows default argument @1 in <module>"},
        {"def f(**k, a):\n  pass\n", "SyntaxError: invalid syntax @1 in f"},
        {"def f(*, *a):\n  pass\n", "SyntaxError: invalid syntax @1 in f"},
        {"def f(a, a):\n  pass\n", "SyntaxError: argument name reused @1 in f"},
        {"x = 1\nbreak\n", "SyntaxError: 'break'/'continue' outside loop @2 in <module>"},
        {"class C:\n  return 1\n", "SyntaxError: 'return' outside function @2 in C"},
        {"yield 1\n", "SyntaxError: 'yield' outside function @1 in <module>"},
        {"f() = 1\n", "SyntaxError: can't assign to expression @1 in <module>"},
        {"(a, b) += 1\n", "SyntaxError: can't assign to expression @1 in <module>"},
        {"[x for x in y] = 1\n", "SyntaxError: can't assign to expression @1 in <module>"},
        {"(n.a := 1)\n", "SyntaxError: can't assign to expression @1 in <module>"},
        {"a, *b, *c = d\n", "SyntaxError: multiple *x in assignment @1 in <module>"},
        {"del f()\n", "SyntaxError: can't delete expression @1 in <module>"},
        {"print(*a if b else c)\nx = *a\n", "SyntaxError: *x must be assignment target @2 in <module>"},
        {"nonlocal x\n", "SyntaxError: can't declare nonlocal in outer code @1 in <module>"},
        {"def f():\n  nonlocal y\n", "SyntaxError: no binding for nonlocal found @2 in f"},
        {"def f():\n  x = 1\n  global x\n", "SyntaxError: identifier redefined as global @3 in f"},
        {"def f():\n  x = 1\n  def g():\n    y = 1\n    nonlocal y\n",
         "SyntaxError: identifier redefined as nonlocal @5 in g"},
        {"try:\n  pass\nexcept:\n  pass\nexcept E:\n  pass\n",
         "SyntaxError: default 'except' must be last @3 in <module>"},
        {"def f():\n  from m import *\n", "SyntaxError: import * not at module level @2 in f"},
        {"f(x=1, y)\n", "SyntaxError: positional arg after keyword arg @1 in <module>"},
        {"f(**k, y)\n", "SyntaxError: positional arg after ** @1 in <module>"},
        {"f(**k, *a)\n", "SyntaxError: * arg after ** @1 in <module>"},
        {"f(1=2)\n", "SyntaxError: LHS of keyword arg must be an id @1 in <module>"},
        {"{1: 2, 3}\n", "SyntaxError: expecting key:value for dict @1 in <module>"},
        {"{1, 2: 3}\n", "SyntaxError: expecting just a value for set @1 in <module>"},
        {"@orvane.native\ndef f():\n  pass\n", "SyntaxError: invalid orvane decorator @1 in <module>"},
        {"await x\n", "SyntaxError: 'await' outside function @1 in <module>"},
        {"def f():\n  async with a:\n    pass\n", "SyntaxError: async for/with outside async function @2 in f"},
        {"async def f():\n  yield from x\n", "SyntaxError: 'yield from' inside async function @2 in f"},
        {"def f():\n  super().g()\n", "SyntaxError: super() can't find self @2 in f"},
        // the first error wins, later ones are ignored
        {"x = 1\nf() = 2\ndel g()\n", "SyntaxError: can't assign to expression @2 in <module>"},
    };
    for (const auto &c : cases) {
        // If a snippet is wrongly accepted, dis() returns its listing, so the comparison fails and
        // shows the code that was made.
        EXPECT_EQ(dis(c.src), c.expect) << c.src;
    }
}

// Joins n copies of item with sep between them and none at the ends: repeat("B", 3) is "B,B,B",
// and n = 0 gives an empty string.
std::string repeat(const std::string &item, size_t n, const char *sep = ",") {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += (i ? sep : "") + item;
    }
    return out;
}

// Like repeat(), but each item is formatted with its index: numbered("k%u=1", 2, ",") is
// "k0=1,k1=1". fmt must take exactly one unsigned value, and an item is cut at 63 characters.
std::string numbered(const char *fmt, size_t n, const char *sep) {
    std::string out;
    char buf[64];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof(buf), fmt, (unsigned)i);
        out += (i ? sep : "") + std::string(buf);
    }
    return out;
}

// Counts that would spill out of their operand byte are errors, not wrong code.
TEST_F(CompileTest, CountsPastAByteAreErrors) {
    // Most rows go just past 255. The class has 254 bases, but its call also passes the body
    // function and the name, which makes 256. The starred call fails much earlier: *b has index
    // 30, and the mask 1 << 30 is above the largest small int, 2^30 - 1. In f the 260 plain locals
    // come before the cell x, so its number is past 255.
    struct {
        std::string src;
        const char *expect;
    } cases[] = {
        {"f(" + repeat("1", 256) + ")\n", "SyntaxError: too many args @1 in <module>"},
        {"f(" + numbered("k%u=1", 256, ",") + ")\n", "SyntaxError: too many args @1 in <module>"},
        {"class C(" + repeat("B", 254) + "):\n  pass\n", "SyntaxError: too many args @1 in <module>"},
        {"f(" + repeat("a", 30) + ",*b)\n", "SyntaxError: too many args @1 in <module>"},
        {numbered("a%u", 256, ",") + ",*r = x\n", "SyntaxError: too many args @1 in <module>"},
        {"def f():\n  " + numbered("v%u=0", 260, ";") + "\n  x = 1\n  def g():\n    return x\n",
         "SyntaxError: too many args @1 in f"},
        // a break out of more blocks than UNWIND_JUMP's 7 bits can count
        {"while 1:\n" +
             [] {
                 std::string body, pad = " ";
                 for (int i = 0; i < 128; ++i, pad += " ") body += pad + "with m:\n";
                 return body + pad + "break\n";
             }(),
         "SyntaxError: too many statically nested blocks @130 in <module>"},
    };
    for (const auto &c : cases) {
        // Only the start of the source is shown on failure, as some rows are several hundred
        // characters long.
        EXPECT_EQ(dis(c.src), c.expect) << c.src.substr(0, 60);
    }
    // just inside the limits
    EXPECT_NE(dis("f(" + repeat("1", 255) + ")\n").find("CALL_FUNCTION n=255 nkw=0"), std::string::npos);
    // Here *b has index 29, and its mask 1 << 29 is still a small int.
    EXPECT_NE(dis("f(" + repeat("a", 29) + ",*b)\n").find("CALL_FUNCTION_VAR_KW n=30 nkw=0"), std::string::npos);
    EXPECT_NE(dis(numbered("a%u", 255, ",") + ",*r = x\n").find("UNPACK_EX 255 0"), std::string::npos);
}

// Nesting deeper than the machine stack allows is a RuntimeError, not a crash.
TEST_F(CompileTest, DeepNestingRaisesRuntimeError) {
    // leave the compiler a little stack above this frame
    char here;
    // The limit is measured from the top of the stack, which grows downwards, so stack_top - &here
    // is what is in use already. Adding 48 KiB to it gives the compiler the same room however deep
    // the test runner's own frames are.
    ov_stack_set_limit((size_t)(ov_state_ctx.thread.stack_top - &here) + 48 * 1024);
    std::string deep = "x = " + std::string(900, '[') + std::string(900, ']') + "\n";
    EXPECT_EQ(dis(deep), "RuntimeError: maximum recursion depth exceeded @1 in <module>");
    // Each "else" holds the next conditional expression, so 2000 of them nest as deeply as
    // brackets would, though the text looks flat.
    std::string deep_if = "x = " + repeat("a if b else", 2000, " ") + " c\n";
    EXPECT_EQ(dis(deep_if), "RuntimeError: maximum recursion depth exceeded @1 in <module>");
    // Sets a limit of 1 GiB, far beyond what the next line needs, to show that ordinary nesting
    // compiles again after the two failures.
    ov_stack_set_limit(1u << 30);
    EXPECT_EQ(dis("x = [[[1]]]\n").find("Error"), std::string::npos);
}

// --- the emitter's layout ------------------------------------------------------------------------------

// Offset just after the first instruction whose text starts with `what`.
size_t next_offset_after(const std::string &text, const std::string &what) {
    // The leading space makes the match start at an instruction name. The instruction must be
    // present and have another one after it, because the result is the offset printed on the
    // following line.
    size_t at = text.find(" " + what);
    size_t nl = text.find('\n', at);
    size_t next = text.find_first_not_of(' ', nl + 1);
    return std::stoul(text.substr(next));
}
size_t offset_of(const std::string &text, const std::string &what) {
    size_t at = text.find(" " + what);
    size_t start = text.rfind('\n', at) + 1;
    // Goes back to the start of the instruction's own line and reads the number there. stoul stops
    // at the first character that is not a digit.
    return std::stoul(text.substr(text.find_first_not_of(' ', start)));
}

TEST_F(CompileTest, JumpFormsShrinkToOneByteWhereTheyFit) {
    // "while True:" loops back with JUMP from the end of its body: each
    // "x" is 3 bytes, each "del x" 2, so the 1-byte offset is -(body + 2).
    struct {
        // The two statement sizes are mixed to hit the limit exactly. 20 loads and one del give 62
        // bytes, and with the 2 bytes of the jump itself the offset is -64. 21 loads give 63 bytes
        // and -65, which needs the longer form.
        size_t n_load, n_del;
        size_t jump_len;
    } back[] = {{20, 1, 2}, {21, 0, 3}}; // offset -64 fits a byte, -65 does not
    for (const auto &c : back) {
        std::string src = "while True:\n" + repeat("  x", c.n_load, "\n") + "\n" + repeat("  del x", c.n_del, "\n") +
                          (c.n_del ? "\n" : "") + "y = 1\n";
        std::string text = dis(src);
        size_t body = 3 * c.n_load + 2 * c.n_del;
        // The loop starts at offset 0 and the jump follows the body directly, so its offset must
        // equal the body's size. The next instruction's offset then gives the length of the jump.
        EXPECT_EQ(offset_of(text, "JUMP -> 0"), body) << text;
        EXPECT_EQ(next_offset_after(text, "JUMP -> 0"), body + c.jump_len) << text;
    }
    // a forward FOR_ITER: the loop layout is LOAD_NAME y, GET_ITER_STACK,
    // FOR_ITER (at 3), STORE_NAME x, body, JUMP -> 3 (2 bytes).
    struct {
        // The distance counts from the end of FOR_ITER to the end of the loop. In the first row
        // that is 2 for STORE_NAME, 122 for the body and 3 for the closing JUMP, whose own target
        // is more than 64 bytes back: 127 in all. In the second row the body is 123 bytes and the
        // distance 128.
        size_t n_load, n_del;
        size_t for_len;
    } fwd[] = {{40, 1, 2}, {41, 0, 3}}; // distance 127 fits a byte, 128 does not
    for (const auto &c : fwd) {
        std::string src = "for x in y:\n" + repeat("  x", c.n_load, "\n") + "\n" + repeat("  del x", c.n_del, "\n") +
                          (c.n_del ? "\n" : "") + "z = 1\n";
        std::string text = dis(src);
        EXPECT_EQ(next_offset_after(text, "FOR_ITER"), 3 + c.for_len) << text;
        // 12 is the length of "FOR_ITER -> ", so the number starts right there.
        size_t target = std::stoul(text.substr(text.find("FOR_ITER -> ") + 12));
        ov_int_t dist = (ov_int_t)target - (ov_int_t)(3 + c.for_len);
        EXPECT_EQ(c.for_len == 2, dist <= 127) << dist;
        // Guards the test's own sums: if instruction sizes changed, the rows would no longer stand
        // on the two sides of the limit, and the check above could pass without proving anything.
        EXPECT_TRUE(dist == 127 || dist == 128) << dist;
    }
}

TEST_F(CompileTest, LineTableInCode) {
    std::string src = "a = 1\n" + std::string(998, '\n') + "b = 2\n" + std::string(2999, '\n') + "c = 3\n";
    compiled_t c;
    std::string err;
    ASSERT_TRUE(compile(src, &c, &err)) << err;
    ov_bc_prelude_t pre;
    ov_bc_decode_prelude(c.rc->fun_data, &pre);
    // The line table is the part of the prelude between line_info and line_info_end, copied out so
    // that it can be compared byte by byte.
    std::vector<uint8_t> lines(pre.line_info, pre.line_info_end);
    // line 1 -> 1000 after 3 bytes: one two-byte entry of 999 lines; then
    // 3000 lines in two entries (2047 and 953)
    std::vector<uint8_t> expect = {0x80 | (3 << 4) | 3, 999 & 0xFF, 0x80 | (7 << 4) | 3, 0xFF,
                                   0x80 | (3 << 4),     953 & 0xFF};
    EXPECT_EQ(lines, expect);
    EXPECT_EQ(ov_bc_get_line(pre.line_info, pre.line_info_end, 0), 1u);
    // Each assignment takes 3 bytes, 1 for the small constant and 2 for STORE_NAME, so b covers
    // offsets 3 to 5 and c begins at 6. Both ends of b are checked.
    EXPECT_EQ(ov_bc_get_line(pre.line_info, pre.line_info_end, 3), 1000u);
    EXPECT_EQ(ov_bc_get_line(pre.line_info, pre.line_info_end, 5), 1000u);
    EXPECT_EQ(ov_bc_get_line(pre.line_info, pre.line_info_end, 6), 4000u);
}

TEST_F(CompileTest, FunctionWithoutLocalsHasStateOne) {
    compiled_t c;
    std::string err;
    ASSERT_TRUE(compile("def f():\n  pass\n", &c, &err)) << err;
    // Must hold before children[0] is read on the next line.
    ASSERT_EQ(c.rc->n_children, 1u);
    const uint8_t *p = c.rc->children[0]->fun_data;
    ov_bc_signature_t sig;
    // The signature stands at the very start of a function's data, so it can be decoded without
    // the rest of the prelude.
    ov_bc_decode_signature(&p, &sig);
    EXPECT_EQ(sig.n_state, 1u); // LOAD_CONST_NONE needs one slot
}

TEST_F(CompileTest, BytecodeOverflowIsRuntimeError) {
    // a forward jump over more than 16383 bytes of code
    std::string src = "if c:\n" + repeat("  x", 5600, "\n") + "\n";
    // Each "x" statement takes 3 bytes, so the jump over the body would have to span 16800, and
    // 16383 is the most that 14 bits can hold.
    EXPECT_EQ(dis(src), "RuntimeError: bytecode overflow @1 in <module>");
    std::string fits = "if c:\n" + repeat("  x", 5400, "\n") + "\n";
    // 5400 statements make 16200 bytes, just under the limit, so the long jump form still reaches.
    EXPECT_EQ(dis(fits).find("Error"), std::string::npos);
}

// The module function: bound to the current globals, named after the code,
// and (with the virtual machine) running the code in those globals.
TEST_F(CompileTest, CompileMakesAFunction) {
    ov_obj_t globals = ov_obj_new_dict(4);
    // Must be done before ov_compile, which binds the function to the globals current at that
    // moment. Globals and locals are the same dict, as at module level, so names stored by the
    // code end up where the test looks for them.
    ov_state_ctx.roots.dict_globals = ov_state_ctx.roots.dict_locals = (ov_obj_dict_t *)globals;
    nlr_buf_t nlr;
    // If the lexer, parser or compiler raises, control returns here with a non-zero value and the
    // assertion ends the test.
    ASSERT_EQ(nlr_push(&nlr), 0);
    std::string src = "x = 1\nfor i in range(5):\n  x = x * 2\n";
    ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
    ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
    ov_obj_t fun = ov_compile(&tree, OV_QSTR__lt_stdin_gt_, false);
    nlr_pop();
    EXPECT_EQ(tree.chunk, nullptr); // the tree is freed
    // Checked before the cast below, which reads the object as a bytecode function.
    ASSERT_TRUE(ov_obj_is_type(fun, &ov_type_fun_bc));
    const ov_obj_fun_bc_t *f = ov_obj_to_ptr<ov_obj_fun_bc_t>(fun);
    EXPECT_EQ(ov_obj_fun_bc_get_name(f), (qstr)OV_QSTR__lt_module_gt_);
    EXPECT_EQ((ov_obj_t)ov_module_context_globals(f->context), globals);
    if (nlr_push(&nlr) == 0) {
        ov_call_function_n_kw(fun, 0, 0, nullptr);
        nlr_pop();
        // x starts at 1 and is doubled five times: 2, 4, 8, 16, 32.
        EXPECT_EQ(ov_obj_dict_get(globals, ov_obj_new_qstr(qstr_from_str("x"))), ov_obj_new_small_int(32));
    } else {
        // before the virtual machine exists the call says so
        EXPECT_EQ(describe_exception(nlr.ret_val).rfind("NotImplementedError", 0), 0u);
    }
}

} // namespace
