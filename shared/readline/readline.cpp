// The line editor: one byte at a time, VT100 keys, history, automatic
// indent and completion; and the continuation test of the prompt.
//
// Invariant: orig_line_len <= cursor_pos <= line->len after every byte, and
// cursor_pos never rests inside a complete multi-byte character; a character
// still being typed sits unechoed at the cursor and is dropped when a byte
// that cannot continue it arrives, so the buffer and the terminal agree.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/ovhal.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// The single editing state, shared by all the functions below, so one line is edited at a time.
// readline_init must run before the first byte is fed, because the key handlers use rl.line and
// the offsets without checking them.
readline_t rl;

readline_io_t readline_io = {ov_hal_stdin_rx_chr, ov_hal_stdout_tx_strn};

void readline_io_reset() { readline_io = {ov_hal_stdin_rx_chr, ov_hal_stdout_tx_strn}; }

// Empty writes stop here, so callers can pass a tail of zero bytes, as when the cursor is already
// at the end, without the sink being called.
static void tx(const char *s, size_t n) {
    if (n != 0) {
        readline_io.tx_strn(s, n);
    }
}
static void tx_str(const char *s) { tx(s, strlen(s)); }

static inline bool is_cont(uint8_t c) { return (c & 0xC0) == 0x80; }

// Characters (not continuation bytes) in s[0..n).
static size_t char_count(const char *s, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        // Adds 1 for each byte that is not of the form 10xxxxxx. The bytes C3 A9 (é) count as 1,
        // and that is the number of columns the cursor code moves for them.
        k += !is_cont((uint8_t)s[i]);
    }
    return k;
}

void ov_hal_move_cursor_back(unsigned n) {
    // "\x1b[" three digits "D" and the terminator: seven bytes.  Longer
    // moves go out as several sequences of at most 999 columns.
    while (n > 0) {
        // For up to four columns, plain backspaces are no longer than the shortest escape
        // sequence, which takes four bytes (ESC [ 4 D).
        if (n <= 4) {
            static const char bs[4] = {8, 8, 8, 8};
            tx(bs, n);
            return;
        }
        // With n = 1205 the first pass sends ESC [999D and the second ESC [206D; with n = 1003 the
        // remaining 4 go out as backspaces.
        unsigned step = n > 999 ? 999 : n;
        char buf[8];
        size_t len = 0;
        buf[len++] = 0x1b;
        buf[len++] = '[';
        if (step >= 100) {
            buf[len++] = (char)('0' + step / 100);
        }
        // Tested on step rather than on the tens digit, so that an inner zero is kept: 206 gives
        // '2', then 20 % 10 = '0', then '6'.
        if (step >= 10) {
            buf[len++] = (char)('0' + step / 10 % 10);
        }
        buf[len++] = (char)('0' + step % 10);
        buf[len++] = 'D';
        tx(buf, len);
        n -= step;
    }
}

static void erase_to_eol() { tx_str("\x1b[K"); }

// Completion lists, reports and tracebacks go to the editor's console, LF as CR LF.
static void cooked_strn(void *, const char *s, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        // The LF itself is not sent here: start is left on it, so it leads the next chunk. "a\nb"
        // goes out as "a", CR, "\nb". An LF that already follows a CR in the same call gets no
        // second one.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) {
            tx(s + start, i - start);
            tx("\r", 1);
            start = i;
        }
    }
    tx(s + start, n - start);
}
const ov_print_t readline_cooked_print = {nullptr, cooked_strn};

// --- history ------------------------------------------------------------

static char *hist(size_t i) { return (char *)ov_state_ctx.roots.readline_hist[i]; }

// A null slot means "no entry"; readline_push_history, key_up and readline_get_history's callers
// rely on that.
void readline_init0() { memset(ov_state_ctx.roots.readline_hist, 0, sizeof(ov_state_ctx.roots.readline_hist)); }

const char *readline_get_history(size_t i) { return i < OV_READLINE_HIST_SIZE ? hist(i) : nullptr; }

void readline_push_history(const char *line) {
    // The null test comes before strcmp because a fresh history has no newest entry to compare
    // with.
    if (line[0] == '\0' || (hist(0) != nullptr && strcmp(hist(0), line) == 0)) {
        return;
    }
    size_t n = strlen(line) + 1;
    // The copy is made before the entries are shifted, so a failed allocation leaves the history
    // as it was. n includes the terminator, which strcmp and vstr_add_str need later.
    char *copy = (char *)m_malloc_maybe(n);
    if (copy == nullptr) {
        return; // no room: the line just is not remembered
    }
    memcpy(copy, line, n);
    // Shifts the entries one slot older and drops the reference to the oldest; the ranges overlap,
    // hence memmove. Slots fill from 0 without gaps, so the first null slot marks the end of the
    // history.
    memmove(&ov_state_ctx.roots.readline_hist[1], &ov_state_ctx.roots.readline_hist[0],
            (OV_READLINE_HIST_SIZE - 1) * sizeof(ov_obj_t));
    ov_state_ctx.roots.readline_hist[0] = (ov_obj_t)(uintptr_t)copy;
}

// --- drawing ------------------------------------------------------------

// Writes the line from the cursor on (erasing the old tail when the line
// got shorter than old_chars), leaves the terminal cursor k bytes on.
static void redraw_from_cursor(size_t old_chars, size_t k) {
    vstr_t *line = rl.line;
    // old_chars 0: the line cannot have got shorter (spares a count per typed byte).
    if (old_chars > 0 && char_count(line->buf + rl.orig_line_len, line->len - rl.orig_line_len) < old_chars) {
        erase_to_eol();
    }
    tx(line->buf + rl.cursor_pos, line->len - rl.cursor_pos);
    // Clamped so that cursor_pos cannot pass the end and the subtraction in the next call cannot
    // wrap.
    if (rl.cursor_pos + k > line->len) {
        k = line->len - rl.cursor_pos;
    }
    ov_hal_move_cursor_back((unsigned)char_count(line->buf + rl.cursor_pos + k, line->len - rl.cursor_pos - k));
    rl.cursor_pos += k;
}

// --- automatic indent ------------------------------------------------------

static void readline_auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    size_t len = line->len;
    if (len < 2 || line->buf[len - 1] != '\n') {
        return;
    }
    const char *b = line->buf;
    size_t start = len - 1; // start of the previous line
    while (start > 0 && b[start - 1] != '\n') {
        --start;
    }
    size_t spaces = 0;
    while (start + spaces < len - 1 && b[start + spaces] == ' ') {
        ++spaces;
    }
    // True for a line of spaces only and for an empty one.
    bool blank = start + spaces == len - 1;
    if (start > 0 && blank) {
        // An indent-only line after another blank one ends the block.
        size_t i = start - 1; // the LF ending the line before
        // Walks back over the spaces of the line before the previous one. Meeting an LF means that
        // line was blank too: in "a:\n    \n    \n" the walk goes from offset 7 to 3 and finds the
        // LF at 2, so no indent is added.
        while (i > 0 && b[i - 1] == ' ') {
            --i;
        }
        if (i > 0 && b[i - 1] == '\n') {
            return;
        }
    }
    // "if x:\n" gives 0 + 1 levels, four spaces; "    for y in z:\n" gives 1 + 1, eight spaces. An
    // indent of six rounds down to one level.
    size_t levels = spaces / 4 + (len >= 2 && b[len - 2] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; ++i) {
        vstr_add_strn(line, "    ", 4);
        tx("    ", 4);
        rl.cursor_pos += 4;
        // Lets the very next byte treat the indent specially: Tab accepts it and a space shrinks
        // it. readline_process_char clears the bit after that byte.
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

// Starts a line after whatever the buffer already holds; that text becomes out of reach for the
// editing keys. The fields are set before the indent is added, since readline_auto_indent works
// through rl.line and advances rl.cursor_pos. The prompt pointer is kept for redraws, so the
// string must stay valid while the line is edited.
void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_expected = 0;
    rl.prompt = prompt;
    tx_str(prompt);
    // Automatic indent is switched on again only for an empty buffer, the start of a new
    // statement. Once Tab or a space has turned it off, it stays off for the remaining lines of
    // that statement.
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    readline_auto_indent();
}

// --- editing actions ----------------------------------------------------------

static void key_home() {
    ov_hal_move_cursor_back((unsigned)char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    rl.cursor_pos = rl.orig_line_len;
}

static void key_end() {
    // Sending the rest of the text again is what moves the terminal cursor right to the end.
    tx(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

// Left and right step over whole characters, so the terminal (one column a
// character) and the byte cursor stay together.
static void key_left() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    // Steps back at least one byte, then on to the lead byte: over C3 A9 the offset drops by 2 and
    // the terminal moves one column. The bound keeps stray continuation bytes from leading the
    // cursor into earlier lines.
    do {
        --rl.cursor_pos;
    } while (rl.cursor_pos > rl.orig_line_len && is_cont((uint8_t)rl.line->buf[rl.cursor_pos]));
    ov_hal_move_cursor_back(1);
}

static void key_right() {
    size_t end = rl.line->len;
    if (rl.cursor_pos >= end) {
        return;
    }
    size_t from = rl.cursor_pos;
    do {
        ++rl.cursor_pos;
    } while (rl.cursor_pos < end && is_cont((uint8_t)rl.line->buf[rl.cursor_pos]));
    tx(rl.line->buf + from, rl.cursor_pos - from);
}

// Removes one character, or a whole indent level when only spaces lie between the start of the
// line and the cursor. With eight spaces one key press leaves four; with three it leaves two.
static void key_backspace() {
    size_t orig = rl.orig_line_len;
    if (rl.cursor_pos <= orig) {
        return;
    }
    const char *b = rl.line->buf;
    bool all_spaces = true;
    for (size_t i = orig; i < rl.cursor_pos; ++i) {
        if (b[i] != ' ') {
            all_spaces = false;
            break;
        }
    }
    size_t n;
    if (all_spaces) {
        n = rl.cursor_pos - orig >= 4 ? 4 : 1;
    } else {
        size_t p = rl.cursor_pos - 1;
        while (p > orig && is_cont((uint8_t)b[p])) {
            --p;
        }
        n = rl.cursor_pos - p;
    }
    // Both counts read the bytes about to be removed, so they must come before the cut. old_chars
    // lets the redraw see that the line got shorter and erase the leftover column.
    size_t old_chars = char_count(b + orig, rl.line->len - orig);
    size_t cols = char_count(b + rl.cursor_pos - n, n);
    rl.cursor_pos -= n;
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    ov_hal_move_cursor_back((unsigned)cols);
    redraw_from_cursor(old_chars, 0);
}

static void key_delete() {
    size_t end = rl.line->len;
    if (rl.cursor_pos >= end) {
        return;
    }
    size_t old_chars = char_count(rl.line->buf + rl.orig_line_len, end - rl.orig_line_len);
    size_t n = 1;
    while (rl.cursor_pos + n < end && is_cont((uint8_t)rl.line->buf[rl.cursor_pos + n])) {
        ++n;
    }
    // The cursor offset and the terminal cursor stay put; the tail moves up to them and is
    // rewritten.
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    redraw_from_cursor(old_chars, 0);
}

// Replaces the current line with entry cur, or with an empty line for -1. The old widths are
// measured first, because truncating the buffer loses them. The terminal then goes back to the
// line's start and the new text is drawn with the cursor at its end.
static void show_history_entry(int cur) {
    size_t old_chars = char_count(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    size_t back = char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    rl.line->len = rl.orig_line_len;
    if (cur >= 0) {
        vstr_add_str(rl.line, hist((size_t)cur));
    }
    rl.cursor_pos = rl.orig_line_len;
    ov_hal_move_cursor_back((unsigned)back);
    redraw_from_cursor(old_chars, rl.line->len - rl.orig_line_len);
}

static void key_up() {
    // The cast keeps the comparison signed, as hist_cur is -1 until an entry is shown. A null slot
    // ends the walk before the array does when the history is not full.
    if (rl.hist_cur < (int)OV_READLINE_HIST_SIZE - 1 && hist((size_t)(rl.hist_cur + 1)) != nullptr) {
        rl.hist_cur += 1;
        show_history_entry(rl.hist_cur);
    }
}

static void key_down() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur -= 1;
        show_history_entry(rl.hist_cur);
    }
}

// Inserts text at the cursor and shows it, the cursor ending after it.
static void insert_and_show(const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, (uint8_t)text[i]);
    }
    // Passes 0 as old_chars since an insertion cannot shorten the line, which avoids counting it.
    redraw_from_cursor(0, n);
}

// The prompt and the line again after something was printed over it.
static void redraw_line(bool clear_screen) {
    if (clear_screen) {
        tx_str("\x1b[;H\x1b[2J");
    }
    tx_str(rl.prompt);
    // Writes only up to the cursor; redraw_from_cursor adds the tail and steps back over it. The
    // count passed equals the current one, so nothing is erased. Earlier lines of the statement
    // are not drawn again.
    tx(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    size_t chars = char_count(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    redraw_from_cursor(chars, 0);
}

// Three cases in order: accept a fresh automatic indent, insert four spaces after white space, or
// complete the name before the cursor. The LF test covers the start of a continuation line, where
// the byte before the cursor belongs to the line above.
static void key_tab() {
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        rl.auto_indent_state = 0; // the indent is accepted; no more in this statement
        return;
    }
    if (rl.cursor_pos > 0 && (rl.line->buf[rl.cursor_pos - 1] == ' ' || rl.line->buf[rl.cursor_pos - 1] == '\t' ||
                              rl.line->buf[rl.cursor_pos - 1] == '\n')) {
        insert_and_show("    ", 4);
        return;
    }
    const char *completion = nullptr;
    // Only the current line up to the cursor is offered for completion. On -1 the candidates have
    // been printed below the line, so the prompt and the text must be drawn again.
    int n = ov_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                 &readline_cooked_print, &completion);
    if (n == -1) {
        redraw_line(false);
    } else if (n > 0) {
        insert_and_show(completion, (size_t)n);
    }
}

// A character still being typed (lead byte and some continuation bytes,
// never echoed) is given up: it sits at the cursor.
static void drop_pending_char() {
    if (rl.utf8_cont_expected != 0) {
        // The lead byte plus the continuation bytes so far. Nothing needs erasing on the terminal,
        // because none of them was echoed.
        size_t n = 1u + rl.utf8_cont_chars;
        if (rl.cursor_pos + n <= rl.line->len) {
            vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
        }
        rl.utf8_cont_expected = 0;
        rl.utf8_cont_chars = 0;
    }
}

// Collects a multi-byte character in the buffer while cursor_pos stays on its lead byte, and shows
// it once complete. For E2 82 AC the lead byte goes in at the cursor p and asks for two more,
// which go in at p + 1 and p + 2; the last one triggers a redraw that moves the cursor by 3.
static void key_insert(uint8_t c) {
    if (is_cont(c)) {
        if (rl.utf8_cont_expected == 0) {
            return; // no lead byte before it: not text
        }
        rl.utf8_cont_chars += 1;
        vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, c);
        if (rl.utf8_cont_chars == rl.utf8_cont_expected) {
            size_t k = 1u + rl.utf8_cont_chars;
            rl.utf8_cont_expected = 0;
            rl.utf8_cont_chars = 0;
            // The lead byte was already counted: the line did not get shorter.
            redraw_from_cursor(0, k);
        }
        return;
    }
    drop_pending_char();
    // The lead byte's high bits tell how many continuation bytes follow; 0 stands for ASCII as
    // well as for F8 and above, which the next test drops.
    uint8_t expect = c >= 0xC0 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF7 ? 3 : 0;
    if (c >= 0xF8) {
        return; // can never start a character
    }
    if (expect == 0) {
        insert_and_show((const char *)&c, 1);
        return;
    }
    vstr_ins_byte(rl.line, rl.cursor_pos, c);
    rl.utf8_cont_expected = expect;
    rl.utf8_cont_chars = 0;
}

// Feeds one byte through the escape-sequence state and then the key actions. A result other than
// READLINE_CONTINUE ends the line, and readline_init must be called before more bytes are fed.
int readline_process_char(int c) {
    c &= 0xFF;
    // Must come before the emptiness test: a lone lead byte in the buffer would otherwise make an
    // empty line look filled, and Ctrl-D after it would be ignored.
    if (rl.utf8_cont_expected != 0 && !(rl.escape_seq == ESEQ_NONE && c >= 0x80 && is_cont((uint8_t)c))) {
        drop_pending_char();
    }
    vstr_t *line = rl.line;
    bool empty = line->len == rl.orig_line_len;
    if (rl.escape_seq == ESEQ_NONE) {
        switch (c) {
            case 0x01:
                if (empty) {
                    return READLINE_CTRL_A;
                }
                key_home();
                break;
            case 0x02:
                if (empty) {
                    return READLINE_CTRL_B;
                }
                break;
            case 0x03: return READLINE_CTRL_C;
            case 0x04:
                if (empty) {
                    return READLINE_CTRL_D;
                }
                break;
            case 0x05:
                if (empty) {
                    return READLINE_CTRL_E;
                }
                key_end();
                break;
            case 0x08:
            case 0x7F: key_backspace(); break;
            case 0x09: key_tab(); break;
            case 0x0C: redraw_line(true); break;
            case 0x0D: {
                tx_str("\r\n");
                // The history copy needs a terminated text: the buffer's own
                // terminator is put after the end and not counted.
                char *text = vstr_null_terminated_str(line);
                // Only the part typed at this prompt is remembered, not the earlier lines. No LF
                // is put into the buffer; readline_auto_indent acts on the next line only if one
                // has been appended by then.
                readline_push_history(text + rl.orig_line_len);
                return READLINE_ENTER;
            }
            case 0x1B: rl.escape_seq = ESEQ_ESC; break;
            default:
                // Other control bytes are ignored, LF among them, so CR LF ends a single line.
                if (c < 0x20) {
                    break;
                }
                // Four automatic spaces become one, and eight become five. Cutting from the tail
                // is right because the bit is set only for the first byte after readline_init,
                // when the cursor is still at the end. The removed columns are blank, so moving
                // back without erasing is enough.
                if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) &&
                    rl.cursor_pos >= rl.orig_line_len + 3 && line->len >= rl.orig_line_len + 3) {
                    // The typed space stands in for the four automatic ones.
                    rl.auto_indent_state = 0;
                    vstr_cut_tail_bytes(line, 3);
                    ov_hal_move_cursor_back(3);
                    rl.cursor_pos -= 3;
                    break;
                }
                key_insert((uint8_t)c);
                break;
        }
    } else if (rl.escape_seq == ESEQ_ESC) {
        // Each call advances the sequence by one byte: ESC [ 3 ~ passes through ESEQ_ESC,
        // ESEQ_ESC_BRACKET and ESEQ_ESC_BRACKET_DIGIT before key_delete runs. A byte that fits no
        // branch is swallowed and the state returns to ESEQ_NONE.
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET) {
        rl.escape_seq = ESEQ_NONE;
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = (char)c;
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else if (c == 'A') {
            key_up();
        } else if (c == 'B') {
            key_down();
        } else if (c == 'C') {
            key_right();
        } else if (c == 'D') {
            key_left();
        } else if (c == 'F') {
            key_end();
        } else if (c == 'H') {
            key_home();
        }
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET_DIGIT) {
        rl.escape_seq = ESEQ_NONE;
        if (c == '~') {
            char d = rl.escape_seq_buf[0];
            if (d == '1' || d == '7') {
                key_home();
            } else if (d == '4' || d == '8') {
                key_end();
            } else if (d == '3') {
                key_delete();
            }
        }
    } else { // ESEQ_ESC_O
        rl.escape_seq = ESEQ_NONE;
        if (c == 'F') {
            key_end();
        } else if (c == 'H') {
            key_home();
        }
    }
    // Reached after any byte that does not end the line, even the first one of an escape sequence,
    // so the special meaning of Tab and space lasts for one byte.
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    return READLINE_CONTINUE;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(readline_io.rx_chr());
        if (r != READLINE_CONTINUE) {
            return r;
        }
    }
}

// --- continuation test ---------------------------------------------------------

static bool is_id_char(uint8_t c) {
    // Bytes from 0x80 up count as name characters, so a non-ASCII name is not split in the middle.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

static bool starts_with_word(const char *s, const char *word) {
    size_t n = strlen(word);
    // "format" does not match "for", because the 'm' after it is a name character. s[n] is
    // readable: the n equal bytes before it hold no terminator.
    return strncmp(s, word, n) == 0 && !is_id_char((uint8_t)s[n]);
}

// Scans the text once, tracking quotes and brackets, then decides. A compound statement goes on
// until the text ends in LF: "if x:" and "if x:\n    y" need more, while "if x:\n    y\n", as
// after an empty line, is finished. The first word is looked for at offset 0, without skipping
// spaces.
bool ov_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    static const char *const compound[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    bool is_compound = input[0] == '@';
    for (const char *w : compound) {
        is_compound = is_compound || starts_with_word(input, w);
    }
    enum { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE } q = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = input;
    for (; *i; ++i) {
        char c = *i;
        if (c == '\'') {
            // The triple quote is tested first, or ''' would be read as open, close, open. An
            // empty '' fails this test and opens and closes a single-quoted string. Checking i[1]
            // before i[2] keeps the reads within the terminator.
            if ((q == Q_NONE || q == Q_3_SINGLE) && i[1] == '\'' && i[2] == '\'') {
                i += 2;
                q = q == Q_NONE ? Q_3_SINGLE : Q_NONE;
            } else if (q == Q_NONE || q == Q_1_SINGLE) {
                q = q == Q_NONE ? Q_1_SINGLE : Q_NONE;
            }
        } else if (c == '"') {
            if ((q == Q_NONE || q == Q_3_DOUBLE) && i[1] == '"' && i[2] == '"') {
                i += 2;
                q = q == Q_NONE ? Q_3_DOUBLE : Q_NONE;
            } else if (q == Q_NONE || q == Q_1_DOUBLE) {
                q = q == Q_NONE ? Q_1_DOUBLE : Q_NONE;
            }
        } else if (c == '\\' && q != Q_NONE && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            ++i;
        } else if (q == Q_NONE) {
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    char last = i[-1];
    if (q == Q_3_SINGLE || q == Q_3_DOUBLE) {
        return true;
    }
    // Surplus closing brackets make a count negative and do not ask for more input. Nor do open
    // brackets while a one-line string is unclosed.
    if (q == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    return is_compound && last != '\n';
}

// --- completion ------------------------------------------------------------------

// The value of name in obj (OV_NO_OBJECT: the top level, the REPL's globals
// and then the built-ins), or OV_NO_OBJECT when there is none.  Never raises.
static ov_obj_t lookup_quietly(ov_obj_t obj, qstr q) {
    if (obj == OV_NO_OBJECT) {
        ov_obj_t g = ov_state_ctx.roots.dict_main;
        if (g != OV_NO_OBJECT) {
            ov_map_elem_t *e = ov_map_lookup(ov_obj_dict_get_map(g), ov_obj_new_qstr(q), OV_MAP_LOOKUP);
            if (e != nullptr) {
                return e->value;
            }
        }
        return ov_builtins_lookup(q);
    }
    ov_obj_t dest[2] = {OV_NO_OBJECT, OV_NO_OBJECT};
    // Saved and put back around the attribute lookup, so that pressing Tab leaves the program's
    // warnings setting as it was.
    uint8_t warnings = ov_state_ctx.run.warnings_action;
    ov_load_method_protected(obj, q, dest, true);
    ov_state_ctx.run.warnings_action = warnings;
    return dest[0];
}

static qstr last_qstr() {
    const qstr_pool_t *p = ov_state_ctx.roots.last_pool;
    // One past the highest id: with 500 strings in earlier pools and 12 in the last one it gives
    // 512. Without a pool it gives 0 and the search loops do not run.
    return p == nullptr ? 0 : (qstr)(p->total_prev_len + p->len);
}

static void print_candidates(const ov_print_t *print, ov_obj_t obj, bool modules, const char *prefix, size_t n) {
    constexpr size_t WORD_SLOT = 16, MAX_LINE = 64;
    // Starting with a full line forces the LF branch for the first name, so the list begins below
    // the text being edited.
    size_t line_len = MAX_LINE;
    qstr end = last_qstr();
    for (qstr q = 2; q < end; ++q) {
        size_t len;
        const char *s = (const char *)qstr_data(q, &len);
        bool keep = n > 0 ? len >= n && memcmp(s, prefix, n) == 0 : len > 0 && s[0] != '_';
        if (!keep) {
            continue;
        }
        bool found = modules ? ov_module_get_builtin(q, true) != OV_NO_OBJECT : lookup_quietly(obj, q) != OV_NO_OBJECT;
        if (!found) {
            continue;
        }
        // Pads to the next multiple of 16. After a 5-letter name the gap is 11; after a 15-letter
        // one it would be 1, too narrow, so it becomes 17 and the next name starts at column 32.
        size_t gap = (line_len + WORD_SLOT - 1) / WORD_SLOT * WORD_SLOT - line_len;
        if (gap < 2) {
            gap += WORD_SLOT;
        }
        if (line_len + gap + len <= MAX_LINE) {
            for (size_t i = 0; i < gap; ++i) {
                ov_print_str(print, " ");
            }
            ov_print_strn(print, s, len, 0, ' ', 0);
            line_len += gap + len;
        } else {
            ov_print_str(print, "\n");
            ov_print_strn(print, s, len, 0, ' ', 0);
            line_len = len;
        }
    }
    ov_print_str(print, "\n");
}

// Resolves the dotted part of the last word one component at a time, then matches the final
// component against every interned string that names something there. For "x = sys.pa" the word is
// "sys.pa", sys is looked up, and "pa" is the prefix with n = 2.
int ov_repl_autocomplete(const char *str, size_t len, const ov_print_t *print, const char **completion) {
    // The word: after the last byte that cannot be part of a dotted name.
    const char *org_str = str;
    const char *top = str + len;
    for (const char *s = top; s > str; --s) {
        uint8_t c = (uint8_t)s[-1];
        if (!(is_id_char(c) || c == '.')) {
            str = s;
            break;
        }
    }
    ov_obj_t obj = OV_NO_OBJECT; // the REPL's globals
    for (;;) {
        const char *s_start = str;
        while (str < top && *str != '.') {
            ++str;
        }
        if (str == top) {
            str = s_start; // the last component: the prefix
            break;
        }
        size_t comp_len = (size_t)(str - s_start);
        // Only searches for the string: a name that was never interned gives 0, and the completion
        // ends with nothing to insert.
        qstr q = qstr_find_strn(s_start, comp_len);
        if (q == 0) {
            return 0;
        }
        obj = lookup_quietly(obj, q);
        // Has to stop here, since OV_NO_OBJECT passed to the next lookup would mean the top level
        // again.
        if (obj == OV_NO_OBJECT) {
            return 0;
        }
        ++str; // over the dot
    }
    // A module name after "import ".
    bool modules = len > 6 && strncmp(org_str, "import ", 7) == 0;
    const char *prefix = str;
    size_t n = (size_t)(top - prefix);

    qstr end = last_qstr();
    const char *first = nullptr;
    size_t common = 0;
    size_t candidates = 0;
    for (qstr q = 2; q < end; ++q) {
        size_t qlen;
        const char *s = (const char *)qstr_data(q, &qlen);
        // Without a prefix, names starting with an underscore are left out; typing the underscore
        // brings them in. The test is the same as in print_candidates, so the list shows the names
        // counted here.
        bool keep = n > 0 ? qlen >= n && memcmp(s, prefix, n) == 0 : qlen > 0 && s[0] != '_';
        if (!keep) {
            continue;
        }
        bool found = modules ? ov_module_get_builtin(q, true) != OV_NO_OBJECT : lookup_quietly(obj, q) != OV_NO_OBJECT;
        if (!found) {
            continue;
        }
        if (first == nullptr) {
            first = s;
            common = qlen;
        } else {
            size_t k = 0;
            while (k < common && k < qlen && first[k] == s[k]) {
                ++k;
            }
            // Shrinks to what all candidates so far share. For value_a and value_b with "va" typed
            // it ends at 6, and the four bytes "lue_" are inserted.
            common = k;
        }
        ++candidates;
    }
    if (candidates == 0) {
        // The start of "import" on its own completes to the statement.
        static const char import_str[] = "import ";
        // Applies only when the word begins the text: "imp" gives "ort " with 7 - 3 = 4 bytes, and
        // a full "import" gives just the space.
        if (prefix == org_str && n >= 1 && n <= 6 && strncmp(prefix, import_str, n) == 0) {
            *completion = import_str + n;
            return (int)(7 - n);
        }
        return 0;
    }
    // A single candidate that is already fully typed returns 0 here instead of being listed.
    // Several candidates that share nothing beyond the prefix go on to the list.
    if (candidates == 1 || common > n) {
        *completion = first + n;
        return (int)(common - n);
    }
    print_candidates(print, obj, modules, prefix, n);
    return -1;
}
