// Encoders and decoders of the bytecode format (see py/bc.h): varints,
// small-int operands, jump operands, the signature, the sizes bytes, the
// prelude and the line-number table.
//
// Invariant: each decoder reads back exactly what its encoder wrote, and
// every encoder answers the byte count it produces (also when only measuring).
#include "py/bc.h"

// --- varints ------------------------------------------------------------------------

size_t ov_encode_uint_len(size_t v) {
    // Starts at 1 so that zero still takes a byte; 127 needs one byte and 128 needs two.
    size_t n = 1;
    while (v >>= 7) {
        ++n;
    }
    return n;
}

size_t ov_encode_uint(uint8_t *out, size_t v) {
    size_t n = ov_encode_uint_len(v);
    if (out != nullptr) {
        // Fills from the last byte backwards, since the lowest group comes off v first but is
        // stored last. 300 is 2 * 128 + 44 and becomes 0x82 0x2C.
        for (size_t i = n; i-- > 0;) {
            out[i] = (uint8_t)((v & 0x7F) | (i + 1 < n ? 0x80 : 0));
            v >>= 7;
        }
    }
    return n;
}

size_t ov_decode_uint(const uint8_t **ptr) {
    size_t v = 0;
    const uint8_t *p = *ptr;
    uint8_t b;
    do {
        b = *p++;
        // Each byte pushes the earlier groups up by 7: 0x82 0x2C gives (2 << 7) | 44 = 300. The
        // loop ends at a byte with bit 7 clear and checks no other limit, so the input must hold a
        // complete varint.
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    *ptr = p;
    return v;
}

size_t ov_encode_sint(uint8_t *out, ov_int_t v) {
    // Count groups: shift until what is left is all sign bits and the
    // group's bit 6 already carries the sign.
    uint8_t buf[6];
    size_t n = 0;
    ov_int_t x = v;
    for (;;) {
        buf[n++] = (uint8_t)(x & 0x7F);
        x >>= 7; // arithmetic
        // Stopping when x is 0 or -1 is not enough, as the decoder takes the sign from bit 6. For
        // 64 the first group is 0x40, which alone would read as -64, so a zero group is added and
        // the bytes are 0x80 0x40. -64 itself fits in 0x40.
        if ((x == 0 && !(buf[n - 1] & 0x40)) || (x == -1 && (buf[n - 1] & 0x40))) {
            break;
        }
    }
    if (out != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            // The groups were collected lowest first; reading buf backwards puts the sign-carrying
            // group in front.
            out[i] = (uint8_t)(buf[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
        }
    }
    return n;
}

ov_int_t ov_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    // Peeks at the first byte without consuming it. A set bit 6 seeds v with ones, which the
    // shifts move up as sign extension. The work is done unsigned so that shifting a negative
    // value does not arise.
    ov_uint_t v = (*p & 0x40) ? (ov_uint_t)-1 : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    *ptr = p;
    return (ov_int_t)v;
}

ov_int_t ov_decode_jump(const uint8_t **ptr, bool is_signed) {
    const uint8_t *p = *ptr;
    ov_int_t d;
    // Bit 7 of the first byte selects the length. Signed distances are stored with a bias, so a
    // single byte 0x3E means 0x3E - 0x40 = -2.
    if (!(p[0] & 0x80)) {
        d = p[0];
        if (is_signed) {
            d -= 0x40;
        }
        p += 1;
    } else {
        // Low bits come first here, unlike in the varints, and the second byte gives all 8 of its
        // bits, for 15 in total. Unsigned 0xAC 0x02 is 44 | (2 << 7) = 300.
        d = (p[0] & 0x7F) | (p[1] << 7);
        if (is_signed) {
            d -= 0x4000;
        }
        p += 2;
    }
    *ptr = p;
    return d;
}

// --- signature and sizes ----------------------------------------------------------------

size_t ov_bc_encode_signature(uint8_t *out, const ov_bc_signature_t *sig) {
    // n_state must be at least 1, or the subtraction wraps. The mask drops scope flags that have
    // no place in the signature.
    size_t S = sig->n_state - 1, E = sig->n_exc_stack, F = sig->scope_flags & OV_SCOPE_FLAG_ALL_SIG;
    size_t A = sig->n_pos_args, K = sig->n_kwonly_args, D = sig->n_def_pos_args;
    // The first byte has room for 4 bits of S, 1 of E and 2 of A, so a function with n_state up to
    // 16, one exception level, three arguments and no F, K or D takes a single byte.
    uint8_t z = (uint8_t)(((S & 0xF) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    size_t n = 0;
    // z is held back one step, because whether it needs the continuation bit depends on what is
    // left. With n_state 18 and the rest zero, S is 17: the first byte is 0x88 and the second
    // 0x10.
    while (S | E | F | A | K | D) {
        if (out != nullptr) {
            out[n] = z | 0x80;
        }
        ++n;
        z = (uint8_t)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    if (out != nullptr) {
        out[n] = z;
    }
    return n + 1;
}

void ov_bc_decode_signature(const uint8_t **ptr, ov_bc_signature_t *sig) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xF, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    // n numbers the continuation bytes. The extra shifts of 4 for S, 2 for A and 1 for E skip the
    // bits the first byte supplied; F, K and D start at bit 0.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        F |= (size_t)((z >> 6) & 1) << n;
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        K |= (size_t)((z >> 3) & 1) << n;
        A |= (size_t)((z >> 2) & 1) << (2 + n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
        D |= (size_t)(z & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = (unsigned)F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    *ptr = p;
}

size_t ov_bc_encode_sizes(uint8_t *out, size_t n_info, size_t n_cell) {
    size_t n = 0;
    // The body runs before the test, so two zero sizes still give the one byte the decoder
    // expects.
    do {
        // For n_info 70 and n_cell 1 the first byte is (6 << 1) | 1 with bit 7 set, 0x8D, and the
        // second is 0x02.
        uint8_t z = (uint8_t)(((n_info & 0x3F) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        if (out != nullptr) {
            out[n] = z;
        }
        ++n;
    } while (n_info | n_cell);
    return n;
}

void ov_bc_decode_sizes(const uint8_t **ptr, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ptr;
    size_t I = 0, C = 0;
    unsigned n = 0;
    uint8_t z;
    do {
        z = *p++;
        I |= (size_t)((z >> 1) & 0x3F) << (6 * n);
        C |= (size_t)(z & 1) << n;
        ++n;
    } while (z & 0x80);
    *n_info = I;
    *n_cell = C;
    *ptr = p;
}

void ov_bc_decode_prelude(const uint8_t *fun_data, ov_bc_prelude_t *prelude) {
    const uint8_t *p = fun_data;
    ov_bc_decode_signature(&p, &prelude->sig);
    ov_bc_decode_sizes(&p, &prelude->n_info, &prelude->n_cell);
    // Taken before p moves on, because n_info counts from the byte after the sizes.
    const uint8_t *info_end = p + prelude->n_info;
    prelude->name_index = ov_decode_uint(&p);
    prelude->arg_names = p;
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; ++i) {
        // The result is dropped; decoding is how p gets past a name index of unknown length. The
        // line table has no length of its own: it is what remains up to info_end.
        ov_decode_uint(&p);
    }
    prelude->line_info = p;
    prelude->line_info_end = info_end;
    prelude->cells = info_end;
    prelude->code = info_end + prelude->n_cell;
}

void ov_bc_decode_call_prelude(const uint8_t *fun_data, ov_bc_call_prelude_t *prelude) {
    const uint8_t *p = fun_data;
    ov_bc_decode_signature(&p, &prelude->sig);
    size_t n_info;
    ov_bc_decode_sizes(&p, &n_info, &prelude->n_cell);
    // Must precede the decoding of the name, as n_info counts from here. It gives the cells and
    // code directly, past the parameter names and line table.
    const uint8_t *info_end = p + n_info;
    ov_decode_uint(&p); // the name
    prelude->arg_names = p;
    prelude->cells = info_end;
    prelude->code = info_end + prelude->n_cell;
}

void ov_bc_pack_call_prelude(const uint8_t *fun_data, ov_bc_call_info_t *info) {
    ov_bc_call_prelude_t pre;
    ov_bc_decode_call_prelude(fun_data, &pre);
    const ov_bc_signature_t &sig = pre.sig;
    size_t arg_names_off = (size_t)(pre.arg_names - fun_data);
    size_t cells_off = (size_t)(pre.cells - fun_data);
    // Checked before narrowing, so that no cast below cuts a count short.
    info->fits = sig.n_state <= 0xFFFF && sig.n_exc_stack <= 0xFFFF && sig.n_pos_args <= 0xFFFF &&
                 sig.n_kwonly_args <= 0xFFFF && sig.n_def_pos_args <= 0xFFFF && pre.n_cell <= 0xFFFF &&
                 sig.scope_flags <= 0xFF && arg_names_off <= 0xFFFF && cells_off <= 0xFFFFFFFF;
    if (!info->fits) {
        // The other fields stay unwritten; ov_bc_unpack_call_prelude tests fits before reading
        // them.
        return;
    }
    info->n_state = (uint16_t)sig.n_state;
    info->n_exc_stack = (uint16_t)sig.n_exc_stack;
    info->n_pos_args = (uint16_t)sig.n_pos_args;
    info->n_kwonly_args = (uint16_t)sig.n_kwonly_args;
    info->n_def_pos_args = (uint16_t)sig.n_def_pos_args;
    info->n_cell = (uint16_t)pre.n_cell;
    info->scope_flags = (uint8_t)sig.scope_flags;
    info->arg_names_off = (uint16_t)arg_names_off;
    info->cells_off = (uint32_t)cells_off;
}

// --- line table ----------------------------------------------------------------------------

size_t ov_bc_encode_line_delta(uint8_t *out, size_t bytes, size_t lines) {
    size_t n = 0;
    while (bytes > 0 || lines > 0) {
        // The one-byte entry holds 5 bits of bytes and 2 of lines, the two-byte entry 4 and 11.
        // The long form is used when the lines would need more than two short entries and the
        // bytes fit in its 4 bits.
        if (lines <= 6 || bytes > 15) {
            size_t b = bytes < 31 ? bytes : 31;
            // Lines wait until the remaining bytes fit in one entry, or the line would advance too
            // early. 40 bytes and 2 lines become 0x1F (31, 0) and 0x49 (9, 2).
            size_t l = bytes > 31 ? 0 : (lines < 3 ? lines : 3);
            if (out != nullptr) {
                out[n] = (uint8_t)((l << 5) | b);
            }
            n += 1;
            bytes -= b;
            lines -= l;
        } else {
            size_t b = bytes; // <= 15 here
            // Lines beyond 2047 go into further entries that advance 0 bytes. For 5 bytes and 300
            // lines the entry is 0x95 0x2C.
            size_t l = lines < 2047 ? lines : 2047;
            if (out != nullptr) {
                out[n] = (uint8_t)(0x80 | ((l >> 8) << 4) | b);
                out[n + 1] = (uint8_t)(l & 0xFF);
            }
            n += 2;
            bytes -= b;
            lines -= l;
        }
    }
    return n;
}

size_t ov_bc_get_line(const uint8_t *p, const uint8_t *end, size_t offset) {
    size_t line = 1;
    while (p < end) {
        size_t b, l;
        if (!(*p & 0x80)) {
            b = *p & 0x1F;
            l = (*p >> 5) & 3;
            p += 1;
        } else {
            b = *p & 0xF;
            // Moves bits 4-6 of the first byte to bits 8-10, above the low 8 bits in p[1].
            l = ((size_t)(*p & 0x70) << 4) | p[1];
            p += 2;
        }
        if (b > offset) {
            break;
        }
        offset -= b;
        line += l;
    }
    return line;
}
