// The line editor of the friendly prompt: echo, cursor keys, history,
// automatic indent and name completion over a caller's text buffer; plus
// the test that tells the prompt whether a statement needs another line.
//
// Invariant: the editor only touches bytes of the buffer at or after
// orig_line_len, and orig_line_len <= cursor_pos <= buffer length holds
// after every byte it is fed, whatever the bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vstr.h"

struct ov_print_t;

// Results of readline and readline_process_char.
enum : int {
    READLINE_CONTINUE = -1, // feed the next byte
    READLINE_ENTER = 0,     // the line is complete
    READLINE_CTRL_A = 1,    // these four only on an empty line
    READLINE_CTRL_B = 2,
    READLINE_CTRL_C = 3, // at any time; the text stays in the buffer
    READLINE_CTRL_D = 4,
    READLINE_CTRL_E = 5,
};

enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

struct readline_t {
    vstr_t *line;               // the caller's buffer
    size_t orig_line_len;       // bytes before this are earlier lines: never touched
    int escape_seq;             // ESEQ_*
    int hist_cur;               // history entry shown, -1 for the typed line
    size_t cursor_pos;          // byte offset; always at a character boundary or a pending lead byte
    uint8_t utf8_cont_chars;    // continuation bytes of the pending character received so far
    uint8_t utf8_cont_expected; // how many its lead byte asks for (0: no character pending)
    char escape_seq_buf[1];     // the digit of ESC [ digit
    uint8_t auto_indent_state;  // AUTO_INDENT_* bits
    const char *prompt;         // for redraws
};

extern readline_t rl;

// The console as the editor and the prompts see it.  Defaults to the
// board's console (ov_hal_stdin_rx_chr, ov_hal_stdout_tx_strn); tests and
// the fuzz target point it elsewhere.
struct readline_io_t {
    int (*rx_chr)();
    void (*tx_strn)(const char *str, size_t len);
};
extern readline_io_t readline_io;
// A printer onto readline_io, LF written as CR LF.
extern const ov_print_t readline_cooked_print;
void readline_io_reset();

// Empties the history (every new interpreter instance starts with none).
void readline_init0();
// Reads one line into line (after what it already holds); answers a READLINE_* result.
int readline(vstr_t *line, const char *prompt);
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);
// Stores a copy as the newest entry (nothing for "" or a repeat of the newest).
void readline_push_history(const char *line);
// The entry i (0 newest), or null.
const char *readline_get_history(size_t i);

// Moves the terminal cursor left by n columns (any n).
void ov_hal_move_cursor_back(unsigned n);

// Whether the text so far is an unfinished statement.
bool ov_repl_continue_with_input(const char *input);
// Completes the word that ends the text.  Answers the number of bytes in
// *completion to insert, 0 for none, or -1 when the candidates were listed
// through print.
int ov_repl_autocomplete(const char *str, size_t len, const ov_print_t *print, const char **completion);
