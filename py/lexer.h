// The lexer: turns Python source bytes from a reader into tokens, one at a
// time.  It keeps three characters of look-ahead, turns indentation into
// INDENT/DEDENT tokens, joins adjacent string literals, and rewrites an
// f-string into a plain string token followed by the tokens of
// `.format((expr),...)`.
//
// Invariant: the lexer holds exactly one current token (tok_kind, tok_line,
// tok_column, and its text in vstr for names, numbers and strings); the
// parser advances it with ov_lexer_to_next.  Lexical errors never raise here:
// they come out as the error kinds 1..3 (or INDENT for a first token that
// does not start in column 1), and the parser turns them into SyntaxError or
// IndentationError.  The only raise is NotImplementedError for a \N escape
// (and MemoryError when the heap runs out).  An f-string inside another
// f-string's replacement field comes out as INVALID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// The numbers are fixed: the parser's grammar tables use them.
enum ov_token_kind_t : uint8_t {
    OV_TOKEN_END, // 0
    OV_TOKEN_INVALID,
    OV_TOKEN_DEDENT_MISMATCH,
    OV_TOKEN_LONELY_STRING_OPEN,
    OV_TOKEN_MALFORMED_FSTRING, // a replacement field cut short by the end, its quote or a newline

    OV_TOKEN_NEWLINE, // 5
    OV_TOKEN_INDENT,
    OV_TOKEN_DEDENT,

    OV_TOKEN_NAME, // 8
    OV_TOKEN_INTEGER,
    OV_TOKEN_FLOAT_OR_IMAG,
    OV_TOKEN_STRING,
    OV_TOKEN_BYTES,

    OV_TOKEN_ELLIPSIS, // 13

    OV_TOKEN_KW_FALSE, // 14
    OV_TOKEN_KW_NONE,
    OV_TOKEN_KW_TRUE,
    OV_TOKEN_KW___DEBUG__,
    OV_TOKEN_KW_AND,
    OV_TOKEN_KW_AS,
    OV_TOKEN_KW_ASSERT,
    OV_TOKEN_KW_ASYNC,
    OV_TOKEN_KW_AWAIT,
    OV_TOKEN_KW_BREAK,
    OV_TOKEN_KW_CLASS,
    OV_TOKEN_KW_CONTINUE,
    OV_TOKEN_KW_DEF,
    OV_TOKEN_KW_DEL,
    OV_TOKEN_KW_ELIF,
    OV_TOKEN_KW_ELSE,
    OV_TOKEN_KW_EXCEPT,
    OV_TOKEN_KW_FINALLY,
    OV_TOKEN_KW_FOR,
    OV_TOKEN_KW_FROM,
    OV_TOKEN_KW_GLOBAL,
    OV_TOKEN_KW_IF,
    OV_TOKEN_KW_IMPORT,
    OV_TOKEN_KW_IN,
    OV_TOKEN_KW_IS,
    OV_TOKEN_KW_LAMBDA,
    OV_TOKEN_KW_NONLOCAL,
    OV_TOKEN_KW_NOT,
    OV_TOKEN_KW_OR,
    OV_TOKEN_KW_PASS,
    OV_TOKEN_KW_RAISE,
    OV_TOKEN_KW_RETURN,
    OV_TOKEN_KW_TRY,
    OV_TOKEN_KW_WHILE,
    OV_TOKEN_KW_WITH,
    OV_TOKEN_KW_YIELD, // 49

    OV_TOKEN_OP_ASSIGN,     // 50  :=
    OV_TOKEN_OP_TILDE,      // ~
    OV_TOKEN_OP_LESS,       // <
    OV_TOKEN_OP_MORE,       // >
    OV_TOKEN_OP_DBL_EQUAL,  // ==
    OV_TOKEN_OP_LESS_EQUAL, // <=
    OV_TOKEN_OP_MORE_EQUAL, // >=
    OV_TOKEN_OP_NOT_EQUAL,  // !=
    OV_TOKEN_OP_PIPE,       // |
    OV_TOKEN_OP_CARET,      // ^
    OV_TOKEN_OP_AMPERSAND,  // 60  &
    OV_TOKEN_OP_DBL_LESS,   // <<
    OV_TOKEN_OP_DBL_MORE,   // >>
    OV_TOKEN_OP_PLUS,       // +
    OV_TOKEN_OP_MINUS,      // -
    OV_TOKEN_OP_STAR,       // *
    OV_TOKEN_OP_AT,         // @
    OV_TOKEN_OP_DBL_SLASH,  // //
    OV_TOKEN_OP_SLASH,      // /
    OV_TOKEN_OP_PERCENT,    // %
    OV_TOKEN_OP_DBL_STAR,   // 70  **

    OV_TOKEN_DEL_PIPE_EQUAL,      // 71  |=
    OV_TOKEN_DEL_CARET_EQUAL,     // ^=
    OV_TOKEN_DEL_AMPERSAND_EQUAL, // &=
    OV_TOKEN_DEL_DBL_LESS_EQUAL,  // <<=
    OV_TOKEN_DEL_DBL_MORE_EQUAL,  // >>=
    OV_TOKEN_DEL_PLUS_EQUAL,      // +=
    OV_TOKEN_DEL_MINUS_EQUAL,     // -=
    OV_TOKEN_DEL_STAR_EQUAL,      // *=
    OV_TOKEN_DEL_AT_EQUAL,        // @=
    OV_TOKEN_DEL_DBL_SLASH_EQUAL, // 80  //=
    OV_TOKEN_DEL_SLASH_EQUAL,     // /=
    OV_TOKEN_DEL_PERCENT_EQUAL,   // %=
    OV_TOKEN_DEL_DBL_STAR_EQUAL,  // **=
    OV_TOKEN_DEL_PAREN_OPEN,      // (
    OV_TOKEN_DEL_PAREN_CLOSE,     // )
    OV_TOKEN_DEL_BRACKET_OPEN,    // [
    OV_TOKEN_DEL_BRACKET_CLOSE,   // ]
    OV_TOKEN_DEL_BRACE_OPEN,      // {
    OV_TOKEN_DEL_BRACE_CLOSE,     // }
    OV_TOKEN_DEL_COMMA,           // 90  ,
    OV_TOKEN_DEL_COLON,           // :
    OV_TOKEN_DEL_PERIOD,          // .
    OV_TOKEN_DEL_SEMICOLON,       // ;
    OV_TOKEN_DEL_EQUAL,           // =
    OV_TOKEN_DEL_MINUS_MORE,      // 95  ->

    OV_TOKEN_NUM_KINDS // not a token: one past the last kind
};
static_assert(OV_TOKEN_KW_FALSE == 14 && OV_TOKEN_KW_YIELD == 49);
static_assert(OV_TOKEN_OP_ASSIGN == 50 && OV_TOKEN_OP_DBL_STAR == 70);
static_assert(OV_TOKEN_DEL_PIPE_EQUAL == 71 && OV_TOKEN_DEL_MINUS_MORE == 95);

// Lives on the garbage-collected heap; one lexer serves one parse.
struct ov_lexer_t {
    qstr source_name;   // file name or pseudo-name for tracebacks
    ov_reader_t reader; // byte source

    unichar chr0, chr1, chr2;                   // current character and two of look-ahead; -1 is end of input
    unichar chr0_saved, chr1_saved, chr2_saved; // look-ahead parked while f-string arguments are fed

    size_t line; // position of chr0, 1-based
    size_t column;

    int32_t emit_dent;            // INDENT (>0) or DEDENT (<0) tokens still to produce
    int32_t nested_bracket_level; // open ( [ {: newlines inside are not tokens

    size_t alloc_indent_level; // capacity of indent_level
    size_t num_indent_level;   // entries in use, >= 1
    uint16_t *indent_level;    // column - 1 of each open block; entry 0 is 0

    size_t tok_line; // where the current token starts
    size_t tok_column;
    ov_token_kind_t tok_kind; // kind of the current token
    vstr_t vstr;              // text of the current name, number or string token
    vstr_t fstring_args;      // pending ".format(...)" text built from f-strings
    size_t fstring_args_idx;  // read position in fstring_args while it is fed; 0 otherwise
};

// Allocates a lexer over reader (which it then owns) and reads the first token.
ov_lexer_t *ov_lexer_new(qstr src_name, ov_reader_t reader);
// A lexer over str[0..len).  free_len > 0: the lexer owns str (a heap block
// of that size) and frees it with the lexer.
ov_lexer_t *ov_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// A lexer over a file opened through the filesystem (raises OSError).
ov_lexer_t *ov_lexer_new_from_file(qstr filename);
// Closes the reader and frees everything; no effect on NULL.
void ov_lexer_free(ov_lexer_t *lex);
// Advances to the next token.
void ov_lexer_to_next(ov_lexer_t *lex);

// The kind's name as written in token dumps, e.g. "NAME", "KW_IF", "OP_PLUS"
// (the enumerator without its OV_TOKEN_ prefix); "?" for a number out of range.
const char *ov_token_kind_name(ov_token_kind_t kind);
