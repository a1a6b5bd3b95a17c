// The message decoder: canonical Huffman codes to symbols, symbols to text
// (interned-string references, dictionary words, UTF-8 characters).
//
// Invariant: the output never exceeds the message's length byte, whatever
// the bits say, so a buffer of decompress_length bytes always suffices.
#include "py/message.h"

#include "py/qstr.h"

#include "genhdr/messages_tables.generated.inc"

namespace {

constexpr uint8_t SYM_QSTR = 1;
constexpr uint8_t SYM_WORD_FIRST = 128;
constexpr uint8_t SYM_WORD_LAST = 212;
constexpr int QSTR_ID_BITS = 11;
// Words nest only as deep as the dictionary is long; this bounds a
// malformed table.
constexpr int MAX_WORD_DEPTH = 8;

struct decoder_t {
    const ov_message_tables_t *t;
    const uint8_t *bits; // byte 1 of the message
    size_t bit_pos;
    char *out;
    size_t len; // bytes written
    size_t n;   // bytes wanted
};

int next_bit(decoder_t *d) {
    int b = (d->bits[d->bit_pos >> 3] >> (7 - (d->bit_pos & 7))) & 1;
    ++d->bit_pos;
    return b;
}

void put(decoder_t *d, const char *s, size_t len) {
    while (len-- > 0 && d->len < d->n) {
        d->out[d->len++] = *s++;
    }
}

void put_char(decoder_t *d, uint32_t c) {
    char u[2];
    if (c < 0x80) {
        u[0] = (char)c;
        put(d, u, 1);
    } else {
        u[0] = (char)(0xC0 | (c >> 6));
        u[1] = (char)(0x80 | (c & 0x3F));
        put(d, u, 2);
    }
}

void put_symbol(decoder_t *d, uint8_t sym, int depth) {
    if (sym < SYM_WORD_FIRST || sym > SYM_WORD_LAST) {
        put_char(d, sym);
        return;
    }
    size_t w = sym - SYM_WORD_FIRST;
    size_t start = 0;
    size_t length = 2;
    size_t i = 0;
    for (; i < d->t->n_wlencount && w >= d->t->wlencount[i]; ++i, ++length) {
        w -= d->t->wlencount[i];
        start += d->t->wlencount[i] * length;
    }
    if (i == d->t->n_wlencount || depth >= MAX_WORD_DEPTH) {
        return; // no such word
    }
    const uint8_t *word = d->t->words + start + w * length;
    for (size_t k = 0; k < length; ++k) {
        put_symbol(d, word[k], depth + 1);
    }
}

// One code: after L bits, max is one past the last code of L bits and
// searched the number of codes of at most L bits.
bool next_symbol(decoder_t *d, uint8_t *sym) {
    uint32_t code = 0, max = 0, searched = 0;
    for (size_t length = 1;; ++length) {
        code = code * 2 + (uint32_t)next_bit(d);
        if (code < max) {
            break;
        }
        if (length >= d->t->n_lengths) {
            return false;
        }
        max = max * 2 + d->t->lengths[length];
        searched += d->t->lengths[length];
    }
    size_t index = code + searched - max;
    if (index >= d->t->n_values) {
        return false;
    }
    *sym = d->t->values[index];
    return true;
}

} // namespace

size_t decompress_length(ov_rom_error_text_t message) {
    const uint8_t *m = message.compressed();
    return m == nullptr ? 1 : (size_t)m[0] + 1;
}

char *decompress_with(const ov_message_tables_t *tables, ov_rom_error_text_t message, char *buffer) {
    const uint8_t *m = message.compressed();
    if (m == nullptr) {
        buffer[0] = '\0';
        return buffer;
    }
    decoder_t d = {tables, m + 1, 0, buffer, 0, m[0]};
    while (d.len < d.n) {
        uint8_t sym;
        if (!next_symbol(&d, &sym)) {
            break;
        }
        if (sym == SYM_QSTR) {
            qstr q = 0;
            for (int i = 0; i < QSTR_ID_BITS; ++i) {
                q = q * 2 + (qstr)next_bit(&d);
            }
            size_t qlen;
            const uint8_t *text = qstr_data(q, &qlen);
            put(&d, (const char *)text, qlen);
        } else {
            put_symbol(&d, sym, 0);
        }
    }
    buffer[d.len] = '\0';
    return buffer;
}

char *decompress(ov_rom_error_text_t message, char *buffer) {
    return decompress_with(&ov_message_tables, message, buffer);
}
