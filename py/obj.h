// The value word and the object header.
//
// Every Python value is one 32-bit word, ov_obj_t.  The low bits select the
// kind, so that the commonest values (small ints, interned names, None and
// the booleans, floats) need no heap object at all:
//
//   iiii...iii1                 small int, 31-bit signed, (v << 1) | 1
//   0000 0000 0qqq...qqqq 0110  interned string, (id << 4) | 6
//   0000 0000 0000...kkkk 1110  immediate: None 0x0E, False 0x1E, True 0x3E
//   ...10 (none of the above)   inline float, 30 significant bits
//   pppp...pp00, non-zero       pointer to an object whose first word is its type
//
// Invariant: the top nine bits of an interned string or an immediate are
// zero; float boxing adds 0x80800000 so that no float except positive
// infinity has them zero, and infinity then ends in ...0010 (a float, since
// bit 2 is clear).  Every NaN boxes to the one word 0x00400002.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

static_assert(sizeof(void *) == 4, "the simulated board is a 32-bit program like the chip");
static_assert(FLT_EVAL_METHOD == 0, "single-precision results must not carry excess precision");

typedef uintptr_t ov_obj_t;       // a value word
typedef uintptr_t ov_const_obj_t; // its read-only twin
typedef uintptr_t ov_rom_obj_t;   // the form used in read-only tables
typedef int32_t ov_int_t;
typedef uint32_t ov_uint_t;
typedef float ov_float_t;
typedef size_t qstr;
typedef uint16_t qstr_short_t;

static_assert(sizeof(ov_obj_t) == 4 && sizeof(ov_int_t) == 4);

// Words that are not values.
constexpr ov_obj_t OV_NO_OBJECT = 0;     // unset slot, unsupported, end of iteration, delete request
constexpr ov_obj_t OV_MARKER_OBJECT = 4; // load request of subscr, store/delete request of attr
constexpr ov_obj_t OV_ITER_DONE = OV_NO_OBJECT;

constexpr ov_obj_t ov_const_none = 0x0E;
constexpr ov_obj_t ov_const_false = 0x1E;
constexpr ov_obj_t ov_const_true = 0x3E;

constexpr ov_int_t OV_SMALL_INT_MIN = -1073741824;
constexpr ov_int_t OV_SMALL_INT_MAX = 1073741823;

// --- kind tests -------------------------------------------------------------

static inline bool ov_obj_is_small_int(ov_obj_t o) { return (o & 1) != 0; }
static inline bool ov_obj_is_qstr(ov_obj_t o) { return (o & 0xFF80000F) == 0x6; }
static inline bool ov_obj_is_immediate_obj(ov_obj_t o) { return (o & 0xFF80000F) == 0xE; }
static inline bool ov_obj_is_float(ov_obj_t o) { return (o & 3) == 2 && (o & 0xFF800007) != 0x6; }
static inline bool ov_obj_is_obj(ov_obj_t o) { return (o & 3) == 0; }

// --- small ints ---------------------------------------------------------------

static inline ov_int_t ov_obj_small_int_value(ov_obj_t o) { return (ov_int_t)o >> 1; }
static inline ov_obj_t ov_obj_new_small_int(ov_int_t v) { return ((ov_uint_t)v << 1) | 1; }
static inline bool ov_small_int_fits(int64_t v) { return v >= OV_SMALL_INT_MIN && v <= OV_SMALL_INT_MAX; }
// An int of any machine value (a big integer where it does not fit).
ov_obj_t ov_obj_new_int_from_uint(ov_uint_t v);
ov_obj_t ov_obj_new_int(ov_int_t v);

// --- interned strings -----------------------------------------------------------

static inline qstr ov_obj_qstr_value(ov_obj_t o) { return o >> 4; }
static inline ov_obj_t ov_obj_new_qstr(qstr q) { return (q << 4) | 6; }

// --- immediates -------------------------------------------------------------------

static inline ov_obj_t ov_obj_new_bool(bool b) { return b ? ov_const_true : ov_const_false; }

// --- inline floats ----------------------------------------------------------------

constexpr ov_obj_t OV_FLOAT_NAN_WORD = 0x00400002;

static inline ov_obj_t ov_obj_new_float(ov_float_t f) {
    if (f != f) {
        return OV_FLOAT_NAN_WORD; // one quiet NaN, clear of the string and immediate patterns
    }
    uint32_t b;
    memcpy(&b, &f, 4);
    return ((b & ~3u) | 2u) + 0x80800000u;
}

static inline ov_float_t ov_obj_float_value(ov_obj_t o) {
    uint32_t u = (uint32_t)o + 0x7F800000u;
    uint32_t b = (u & ~3u) | ((u >> 2) & 3u); // refill the dropped bits from the two above
    ov_float_t f;
    memcpy(&f, &b, 4);
    return f;
}

// --- objects ------------------------------------------------------------------------

struct ov_obj_type_t;

// The header of every object: its first word is its type.
struct ov_obj_base_t {
    const ov_obj_type_t *type;
};

static inline ov_obj_t ov_obj_from_ptr(const void *p) { return (ov_obj_t)p; }
template <typename T = void>
static inline T *ov_obj_to_ptr(ov_obj_t o) {
    return (T *)o;
}

// Print kinds: how an object writes itself.
enum ov_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

// Operators passed to the unary_op and binary_op slots; 0..3 (unary) and
// 0..34 (binary) are also the operands of the bytecode operator opcodes.
enum ov_unary_op_t {
    OV_UNARY_OP_POSITIVE = 0,
    OV_UNARY_OP_NEGATIVE = 1,
    OV_UNARY_OP_INVERT = 2,
    OV_UNARY_OP_NOT = 3,
    OV_UNARY_OP_BOOL = 4,           // __bool__
    OV_UNARY_OP_LEN = 5,            // __len__
    OV_UNARY_OP_HASH = 6,           // __hash__
    OV_UNARY_OP_ABS = 7,            // __abs__
    OV_UNARY_OP_INT_MAYBE = 8,      // __int__, or NULL when not possible
    OV_UNARY_OP_FLOAT_MAYBE = 9,    // __float__
    OV_UNARY_OP_COMPLEX_MAYBE = 10, // __complex__
    OV_UNARY_OP_SIZEOF = 11,
    OV_UNARY_OP_NUM_BYTECODE = OV_UNARY_OP_NOT + 1,
    OV_UNARY_OP_NUM_RUNTIME = OV_UNARY_OP_SIZEOF + 1,
};

enum ov_binary_op_t {
    OV_BINARY_OP_LESS = 0,
    OV_BINARY_OP_MORE = 1,
    OV_BINARY_OP_EQUAL = 2,
    OV_BINARY_OP_LESS_EQUAL = 3,
    OV_BINARY_OP_MORE_EQUAL = 4,
    OV_BINARY_OP_NOT_EQUAL = 5,
    OV_BINARY_OP_IN = 6,
    OV_BINARY_OP_IS = 7,
    OV_BINARY_OP_EXCEPTION_MATCH = 8,
    OV_BINARY_OP_INPLACE_OR = 9,
    OV_BINARY_OP_INPLACE_XOR = 10,
    OV_BINARY_OP_INPLACE_AND = 11,
    OV_BINARY_OP_INPLACE_LSHIFT = 12,
    OV_BINARY_OP_INPLACE_RSHIFT = 13,
    OV_BINARY_OP_INPLACE_ADD = 14,
    OV_BINARY_OP_INPLACE_SUBTRACT = 15,
    OV_BINARY_OP_INPLACE_MULTIPLY = 16,
    OV_BINARY_OP_INPLACE_MAT_MULTIPLY = 17,
    OV_BINARY_OP_INPLACE_FLOOR_DIVIDE = 18,
    OV_BINARY_OP_INPLACE_TRUE_DIVIDE = 19,
    OV_BINARY_OP_INPLACE_MODULO = 20,
    OV_BINARY_OP_INPLACE_POWER = 21,
    OV_BINARY_OP_OR = 22,
    OV_BINARY_OP_XOR = 23,
    OV_BINARY_OP_AND = 24,
    OV_BINARY_OP_LSHIFT = 25,
    OV_BINARY_OP_RSHIFT = 26,
    OV_BINARY_OP_ADD = 27,
    OV_BINARY_OP_SUBTRACT = 28,
    OV_BINARY_OP_MULTIPLY = 29,
    OV_BINARY_OP_MAT_MULTIPLY = 30,
    OV_BINARY_OP_FLOOR_DIVIDE = 31,
    OV_BINARY_OP_TRUE_DIVIDE = 32,
    OV_BINARY_OP_MODULO = 33,
    OV_BINARY_OP_POWER = 34,
    OV_BINARY_OP_DIVMOD = 35,
    OV_BINARY_OP_CONTAINS = 36,
    OV_BINARY_OP_REVERSE_OR = 37,
    OV_BINARY_OP_REVERSE_XOR = 38,
    OV_BINARY_OP_REVERSE_AND = 39,
    OV_BINARY_OP_REVERSE_LSHIFT = 40,
    OV_BINARY_OP_REVERSE_RSHIFT = 41,
    OV_BINARY_OP_REVERSE_ADD = 42,
    OV_BINARY_OP_REVERSE_SUBTRACT = 43,
    OV_BINARY_OP_REVERSE_MULTIPLY = 44,
    OV_BINARY_OP_REVERSE_MAT_MULTIPLY = 45,
    OV_BINARY_OP_REVERSE_FLOOR_DIVIDE = 46,
    OV_BINARY_OP_REVERSE_TRUE_DIVIDE = 47,
    OV_BINARY_OP_REVERSE_MODULO = 48,
    OV_BINARY_OP_REVERSE_POWER = 49,
    OV_BINARY_OP_NOT_IN = 50, // compiled as IN + not: never reaches a slot
    OV_BINARY_OP_IS_NOT = 51, // compiled as IS + not
    OV_BINARY_OP_NUM_BYTECODE = OV_BINARY_OP_POWER + 1,
};

// --- the type record --------------------------------------------------------------------

struct ov_print_t;
struct ov_obj_iter_buf_t;
struct ov_buffer_info_t;
struct ov_obj_dict_t;

typedef ov_obj_t (*ov_make_new_fun_t)(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);
typedef void (*ov_print_fun_t)(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
typedef ov_obj_t (*ov_call_fun_t)(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args);
typedef ov_obj_t (*ov_unary_op_fun_t)(ov_unary_op_t op, ov_obj_t self);
typedef ov_obj_t (*ov_binary_op_fun_t)(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
typedef void (*ov_attr_fun_t)(ov_obj_t self, qstr attr, ov_obj_t *dest);
typedef ov_obj_t (*ov_subscr_fun_t)(ov_obj_t self, ov_obj_t index, ov_obj_t value);
typedef ov_obj_t (*ov_getiter_fun_t)(ov_obj_t self, ov_obj_iter_buf_t *iter_buf);
typedef ov_obj_t (*ov_iternext_fun_t)(ov_obj_t self);
typedef int (*ov_buffer_fun_t)(ov_obj_t self, ov_buffer_info_t *bufinfo, ov_uint_t flags);

// The pair an OV_TYPEBIT_ITER_PAIR type's iter slot points at.
struct ov_getiter_iternext_custom_t {
    ov_getiter_fun_t getiter;
    ov_iternext_fun_t iternext;
};

// One slot word.  The member that is meaningful is fixed by the slot's
// role, so each slot is written and read through its own member.
union ov_type_slot_t {
    ov_make_new_fun_t make_new;
    ov_print_fun_t print;
    ov_call_fun_t call;
    ov_unary_op_fun_t unary_op;
    ov_binary_op_fun_t binary_op;
    ov_attr_fun_t attr;
    ov_subscr_fun_t subscr;
    ov_getiter_fun_t iter;                         // getiter (no iterator flag)
    ov_iternext_fun_t iternext;                    // OV_TYPEBIT_SELF_ITERATOR
    const ov_getiter_iternext_custom_t *iter_pair; // OV_TYPEBIT_ITER_PAIR
    ov_buffer_fun_t buffer;
    const void *protocol; // table whose first field is its qstr name
    const void *parent;   // a type, or a tuple of types
    ov_obj_dict_t *locals_dict;
};

// Type flags.
enum : uint16_t {
    OV_TYPEBIT_HAS_SUBCLASS = 0x0001,
    OV_TYPEBIT_HAS_DESCRIPTORS = 0x0002,
    OV_TYPEBIT_EQ_NOT_IDENTITY = 0x0004,
    OV_TYPEBIT_EQ_ANY_TYPE = 0x0008,
    OV_TYPEBIT_OWN_NOT_EQUAL = 0x0010,
    OV_TYPEBIT_METHOD_LIKE = 0x0020,
    OV_TYPEBIT_NATIVE_FUNCTION = 0x0040,
    OV_TYPEBIT_SELF_ITERATOR = 0x0080,
    OV_TYPEBIT_ITER_PAIR = 0x0100,
    OV_TYPEBIT_ITER_LINES = 0x0180,
    OV_TYPEBIT_USER_CLASS = 0x0200,
    OV_TYPEBIT_TEMP_SLICE_OK = 0x0400,
    OV_TYPEBIT_JSON_PRINTABLE = 0x0800,
    OV_TYPEBIT_DEFERRED_FINALISER = 0x1000, // __del__ may run Python: called after the collection
    OV_TYPEBIT_ITER_MASK = 0x0180,
};

// A type record.  It carries only the slots the type has: slot_index_X is the
// 1-based position of slot X in slots[], 0 when absent.  Read-only types are
// defined with OV_DEFINE_CONST_OBJ_TYPE; run-time classes get every slot.
struct ov_obj_type_t {
    ov_obj_base_t base; // its type is `type`
    uint16_t flags;     // OV_TYPEBIT_*
    uint16_t name;      // qstr of the type's name
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    ov_type_slot_t slots[]; // GCC: a flexible array in a statically initialised record
};
static_assert(offsetof(ov_obj_type_t, slots) == 20);

// Slot keys, for building and querying records.
enum ov_type_slot_key_t : uint8_t {
    OV_SLOT_make_new,
    OV_SLOT_print,
    OV_SLOT_call,
    OV_SLOT_unary_op,
    OV_SLOT_binary_op,
    OV_SLOT_attr,
    OV_SLOT_subscr,
    OV_SLOT_iter,
    OV_SLOT_buffer,
    OV_SLOT_protocol,
    OV_SLOT_parent,
    OV_SLOT_locals_dict,
    OV_SLOT_COUNT,
    // The iter slot under its two other readings (see the iterator flags).
    OV_SLOT_iternext = OV_SLOT_iter,
    OV_SLOT_iter_pair = OV_SLOT_iter,
};

#define OV_OBJ_TYPE_HAS_SLOT(t, s) ((t)->slot_index_##s != 0)
#define OV_OBJ_TYPE_GET_SLOT(t, s) ((t)->slots[(t)->slot_index_##s - 1].s)
#define OV_OBJ_TYPE_GET_SLOT_OR_NULL(t, s) (OV_OBJ_TYPE_HAS_SLOT(t, s) ? OV_OBJ_TYPE_GET_SLOT(t, s) : nullptr)
#define OV_OBJ_TYPE_SET_SLOT(t, s, v, n) ((t)->slot_index_##s = (n) + 1, (t)->slots[(n)].s = (v))
// The iter slot under its flag-selected reading.
#define OV_OBJ_TYPE_GET_ITERNEXT(t) ((t)->slots[(t)->slot_index_iter - 1].iternext)
#define OV_OBJ_TYPE_GET_ITER_PAIR(t) ((t)->slots[(t)->slot_index_iter - 1].iter_pair)

// Position (1-based) of key k in a key list, 0 when absent.
constexpr uint8_t ov_type_slot_pos(ov_type_slot_key_t k, std::initializer_list<ov_type_slot_key_t> keys) {
    uint8_t i = 1;
    for (auto key : keys) {
        if (key == k) {
            return i;
        }
        ++i;
    }
    return 0;
}

// Pairs of (slot, value) to a key list and to slot initialisers.
#define OV_TYPE_PAIRS_1(f, k, v) f(k, v)
#define OV_TYPE_PAIRS_2(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_1(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_3(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_2(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_4(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_3(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_5(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_4(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_6(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_5(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_7(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_6(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_8(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_7(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_9(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_8(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_10(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_9(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_11(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_10(f, __VA_ARGS__)
#define OV_TYPE_PAIRS_12(f, k, v, ...) f(k, v), OV_TYPE_PAIRS_11(f, __VA_ARGS__)
#define OV_TYPE_NPAIRS(...) \
    OV_TYPE_NPAIRS_(__VA_ARGS__, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0)
#define OV_TYPE_NPAIRS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, \
                        a21, a22, a23, a24, n, ...)                                                                \
    n
#define OV_TYPE_CAT(a, b) OV_TYPE_CAT_(a, b)
#define OV_TYPE_CAT_(a, b) a##b
#define OV_TYPE_PAIRS(f, ...) OV_TYPE_CAT(OV_TYPE_PAIRS_, OV_TYPE_NPAIRS(__VA_ARGS__))(f, __VA_ARGS__)
#define OV_TYPE_KEY_(k, v) OV_SLOT_##k
#define OV_TYPE_VAL_(k, v) \
    { .k = (v) }
#define OV_TYPE_KEYS_(...) \
    { OV_TYPE_PAIRS(OV_TYPE_KEY_, __VA_ARGS__) }
#define OV_TYPE_IDX_(k, ...) ov_type_slot_pos(OV_SLOT_##k, OV_TYPE_KEYS_(__VA_ARGS__))

// Define a read-only type record:
//   OV_DEFINE_CONST_OBJ_TYPE(ov_type_foo, OV_QSTR_foo, flags, make_new, foo_make_new, print, foo_print);
// The slots may be given in any order; the record holds exactly those.
#define OV_DEFINE_CONST_OBJ_TYPE(sym, name_, flags_, ...)              \
    const ov_obj_type_t sym = {{&ov_type_type},                        \
                               (uint16_t)(flags_),                     \
                               (uint16_t)(name_),                      \
                               OV_TYPE_IDX_(make_new, __VA_ARGS__),    \
                               OV_TYPE_IDX_(print, __VA_ARGS__),       \
                               OV_TYPE_IDX_(call, __VA_ARGS__),        \
                               OV_TYPE_IDX_(unary_op, __VA_ARGS__),    \
                               OV_TYPE_IDX_(binary_op, __VA_ARGS__),   \
                               OV_TYPE_IDX_(attr, __VA_ARGS__),        \
                               OV_TYPE_IDX_(subscr, __VA_ARGS__),      \
                               OV_TYPE_IDX_(iter, __VA_ARGS__),        \
                               OV_TYPE_IDX_(buffer, __VA_ARGS__),      \
                               OV_TYPE_IDX_(protocol, __VA_ARGS__),    \
                               OV_TYPE_IDX_(parent, __VA_ARGS__),      \
                               OV_TYPE_IDX_(locals_dict, __VA_ARGS__), \
                               {OV_TYPE_PAIRS(OV_TYPE_VAL_, __VA_ARGS__)}}
// A record with no slots at all.
#define OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(sym, name_, flags_) \
    const ov_obj_type_t sym = {                               \
        {&ov_type_type}, (uint16_t)(flags_), (uint16_t)(name_), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}}

// The built-in types the value encoding itself names.
extern const ov_obj_type_t ov_type_type;
extern const ov_obj_type_t ov_type_object;
extern const ov_obj_type_t ov_type_int;
extern const ov_obj_type_t ov_type_str;
extern const ov_obj_type_t ov_type_bytes;
extern const ov_obj_type_t ov_type_NoneType;
extern const ov_obj_type_t ov_type_bool;
extern const ov_obj_type_t ov_type_float;
extern const ov_obj_type_t ov_type_ellipsis;           // of Ellipsis
extern const ov_obj_type_t ov_type_NotImplementedType; // of NotImplemented

// Read-only singleton objects that print their qstr name.
struct ov_obj_singleton_t {
    ov_obj_base_t base;
    qstr name;
};
extern const ov_obj_singleton_t ov_const_ellipsis_obj;
extern const ov_obj_singleton_t ov_const_notimplemented_obj;
#define ov_const_ellipsis (ov_obj_from_ptr(&ov_const_ellipsis_obj))
#define ov_const_notimplemented (ov_obj_from_ptr(&ov_const_notimplemented_obj))

// --- generic object operations -----------------------------------------------------

const ov_obj_type_t *ov_obj_get_type(ov_const_obj_t o);
const char *ov_obj_get_type_str(ov_const_obj_t o);
static inline bool ov_obj_is_type(ov_obj_t o, const ov_obj_type_t *t) {
    return ov_obj_is_obj(o) && o != OV_NO_OBJECT && ((ov_obj_base_t *)o)->type == t;
}

void ov_obj_print_helper(const ov_print_t *print, ov_obj_t o, ov_print_kind_t kind);
void ov_obj_print(ov_obj_t o, ov_print_kind_t kind);

bool ov_obj_is_true(ov_obj_t o);
bool ov_obj_is_callable(ov_obj_t o);
bool ov_obj_equal(ov_obj_t a, ov_obj_t b);
ov_obj_t ov_obj_equal_not_equal(ov_binary_op_t op, ov_obj_t a, ov_obj_t b);

ov_int_t ov_obj_get_int(ov_const_obj_t o);
bool ov_obj_get_int_maybe(ov_const_obj_t o, ov_int_t *out);
ov_int_t ov_obj_get_int_truncated(ov_const_obj_t o);
ov_float_t ov_obj_get_float(ov_obj_t o);
bool ov_obj_get_float_maybe(ov_obj_t o, ov_float_t *out);
void ov_obj_get_complex(ov_obj_t o, ov_float_t *real, ov_float_t *imag);
bool ov_obj_get_complex_maybe(ov_obj_t o, ov_float_t *real, ov_float_t *imag);
void ov_obj_get_array(ov_obj_t o, size_t *len, ov_obj_t **items);
void ov_obj_get_array_fixed_n(ov_obj_t o, size_t n, ov_obj_t **items);
size_t ov_get_index(const ov_obj_type_t *type, size_t len, ov_obj_t index, bool is_slice);
ov_obj_t ov_obj_len(ov_obj_t o);
ov_obj_t ov_obj_len_maybe(ov_obj_t o);
ov_obj_t ov_obj_subscr(ov_obj_t o, ov_obj_t index, ov_obj_t value);
ov_obj_t ov_obj_id(ov_obj_t o);
ov_obj_t ov_obj_generic_subscript_getiter(ov_obj_t o, ov_obj_iter_buf_t *iter_buf);
bool ov_get_buffer(ov_obj_t o, ov_buffer_info_t *bufinfo, ov_uint_t flags);
ov_obj_t ov_identity(ov_obj_t o);

// The caller-provided iterator buffer: room for a small iterator object so
// that a for loop need not allocate one (four words).
struct ov_obj_iter_buf_t {
    ov_obj_base_t base;
    ov_obj_t buf[3];
};

// Buffer protocol.
enum : ov_uint_t {
    OV_BUF_WANT_READ = 1,
    OV_BUF_WANT_WRITE = 2,
    OV_BUF_RAISE_IF_ABSENT = 4,
};
struct ov_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
