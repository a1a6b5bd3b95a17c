// Module random: seed, getrandbits, randrange, randint, choice, random and
// uniform over the generator in shared-module/random.
//
// Invariant: bounds are machine words and every count is computed in 64
// bits, so no range, however wide, overflows before the draw.
#include "shared-module/random/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Turns Python arguments into requests to one shared generator: 32 raw bits, a whole number below
// a count, or a float. randrange and randint reduce their bounds to a start, a step and a count
// for draw, while choice draws an index directly. Each function rejects an empty range before
// drawing, since a count must be at least 1. seed resets the state that the others advance.
static ov_obj_t random_seed(size_t n_args, const ov_obj_t *args) {
    uint32_t seed = RANDOM_UNSEEDED;
    // No argument and None both leave RANDOM_UNSEEDED in place.
    if (n_args == 1 && args[0] != ov_const_none) {
        // Only the low 32 bits count, so 1 and 0x100000001 start the same sequence. A value whose
        // low bits equal RANDOM_UNSEEDED acts like no argument.
        seed = (uint32_t)ov_obj_get_int_truncated(args[0]);
    }
    common_hal_random_seed(seed);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_seed_obj, 0, 1, random_seed);

static ov_obj_t random_getrandbits(ov_obj_t k_in) {
    ov_int_t k = ov_obj_get_int(k_in);
    // One generator step supplies 32 bits, which sets the upper limit.
    if (k < 0 || k > 32) {
        ov_raise_ValueError(nullptr);
    }
    // Returns without a draw, so the generator does not advance.
    if (k == 0) {
        return ov_obj_new_small_int(0);
    }
    uint32_t bits = common_hal_random_next();
    // Shifting a 32-bit 1 by 32 is undefined, so k of 32 keeps the word whole. For k of 5 the mask
    // is 31 and the result lies in 0 to 31.
    if (k < 32) {
        bits &= (1u << k) - 1;
    }
    return ov_obj_new_int_from_uint(bits);
}
static OV_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// start + step * (a uniform draw below count), count >= 1.
static ov_obj_t draw(int64_t start, int64_t step, uint64_t count) {
    // The draw is made signed so that a negative step works: start 10, step -3 and a draw of 2
    // give 4.
    return ov_obj_new_int_from_ll(start + step * (int64_t)common_hal_random_below(count));
}

static ov_obj_t random_randrange(size_t n_args, const ov_obj_t *args) {
    int64_t start = 0;
    int64_t stop;
    // A single argument is the stop, with start left at 0.
    if (n_args == 1) {
        stop = ov_obj_get_int(args[0]);
    } else {
        start = ov_obj_get_int(args[0]);
        stop = ov_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            ov_raise_ValueError("stop not reachable from start");
        }
        // The stop is excluded: randrange(3, 7) has a count of 4 and yields 3 to 6.
        return draw(start, 1, (uint64_t)(stop - start));
    }
    int64_t step = ov_obj_get_int(args[2]);
    // Must come before the division below.
    if (step == 0) {
        ov_raise_ValueError_varg("%q step cannot be zero", OV_QSTR_randrange);
    }
    // The division rounds up so that a last partial step still counts. For (0, 10, 3) it is 12 / 3
    // = 4 values: 0, 3, 6, 9. For (10, 0, -3) it is again 12 / 3 = 4: 10, 7, 4, 1.
    int64_t count = step > 0 ? (stop - start + step - 1) / step : (start - stop - step - 1) / -step;
    // Catches an empty range and a step that leads away from stop: (5, 5, 2) gives 0 and (0, 10,
    // -1) gives -10.
    if (count <= 0) {
        ov_raise_ValueError("invalid step");
    }
    return draw(start, step, (uint64_t)count);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static ov_obj_t random_randint(ov_obj_t a_in, ov_obj_t b_in) {
    int64_t a = ov_obj_get_int(a_in);
    int64_t b = ov_obj_get_int(b_in);
    // Equal bounds are allowed; they give a count of 1 and so the value a.
    if (b < a) {
        ov_raise_ValueError(nullptr);
    }
    // The added 1 makes b reachable: randint(1, 6) draws from 6 values.
    return draw(a, 1, (uint64_t)(b - a + 1));
}
static OV_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static ov_obj_t random_choice(ov_obj_t seq) {
    ov_int_t len = ov_obj_get_int(ov_obj_len(seq));
    if (len <= 0) {
        ov_raise_IndexError("empty sequence");
    }
    ov_obj_t index = ov_obj_new_small_int((ov_int_t)common_hal_random_below((uint64_t)len));
    // The marker asks for a read and not a store, so anything with a length and integer indexing
    // can be used.
    return ov_obj_subscr(seq, index, OV_MARKER_OBJECT);
}
static OV_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static ov_obj_t random_random() { return ov_obj_new_float(common_hal_random_float()); }
static OV_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static ov_obj_t random_uniform(ov_obj_t a_in, ov_obj_t b_in) {
    ov_float_t a = ov_obj_get_float(a_in);
    ov_float_t b = ov_obj_get_float(b_in);
    // The bounds may come in either order: from 10 to 4, a draw of 0.5 gives 7.
    return ov_obj_new_float(a + (b - a) * common_hal_random_float());
}
static OV_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const ov_rom_map_elem_t random_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_random)},
    {OV_ROM_QSTR(OV_QSTR_seed), OV_ROM_PTR(&random_seed_obj)},
    {OV_ROM_QSTR(OV_QSTR_getrandbits), OV_ROM_PTR(&random_getrandbits_obj)},
    {OV_ROM_QSTR(OV_QSTR_randrange), OV_ROM_PTR(&random_randrange_obj)},
    {OV_ROM_QSTR(OV_QSTR_randint), OV_ROM_PTR(&random_randint_obj)},
    {OV_ROM_QSTR(OV_QSTR_choice), OV_ROM_PTR(&random_choice_obj)},
    {OV_ROM_QSTR(OV_QSTR_random), OV_ROM_PTR(&random_random_obj)},
    {OV_ROM_QSTR(OV_QSTR_uniform), OV_ROM_PTR(&random_uniform_obj)},
};
static OV_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

extern const ov_obj_module_t ov_module_random;
const ov_obj_module_t ov_module_random = {{&ov_type_module}, (ov_obj_dict_t *)&random_module_globals};
OV_REGISTER_MODULE(OV_QSTR_random, ov_module_random);
