// The lexer against small sources: each case lexes a snippet to the end and
// compares a compact dump of the tokens.
//
// Dump form: tokens separated by one blank, each KIND or KIND:VALUE (value
// for names, numbers, strings and bytes; bytes outside printable ASCII as
// \xNN).  Invariant of the fixture: every lexer is freed, and a case that
// raises reports the exception's type instead of tokens.
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Fixture for the cases below. The lexers, and the buffer that one test allocates with m_malloc,
// need the VM that VmFixture sets up.
class LexerTest : public VmFixture {
  protected:
    // 131072 bytes. The sources themselves live in std::string objects, outside this heap, so even
    // the 70000-column source does not count against it.
    size_t heap_bytes() const override { return 128 * 1024; }
};

// Makes token text readable and unambiguous. The backslash is escaped as well, so a real backslash
// followed by x41 shows as \x5cx41 and cannot be mistaken for an escaped byte. Blanks stay as they
// are, which means a value ending in a blank shows two blanks before the next token.
std::string escaped(const char *s, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        // The unsigned cast matters where char is signed: byte 0xe9 would otherwise be negative
        // and print as more than two hex digits.
        uint8_t c = (uint8_t)s[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else {
            // An escape takes four characters and the terminating NUL, so eight bytes are enough.
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Decides for both lex_all and dump whether a token has text. A new kind that carries text must be
// added here, or its value is neither stored nor compared.
bool has_value(ov_token_kind_t kind) {
    return kind == OV_TOKEN_NAME || kind == OV_TOKEN_INTEGER || kind == OV_TOKEN_FLOAT_OR_IMAG ||
           kind == OV_TOKEN_STRING || kind == OV_TOKEN_BYTES;
}

// A snapshot of the lexer's current token. The text is an owned copy, so it outlives the lexer,
// which is freed before the tokens are looked at.
struct Token {
    ov_token_kind_t kind;
    size_t line, column;
    std::string text;
};

// Lexes src to END (at most a generous number of tokens, so a lexer that
// stops advancing fails instead of hanging).  Returns false with the
// exception's type name in *raised when lexing raised.
bool lex_all(const std::string &src, std::vector<Token> *out, std::string *raised = nullptr) {
    // nlr_push returns 0 when first called and nonzero when something raised further down, so the
    // code after the if block is the exception path.
    nlr_buf_t nlr;
    // Assigned after nlr_push and read again after a raise has jumped back. Without volatile its
    // value at that point would be indeterminate, and the lexer could not be freed reliably.
    ov_lexer_t *volatile lex = nullptr;
    if (nlr_push(&nlr) == 0) {
        // The constructor already reads the first token, so the loop records before it advances.
        // The last argument is 0 because src keeps ownership of its bytes; OwnedBufferIsFreed
        // passes a nonzero size instead.
        lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        // The constant gives empty input room for its NEWLINE and END, and the factor covers
        // f-strings, which yield more tokens than they have characters. If the limit is reached
        // the function still returns true, but the list then lacks END and the comparison fails.
        for (size_t n = 0; n < 16 * src.size() + 64; ++n) {
            // The text is built from pointer and length, not as a C string, so that a NUL produced
            // by an escape such as \0 stays in the value.
            out->push_back({lex->tok_kind, lex->tok_line, lex->tok_column,
                            has_value(lex->tok_kind) ? std::string(lex->vstr.buf, lex->vstr.len) : ""});
            if (lex->tok_kind == OV_TOKEN_END) {
                break;
            }
            // May raise, which leaves the loop by a jump. Tokens recorded so far remain in *out.
            ov_lexer_to_next(lex);
        }
        ov_lexer_free(lex);
        // Matches the nlr_push on the normal path, and must run before returning because nlr lives
        // in this stack frame.
        nlr_pop();
        return true;
    }
    // Reached only after a raise. lex is still null if the constructor itself raised.
    ov_lexer_free(lex);
    if (raised != nullptr) {
        // The raised value is an object whose first word is its type pointer, so reading one
        // pointer through ret_val gives the type.
        const ov_obj_type_t *type = *(const ov_obj_type_t **)nlr.ret_val;
        *raised = qstr_str(type->name);
    }
    return false;
}

// Turns a source into the one-line form the expectations use, for example "x = 1" into NAME:x
// DEL_EQUAL INTEGER:1 NEWLINE END. When lexing raises, the tokens gathered before that are dropped
// and only the exception's name is returned. Positions are left out; the Positions test covers
// them.
std::string dump(const std::string &src) {
    std::vector<Token> toks;
    std::string raised;
    if (!lex_all(src, &toks, &raised)) {
        return "raised " + raised;
    }
    std::string out;
    for (const Token &t : toks) {
        if (!out.empty()) {
            out += ' ';
        }
        out += ov_token_kind_name(t.kind);
        // The colon is written even when the text is empty, so an empty string literal shows as
        // STRING: and differs from a kind without a value.
        if (has_value(t.kind)) {
            out += ':' + escaped(t.text.data(), t.text.size());
        }
    }
    return out;
}

// One row of a table: a label for failure messages, the source, and the expected dump. src is a
// std::string so that a source can contain a NUL byte. tokens is a plain pointer, so its text must
// live until check_cases returns.
struct Case {
    const char *what;
    std::string src;
    const char *tokens;
};

void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The
        // source is escaped in the message to make tabs, line ends and odd bytes visible.
        EXPECT_EQ(dump(c.src), c.tokens) << c.what << ": " << escaped(c.src.data(), c.src.size());
    }
}

// Rules for logical lines: a missing final newline is supplied, blank and comment lines add no
// NEWLINE of their own between statements, and no NEWLINE or INDENT appears inside brackets or
// after a joining backslash. Each open block gets its own DEDENT, even when several close at the
// same line or at the end of input.
TEST_F(LexerTest, LinesAndIndentation) {
    // Two results are easy to misread. An indented first statement gives INDENT in place of its
    // first token, so the x of that row does not appear at all. A dedent to an unknown column
    // gives DEDENT_MISMATCH in place of NEWLINE, followed by the DEDENT that closes the block. For
    // tabs, three spaces and a tab reach the same column as eight spaces, so both lines belong to
    // one block.
    check_cases({
        {"empty input", "", "NEWLINE END"},
        {"no final newline", "x", "NAME:x NEWLINE END"},
        {"only a comment", "# hi", "NEWLINE END"},
        {"statement", "x = 1\n", "NAME:x DEL_EQUAL INTEGER:1 NEWLINE END"},
        {"blank lines and comments between", "a\n\n  # c\n\nb\n", "NAME:a NEWLINE NAME:b NEWLINE END"},
        {"block", "if a:\n    b\nc\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT NAME:c NEWLINE END"},
        {"two blocks closed at once", "if a:\n if b:\n  c\nd\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT KW_IF NAME:b DEL_COLON NEWLINE INDENT NAME:c NEWLINE "
         "DEDENT DEDENT NAME:d NEWLINE END"},
        {"blocks closed at end of input", "if a:\n  b",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE DEDENT END"},
        {"one tab is eight spaces", "if a:\n\tb\n        c\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
        {"tab after spaces reaches column 9", "if a:\n   \tb\n        c\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b NEWLINE NAME:c NEWLINE DEDENT END"},
        {"dedent to no open block", "if a:\n    b\n  c\n",
         "KW_IF NAME:a DEL_COLON NEWLINE INDENT NAME:b DEDENT_MISMATCH DEDENT NAME:c NEWLINE END"},
        {"indented first line", "  x\n", "INDENT NEWLINE END"},
        {"indented blank first line is fine", "  \nx\n", "NEWLINE NAME:x NEWLINE END"},
        {"indented comment first line is fine", "  # c\nx\n", "NEWLINE NAME:x NEWLINE END"},
        {"newlines inside brackets", "(1,\n 2)\n",
         "DEL_PAREN_OPEN INTEGER:1 DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE END"},
        {"nested brackets", "[{(\n)}\n]\nx\n",
         "DEL_BRACKET_OPEN DEL_BRACE_OPEN DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACE_CLOSE DEL_BRACKET_CLOSE "
         "NEWLINE NAME:x NEWLINE END"},
        {"explicit line join", "x = 1 + \\\n  2\n", "NAME:x DEL_EQUAL INTEGER:1 OP_PLUS INTEGER:2 NEWLINE END"},
        {"backslash not before newline", "x \\ y\n", "NAME:x INVALID NAME:y NEWLINE END"},
        {"form feed and vertical tab are spaces", "a\f\vb\n", "NAME:a NAME:b NEWLINE END"},
    });
}

// The reference is the dump of the LF source rather than a written-out list, so this test checks
// only that the three line-end styles agree. What the LF form itself should give is pinned by
// LinesAndIndentation.
TEST_F(LexerTest, LineEndsFoldToLf) {
    const std::string lf = "if a:\n  b\n\nc # x\n";
    std::string expected = dump(lf);
    for (const char *end : {"\r\n", "\r"}) {
        std::string src;
        for (char ch : lf) {
            // Replaces each LF by the line end under test and copies the other characters. The
            // source includes a block, a blank line and a trailing comment, so a line end is met
            // in each of these places.
            src += ch == '\n' ? std::string(end) : std::string(1, ch);
        }
        EXPECT_EQ(dump(src), expected) << escaped(end, strlen(end));
    }
    // CR CR LF is two line ends; a lone CR inside a string is a line end too.
    check_cases({
        {"CR CR LF", "a\r\r\nb", "NAME:a NEWLINE NAME:b NEWLINE END"},
        {"CR LF in a triple-quoted string", "'''a\r\nb'''", "STRING:a\\x0ab NEWLINE END"},
        {"CR without final newline", "a\r", "NAME:a NEWLINE END"},
    });
}

TEST_F(LexerTest, Positions) {
    std::vector<Token> toks;
    ASSERT_TRUE(lex_all("if a:\n\tbb = 1\r\n  \nc\n", &toks));
    struct Pos {
        ov_token_kind_t kind;
        size_t line, column;
    };
    const Pos expected[] = {
        {OV_TOKEN_KW_IF, 1, 1},    {OV_TOKEN_NAME, 1, 4},   {OV_TOKEN_DEL_COLON, 1, 5},  {OV_TOKEN_NEWLINE, 1, 6},
        {OV_TOKEN_INDENT, 2, 9},   {OV_TOKEN_NAME, 2, 9},   {OV_TOKEN_DEL_EQUAL, 2, 12}, {OV_TOKEN_INTEGER, 2, 14},
        {OV_TOKEN_NEWLINE, 2, 15}, {OV_TOKEN_DEDENT, 4, 1}, {OV_TOKEN_NAME, 4, 1},       {OV_TOKEN_NEWLINE, 4, 2},
        {OV_TOKEN_END, 5, 1},
    };
    // Must be an ASSERT: the loop below indexes expected by the token count, and a longer list
    // would read past the array.
    ASSERT_EQ(toks.size(), OV_ARRAY_SIZE(expected));
    for (size_t i = 0; i < toks.size(); ++i) {
        EXPECT_EQ(toks[i].kind, expected[i].kind) << i;
        EXPECT_EQ(toks[i].line, expected[i].line) << i;
        EXPECT_EQ(toks[i].column, expected[i].column) << i;
    }
}

// Nests 40 blocks, each one column deeper than the last, so 40 indentation levels are open at
// once.
TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    std::string src, expected;
    const int depth = 40;
    for (int i = 0; i < depth; ++i) {
        src += std::string(i, ' ') + "if a:\n";
        // The line for i = 0 starts at the margin and opens no block. The other 39 lines give one
        // INDENT each, and the body line adds the fortieth, which matches the 40 DEDENT tokens
        // below.
        expected += std::string(i ? "INDENT " : "") + "KW_IF NAME:a DEL_COLON NEWLINE ";
    }
    src += std::string(depth, ' ') + "b\n";
    expected += "INDENT NAME:b NEWLINE ";
    for (int i = 0; i < depth; ++i) {
        expected += "DEDENT ";
    }
    expected += "END";
    EXPECT_EQ(dump(src), expected);
}

TEST_F(LexerTest, NamesAndKeywords) {
    // The order is part of the test: entry i is compared with OV_TOKEN_KW_FALSE + i, so this list
    // must follow the order of the keyword kinds in the enumeration. A keyword added to one must
    // be added at the same place in the other.
    static const char *const keywords[] = {
        "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
        "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
        "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
        "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
    };
    for (size_t i = 0; i < OV_ARRAY_SIZE(keywords); ++i) {
        std::vector<Token> toks;
        ASSERT_TRUE(lex_all(keywords[i], &toks));
        // __debug__, at index 3, is reported as KW_TRUE. Its kind still takes up a place in the
        // enumeration, which is why "and" at index 4 is expected at KW_FALSE + 4 without a
        // correction.
        ov_token_kind_t want = i == 3 ? OV_TOKEN_KW_TRUE : (ov_token_kind_t)(OV_TOKEN_KW_FALSE + i);
        EXPECT_EQ(toks[0].kind, want) << keywords[i];
    }
    // A keyword must match the whole name and its case. The letters b, r, f and u act as prefixes
    // only directly before a quote and only in lower case, so B'x' is a name followed by a string.
    check_cases({
        {"near misses are names", "ifx Tru yields _ __debug _if if_ Import",
         "NAME:ifx NAME:Tru NAME:yields NAME:_ NAME:__debug NAME:_if NAME:if_ NAME:Import NEWLINE END"},
        {"digits in names", "a1 _2b", "NAME:a1 NAME:_2b NEWLINE END"},
        {"UTF-8 names pass through", "\xc3\xa9t\xc3\xa9 = 1",
         "NAME:\\xc3\\xa9t\\xc3\\xa9 DEL_EQUAL INTEGER:1 NEWLINE END"},
        {"prefix letters alone are names", "b r f u br rb x",
         "NAME:b NAME:r NAME:f NAME:u NAME:br NAME:rb NAME:x NEWLINE END"},
        {"upper-case prefixes are not prefixes", "B'x' R'x'", "NAME:B STRING:x NAME:R STRING:x NEWLINE END"},
    });
    // A name of 1000 characters must come through whole, neither cut off nor split.
    std::string long_name(1000, 'n');
    EXPECT_EQ(dump(long_name), "NAME:" + long_name + " NEWLINE END");
}

TEST_F(LexerTest, OperatorsAndDelimiters) {
    struct Op {
        const char *text;
        ov_token_kind_t kind;
    };
    // Every spelling gets its own row, including those that begin with another one, such as *, **,
    // *= and **=. A wrong choice between them shows up as a wrong first kind.
    static const Op ops[] = {
        {":=", OV_TOKEN_OP_ASSIGN},
        {"~", OV_TOKEN_OP_TILDE},
        {"<", OV_TOKEN_OP_LESS},
        {">", OV_TOKEN_OP_MORE},
        {"==", OV_TOKEN_OP_DBL_EQUAL},
        {"<=", OV_TOKEN_OP_LESS_EQUAL},
        {">=", OV_TOKEN_OP_MORE_EQUAL},
        {"!=", OV_TOKEN_OP_NOT_EQUAL},
        {"|", OV_TOKEN_OP_PIPE},
        {"^", OV_TOKEN_OP_CARET},
        {"&", OV_TOKEN_OP_AMPERSAND},
        {"<<", OV_TOKEN_OP_DBL_LESS},
        {">>", OV_TOKEN_OP_DBL_MORE},
        {"+", OV_TOKEN_OP_PLUS},
        {"-", OV_TOKEN_OP_MINUS},
        {"*", OV_TOKEN_OP_STAR},
        {"@", OV_TOKEN_OP_AT},
        {"//", OV_TOKEN_OP_DBL_SLASH},
        {"/", OV_TOKEN_OP_SLASH},
        {"%", OV_TOKEN_OP_PERCENT},
        {"**", OV_TOKEN_OP_DBL_STAR},
        {"|=", OV_TOKEN_DEL_PIPE_EQUAL},
        {"^=", OV_TOKEN_DEL_CARET_EQUAL},
        {"&=", OV_TOKEN_DEL_AMPERSAND_EQUAL},
        {"<<=", OV_TOKEN_DEL_DBL_LESS_EQUAL},
        {">>=", OV_TOKEN_DEL_DBL_MORE_EQUAL},
        {"+=", OV_TOKEN_DEL_PLUS_EQUAL},
        {"-=", OV_TOKEN_DEL_MINUS_EQUAL},
        {"*=", OV_TOKEN_DEL_STAR_EQUAL},
        {"@=", OV_TOKEN_DEL_AT_EQUAL},
        {"//=", OV_TOKEN_DEL_DBL_SLASH_EQUAL},
        {"/=", OV_TOKEN_DEL_SLASH_EQUAL},
        {"%=", OV_TOKEN_DEL_PERCENT_EQUAL},
        {"**=", OV_TOKEN_DEL_DBL_STAR_EQUAL},
        {"(", OV_TOKEN_DEL_PAREN_OPEN},
        {")", OV_TOKEN_DEL_PAREN_CLOSE},
        {"[", OV_TOKEN_DEL_BRACKET_OPEN},
        {"]", OV_TOKEN_DEL_BRACKET_CLOSE},
        {"{", OV_TOKEN_DEL_BRACE_OPEN},
        {"}", OV_TOKEN_DEL_BRACE_CLOSE},
        {",", OV_TOKEN_DEL_COMMA},
        {":", OV_TOKEN_DEL_COLON},
        {".", OV_TOKEN_DEL_PERIOD},
        {";", OV_TOKEN_DEL_SEMICOLON},
        {"=", OV_TOKEN_DEL_EQUAL},
        {"->", OV_TOKEN_DEL_MINUS_MORE},
        {"...", OV_TOKEN_ELLIPSIS},
    };
    // Each operator followed by a name, which must not be taken into it.
    for (const Op &op : ops) {
        // A fresh list for each operator, since lex_all appends to what is already there.
        std::vector<Token> toks;
        ASSERT_TRUE(lex_all(std::string(op.text) + "x", &toks));
        // Guards the two index accesses that follow.
        ASSERT_GE(toks.size(), 2u);
        EXPECT_EQ(toks[0].kind, op.kind) << op.text;
        EXPECT_EQ(toks[1].kind, OV_TOKEN_NAME) << op.text;
    }
    // The lexer takes the longest operator that matches and starts again behind it: <<< is << then
    // <, and === is == then =. Two periods are two tokens, because only three make an ELLIPSIS. A
    // character that starts no token gives one INVALID and lexing goes on after it; the NUL row
    // passes its length explicitly, since a C string would end at the NUL.
    check_cases({
        {"longest match", "a<<=b**=c//=d->e",
         "NAME:a DEL_DBL_LESS_EQUAL NAME:b DEL_DBL_STAR_EQUAL NAME:c DEL_DBL_SLASH_EQUAL NAME:d "
         "DEL_MINUS_MORE NAME:e NEWLINE END"},
        {"runs of operator characters", "a<<<b", "NAME:a OP_DBL_LESS OP_LESS NAME:b NEWLINE END"},
        {"four dots", "....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"two dots", "..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"=== is == then =", "===", "OP_DBL_EQUAL DEL_EQUAL NEWLINE END"},
        {"lone !", "a ! b", "NAME:a INVALID NAME:b NEWLINE END"},
        {"characters outside the table", "$?`\x01", "INVALID INVALID INVALID INVALID NEWLINE END"},
        {"NUL byte", std::string("a\0b", 3), "NAME:a INVALID NAME:b NEWLINE END"},
    });
}

// The text of a number is mostly the source text, with two changes: underscores are dropped, and
// the exponent letter becomes a lower-case e, so 2.5E-3 is dumped as 2.5e-3. In 0X1E the E is a
// digit, so it keeps its case and the token stays an INTEGER.
TEST_F(LexerTest, Numbers) {
    // Letters and digits that follow directly are taken into the token, so 12abc is one INTEGER
    // here and its digits are not checked. A sign belongs to the number only right after the
    // exponent letter: 1e+2+3 is 1e+2, a plus and 3.
    check_cases({
        {"integers", "0 7 123 00", "INTEGER:0 INTEGER:7 INTEGER:123 INTEGER:00 NEWLINE END"},
        {"underscores are dropped", "1_000 0x_ff", "INTEGER:1000 INTEGER:0xff NEWLINE END"},
        {"prefixed integers keep their e", "0x1e 0X1E 0b101 0o17 0B1 0O7",
         "INTEGER:0x1e INTEGER:0X1E INTEGER:0b101 INTEGER:0o17 INTEGER:0B1 INTEGER:0O7 NEWLINE END"},
        {"floats", "1e5 1E5 1. .5 1.5 1e+5 1e-5 2.5E-3",
         "FLOAT_OR_IMAG:1e5 FLOAT_OR_IMAG:1e5 FLOAT_OR_IMAG:1. FLOAT_OR_IMAG:.5 FLOAT_OR_IMAG:1.5 "
         "FLOAT_OR_IMAG:1e+5 FLOAT_OR_IMAG:1e-5 FLOAT_OR_IMAG:2.5e-3 NEWLINE END"},
        {"imaginary", "2j 1.5J 1e3j", "FLOAT_OR_IMAG:2j FLOAT_OR_IMAG:1.5J FLOAT_OR_IMAG:1e3j NEWLINE END"},
        {"greedy letters", "12abc 0xfg", "INTEGER:12abc INTEGER:0xfg NEWLINE END"},
        {"a sign only right after e", "1+2 1e+2+3",
         "INTEGER:1 OP_PLUS INTEGER:2 FLOAT_OR_IMAG:1e+2 OP_PLUS INTEGER:3 NEWLINE END"},
        {"period then name is attribute access", "x.y 1 .real",
         "NAME:x DEL_PERIOD NAME:y INTEGER:1 DEL_PERIOD NAME:real NEWLINE END"},
        {"slice colons end numbers", "a[1:2]",
         "NAME:a DEL_BRACKET_OPEN INTEGER:1 DEL_COLON INTEGER:2 DEL_BRACKET_CLOSE NEWLINE END"},
        {"minus is not part of the number", "-1", "OP_MINUS INTEGER:1 NEWLINE END"},
    });
}

// The expected values show bytes after decoding. In a str an escape names a code point, stored as
// UTF-8: \777 is 511, or U+01FF, which gives c7 bf. In bytes it names a single byte, so \400,
// which is 256, gives INVALID. An octal escape stops after three digits, so \1018 is A followed by
// 8.
TEST_F(LexerTest, Escapes) {
    // Sources are C++ raw strings where possible, so the backslashes shown are those the lexer
    // sees; rows with a real newline or raw bytes use ordinary literals. In a raw Python literal a
    // backslash stays in the text but still keeps the next quote from closing it, so r'\n\'' holds
    // four characters.
    check_cases({
        {"simple escapes", R"('\a\b\f\n\r\t\v\\\'\"')",
         "STRING:\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\x5c'\" NEWLINE END"},
        {"octal 1 to 3 digits", R"('\0\12\101\1018')", "STRING:\\x00\\x0aAA8 NEWLINE END"},
        {"hex", R"('\x41\x7e')", "STRING:A~ NEWLINE END"},
        {"hex above 127 is UTF-8 in str", R"('\xff')", "STRING:\\xc3\\xbf NEWLINE END"},
        {"hex above 127 is one byte in bytes", R"(b'\xff')", "BYTES:\\xff NEWLINE END"},
        {"u and U", R"('\u00e9\U0001F600')", "STRING:\\xc3\\xa9\\xf0\\x9f\\x98\\x80 NEWLINE END"},
        {"u and U are kept in bytes", R"(b'\u1234\U0001')", "BYTES:\\x5cu1234\\x5cU0001 NEWLINE END"},
        {"unknown escapes keep both", R"('\q\8\ ')", "STRING:\\x5cq\\x5c8\\x5c  NEWLINE END"},
        {"escaped newline continues the literal", "'a\\\nb'", "STRING:ab NEWLINE END"},
        {"octal above 255 in str", R"('\777')", "STRING:\\xc7\\xbf NEWLINE END"},
        {"too few hex digits", R"('\x4' 'a')", "INVALID STRING:a NEWLINE END"},
        {"too few u digits", R"('\u12')", "INVALID NEWLINE END"},
        {"code point too large", R"('\U00110000')", "INVALID NEWLINE END"},
        {"largest code point", R"('\U0010FFFF')", "STRING:\\xf4\\x8f\\xbf\\xbf NEWLINE END"},
        {"octal above 255 in bytes", R"(b'\400')", "INVALID NEWLINE END"},
        {"raw keeps backslashes", R"(r'\n\'' rb'\x41')", "STRING:\\x5cn\\x5c' BYTES:\\x5cx41 NEWLINE END"},
        {"raw backslash before newline", "r'a\\\nb'", "STRING:a\\x5c\\x0ab NEWLINE END"},
        {"bytes pass source bytes through", "b'\xc3\xa9'", "BYTES:\\xc3\\xa9 NEWLINE END"},
    });
    std::vector<Token> toks;
    std::string raised;
    // Calls lex_all directly to check the return value as well as the name. A \N escape raises
    // instead of giving an INVALID token.
    EXPECT_FALSE(lex_all(R"('\N{BULLET}')", &toks, &raised));
    EXPECT_EQ(raised, "NotImplementedError");
}

// Neighbouring literals of the same type become one token, across blanks, joined lines and, inside
// brackets, comments and newlines. A change between str and bytes starts a new token.
TEST_F(LexerTest, StringLiterals) {
    // An unclosed literal gives LONELY_STRING_OPEN for the whole joined run, so the 'a' before an
    // open 'b is not reported separately. A single-quoted one stops at the line end, and the next
    // line is lexed normally. A triple-quoted one takes the newline into its text, which is why no
    // NEWLINE comes before END in that row.
    check_cases({
        {"both quotes", R"('a"' "b'")", "STRING:a\"b' NEWLINE END"},
        {"prefixes", R"(u'a' b'b' r'c' br'd' rb'e')", "STRING:a BYTES:b STRING:c BYTES:de NEWLINE END"},
        {"triple quotes across lines", "'''a\n'b''\n'''", "STRING:a\\x0a'b''\\x0a NEWLINE END"},
        {"triple double quotes", "\"\"\"x\"\"y\"\"\"", "STRING:x\"\"y NEWLINE END"},
        {"empty strings", "'' \"\" ''''''", "STRING: NEWLINE END"},
        {"adjacent literals join", "'a' \"b\" '''c'''", "STRING:abc NEWLINE END"},
        {"joining across a comment inside brackets", "('a' # c\n 'b')",
         "DEL_PAREN_OPEN STRING:ab DEL_PAREN_CLOSE NEWLINE END"},
        {"no joining across a logical line", "'a'\n'b'", "STRING:a NEWLINE STRING:b NEWLINE END"},
        {"joining across a line join", "'a' \\\n'b'", "STRING:ab NEWLINE END"},
        {"bytes then str splits", "b'a' 'b' 'c'", "BYTES:a STRING:bc NEWLINE END"},
        {"str then bytes splits", "'a' b'b' b'c'", "STRING:a BYTES:bc NEWLINE END"},
        {"unclosed at end of line", "'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME:x NEWLINE END"},
        {"unclosed triple at end of input", "'''abc\n", "LONELY_STRING_OPEN END"},
        {"unclosed after a joined literal", "'a' 'b", "LONELY_STRING_OPEN NEWLINE END"},
        {"quote escaped at the end", "'a\\'", "LONELY_STRING_OPEN NEWLINE END"},
        // str literals must be text: a source saved as Latin-1 is refused; bytes stay 8-bit clean.
        {"Latin-1 byte in a str", "'caf\xe9'", "INVALID NEWLINE END"},
        {"truncated UTF-8 sequence", "'\xc3'", "INVALID NEWLINE END"},
        {"UTF-8 in a str", "'caf\xc3\xa9'", "STRING:caf\\xc3\\xa9 NEWLINE END"},
        {"raw byte in bytes", "b'\\xe9'", "BYTES:\\xe9 NEWLINE END"},
    });
}

TEST_F(LexerTest, IndentationBeyondItsEntryWidth) {
    // 70000 columns do not fit an indentation entry: an error, not a wrap to 4464.
    std::string src = "if a:\n" + std::string(70000, ' ') + "b\n";
    // INVALID stands where NEWLINE and INDENT would be. No block is opened, so no DEDENT comes
    // before END.
    EXPECT_EQ(dump(src), "KW_IF NAME:a DEL_COLON INVALID NAME:b NEWLINE END");
}

// An f-string is delivered as a template string followed by the tokens of a .format(...) call.
// Each field's expression moves into the arguments, in parentheses and followed by a comma, while
// its conversion and format spec stay in the template. The parentheses keep a field such as {a,b}
// a single argument.
TEST_F(LexerTest, FStrings) {
    // The call expected after a template whose only field is x. It starts at the period, so each
    // row supplies its own STRING token in front.
    const char *fmt1 =
        "DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:x DEL_PAREN_CLOSE DEL_COMMA "
        "DEL_PAREN_CLOSE";
    // The c_str() pointers refer to temporary strings. These live until the end of this whole call
    // expression, so the rows must stay inside the call; a vector of cases built beforehand would
    // hold dangling pointers.
    check_cases({
        {"plain field", "f'{x}'", (std::string("STRING:{} ") + fmt1 + " NEWLINE END").c_str()},
        {"conversion and spec stay in the template", "f'{x!r:>4}'",
         (std::string("STRING:{!r:>4} ") + fmt1 + " NEWLINE END").c_str()},
        {"self-documenting", "f'{x=}'", (std::string("STRING:x={} ") + fmt1 + " NEWLINE END").c_str()},
        {"no fields", "f'ab'", "STRING:ab DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"doubled braces", "f'{{a}}'",
         "STRING:{{a}} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"two fields", "f'{a}-{b!s}'",
         "STRING:{}-{!s} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:a DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_OPEN NAME:b DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A "{" in the format spec opens a field again: str.format nests it.
        {"nested brackets do not end the field", "f'{d[1:2]:{w}}'",
         "STRING:{:{}} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:d DEL_BRACKET_OPEN INTEGER:1 "
         "DEL_COLON INTEGER:2 DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_OPEN NAME:w DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"dict in a field", "f'{ {1:2}[1] }'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER:1 DEL_COLON "
         "INTEGER:2 DEL_BRACE_CLOSE DEL_BRACKET_OPEN INTEGER:1 DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"!= is not a conversion", "f'{a!=b}'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:a OP_NOT_EQUAL NAME:b "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"a tuple field", "f'{a,b}'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:a DEL_COMMA NAME:b "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"string inside a field", "f'{d[\"k\"]}'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:d DEL_BRACKET_OPEN STRING:k "
         "DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"joined literals share the template", "'{' f'{x}' '}'",
         (std::string("STRING:{{}} ") + fmt1 + " NEWLINE END").c_str()},
        // In a raw literal the character after a backslash is plain text, a brace too.
        {"rf and fr", "rf'\\{x}' fr'{y}'",
         "STRING:\\x5c{x}{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:y DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"tokens after the call come from the source again", "print(f'{x}', 2)\ny",
         (std::string("NAME:print DEL_PAREN_OPEN STRING:{} ") + fmt1 +
          " DEL_COMMA INTEGER:2 DEL_PAREN_CLOSE NEWLINE NAME:y NEWLINE END")
             .c_str()},
        // Its fields would be appended to the text being fed: refused.
        {"f-string in a field", "f'{f\"{x}\"}'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN INVALID DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        // A field cut short by the end, the closing quote or a newline is a
        // malformed f-string; nothing of its half-copied text is fed.
        // (What follows the error is lexed afresh from where the field stopped.)
        {"field open at end of input", "f'{x", "MALFORMED_FSTRING NEWLINE END"},
        {"field cut by the closing quote", "f'{x' + 1", "MALFORMED_FSTRING LONELY_STRING_OPEN NEWLINE END"},
        {"field cut by a newline", "f'{x\ny'", "MALFORMED_FSTRING NEWLINE NAME:y LONELY_STRING_OPEN NEWLINE END"},
        {"other quotes inside a field", "f'{d[\"k\"]}'",
         "STRING:{} DEL_PERIOD NAME:format DEL_PAREN_OPEN DEL_PAREN_OPEN NAME:d DEL_BRACKET_OPEN STRING:k "
         "DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    });
}

// A buffer the lexer owns goes back to the heap with the lexer.
TEST_F(LexerTest, OwnedBufferIsFreed) {
    // The buffer has to come from the VM heap, because the lexer will free it. Six of its 16 bytes
    // are used and no NUL is stored: the lexer goes by the length.
    char *buf = (char *)m_malloc(16);
    memcpy(buf, "x = 1\n", 6);
    // The last argument is the allocated size, 16, not the text length. A nonzero value hands the
    // buffer over to the lexer.
    ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, buf, 6, 16);
    EXPECT_EQ(lex->tok_kind, OV_TOKEN_NAME);
    // Only the first token has been read here, so this also covers freeing a lexer before it
    // reaches END.
    ov_lexer_free(lex);
    // A size of 0 means that buf no longer starts an allocated block. The pointer is only looked
    // up, not read through.
    EXPECT_EQ(gc_nbytes(buf), 0u);
}

// The names are the enumerators without their OV_TOKEN_ prefix, and every expected dump in these
// tests depends on them. The samples span the enumeration, so a table out of step with it is
// likely to show here. NUM_KINDS is not a kind and gives the placeholder.
TEST_F(LexerTest, KindNames) {
    EXPECT_STREQ(ov_token_kind_name(OV_TOKEN_END), "END");
    EXPECT_STREQ(ov_token_kind_name(OV_TOKEN_KW_YIELD), "KW_YIELD");
    EXPECT_STREQ(ov_token_kind_name(OV_TOKEN_OP_DBL_STAR), "OP_DBL_STAR");
    EXPECT_STREQ(ov_token_kind_name(OV_TOKEN_DEL_MINUS_MORE), "DEL_MINUS_MORE");
    EXPECT_STREQ(ov_token_kind_name(OV_TOKEN_NUM_KINDS), "?");
}

} // namespace
