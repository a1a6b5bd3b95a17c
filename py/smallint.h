// Small-int arithmetic shared by the VM's fast handlers and the runtime's
// general operator path, so the two can never disagree on a result.
// Every helper takes operands already known to be small ints and says
// whether the answer stays in the small range; none allocates or raises.
#ifndef TW_PY_SMALLINT_H
#define TW_PY_SMALLINT_H

#include "py/obj.h"

// Floor division and its remainder (rounding toward negative infinity, the
// remainder taking the divisor's sign); b != 0.  The quotient of
// OV_SMALL_INT_MIN by -1 does not fit: ov_small_int_floor_div_fits says so.
static inline ov_int_t ov_small_int_floor_div(ov_int_t a, ov_int_t b) {
    ov_int_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) {
        q -= 1;
    }
    return q;
}
static inline bool ov_small_int_floor_div_fits(ov_int_t a, ov_int_t b) {
    return b != 0 && !(b == -1 && a == OV_SMALL_INT_MIN);
}
static inline ov_int_t ov_small_int_floor_mod(ov_int_t a, ov_int_t b) {
    ov_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// a << b stays small for 0 <= b < 31 when a lies in the shifted range.  Not
// 31: there the lower bound (-0x40000000 >> 31 == -1) would let -1 << 31
// through, and -2^31 is no small int.
static inline bool ov_small_int_lshift_fits(ov_int_t a, ov_int_t b) {
    return b >= 0 && b < 31 && a <= (0x3FFFFFFF >> b) && a >= (-0x40000000 >> b);
}
static inline ov_int_t ov_small_int_lshift(ov_int_t a, ov_int_t b) { return (ov_int_t)((ov_uint_t)a << b); }

// a >> b for b >= 0; any count past the width gives 0 or -1.
static inline ov_int_t ov_small_int_rshift(ov_int_t a, ov_int_t b) { return a >> (b > 30 ? 31 : b); }

#endif
