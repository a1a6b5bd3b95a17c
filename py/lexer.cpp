// The lexer: source bytes to tokens, one token at a time.
//
// Characters arrive through next_char, which keeps three of look-ahead
// (chr0 is the current one), folds CR and CR LF into LF, and supplies a
// final LF when the input lacks one.  Indentation is a stack of block
// columns; a change of column at the start of a logical line becomes a
// NEWLINE followed by pending INDENT/DEDENT tokens (emit_dent).  An f-string
// is rewritten on the fly: its literal text becomes a str.format template in
// the string token, and the replacement-field expressions are collected into
// fstring_args as ".format((e1),(e2),", which the next call feeds back in
// through next_char, as if it had followed the string in the source (the
// column count runs on through the injected text; only lines matter to
// error reports).  An f-string inside a replacement field is not supported:
// it comes out as INVALID.
//
// Invariant: chr0..chr2 are -1 (end of input) or 0..255, and chr0 and chr1
// are never CR (chr2 is folded as it moves up).  fstring_args_idx is
// non-zero exactly while the collected argument text is being fed, and the
// source look-ahead is then parked in chr0_saved..chr2_saved.
#include <cstring>
#include <string_view>

#include "py/lexer.h"
#include "py/unicode.h"
#include "py/misc.h"
#include "py/runtime.h"

namespace {

constexpr unichar CHR_EOF = -1;
constexpr size_t TAB_SIZE = 8;

// --- character classes (ASCII only; bytes >= 128 are never spaces) --------------

inline bool is_end(const ov_lexer_t *lex) { return lex->chr0 == CHR_EOF; }
inline bool is_char(const ov_lexer_t *lex, unichar c) { return lex->chr0 == c; }
inline bool is_char_or(const ov_lexer_t *lex, unichar a, unichar b) { return lex->chr0 == a || lex->chr0 == b; }
inline bool is_following(const ov_lexer_t *lex, unichar c) { return lex->chr1 == c; }
inline bool is_following_or(const ov_lexer_t *lex, unichar a, unichar b) { return lex->chr1 == a || lex->chr1 == b; }
inline bool is_following_following_or(const ov_lexer_t *lex, unichar a, unichar b) {
    return lex->chr2 == a || lex->chr2 == b;
}

inline bool uni_is_space(unichar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool uni_is_digit(unichar c) { return c >= '0' && c <= '9'; }
inline bool uni_is_alpha(unichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool uni_is_xdigit(unichar c) { return uni_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool uni_is_octal(unichar c) { return c >= '0' && c <= '7'; }
inline unichar hex_value(unichar c) { return uni_is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Identifiers pass UTF-8 through byte for byte.
inline bool is_head_of_identifier(unichar c) { return uni_is_alpha(c) || c == '_' || c >= 0x80; }
inline bool is_tail_of_identifier(unichar c) { return is_head_of_identifier(c) || uni_is_digit(c); }

inline bool is_quote(unichar c) { return c == '\'' || c == '"'; }

// --- character input ------------------------------------------------------------

unichar read_source_byte(ov_lexer_t *lex) { return lex->reader.readbyte(lex->reader.data); }

void next_char(ov_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + TAB_SIZE - 1) / TAB_SIZE) * TAB_SIZE + 1;
    } else {
        lex->column += 1;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        vstr_t *args = &lex->fstring_args;
        if (lex->fstring_args_idx < args->len) {
            lex->chr2 = (uint8_t)args->buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            // The injected text is used up: back to the source where the
            // string token ended.
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(args);
            lex->fstring_args_idx = 0;
        }
    } else {
        lex->chr2 = read_source_byte(lex);
    }

    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_source_byte(lex);
        }
    }

    // Every input ends with a newline.
    if (lex->chr2 == CHR_EOF && lex->chr1 != CHR_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Skips spaces, comments and explicit line joins.  Returns true when it
// stopped at a newline that ends a logical line.
bool skip_whitespace(ov_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (uni_is_space(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && is_following(lex, '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// --- keywords and operators -----------------------------------------------------------

// Sorted by byte value: the lookup stops as soon as the text sorts before an entry.
constexpr const char *tok_kw[] = {
    "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
    "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
    "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
    "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
};
static_assert(OV_ARRAY_SIZE(tok_kw) == OV_TOKEN_KW_YIELD - OV_TOKEN_KW_FALSE + 1);

constexpr bool tok_kw_sorted() {
    for (size_t i = 1; i < OV_ARRAY_SIZE(tok_kw); ++i) {
        std::string_view a = tok_kw[i - 1], b = tok_kw[i];
        if (!(a < b)) {
            return false;
        }
    }
    return true;
}
static_assert(tok_kw_sorted());

// The operator recogniser.  A plain character starts a group and is the
// one-character token; "e" x is an alternative (x extends the token and the
// group ends), "c" x a continuation (x extends the token and the group goes
// on).  Each plain character and each pair is one entry of tok_enc_kind.
// '!' and '.' at the end are handled by hand.
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

constexpr uint8_t tok_enc_kind[] = {
    OV_TOKEN_DEL_PAREN_OPEN,
    OV_TOKEN_DEL_PAREN_CLOSE,
    OV_TOKEN_DEL_BRACKET_OPEN,
    OV_TOKEN_DEL_BRACKET_CLOSE,
    OV_TOKEN_DEL_BRACE_OPEN,
    OV_TOKEN_DEL_BRACE_CLOSE,
    OV_TOKEN_DEL_COMMA,
    OV_TOKEN_DEL_SEMICOLON,
    OV_TOKEN_OP_TILDE,
    OV_TOKEN_DEL_COLON,
    OV_TOKEN_OP_ASSIGN,
    OV_TOKEN_OP_LESS,
    OV_TOKEN_OP_LESS_EQUAL,
    OV_TOKEN_OP_DBL_LESS,
    OV_TOKEN_DEL_DBL_LESS_EQUAL,
    OV_TOKEN_OP_MORE,
    OV_TOKEN_OP_MORE_EQUAL,
    OV_TOKEN_OP_DBL_MORE,
    OV_TOKEN_DEL_DBL_MORE_EQUAL,
    OV_TOKEN_OP_STAR,
    OV_TOKEN_DEL_STAR_EQUAL,
    OV_TOKEN_OP_DBL_STAR,
    OV_TOKEN_DEL_DBL_STAR_EQUAL,
    OV_TOKEN_OP_PLUS,
    OV_TOKEN_DEL_PLUS_EQUAL,
    OV_TOKEN_OP_MINUS,
    OV_TOKEN_DEL_MINUS_EQUAL,
    OV_TOKEN_DEL_MINUS_MORE,
    OV_TOKEN_OP_AMPERSAND,
    OV_TOKEN_DEL_AMPERSAND_EQUAL,
    OV_TOKEN_OP_PIPE,
    OV_TOKEN_DEL_PIPE_EQUAL,
    OV_TOKEN_OP_SLASH,
    OV_TOKEN_DEL_SLASH_EQUAL,
    OV_TOKEN_OP_DBL_SLASH,
    OV_TOKEN_DEL_DBL_SLASH_EQUAL,
    OV_TOKEN_OP_PERCENT,
    OV_TOKEN_DEL_PERCENT_EQUAL,
    OV_TOKEN_OP_CARET,
    OV_TOKEN_DEL_CARET_EQUAL,
    OV_TOKEN_OP_AT,
    OV_TOKEN_DEL_AT_EQUAL,
    OV_TOKEN_DEL_EQUAL,
    OV_TOKEN_OP_DBL_EQUAL,
};

// The entries the encoded string holds, not counting the hand-handled tail.
constexpr size_t tok_enc_entries() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != '!'; ++i) {
        if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            ++i;
        }
        ++n;
    }
    return n;
}
static_assert(tok_enc_entries() == OV_ARRAY_SIZE(tok_enc_kind));

void lex_operator(ov_lexer_t *lex) {
    const char *t = tok_enc;
    size_t idx = 0;
    while (*t != '\0') {
        if (*t == 'e' || *t == 'c') {
            t += 2;
        } else if ((unichar)(uint8_t)*t == lex->chr0) {
            break;
        } else {
            t += 1;
        }
        ++idx;
    }

    next_char(lex); // the character is consumed whatever it turns out to be

    if (*t == '\0') {
        lex->tok_kind = OV_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = OV_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = OV_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && is_following(lex, '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = OV_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = OV_TOKEN_DEL_PERIOD;
        }
    } else {
        ov_token_kind_t kind = (ov_token_kind_t)tok_enc_kind[idx];
        ++t;
        ++idx;
        while (*t == 'e' || *t == 'c') {
            bool extends = is_char(lex, (uint8_t)t[1]);
            if (extends) {
                next_char(lex);
                kind = (ov_token_kind_t)tok_enc_kind[idx];
            }
            if (extends == (*t == 'e')) {
                break; // an alternative was taken, or a continuation was not
            }
            t += 2;
            ++idx;
        }
        lex->tok_kind = kind;

        if (kind == OV_TOKEN_DEL_PAREN_OPEN || kind == OV_TOKEN_DEL_BRACKET_OPEN || kind == OV_TOKEN_DEL_BRACE_OPEN) {
            lex->nested_bracket_level += 1;
        } else if (kind == OV_TOKEN_DEL_PAREN_CLOSE || kind == OV_TOKEN_DEL_BRACKET_CLOSE ||
                   kind == OV_TOKEN_DEL_BRACE_CLOSE) {
            lex->nested_bracket_level -= 1;
        }
    }
}

// --- names and numbers -----------------------------------------------------------------

void lex_name(ov_lexer_t *lex) {
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex) && is_tail_of_identifier(lex->chr0)) {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    }

    lex->tok_kind = OV_TOKEN_NAME;
    const char *text = vstr_null_terminated_str(&lex->vstr);
    for (size_t i = 0; i < OV_ARRAY_SIZE(tok_kw); ++i) {
        int cmp = strcmp(text, tok_kw[i]);
        if (cmp == 0) {
            // __debug__ is the constant True.
            lex->tok_kind = i == OV_TOKEN_KW___DEBUG__ - OV_TOKEN_KW_FALSE ? OV_TOKEN_KW_TRUE
                                                                           : (ov_token_kind_t)(OV_TOKEN_KW_FALSE + i);
            break;
        }
        if (cmp < 0) {
            break;
        }
    }
}

// Greedy: letters are collected too (12abc is one token); the parser's
// number conversion validates the text.
void lex_number(ov_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? OV_TOKEN_FLOAT_OR_IMAG : OV_TOKEN_INTEGER;
    bool forced_integer = is_char(lex, '0') && (lex->chr1 == 'b' || lex->chr1 == 'B' || lex->chr1 == 'o' ||
                                                lex->chr1 == 'O' || lex->chr1 == 'x' || lex->chr1 == 'X');
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        if (!forced_integer && is_char_or(lex, 'e', 'E')) {
            vstr_add_byte(&lex->vstr, 'e');
            lex->tok_kind = OV_TOKEN_FLOAT_OR_IMAG;
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (uni_is_alpha(lex->chr0) || uni_is_digit(lex->chr0) || is_char(lex, '.')) {
            if (is_char(lex, '.') || is_char_or(lex, 'j', 'J')) {
                lex->tok_kind = OV_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        } else if (is_char(lex, '_')) {
            next_char(lex);
        } else {
            break;
        }
    }
}

// --- string and bytes literals ----------------------------------------------------------------

// Whether a literal (with its optional lower-case prefix) starts at chr0.
bool is_string_start(const ov_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && is_quote(c1)) {
        return true;
    }
    bool two =
        (c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'r' && c1 == 'f');
    return two && is_quote(lex->chr2);
}

// Copies one replacement field's expression (chr0 is just past its "{")
// into fstring_args as "(expr),", and the "{" into the template.  Stops at
// ':' or '}' or a "!r"/"!s" conversion at bracket depth 0.  The end of
// input, the literal's own closing quote or (in a one-line literal) a
// newline end the field too soon: false, a malformed f-string.
bool lex_fstring_field(ov_lexer_t *lex, unichar quote, bool one_line) {
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t expr_start = args->len;
    int depth = 0;
    for (;;) {
        if (is_end(lex) || is_char(lex, quote) || (one_line && is_char(lex, '\n'))) {
            return false;
        }
        if (depth == 0 && (is_char_or(lex, ':', '}') || (is_char(lex, '!') && is_following_or(lex, 'r', 's') &&
                                                         is_following_following_or(lex, ':', '}')))) {
            break;
        }
        unichar c = lex->chr0;
        if (c == '[' || c == '{') {
            depth += 1;
        } else if (c == ']' || c == '}') {
            depth -= 1;
        }
        vstr_add_byte(args, (uint8_t)c);
        next_char(lex);
    }
    if (args->len > expr_start && args->buf[args->len - 1] == '=') {
        // f'{x=}' is 'x={}'.format((x),)
        vstr_add_strn(&lex->vstr, args->buf + expr_start, args->len - expr_start);
        args->len -= 1;
    }
    vstr_add_byte(args, ')');
    vstr_add_byte(args, ',');
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// Reads n hex digits after the escape letter (the letter is chr0).  False
// when there are fewer; the first non-digit is left unread.
bool read_hex_escape(ov_lexer_t *lex, size_t n, uint32_t *value) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!uni_is_xdigit(lex->chr1)) {
            return false;
        }
        next_char(lex);
        v = (v << 4) | (uint32_t)hex_value(lex->chr0);
    }
    *value = v;
    return true;
}

// One escape sequence; chr0 is the backslash.  Leaves chr0 on the last
// character of the sequence.
void lex_escape(ov_lexer_t *lex, bool is_bytes) {
    next_char(lex);
    unichar c = lex->chr0;
    uint32_t value;
    switch (c) {
        case CHR_EOF: return; // cannot happen with the final newline, but stay safe
        case '\n': return;    // line continuation inside the literal
        case '\\':
        case '\'':
        case '"': value = (uint32_t)c; break;
        case 'a': value = 0x07; break;
        case 'b': value = 0x08; break;
        case 'f': value = 0x0c; break;
        case 'n': value = 0x0a; break;
        case 'r': value = 0x0d; break;
        case 't': value = 0x09; break;
        case 'v': value = 0x0b; break;
        case 'N': ov_raise_NotImplementedError("unicode name escapes");
        case 'u':
        case 'U':
            if (is_bytes) {
                // Not an escape in bytes: kept as written.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                return;
            }
            [[fallthrough]];
        case 'x':
            if (!read_hex_escape(lex, c == 'x' ? 2 : c == 'u' ? 4 : 8, &value)) {
                lex->tok_kind = OV_TOKEN_INVALID;
                return;
            }
            break;
        default:
            if (!uni_is_octal(c)) {
                // Not an escape: both characters stay.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                return;
            }
            value = (uint32_t)(c - '0');
            for (int i = 0; i < 2 && uni_is_octal(lex->chr1); ++i) {
                next_char(lex);
                value = value * 8 + (uint32_t)(lex->chr0 - '0');
            }
            break;
    }
    if (value >= 0x110000 || (is_bytes && value > 0xff)) {
        lex->tok_kind = OV_TOKEN_INVALID;
    } else if (is_bytes) {
        vstr_add_byte(&lex->vstr, (uint8_t)value);
    } else {
        vstr_add_char(&lex->vstr, (unichar)value);
    }
}

// One literal, chr0 on its opening quote.  Appends the decoded body to vstr.
void lex_string_body(ov_lexer_t *lex, bool is_bytes, bool is_raw, bool is_fstring) {
    unichar quote = lex->chr0;
    next_char(lex);
    size_t num_quotes = 1;
    if (is_char(lex, quote) && is_following(lex, quote)) {
        next_char(lex);
        next_char(lex);
        num_quotes = 3;
    }

    size_t n_closing = 0;
    bool malformed = false;
    while (!is_end(lex) && (num_quotes > 1 || !is_char(lex, '\n')) && n_closing < num_quotes) {
        if (is_char(lex, quote)) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, (uint8_t)quote);
            next_char(lex);
            continue;
        }
        n_closing = 0;
        if (is_fstring && is_char(lex, '{')) {
            next_char(lex);
            if (is_char(lex, '{')) {
                vstr_add_strn(&lex->vstr, "{{", 2);
                next_char(lex);
            } else if (!lex_fstring_field(lex, quote, num_quotes == 1)) {
                malformed = true;
                break;
            }
            continue; // what stopped the field is looked at afresh
        }
        if (is_char(lex, '\\')) {
            if (is_raw) {
                vstr_add_byte(&lex->vstr, '\\');
                next_char(lex);
                if (is_end(lex)) {
                    break;
                }
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            } else {
                lex_escape(lex, is_bytes);
                if (is_end(lex)) {
                    break;
                }
            }
        } else {
            // Stay 8-bit clean: UTF-8 source passes through.
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        }
        next_char(lex);
    }

    if (malformed) {
        lex->tok_kind = OV_TOKEN_MALFORMED_FSTRING;
    } else if (n_closing < num_quotes) {
        lex->tok_kind = OV_TOKEN_LONELY_STRING_OPEN;
    } else {
        vstr_cut_tail_bytes(&lex->vstr, n_closing);
    }
}

// A run of adjacent literals of one kind, joined into one token.
void lex_string(ov_lexer_t *lex) {
    bool first = true;
    bool token_is_bytes = false;
    bool format_started = false;
    do {
        size_t prefix_len = is_quote(lex->chr0) ? 0 : is_quote(lex->chr1) ? 1 : 2;
        bool is_bytes = false, is_raw = false, is_fstring = false;
        for (size_t i = 0; i < prefix_len; ++i) {
            unichar p = i == 0 ? lex->chr0 : lex->chr1;
            is_bytes |= p == 'b';
            is_raw |= p == 'r';
            is_fstring |= p == 'f';
        }
        if (first) {
            token_is_bytes = is_bytes;
            lex->tok_kind = is_bytes ? OV_TOKEN_BYTES : OV_TOKEN_STRING;
            first = false;
        } else if (is_bytes != token_is_bytes) {
            break; // the next token starts with this literal
        }
        for (size_t i = 0; i < prefix_len; ++i) {
            next_char(lex);
        }
        // An f-string inside a replacement field is met while that field's
        // text is being fed: its own fields would be appended to the very
        // text being read, which then never ends.  It is lexed as a plain
        // literal and reported as invalid.
        bool nested_fstring = is_fstring && lex->fstring_args_idx != 0;
        if (nested_fstring) {
            is_fstring = false;
        }
        if (is_fstring && (!format_started || lex->fstring_args.len == 0)) {
            vstr_add_str(&lex->fstring_args, ".format(");
            format_started = true;
        }
        lex_string_body(lex, is_bytes, is_raw, is_fstring);
        if (nested_fstring && lex->tok_kind != OV_TOKEN_LONELY_STRING_OPEN) {
            lex->tok_kind = OV_TOKEN_INVALID;
        }
        if (lex->tok_kind == OV_TOKEN_MALFORMED_FSTRING) {
            lex->fstring_args.len = 0; // the half-copied fields mean nothing now
        }
        if (lex->tok_kind != OV_TOKEN_STRING && lex->tok_kind != OV_TOKEN_BYTES) {
            break; // an error: it is reported at this token
        }
        skip_whitespace(lex, true);
    } while (is_string_start(lex));
    // A str literal must be valid UTF-8 (a source saved as Latin-1, say):
    // otherwise the program would hold str objects that are not text.
    if (lex->tok_kind == OV_TOKEN_STRING && !utf8_check((const uint8_t *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = OV_TOKEN_INVALID;
    }
}

} // namespace

// --- tokens ---------------------------------------------------------------------------

void ov_lexer_to_next(ov_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && lex->fstring_args_idx == 0) {
        // Feed ".format(...)" as if it followed the string token.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (uint8_t)lex->fstring_args.buf[0];
        lex->chr1 = (uint8_t)lex->fstring_args.buf[1];
        lex->chr2 = (uint8_t)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = OV_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OV_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        skip_whitespace(lex, false);
        lex->tok_kind = OV_TOKEN_NEWLINE;

        size_t indent = lex->column - 1;
        size_t top = lex->indent_level[lex->num_indent_level - 1];
        if (indent > top) {
            if (lex->num_indent_level >= lex->alloc_indent_level) {
                size_t new_alloc = lex->alloc_indent_level + 8;
                lex->indent_level = (uint16_t *)m_realloc(lex->indent_level, new_alloc * sizeof(uint16_t));
                lex->alloc_indent_level = new_alloc;
            }
            if (indent > UINT16_MAX) {
                lex->tok_kind = OV_TOKEN_INVALID; // deeper than an indentation entry can record
            } else {
                lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
                lex->emit_dent += 1;
            }
        } else if (indent < top) {
            while (lex->num_indent_level > 1 && indent < lex->indent_level[lex->num_indent_level - 1]) {
                lex->num_indent_level -= 1;
                lex->emit_dent -= 1;
            }
            if (indent != lex->indent_level[lex->num_indent_level - 1]) {
                lex->tok_kind = OV_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = OV_TOKEN_END;
    } else if (is_string_start(lex)) {
        lex_string(lex);
    } else if (is_head_of_identifier(lex->chr0)) {
        lex_name(lex);
    } else if (uni_is_digit(lex->chr0) || (is_char(lex, '.') && uni_is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

ov_lexer_t *ov_lexer_new(qstr src_name, ov_reader_t reader) {
    ov_lexer_t *lex = m_new_obj(ov_lexer_t);
    lex->source_name = src_name;
    lex->reader = reader;
    lex->line = 1;
    lex->column = (size_t)-2; // three next_char calls bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;
    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    lex->chr0_saved = lex->chr1_saved = lex->chr2_saved = 0;

    next_char(lex);
    next_char(lex);
    next_char(lex);
    // A UTF-8 byte-order mark opening the source is no part of the program.
    if (lex->chr0 == 0xEF && lex->chr1 == 0xBB && lex->chr2 == 0xBF) {
        next_char(lex);
        next_char(lex);
        next_char(lex);
        lex->column = 1;
    }

    ov_lexer_to_next(lex);

    // An indented first line: the parser reports "unexpected indent".
    if (lex->tok_column != 1 && lex->tok_kind != OV_TOKEN_NEWLINE) {
        lex->tok_kind = OV_TOKEN_INDENT;
    }
    return lex;
}

ov_lexer_t *ov_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ov_reader_t reader;
    ov_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return ov_lexer_new(src_name, reader);
}

ov_lexer_t *ov_lexer_new_from_file(qstr filename) {
    ov_reader_t reader;
    ov_reader_new_file(&reader, filename);
    return ov_lexer_new(filename, reader);
}

void ov_lexer_free(ov_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}

// --- names for dumps ---------------------------------------------------------------------

// In enumerator order; the size check below catches a missing entry.
#define OV_TOKEN_NAME_ENTRY(kind) #kind
static const char *const tok_kind_names[] = {
    OV_TOKEN_NAME_ENTRY(END),
    OV_TOKEN_NAME_ENTRY(INVALID),
    OV_TOKEN_NAME_ENTRY(DEDENT_MISMATCH),
    OV_TOKEN_NAME_ENTRY(LONELY_STRING_OPEN),
    OV_TOKEN_NAME_ENTRY(MALFORMED_FSTRING),
    OV_TOKEN_NAME_ENTRY(NEWLINE),
    OV_TOKEN_NAME_ENTRY(INDENT),
    OV_TOKEN_NAME_ENTRY(DEDENT),
    OV_TOKEN_NAME_ENTRY(NAME),
    OV_TOKEN_NAME_ENTRY(INTEGER),
    OV_TOKEN_NAME_ENTRY(FLOAT_OR_IMAG),
    OV_TOKEN_NAME_ENTRY(STRING),
    OV_TOKEN_NAME_ENTRY(BYTES),
    OV_TOKEN_NAME_ENTRY(ELLIPSIS),
    OV_TOKEN_NAME_ENTRY(KW_FALSE),
    OV_TOKEN_NAME_ENTRY(KW_NONE),
    OV_TOKEN_NAME_ENTRY(KW_TRUE),
    OV_TOKEN_NAME_ENTRY(KW___DEBUG__),
    OV_TOKEN_NAME_ENTRY(KW_AND),
    OV_TOKEN_NAME_ENTRY(KW_AS),
    OV_TOKEN_NAME_ENTRY(KW_ASSERT),
    OV_TOKEN_NAME_ENTRY(KW_ASYNC),
    OV_TOKEN_NAME_ENTRY(KW_AWAIT),
    OV_TOKEN_NAME_ENTRY(KW_BREAK),
    OV_TOKEN_NAME_ENTRY(KW_CLASS),
    OV_TOKEN_NAME_ENTRY(KW_CONTINUE),
    OV_TOKEN_NAME_ENTRY(KW_DEF),
    OV_TOKEN_NAME_ENTRY(KW_DEL),
    OV_TOKEN_NAME_ENTRY(KW_ELIF),
    OV_TOKEN_NAME_ENTRY(KW_ELSE),
    OV_TOKEN_NAME_ENTRY(KW_EXCEPT),
    OV_TOKEN_NAME_ENTRY(KW_FINALLY),
    OV_TOKEN_NAME_ENTRY(KW_FOR),
    OV_TOKEN_NAME_ENTRY(KW_FROM),
    OV_TOKEN_NAME_ENTRY(KW_GLOBAL),
    OV_TOKEN_NAME_ENTRY(KW_IF),
    OV_TOKEN_NAME_ENTRY(KW_IMPORT),
    OV_TOKEN_NAME_ENTRY(KW_IN),
    OV_TOKEN_NAME_ENTRY(KW_IS),
    OV_TOKEN_NAME_ENTRY(KW_LAMBDA),
    OV_TOKEN_NAME_ENTRY(KW_NONLOCAL),
    OV_TOKEN_NAME_ENTRY(KW_NOT),
    OV_TOKEN_NAME_ENTRY(KW_OR),
    OV_TOKEN_NAME_ENTRY(KW_PASS),
    OV_TOKEN_NAME_ENTRY(KW_RAISE),
    OV_TOKEN_NAME_ENTRY(KW_RETURN),
    OV_TOKEN_NAME_ENTRY(KW_TRY),
    OV_TOKEN_NAME_ENTRY(KW_WHILE),
    OV_TOKEN_NAME_ENTRY(KW_WITH),
    OV_TOKEN_NAME_ENTRY(KW_YIELD),
    OV_TOKEN_NAME_ENTRY(OP_ASSIGN),
    OV_TOKEN_NAME_ENTRY(OP_TILDE),
    OV_TOKEN_NAME_ENTRY(OP_LESS),
    OV_TOKEN_NAME_ENTRY(OP_MORE),
    OV_TOKEN_NAME_ENTRY(OP_DBL_EQUAL),
    OV_TOKEN_NAME_ENTRY(OP_LESS_EQUAL),
    OV_TOKEN_NAME_ENTRY(OP_MORE_EQUAL),
    OV_TOKEN_NAME_ENTRY(OP_NOT_EQUAL),
    OV_TOKEN_NAME_ENTRY(OP_PIPE),
    OV_TOKEN_NAME_ENTRY(OP_CARET),
    OV_TOKEN_NAME_ENTRY(OP_AMPERSAND),
    OV_TOKEN_NAME_ENTRY(OP_DBL_LESS),
    OV_TOKEN_NAME_ENTRY(OP_DBL_MORE),
    OV_TOKEN_NAME_ENTRY(OP_PLUS),
    OV_TOKEN_NAME_ENTRY(OP_MINUS),
    OV_TOKEN_NAME_ENTRY(OP_STAR),
    OV_TOKEN_NAME_ENTRY(OP_AT),
    OV_TOKEN_NAME_ENTRY(OP_DBL_SLASH),
    OV_TOKEN_NAME_ENTRY(OP_SLASH),
    OV_TOKEN_NAME_ENTRY(OP_PERCENT),
    OV_TOKEN_NAME_ENTRY(OP_DBL_STAR),
    OV_TOKEN_NAME_ENTRY(DEL_PIPE_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_CARET_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_AMPERSAND_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_DBL_LESS_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_DBL_MORE_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_PLUS_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_MINUS_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_STAR_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_AT_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_DBL_SLASH_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_SLASH_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_PERCENT_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_DBL_STAR_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_PAREN_OPEN),
    OV_TOKEN_NAME_ENTRY(DEL_PAREN_CLOSE),
    OV_TOKEN_NAME_ENTRY(DEL_BRACKET_OPEN),
    OV_TOKEN_NAME_ENTRY(DEL_BRACKET_CLOSE),
    OV_TOKEN_NAME_ENTRY(DEL_BRACE_OPEN),
    OV_TOKEN_NAME_ENTRY(DEL_BRACE_CLOSE),
    OV_TOKEN_NAME_ENTRY(DEL_COMMA),
    OV_TOKEN_NAME_ENTRY(DEL_COLON),
    OV_TOKEN_NAME_ENTRY(DEL_PERIOD),
    OV_TOKEN_NAME_ENTRY(DEL_SEMICOLON),
    OV_TOKEN_NAME_ENTRY(DEL_EQUAL),
    OV_TOKEN_NAME_ENTRY(DEL_MINUS_MORE),
};
#undef OV_TOKEN_NAME_ENTRY
static_assert(OV_ARRAY_SIZE(tok_kind_names) == OV_TOKEN_NUM_KINDS);

const char *ov_token_kind_name(ov_token_kind_t kind) {
    if (kind < OV_TOKEN_NUM_KINDS) {
        return tok_kind_names[kind];
    }
    return "?";
}
