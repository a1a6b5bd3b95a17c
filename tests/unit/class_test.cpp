// Classes built from C++ the way the class statement builds them (a name, a
// tuple of bases, a dict of members): lookup order, member conversion,
// descriptors and properties, the special-method dispatch of every slot and
// its errors, built-in bases and their sub-objects, super, subclass tests,
// named and attribute tuples, and the keyboard-interrupt hand-over.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/state.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Small integers are held in the object word itself, so tests can compare a result with I(n)
// directly instead of through ov_obj_equal.
ov_obj_t I(int v) { return ov_obj_new_small_int(v); }
// Gives the interned string as an object, for arguments, dict keys and expected values; q below
// gives the bare qstr that the attribute functions take. The same text interns to the same word,
// so results can be compared with == too.
ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }
qstr q(const char *s) { return qstr_from_str(s); }
// The items are copied from the initializer list, whose storage ends with the calling expression.
ov_obj_t T(std::initializer_list<ov_obj_t> items) { return ov_obj_new_tuple(items.size(), items.begin()); }
// Turns the address of a static type or function object into an object word.
ov_obj_t P(const void *p) { return ov_obj_from_ptr(p); }

// Print callback: data is the std::string to extend. Printing may deliver a text in many pieces,
// so it appends and never replaces.
void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

// Collects what printing o would write. The kind selects the form: PRINT_REPR quotes strings,
// PRINT_STR does not, and PRINT_EXC is the form used for exception messages. A raise inside the
// printing passes through to the caller.
std::string print_of(ov_obj_t o, ov_print_kind_t kind) {
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_helper(&p, o, kind);
    return out;
}
std::string repr(ov_obj_t o) { return print_of(o, PRINT_REPR); }

// The repr of what f gave, or "Class: message" for what it raised.
template <typename F>
std::string outcome(F f) {
    nlr_buf_t nlr;
    // Works like setjmp: the first return is 0 and runs f. A raise inside f comes back here with a
    // non-zero result, skips this block and leaves the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        ov_obj_t r = f();
        // Removes the handler on the normal path before anything else runs. The repr on the next
        // line is therefore not covered by it, so a test that expects repr itself to raise has to
        // put the repr inside f.
        nlr_pop();
        return r == OV_NO_OBJECT ? "NULL" : repr(r);
    }
    ov_obj_t exc = nlr.ret_val;
    std::string out = qstr_str(ov_obj_get_type(exc)->name);
    ov_obj_t v = ov_obj_exception_get_value(exc);
    // Only a string value is added to the class name. An exception raised without a message gives
    // the bare name, such as "TypeError".
    if (ov_obj_is_str(v)) {
        size_t len;
        const uint8_t *d = ov_obj_str_get_data(v, &len);
        out += ": " + std::string((const char *)d, len);
    }
    return out;
}
// For an expression that yields an object; the lambda captures by reference, so it can use the
// test's locals.
#define OUTCOME(expr) outcome([&]() -> ov_obj_t { return (expr); })
// For a statement without an object result. If nothing is raised the outcome is "None", which no
// expected error text equals.
#define RAISED(stmt)            \
    outcome([&]() -> ov_obj_t { \
        stmt;                   \
        return ov_const_none;   \
    })

// A method-like callable (as byte-code functions are): stored in a class it
// is bound to the instance, unlike a built-in function.
typedef ov_obj_t (*tfn_t)(size_t n, const ov_obj_t *args);
// The base has to stay first: the runtime sees the object through its ov_obj_base_t, and the call
// slot casts the same address back to tfun_t.
struct tfun_t {
    ov_obj_base_t base;
    tfn_t fn;
};
// Passes on only the positional count and the arguments. Keyword arguments are not reported to the
// function, so these callables suit positional calls only.
ov_obj_t tfun_call(ov_obj_t self, size_t n, size_t n_kw, const ov_obj_t *args) {
    return ((const tfun_t *)self)->fn(n, args);
}
// The method-like flag is what makes attribute lookup on an instance pass that instance as a[0].
OV_DEFINE_CONST_OBJ_TYPE(tfun_type, OV_QSTR_function, OV_TYPEBIT_METHOD_LIKE, call, tfun_call);
// Defines a static callable from a braced body that sees its argument count as n and its arguments
// as a. The body is taken as variadic arguments so that commas inside it do not split it, and the
// lambda captures nothing so that it converts to a plain function pointer. The object lies outside
// the heap, so the collector never has to keep it alive.
#define FN(name, ...) const tfun_t name = {{&tfun_type}, [](size_t n, const ov_obj_t *a) -> ov_obj_t __VA_ARGS__}

// Does what the class statement does: fills a dict with the members, then hands name, bases and
// dict to ov_obj_new_type. With no bases given, the class gets object as its base. Bad bases raise
// from here, so tests of such errors wrap the whole call.
ov_obj_t make_class(const char *name, std::initializer_list<ov_obj_t> bases,
                    std::initializer_list<std::pair<const char *, ov_obj_t>> members) {
    ov_obj_t d = ov_obj_new_dict(0);
    for (auto &m : members) {
        ov_obj_dict_store(d, Q(m.first), m.second);
    }
    return ov_obj_new_type(q(name), T(bases), d);
}
ov_obj_t call0(ov_obj_t f) { return ov_call_function_0(f); }
ov_obj_t attr(ov_obj_t o, const char *name) { return ov_load_attr(o, q(name)); }
ov_obj_t call_method(ov_obj_t o, const char *name, std::initializer_list<ov_obj_t> args) {
    // Two slots for the callable and its self, then room for at most four arguments.
    // ov_load_method fills the first two, whether or not the method binds an instance.
    ov_obj_t dest[2 + 4];
    ov_load_method(o, q(name), dest);
    size_t i = 2;
    for (ov_obj_t a : args) {
        dest[i++] = a;
    }
    // The count covers the explicit arguments alone; a self in dest[1] is not part of it.
    return ov_call_method_n_kw(args.size(), 0, dest);
}

// Methods shared by the tests.
FN(ret_self, { return a[0]; });
// Hands back exactly what it was called with, so a test can see whether an instance was passed in
// front.
FN(ret_args_tuple, { return ov_obj_new_tuple(n, a); });
FN(ret_none, { return ov_const_none; });
FN(ret_one, { return I(1); });
// As an operator method this declines the operation, which then ends in the usual error for
// unsupported types.
FN(ret_not_implemented, { return ov_const_notimplemented; });
FN(ret_str_R, { return Q("R"); });
FN(ret_str_P, { return Q("P"); });
FN(ret_str_Q, { return Q("Q"); });

// Fixture for classes built directly through the C++ interface, without compiling any Python. The
// exception setup comes after the VM setup and before the test body, which raises in nearly all
// cases.
class Class : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 64 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

// --- lookup order and member conversion ------------------------------------------------

TEST_F(Class, LookupIsDepthFirstLeftToRight) {
    // For C the search goes C, P, R and finds R's m before Q is looked at. CPython's order would
    // be C, P, Q, R and give 'Q', so these results are particular to this runtime.
    ov_obj_t R = make_class("R", {}, {{"m", P(&ret_str_R)}});
    ov_obj_t Pc = make_class("P", {R}, {});
    ov_obj_t Qc = make_class("Q", {R}, {{"m", P(&ret_str_Q)}});
    ov_obj_t P2 = make_class("P2", {}, {{"m", P(&ret_str_P)}});
    // Diamond: P defines nothing but derives from R, which wins over Q.
    EXPECT_EQ(OUTCOME(call_method(call0(make_class("C", {Pc, Qc}, {})), "m", {})), "'R'");
    EXPECT_EQ(OUTCOME(call_method(call0(make_class("C2", {P2, Qc}, {})), "m", {})), "'P'");
    // Q defines m itself and is listed first, so neither its base R nor P2 is reached.
    EXPECT_EQ(OUTCOME(call_method(call0(make_class("C3", {Qc, P2}, {})), "m", {})), "'Q'");
    EXPECT_EQ(OUTCOME(attr(call0(make_class("C4", {Pc}, {})), "nope")),
              "AttributeError: 'C4' object has no attribute 'nope'");
    gc_collect();
    EXPECT_EQ(OUTCOME(attr(R, "nope")), "AttributeError: type object 'R' has no attribute 'nope'");
}

// A lookup answered once is answered anew after any change to a class
// namespace on the way, whichever way the namespace is reached: through
// the class, or through the dict object the class was made from.
TEST_F(Class, LookupsFollowEveryChangeOfAClassNamespace) {
    // The test keeps its own reference to the dict, to change the class namespace later without
    // going through the class.
    ov_obj_t base_dict = ov_obj_new_dict(0);
    ov_obj_dict_store(base_dict, Q("m"), P(&ret_str_R));
    ov_obj_t Base = ov_obj_new_type(q("Base"), T({}), base_dict);
    ov_obj_t Mid = make_class("Mid", {Base}, {});
    ov_obj_t Leaf = make_class("Leaf", {Mid}, {});
    ov_obj_t o = call0(Leaf);
    // Neither Leaf nor Mid has m, so this answer comes from Base past both. Each step below then
    // changes a different place on that path.
    EXPECT_EQ(OUTCOME(call_method(o, "m", {})), "'R'");
    // Now Mid hides the m of Base. An answer remembered for Leaf would be out of date although
    // Leaf itself has not changed.
    ov_store_attr(Mid, q("m"), P(&ret_str_P));
    EXPECT_EQ(OUTCOME(call_method(o, "m", {})), "'P'");
    ov_delete_attr(Mid, q("m"));
    EXPECT_EQ(OUTCOME(call_method(o, "m", {})), "'R'");
    // This store goes to the dict object and not through the class, and the instance has to see it
    // all the same.
    ov_obj_dict_store(base_dict, Q("m"), P(&ret_str_Q));
    EXPECT_EQ(OUTCOME(call_method(o, "m", {})), "'Q'");
    ov_obj_dict_delete(base_dict, Q("m"));
    EXPECT_EQ(OUTCOME(call_method(o, "m", {})), "AttributeError: 'Leaf' object has no attribute 'm'");
    ov_obj_dict_store(base_dict, Q("m"), P(&ret_str_R));
    // Looks m up through Leaf again, so that there is a fresh answer for the clear below to make
    // stale.
    EXPECT_EQ(OUTCOME(ov_obj_new_bool(attr(Leaf, "m") != OV_NO_OBJECT)), "True");
    // Clearing removes all names in one step, without a delete for each, and has to count as a
    // change as well.
    ov_dict_clear(base_dict);
    EXPECT_EQ(OUTCOME(attr(Leaf, "m")), "AttributeError: type object 'Leaf' has no attribute 'm'");
    // Many classes and names at once: answers stay each class's own.
    ov_obj_t classes = ov_obj_new_list(0, nullptr); // on the heap, so the collector keeps them
    // All 200 classes share the name K, the base and the member name v, and differ only in
    // identity. An answer kept by name alone would give one class the value of another.
    for (int i = 0; i < 200; ++i) {
        ov_obj_list_append(classes, make_class("K", {Base}, {{"v", I(i)}}));
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(attr(call0(ov_obj_subscr(classes, I(i), OV_MARKER_OBJECT)), "v"), I(i));
        }
        // The second round repeats the lookups after a collection, when any remembered answer has
        // to be either still right or gone.
        gc_collect();
    }
}

FN(ret_n_and_first, { return T({I((int)n), a[0]}); });

TEST_F(Class, MemberConversionBindsStaticAndClassMethods) {
    // The members cover the ways a class entry can be handed out: a plain function that binds the
    // instance, static and class method wrappers, and a built-in function.
    ov_obj_t A = make_class("A", {},
                            {{"meth", P(&ret_n_and_first)},
                             {"st", ov_obj_new_staticmethod(P(&ret_args_tuple))},
                             {"cm", ov_obj_new_classmethod(P(&ret_self))},
                             {"native", P(&ov_builtin_isinstance_obj)}});
    ov_obj_t B = make_class("B", {A}, {});
    ov_obj_t b = call0(B);
    ov_obj_t got = call_method(b, "meth", {});
    // The method got one argument, and it is the instance itself.
    EXPECT_EQ(ov_obj_to_ptr<ov_obj_tuple_t>(got)->items[0], I(1));
    EXPECT_EQ(ov_obj_to_ptr<ov_obj_tuple_t>(got)->items[1], b);
    // Only the explicit 7 arrives, so no instance was put in front.
    EXPECT_EQ(OUTCOME(call_method(b, "st", {I(7)})), "(7,)");
    // A class method binds to the class of the instance, or to the class it
    // is fetched from (the subclass, not where it was found).
    EXPECT_EQ(ov_call_function_0(attr(b, "cm")), B);
    EXPECT_EQ(ov_call_function_0(attr(B, "cm")), B);
    // A built-in function stored in a class stays unbound.
    EXPECT_EQ(OUTCOME(call_method(b, "native", {I(1), P(&ov_type_int)})), "True");
    // A method fetched from the class is the plain function.
    EXPECT_EQ(attr(B, "meth"), P(&ret_n_and_first));
}

TEST_F(Class, CheckedFunctionFromBuiltinType) {
    // Fetched from the type, upper has no instance yet. Its first argument takes the place of self
    // and is checked on the call: 5 is refused and a real string is accepted.
    ov_obj_t upper = attr(P(&ov_type_str), "upper");
    EXPECT_EQ(OUTCOME(ov_call_function_1(upper, I(5))), "TypeError: self must be of type str, not int");
    EXPECT_EQ(OUTCOME(ov_call_function_1(upper, Q("ab"))), "'AB'");
}

// --- construction --------------------------------------------------------------------------

FN(init_store_x, {
    ov_store_attr(a[0], q("x"), n > 1 ? a[1] : I(0));
    return ov_const_none;
});
// Used as a __new__ that ignores the class it is given and returns an object of another type.
FN(new_returns_5, { return I(5); });
// Calls object.__new__ with the class in a[0] and marks the new instance, so a test can tell that
// this function ran. It has to be stored as a static method, so that a[0] is the class. Further
// constructor arguments are ignored here and reach __init__ separately.
FN(new_via_object, {
    ov_obj_t dest[3];
    ov_load_method(P(&ov_type_object), q("__new__"), dest);
    dest[2] = a[0];
    ov_obj_t self = ov_call_method_n_kw(1, 0, dest);
    ov_store_attr(self, q("made_by_new"), ov_const_true);
    return self;
});

TEST_F(Class, ConstructionRunsNewAndInit) {
    ov_obj_t A = make_class("A", {}, {{"__init__", P(&init_store_x)}});
    ov_obj_t a = ov_call_function_1(A, I(3));
    EXPECT_EQ(attr(a, "x"), I(3));
    EXPECT_EQ(repr(attr(a, "__dict__")), "{'x': 3}");
    // Storing into the dict that __dict__ gave is refused, with an exception that carries no
    // message, so instance members cannot be changed this way.
    EXPECT_EQ(OUTCOME(ov_obj_dict_store(attr(a, "__dict__"), Q("y"), I(1))), "TypeError"); // a snapshot

    ov_obj_t Bad = make_class("Bad", {}, {{"__init__", P(&ret_one)}});
    EXPECT_EQ(OUTCOME(call0(Bad)), "TypeError: __init__() should return None, not 'int'");

    // __new__ returning a foreign object skips __init__.
    ov_obj_t N =
        make_class("N", {}, {{"__new__", ov_obj_new_staticmethod(P(&new_returns_5))}, {"__init__", P(&ret_one)}});
    // This __init__ returns 1, which for Bad above was an error. Getting a plain 5 therefore
    // proves that it was not called.
    EXPECT_EQ(OUTCOME(call0(N)), "5");
    ov_obj_t M =
        make_class("M", {}, {{"__new__", ov_obj_new_staticmethod(P(&new_via_object))}, {"__init__", P(&init_store_x)}});
    // The one argument goes to both steps: __new__ ignores it and sets its mark, then __init__
    // stores it as x.
    ov_obj_t m = ov_call_function_1(M, I(9));
    EXPECT_EQ(attr(m, "made_by_new"), ov_const_true);
    EXPECT_EQ(attr(m, "x"), I(9));

    // This type has no constructor, so calling it is refused although it is a real type.
    EXPECT_EQ(OUTCOME(call0(P(&ov_type_bound_meth))), "TypeError: can't create 'bound_method' instances");
    // object.__new__ makes instances of classes created at run time only; a built-in type such as
    // int has to be made through its own constructor.
    EXPECT_EQ(OUTCOME(ov_call_function_1(attr(P(&ov_type_object), "__new__"), P(&ov_type_int))),
              "TypeError: __new__ arg must be a user-type");
}

TEST_F(Class, TypeCallAndClassCreationErrors) {
    // With one argument type() reports the type of the object; with three it makes a class, and
    // with two it is refused.
    EXPECT_EQ(ov_call_function_1(P(&ov_type_type), I(1)), P(&ov_type_int));
    ov_obj_t args3[3] = {Q("X"), T({}), ov_obj_new_dict(0)};
    ov_obj_t X = ov_call_function_n_kw(P(&ov_type_type), 3, 0, args3);
    EXPECT_EQ(repr(X), "<class 'X'>");
    EXPECT_EQ(repr(attr(X, "__name__")), "'X'");
    // An empty tuple of bases is reported as object alone, whereas object itself has no base at
    // all.
    EXPECT_EQ(repr(attr(X, "__bases__")), "(<class 'object'>,)");
    EXPECT_EQ(repr(attr(P(&ov_type_object), "__bases__")), "()");
    EXPECT_EQ(OUTCOME(ov_call_function_2(P(&ov_type_type), I(1), I(2))), "TypeError: type takes 1 or 3 arguments");
    // Each of these arrays has one wrong entry among three, so the message must name that position
    // and the type found there.
    ov_obj_t bad_name[3] = {I(1), T({}), ov_obj_new_dict(0)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_type), 3, 0, bad_name)),
              "TypeError: type.__new__() argument 1 must be str, not int");
    ov_obj_t bad_bases[3] = {Q("X"), ov_obj_new_list(0, nullptr), ov_obj_new_dict(0)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_type), 3, 0, bad_bases)),
              "TypeError: type.__new__() argument 2 must be tuple, not list");
    ov_obj_t bad_dict[3] = {Q("X"), T({}), I(0)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_type), 3, 0, bad_dict)),
              "TypeError: type.__new__() argument 3 must be dict, not int");

    EXPECT_EQ(OUTCOME(make_class("Y", {I(3)}, {})), "TypeError: bases must be types, not 'int'");
    EXPECT_EQ(OUTCOME(make_class("Y", {P(&ov_type_bound_meth)}, {})),
              "TypeError: type 'bound_method' isn't an acceptable base type");
    // An instance has room for the data of one built-in base, so two different ones cannot be
    // combined.
    EXPECT_EQ(OUTCOME(make_class("Y", {P(&ov_type_list), P(&ov_type_dict)}, {})),
              "TypeError: multiple bases have instance lay-out conflict");
    ov_obj_t L = make_class("L", {P(&ov_type_list)}, {});
    // The conflict also counts when one built-in base is inherited: L brings in list, which
    // clashes with dict.
    EXPECT_EQ(OUTCOME(make_class("Y", {L, P(&ov_type_dict)}, {})),
              "TypeError: multiple bases have instance lay-out conflict");
    // A refused class leaves its bases unmarked.
    EXPECT_FALSE(ov_obj_to_ptr<ov_obj_type_t>(L)->flags & OV_TYPEBIT_HAS_SUBCLASS);
    // The same base twice is fine, and one built-in base is too.
    ov_obj_t A = make_class("A", {}, {});
    EXPECT_EQ(
        OUTCOME(ov_obj_is_subclass(make_class("AA", {A, A, L}, {}), P(&ov_type_list)) ? ov_const_true : ov_const_false),
        "True");
}

// --- descriptors and properties -------------------------------------------------------------

FN(get_x_doubled, {
    ov_obj_t x = ov_load_attr(a[0], qstr_from_str("_x"));
    return I(ov_obj_small_int_value(x) * 2);
});
// Stores the raw value under _x, which the getter doubles when read: setting 4 reads back as 8, so
// the result shows that both functions ran and not a plain member.
FN(set_x, {
    ov_store_attr(a[0], qstr_from_str("_x"), a[1]);
    return ov_const_none;
});
FN(descr_get, { return T({a[1], a[2]}); }); // (self, instance, owner) -> (instance, owner)
// Called as (descriptor, instance, value). It records the value on the instance under another
// name, where the test can find it.
FN(descr_set, {
    ov_store_attr(a[1], qstr_from_str("seen"), a[2]);
    return ov_const_none;
});
// Returns the name it was asked for, which shows both that the hook ran and what it was given.
FN(getattr_hook, { return T({Q("dyn"), a[1]}); });
// Adds 100 and then stores through object's __setattr__. A normal attribute store here would call
// this hook again without end. The array holds the callable, its self slot and three arguments:
// instance, name and value.
FN(setattr_hook, {
    ov_obj_t dest[5];
    ov_load_method(P(&ov_type_object), qstr_from_str("__setattr__"), dest);
    dest[2] = a[0];
    dest[3] = a[1];
    dest[4] = I(ov_obj_small_int_value(a[2]) + 100);
    return ov_call_method_n_kw(3, 0, dest);
});

TEST_F(Class, PropertiesAndDescriptors) {
    ov_obj_t prop = ov_call_function_2(P(&ov_type_property), P(&get_x_doubled), P(&set_x));
    ov_obj_t A = make_class("A", {},
                            {{"x", prop},
                             {"ro", ov_call_function_1(P(&ov_type_property), P(&get_x_doubled))},
                             {"wo", P(&ov_type_property)}});
    // The flag is set while the class is being made, because one of its members is a property.
    EXPECT_TRUE(ov_obj_to_ptr<ov_obj_type_t>(A)->flags & OV_TYPEBIT_HAS_DESCRIPTORS);
    ov_obj_t a = call0(A);
    ov_store_attr(a, q("x"), I(4));
    EXPECT_EQ(attr(a, "x"), I(8));
    // ro has no setter of its own but reads the same _x, which the store to x set to 4.
    EXPECT_EQ(attr(a, "ro"), I(8));
    EXPECT_EQ(RAISED(ov_store_attr(a, q("ro"), I(1))), "AttributeError: can't set attribute 'ro'");
    // x has a getter and a setter but no deleter, so deleting is refused with the same message as
    // setting a read-only property.
    EXPECT_EQ(RAISED(ov_delete_attr(a, q("x"))), "AttributeError: can't set attribute 'x'");
    ov_obj_t wo = call0(P(&ov_type_property));
    ov_obj_t B = make_class("B", {}, {{"w", wo}});
    EXPECT_EQ(OUTCOME(attr(call0(B), "w")), "AttributeError: unreadable attribute");
    // The decorator idiom: setter() gives a new property, the old one stays.
    ov_obj_t p2 = call_method(wo, "setter", {P(&set_x)});
    EXPECT_NE(p2, wo);
    // The accessors are kept as an array in which entry 1 is the setter.
    EXPECT_EQ(ov_obj_property_get(p2)[1], P(&set_x));
    EXPECT_EQ(ov_obj_property_get(wo)[1], ov_const_none);

    // A descriptor object: a run-time class with __get__ and __set__.
    ov_obj_t D = make_class("D", {}, {{"__get__", P(&descr_get)}, {"__set__", P(&descr_set)}});
    // The descriptor is an instance stored in the class. Access through c goes to its __get__ and
    // __set__ methods and not to the stored object itself.
    ov_obj_t C = make_class("C", {}, {{"d", call0(D)}});
    EXPECT_TRUE(ov_obj_to_ptr<ov_obj_type_t>(C)->flags & OV_TYPEBIT_HAS_DESCRIPTORS);
    ov_obj_t c = call0(C);
    ov_obj_t got = attr(c, "d");
    // The hook got both the instance and its class, in that order.
    EXPECT_EQ(ov_obj_to_ptr<ov_obj_tuple_t>(got)->items[0], c);
    EXPECT_EQ(ov_obj_to_ptr<ov_obj_tuple_t>(got)->items[1], C);
    ov_store_attr(c, q("d"), I(42));
    // The store reached __set__, which put 42 under seen on the instance.
    EXPECT_EQ(attr(c, "seen"), I(42));
}

TEST_F(Class, GetattrSetattrDelattr) {
    // Both hooks are methods of the class and apply to each of its instances.
    ov_obj_t A = make_class("A", {}, {{"__getattr__", P(&getattr_hook)}, {"__setattr__", P(&setattr_hook)}});
    ov_obj_t a = call0(A);
    // The getter hook is asked because a has no member zzz.
    EXPECT_EQ(repr(attr(a, "zzz")), "('dyn', 'zzz')");
    // This double-underscore name does not go to the hook, which would have answered it. The
    // runtime can thus test for special methods without getting invented ones.
    EXPECT_EQ(OUTCOME(attr(a, "__set_name__")), "AttributeError: 'A' object has no attribute '__set_name__'");
    ov_store_attr(a, q("v"), I(1));
    // The setter hook turned 1 into 101 on the way in. The read finds a real member, so the getter
    // hook is not used.
    EXPECT_EQ(attr(a, "v"), I(101));
    // object's own hooks act on the members directly.
    ov_obj_t del = attr(P(&ov_type_object), "__delattr__");
    EXPECT_EQ(OUTCOME(ov_call_function_2(del, a, Q("v"))), "None");
    // The first delete removed the member; the second finds nothing and does not pass that over.
    EXPECT_EQ(OUTCOME(ov_call_function_2(del, a, Q("v"))), "AttributeError: no such attribute");
    EXPECT_EQ(OUTCOME(ov_call_function_2(del, I(1), Q("v"))), "TypeError: arg must be user-type");
    EXPECT_EQ(OUTCOME(ov_call_function_2(del, a, I(1))), "TypeError: attribute name must be string, not 'int'");
    // Plain classes: delete of a missing member is refused.
    ov_obj_t b = call0(make_class("B", {}, {}));
    // A failed delete uses the same wording as a failed store.
    EXPECT_EQ(RAISED(ov_delete_attr(b, q("nope"))), "AttributeError: can't set attribute 'nope'");
}

TEST_F(Class, SpecialAccessorAddedToClass) {
    ov_obj_t A = make_class("A", {}, {});
    ov_obj_t prop = ov_call_function_1(P(&ov_type_property), P(&get_x_doubled));
    ov_store_attr(A, q("p"), prop); // not yet subclassed: turns accessor handling on
    EXPECT_TRUE(ov_obj_to_ptr<ov_obj_type_t>(A)->flags & OV_TYPEBIT_HAS_DESCRIPTORS);
    ov_obj_t a = call0(A);
    ov_store_attr(a, q("_x"), I(5));
    // The property was added after the class was made and still runs: 5 stored in _x reads back
    // doubled.
    EXPECT_EQ(attr(a, "p"), I(10));

    ov_obj_t B = make_class("B", {}, {});
    // The new class is not kept; making it is enough to mark B as subclassed.
    make_class("Sub", {B}, {});
    EXPECT_EQ(RAISED(ov_store_attr(B, q("p"), prop)),
              "AttributeError: can't add special method to already-subclassed class");
    ov_store_attr(B, q("plain"), I(1)); // ordinary members are fine
    EXPECT_EQ(attr(call0(B), "plain"), I(1));
    ov_delete_attr(B, q("plain"));
    // Built-in types are read-only, so nothing can be added to int.
    EXPECT_EQ(RAISED(ov_store_attr(P(&ov_type_int), q("z"), I(1))), "AttributeError: can't set attribute 'z'");
}

// --- special methods ------------------------------------------------------------------------

FN(add_tag, { return T({Q("add"), a[1]}); });
// Each operator method returns its own tag with the operand it got, so a test sees which method
// ran and with which argument.
FN(radd_tag, { return T({Q("radd"), a[1]}); });
FN(mul_tag, { return T({Q("mul"), a[1]}); });
FN(neg_tag, { return Q("neg"); });
FN(len_3, { return I(3); });
FN(ret_false, { return ov_const_false; });
FN(ret_str_obj, { return ov_obj_new_str("custom", 6); });
FN(getitem, { return T({Q("get"), a[1]}); });
// Keeps key and value as a pair on the instance, since a subscript store has no result to check.
FN(setitem, {
    ov_store_attr(a[0], qstr_from_str("last_set"), T({a[1], a[2]}));
    return ov_const_none;
});
FN(delitem, {
    ov_store_attr(a[0], qstr_from_str("last_del"), a[1]);
    return ov_const_none;
});
// Resets the counter and returns the object itself, so one object is both iterable and iterator.
FN(iter_self, {
    ov_store_attr(a[0], qstr_from_str("i"), I(0));
    return a[0];
});
// Yields 0, 1 and 2, then raises StopIteration without a value. The counter lives on the instance
// as i and has to be set by iter_self first.
FN(next_upto_3, {
    ov_int_t i = ov_obj_small_int_value(ov_load_attr(a[0], qstr_from_str("i")));
    if (i >= 3) {
        ov_raise_StopIteration(OV_NO_OBJECT);
    }
    ov_store_attr(a[0], qstr_from_str("i"), I(i + 1));
    return I(i);
});
// Reports the count without self: a call with two arguments arrives here with n = 3 and gives 2.
FN(call_tag, { return T({Q("called"), I((int)n - 1)}); });
// A fixed hash, so all instances of a class that uses it fall on the same hash value.
FN(hash_big, { return I(12345); });
FN(eq_true, { return ov_const_true; });
// Returns a true value that is not a bool, to show what the in operator makes of it.
FN(contains_any, { return I(7); });

TEST_F(Class, OperatorsDispatchToSpecialMethods) {
    ov_obj_t A = make_class("A", {},
                            {{"__add__", P(&add_tag)},
                             {"__radd__", P(&radd_tag)},
                             {"__mul__", P(&mul_tag)},
                             {"__neg__", P(&neg_tag)},
                             {"__len__", P(&len_3)},
                             {"__repr__", P(&ret_str_obj)},
                             {"__contains__", P(&contains_any)},
                             {"__sub__", P(&ret_not_implemented)}});
    ov_obj_t a = call0(A);
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_ADD, a, I(1))), "('add', 1)");
    // int cannot add an object of class A, so the reversed method of the right operand is asked,
    // with the left operand as its argument.
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_ADD, I(1), a)), "('radd', 1)");
    // No in-place method but += and -=: *= falls back to __mul__.
    EXPECT_EQ(repr(ov_binary_op(OV_BINARY_OP_INPLACE_MULTIPLY, a, I(2))), "('mul', 2)");
    // __sub__ exists but declines, and the outcome is the same kind of error as for the missing
    // __mod__ below.
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_SUBTRACT, a, I(2))),
              "TypeError: unsupported types for __sub__: 'A', 'int'");
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_MODULO, a, I(2))),
              "TypeError: unsupported types for __mod__: 'A', 'int'");
    EXPECT_EQ(repr(ov_unary_op(OV_UNARY_OP_NEGATIVE, a)), "'neg'");
    EXPECT_EQ(OUTCOME(ov_unary_op(OV_UNARY_OP_INVERT, a)), "TypeError: unsupported type for __invert__: 'A'");
    EXPECT_EQ(ov_obj_len(a), I(3));
    // A has no __bool__, so its truth comes from __len__, which gives 3.
    EXPECT_TRUE(ov_obj_is_true(a));
    EXPECT_EQ(ov_binary_op(OV_BINARY_OP_IN, I(1), a), ov_const_true); // reduced to a bool
    // The text from __repr__ is printed as it is, without the quotes that the repr of a string
    // would have.
    EXPECT_EQ(repr(a), "custom");
    EXPECT_EQ(print_of(a, PRINT_STR), "custom"); // __str__ falls back to __repr__
    EXPECT_EQ(OUTCOME(ov_call_function_0(a)), "TypeError: 'A' object isn't callable");
    EXPECT_FALSE(ov_obj_instance_is_callable(a));

    ov_obj_t B = make_class("B", {},
                            {{"__bool__", P(&ret_false)},
                             {"__getitem__", P(&getitem)},
                             {"__setitem__", P(&setitem)},
                             {"__delitem__", P(&delitem)},
                             {"__call__", P(&call_tag)},
                             {"__int__", P(&ret_str_obj)}});
    ov_obj_t b = call0(B);
    // With __bool__ defined, its result decides.
    EXPECT_FALSE(ov_obj_is_true(b));
    // The third argument of ov_obj_subscr selects the operation: the marker loads, a real object
    // is stored, and OV_NO_OBJECT deletes. The next calls go through all three.
    EXPECT_EQ(repr(ov_obj_subscr(b, I(5), OV_MARKER_OBJECT)), "('get', 5)");
    ov_obj_subscr(b, I(1), I(2));
    EXPECT_EQ(repr(attr(b, "last_set")), "(1, 2)");
    ov_obj_subscr(b, I(9), OV_NO_OBJECT);
    EXPECT_EQ(attr(b, "last_del"), I(9));
    EXPECT_EQ(repr(ov_call_function_2(b, I(1), I(2))), "('called', 2)"); // self then two
    EXPECT_TRUE(ov_obj_instance_is_callable(b));
    // The result of __int__ is checked as well: this one returns a string, and the error names
    // that type.
    EXPECT_EQ(OUTCOME(ov_unary_op(OV_UNARY_OP_INT_MAYBE, b)), "TypeError: __int__ returned non-int (type str)");
    // Without __len__, iteration falls back to __getitem__ in the runtime.
    EXPECT_EQ(repr(print_of(b, PRINT_STR).substr(0, 10) == "<B object " ? ov_const_true : ov_const_false), "True");

    ov_obj_t It = make_class("It", {}, {{"__iter__", P(&iter_self)}, {"__next__", P(&next_upto_3)}});
    ov_obj_iter_buf_t buf;
    ov_obj_t it = ov_getiter(call0(It), &buf);
    std::string seen;
    // When __next__ raises StopIteration, ov_iternext turns that into OV_ITER_DONE, so this loop
    // needs no handler of its own. The counter yields 0, 1 and 2 before that.
    for (ov_obj_t v; (v = ov_iternext(it)) != OV_ITER_DONE;) {
        seen += repr(v);
    }
    EXPECT_EQ(seen, "012");
    EXPECT_EQ(OUTCOME(ov_getiter(call0(make_class("NoIt", {}, {})), nullptr)),
              "TypeError: 'NoIt' object isn't iterable");
}

TEST_F(Class, HashAndEquality) {
    ov_obj_t Plain = make_class("Plain", {}, {});
    ov_obj_t p = call0(Plain);
    // Without __hash__ and __eq__ the hash comes from the object's own word, cut to its low 30
    // bits.
    EXPECT_EQ(ov_obj_hash(p), I((ov_int_t)(p & 0x3FFFFFFF)));
    EXPECT_TRUE(ov_obj_equal(p, p));
    // Two instances of a plain class are equal only if they are the same object.
    EXPECT_FALSE(ov_obj_equal(p, call0(Plain)));
    ov_obj_t EqOnly = make_class("EqOnly", {}, {{"__eq__", P(&eq_true)}});
    ov_obj_t e = call0(EqOnly);
    // Defining __eq__ alone takes the default hash away, since objects that compare equal could
    // otherwise hash differently.
    EXPECT_EQ(OUTCOME(ov_obj_hash(e)), "TypeError: unhashable type: 'EqOnly'");
    EXPECT_TRUE(ov_obj_equal(e, I(4)));
    // There is no __ne__, so the result is the inverse of __eq__: equal to 4, hence not unequal.
    EXPECT_FALSE(ov_obj_equal(ov_binary_op(OV_BINARY_OP_NOT_EQUAL, e, I(4)), ov_const_true));
    ov_obj_t H = make_class("H", {}, {{"__hash__", P(&hash_big)}, {"__eq__", P(&eq_true)}});
    EXPECT_EQ(ov_obj_hash(call0(H)), I(12345));
    // As dict keys: equal by __eq__, same hash, so one entry.
    ov_obj_t d = ov_obj_new_dict(0);
    ov_obj_dict_store(d, call0(H), I(1));
    // A different instance from the one above, yet it replaces that entry's value instead of
    // adding a second entry.
    ov_obj_dict_store(d, call0(H), I(2));
    EXPECT_EQ(ov_obj_dict_len(d), 1u);
    EXPECT_EQ(OUTCOME(ov_obj_dict_store(d, e, I(1))), "TypeError: unhashable type: 'EqOnly'");
}

// --- built-in bases -----------------------------------------------------------------------------

FN(init_subscript_first, {
    ov_obj_subscr(a[0], Q("a"), I(1)); // before super().__init__()
    return ov_const_none;
});
// Merely looking up a method of the built-in base is enough to raise, so the loaded method is
// never called.
FN(init_keys_first, {
    ov_obj_t dest[2];
    ov_load_method(a[0], qstr_from_str("keys"), dest);
    return ov_const_none;
});
// Use this only in the class that is instantiated directly. Because it starts from type(self), an
// instance of a further subclass would find this same function again and recurse. The third array
// entry is unused, as the call passes two arguments.
FN(init_super_then_store, {
    ov_obj_t args[3] = {ov_obj_from_ptr(ov_obj_get_type(a[0])), a[0], OV_NO_OBJECT};
    // super(type(self), self).__init__(); then self['a'] = 1
    ov_obj_t sup = ov_call_function_n_kw(ov_obj_from_ptr(&ov_type_super), 2, 0, args);
    ov_obj_t dest[2];
    ov_load_method(sup, qstr_from_str("__init__"), dest);
    ov_call_method_n_kw(0, 0, dest);
    ov_obj_subscr(a[0], Q("a"), I(1));
    return ov_const_none;
});

TEST_F(Class, DictSubclassUsesItsNativeBase) {
    ov_obj_t D = make_class("D", {P(&ov_type_dict)}, {});
    ov_obj_t d = call0(D);
    // D defines nothing itself: store, load, length and printing are all passed on to the dict
    // inside the instance.
    ov_obj_subscr(d, Q("k"), I(1));
    EXPECT_EQ(ov_obj_subscr(d, Q("k"), OV_MARKER_OBJECT), I(1));
    EXPECT_EQ(ov_obj_len(d), I(1));
    EXPECT_EQ(repr(d), "{'k': 1}");
    EXPECT_EQ(repr(call_method(d, "get", {Q("k")})), "1");
    EXPECT_EQ(OUTCOME(ov_obj_is_instance(d, P(&ov_type_dict)) ? ov_const_true : ov_const_false), "True");
    // The native object sits in the first slot of the instance. Asking for a built-in type that is
    // not among the bases gives OV_NO_OBJECT and does not raise.
    EXPECT_EQ(ov_obj_cast_to_native_base(d, &ov_type_dict), ov_obj_to_ptr<ov_obj_instance_t>(d)->subobj[0]);
    EXPECT_EQ(ov_obj_cast_to_native_base(d, &ov_type_list), OV_NO_OBJECT);
    // The message names dict and not D, because the hash request is answered by the inner object.
    EXPECT_EQ(OUTCOME(ov_obj_hash(d)), "TypeError: unhashable type: 'dict'");
    ov_obj_t d2 = ov_call_function_1(D, ov_obj_new_dict(0)); // arguments go to dict's make_new
    EXPECT_EQ(ov_obj_len(d2), I(0));

    // Operations forwarded before the base object exists see the placeholder.
    ov_obj_t Early = make_class("Early", {P(&ov_type_dict)}, {{"__init__", P(&init_subscript_first)}});
    // The subscript is an operation and fails with TypeError, while the method lookup below fails
    // with NotImplementedError; the text is the same for both.
    EXPECT_EQ(OUTCOME(call0(Early)), "TypeError: Call super().__init__() before accessing native object.");
    ov_obj_t EarlyM = make_class("EarlyM", {P(&ov_type_dict)}, {{"__init__", P(&init_keys_first)}});
    EXPECT_EQ(OUTCOME(call0(EarlyM)), "NotImplementedError: Call super().__init__() before accessing native object.");
    ov_obj_t Good = make_class("Good", {P(&ov_type_dict)}, {{"__init__", P(&init_super_then_store)}});
    EXPECT_EQ(repr(call0(Good)), "{'a': 1}");
    // Every forwarded slot on a placeholder.
    const ov_obj_type_t *nb;
    // Makes the instance without running any constructor, so the slot for the dict still holds the
    // placeholder. nb receives the built-in base that was found.
    ov_obj_t raw = ov_obj_new_instance(ov_obj_to_ptr<ov_obj_type_t>(D), &nb);
    EXPECT_EQ(nb, &ov_type_dict);
    const char *msg = "TypeError: Call super().__init__() before accessing native object.";
    EXPECT_EQ(OUTCOME(ov_obj_len(raw)), msg);
    EXPECT_EQ(OUTCOME(ov_binary_op(OV_BINARY_OP_IN, I(1), raw)), msg);
    EXPECT_EQ(OUTCOME(ov_getiter(raw, nullptr)), msg);
    // repr returns a std::string and not an object, and it has to run inside the handler to be
    // caught.
    EXPECT_EQ(RAISED(repr(raw)), msg);
}

TEST_F(Class, ListAndTupleSubclasses) {
    ov_obj_t L = make_class("L", {P(&ov_type_list)}, {{"extra", P(&len_3)}});
    ov_obj_t l = call0(L);
    // append is found on the built-in base and has to work on the inner list, not on the outer
    // instance.
    call_method(l, "append", {I(4)});
    call_method(l, "append", {I(5)});
    EXPECT_EQ(repr(l), "[4, 5]");
    // The class's own members are found beside those of list.
    EXPECT_EQ(repr(call_method(l, "extra", {})), "3");
    std::string seen;
    ov_obj_t it = ov_getiter(l, nullptr);
    for (ov_obj_t v; (v = ov_iternext(it)) != OV_ITER_DONE;) {
        seen += repr(v);
    }
    EXPECT_EQ(seen, "45");
    ov_obj_t Tc = make_class("Tc", {P(&ov_type_tuple)}, {});
    // A tuple cannot be filled afterwards, so its items have to come in through the constructor,
    // which passes them on to tuple.
    ov_obj_t t = ov_call_function_1(Tc, T({I(1), I(2)}));
    EXPECT_EQ(repr(t), "(1, 2)");
    EXPECT_EQ(ov_obj_subscr(t, I(1), OV_MARKER_OBJECT), I(2));
    // A buffer only through a built-in base with a buffer slot.
    ov_buffer_info_t bi;
    // list offers no buffer. With the raise flag this is an error; without it, as in the call on
    // the bytes subclass below, the function reports the result through its return value.
    EXPECT_EQ(
        OUTCOME(ov_get_buffer(l, &bi, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT) ? ov_const_true : ov_const_false),
        "TypeError: object with buffer protocol required");
    ov_obj_t By = make_class("By", {P(&ov_type_bytes)}, {});
    ov_obj_t by = ov_call_function_1(By, ov_obj_new_bytes((const uint8_t *)"hi", 2));
    ASSERT_TRUE(ov_get_buffer(by, &bi, OV_BUF_WANT_READ));
    EXPECT_EQ(bi.len, 2u);
}

TEST_F(Class, ExceptionSubclass) {
    ov_obj_t E = make_class("E", {P(&ov_type_ValueError)}, {});
    ov_obj_t e = ov_call_function_1(E, Q("boom"));
    // The repr uses the name of the subclass and the tuple of arguments; the two prints below give
    // the message alone and the message with its class.
    EXPECT_EQ(repr(e), "E('boom',)");
    EXPECT_EQ(print_of(e, PRINT_STR), "boom");
    EXPECT_EQ(print_of(e, PRINT_EXC), "E: boom");
    // The real exception object is inside the instance; functions that work on tracebacks and
    // values have to reach it from there.
    ASSERT_NE(ov_obj_exception_get_native(e), nullptr);
    EXPECT_TRUE(ov_obj_is_exception_instance(e));
    EXPECT_TRUE(ov_obj_exception_match(e, P(&ov_type_Exception)));
    EXPECT_EQ(ov_obj_exception_get_value(e), Q("boom"));
    EXPECT_EQ(repr(attr(e, "args")), "('boom',)");
    // Raised as a class: an instance with no arguments, catchable by its base.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The class is first turned into an instance. The jump does not return here: control comes
        // back through nlr_push with a non-zero result and goes on after the block.
        nlr_jump(ov_make_raise_obj(E));
    }
    EXPECT_EQ(ov_obj_get_type(nlr.ret_val), ov_obj_to_ptr<ov_obj_type_t>(E));
    ov_obj_exception_add_traceback(nlr.ret_val, q("f.py"), 3, q("g"));
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_exception(&p, nlr.ret_val);
    // With no arguments the message is empty, but the colon and space after the class name remain.
    // Lines end in carriage return and newline.
    EXPECT_EQ(out, "Traceback (most recent call last):\r\n  File \"f.py\", line 3, in g\r\nE: \n");
}

// --- super ---------------------------------------------------------------------------------------

FN(ret_str_B, { return Q("B"); });
FN(ret_str_C, { return Q("C"); });

TEST_F(Class, SuperWithTwoArguments) {
    ov_obj_t A = make_class("A", {}, {{"m", P(&ret_str_R)}, {"only_a", P(&ret_str_P)}});
    ov_obj_t B = make_class("B", {A}, {{"m", P(&ret_str_B)}});
    ov_obj_t C = make_class("C", {B}, {{"m", P(&ret_str_C)}});
    ov_obj_t c = call0(C);
    // Both the class and the instance are needed: the class says where the search starts, and the
    // instance is what the found method is bound to.
    ov_obj_t args[2] = {C, c};
    ov_obj_t s = ov_call_function_n_kw(P(&ov_type_super), 2, 0, args);
    // The search starts behind C, so C's own m is passed over and B's is found.
    EXPECT_EQ(repr(call_method(s, "m", {})), "'B'");
    args[0] = B;
    // Starting behind B leaves only A, even though the instance is of class C.
    EXPECT_EQ(repr(call_method(ov_call_function_n_kw(P(&ov_type_super), 2, 0, args), "m", {})), "'R'");
    EXPECT_EQ(repr(call_method(ov_call_function_n_kw(P(&ov_type_super), 2, 0, args), "only_a", {})), "'P'");
    // object's methods are reachable.
    EXPECT_EQ(repr(call_method(s, "__init__", {})), "None");
    // The first 23 characters reach up to the name of the instance's class; the rest is not
    // compared.
    EXPECT_EQ(print_of(s, PRINT_STR).substr(0, 23), "<super: <class 'C'>, <C");
    // The VM's form: [super, class, self].
    ov_obj_t dest[3] = {P(&ov_type_super), C, c};
    // Overwrites the array in place with the method and its self, ready for the call below.
    ov_load_super_method(q("m"), dest);
    EXPECT_EQ(dest[1], c);
    EXPECT_EQ(repr(ov_call_method_n_kw(0, 0, dest)), "'B'");

    ov_obj_t bad1[2] = {I(1), c};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_super), 2, 0, bad1)),
              "TypeError: first argument to super() must be type");
    ov_obj_t bad2[2] = {C, I(1)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_super), 2, 0, bad2)),
              "TypeError: super(type, obj): obj must be an instance or subtype of type");
    // Called as an ordinary function without arguments, super has no class and no instance to work
    // with.
    EXPECT_EQ(OUTCOME(call0(P(&ov_type_super))), "RuntimeError: super(): no arguments");
}

// --- subclass tests ---------------------------------------------------------------------------

TEST_F(Class, IsinstanceAndIssubclass) {
    ov_obj_t A = make_class("A", {}, {});
    ov_obj_t B = make_class("B", {A}, {});
    ov_obj_t X = make_class("X", {}, {});
    // X comes first and is unrelated to A, so a positive answer for A needs the search to go on to
    // the second base, B, and from there to its base.
    ov_obj_t C = make_class("C", {X, B}, {});
    ov_obj_t c = call0(C);
    // The last two rows hold the same tuple in both orders. With A first, the match ends the
    // search before the invalid 1 is looked at; with 1 first, it raises. An empty tuple matches
    // nothing and is no error.
    struct Case {
        ov_obj_t fun, a, b;
        const char *want;
    } cases[] = {
        {P(&ov_builtin_isinstance_obj), c, A, "True"},
        {P(&ov_builtin_isinstance_obj), c, P(&ov_type_object), "True"},
        {P(&ov_builtin_isinstance_obj), I(1), P(&ov_type_object), "True"},
        {P(&ov_builtin_isinstance_obj), c, P(&ov_type_int), "False"},
        {P(&ov_builtin_isinstance_obj), c, T({P(&ov_type_int), X}), "True"},
        {P(&ov_builtin_isinstance_obj), c, T({}), "False"},
        {P(&ov_builtin_issubclass_obj), C, B, "True"},
        {P(&ov_builtin_issubclass_obj), A, C, "False"},
        {P(&ov_builtin_issubclass_obj), C, T({P(&ov_type_str), A}), "True"},
        {P(&ov_builtin_issubclass_obj), c, A, "TypeError: issubclass() arg 1 must be a class"},
        {P(&ov_builtin_issubclass_obj), C, I(1), "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        {P(&ov_builtin_isinstance_obj), c, T({A, I(1)}), "True"},
        {P(&ov_builtin_isinstance_obj), c, T({I(1), A}),
         "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(OUTCOME(ov_call_function_2(k.fun, k.a, k.b)), k.want) << repr(k.a) << " " << repr(k.b);
    }
}

// --- named and attribute tuples ------------------------------------------------------------------

TEST_F(Class, NamedTuple) {
    // The field string has two spaces between the names, and they must not produce an empty third
    // field.
    ov_obj_t Pt = ov_call_function_2(P(&ov_collections_namedtuple_obj), Q("Point"), ov_obj_new_str("x  y", 4));
    ov_obj_t args[3] = {I(1), Q("y"), I(2)};
    // Keyword arguments follow the positional ones as name and value pairs: one positional 1, then
    // y = 2, which makes three array entries for counts of 1 and 1.
    ov_obj_t p = ov_call_function_n_kw(Pt, 1, 1, args);
    EXPECT_EQ(repr(p), "Point(x=1, y=2)");
    EXPECT_EQ(attr(p, "y"), I(2));
    EXPECT_EQ(ov_obj_subscr(p, I(0), OV_MARKER_OBJECT), I(1));
    EXPECT_EQ(ov_obj_len(p), I(2));
    // Equality looks at the items only, so a named tuple equals a plain tuple with the same
    // contents.
    EXPECT_TRUE(ov_obj_equal(p, T({I(1), I(2)})));
    EXPECT_EQ(repr(call_method(p, "count", {I(1)})), "1");
    EXPECT_TRUE(ov_obj_is_instance(p, P(&ov_type_tuple)));
    EXPECT_EQ(RAISED(ov_store_attr(p, q("x"), I(3))), "AttributeError: can't set attribute");
    EXPECT_EQ(OUTCOME(ov_call_function_1(Pt, I(1))),
              "TypeError: function takes 2 positional arguments but 1 were given");
    // The positional 1 has already filled x, so the keyword x is a second value for it and is
    // refused.
    ov_obj_t twice[3] = {I(1), Q("x"), I(3)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(Pt, 1, 1, twice)),
              "TypeError: function got multiple values for argument 'x'");
    ov_obj_t unknown[3] = {I(1), Q("z"), I(3)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(Pt, 1, 1, unknown)), "TypeError: unexpected keyword argument 'z'");
    // Fields from a sequence of strings.
    ov_obj_t Pair = ov_call_function_2(P(&ov_collections_namedtuple_obj), Q("Pair"), T({Q("a"), Q("b")}));
    EXPECT_EQ(repr(ov_call_function_2(Pair, Q("s"), T({}))), "Pair(a='s', b=())");
    // A field given as a number is refused when the type is made, before any instance exists.
    EXPECT_EQ(OUTCOME(ov_call_function_2(P(&ov_collections_namedtuple_obj), Q("Bad"), T({I(1)}))),
              "TypeError: type names and field names must be strings, not 'int'");
}

TEST_F(Class, AttrTuple) {
    static qstr fields[2];
    // Filled in at run time, because q() interns the names. Name i belongs to item i.
    fields[0] = q("sysname");
    fields[1] = q("release");
    ov_obj_t items[2] = {Q("tw"), I(1)};
    ov_obj_t t = ov_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(repr(t), "(sysname='tw', release=1)");
    EXPECT_EQ(attr(t, "release"), I(1));
    EXPECT_EQ(ov_obj_subscr(t, I(0), OV_MARKER_OBJECT), Q("tw"));
    EXPECT_EQ(ov_obj_len(t), I(2));
}

// --- polymorphic iterator and protocols --------------------------------------------------------------

struct countdown_t {
    // The base and the function pointer come first and in this order: ov_type_polymorph_iter is
    // shared by different iterators and takes the function to call from the object itself.
    ov_obj_base_t base;
    ov_iternext_fun_t iternext;
    ov_obj_t left;
};
// Gives the current count and stores the next one, so 3 yields 3, 2, 1. At 0 it leaves the state
// alone, and asking again gives the end marker again.
ov_obj_t countdown_next(ov_obj_t self_in) {
    auto *self = (countdown_t *)self_in;
    ov_int_t n = ov_obj_small_int_value(self->left);
    if (n == 0) {
        return OV_ITER_DONE;
    }
    self->left = I(n - 1);
    return I(n);
}

// The name tells which protocol the table implements, and a lookup has to ask for that same name.
struct proto_t {
    uint16_t name;
    int value;
};
const proto_t test_proto = {OV_QSTR_tuple, 42};
OV_DEFINE_CONST_OBJ_TYPE(proto_type, OV_QSTR_foo, 0, protocol, &test_proto);

TEST_F(Class, PolymorphIterAndProtocols) {
    // The iterator is built inside a buffer meant for this use, so its state has to fit there;
    // nothing is allocated on the heap.
    static_assert(sizeof(countdown_t) <= sizeof(ov_obj_iter_buf_t));
    ov_obj_iter_buf_t buf;
    auto *c = (countdown_t *)&buf;
    c->base.type = &ov_type_polymorph_iter;
    c->iternext = countdown_next;
    c->left = I(3);
    ov_obj_t it = ov_getiter(P(c), nullptr);
    std::string seen;
    for (ov_obj_t v; (v = ov_iternext(it)) != OV_ITER_DONE;) {
        seen += repr(v);
    }
    EXPECT_EQ(seen, "321");

    ov_obj_base_t o = {&proto_type};
    EXPECT_EQ(ov_proto_get(OV_QSTR_tuple, P(&o)), &test_proto);
    // The type has a protocol table, but under another name, so the lookup gives null just as it
    // does for int, which has none.
    EXPECT_EQ(ov_proto_get(OV_QSTR_foo, P(&o)), nullptr);
    EXPECT_EQ(ov_proto_get(OV_QSTR_tuple, I(1)), nullptr);
    EXPECT_EQ(RAISED(ov_proto_get_or_throw(OV_QSTR_tuple, I(1))), "TypeError: 'int' object does not support 'tuple'");
    // A type that cannot be made is no base.
    ov_obj_t args3[3] = {Q("S2"), T({P(&proto_type)}), ov_obj_new_dict(0)};
    EXPECT_EQ(OUTCOME(ov_call_function_n_kw(P(&ov_type_type), 3, 0, args3)),
              "TypeError: type 'foo' isn't an acceptable base type");
}

// --- the keyboard interrupt ------------------------------------------------------------------------

TEST_F(Class, KeyboardInterruptResetHappensWhenTaken) {
    // The interrupt uses one exception object that already exists, so a traceback left from an
    // earlier raise has to be dropped at some point.
    ov_obj_t kbd = ov_state_ctx.roots.ov_kbd_exception;
    ASSERT_NE(kbd, OV_NO_OBJECT);
    ov_obj_exception_add_traceback(kbd, q("a.py"), 1, q("f"));
    size_t n;
    size_t *values;
    // The interrupt context only sets the word: the traceback the interpreter
    // may be extending is left alone.
    ov_sched_keyboard_interrupt();
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, kbd);
    ov_obj_exception_get_traceback(kbd, &n, &values);
    // Each traceback entry takes three words, for file, line and block; a second entry makes it
    // six.
    EXPECT_EQ(n, 3u);
    ov_obj_exception_add_traceback(kbd, q("a.py"), 2, q("f"));
    ov_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 6u);
    // Taking it resets it for the new raise.
    EXPECT_EQ(ov_take_pending_exception(), kbd);
    EXPECT_EQ(ov_state_ctx.roots.ov_pending_exception, OV_NO_OBJECT);
    ov_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 0u);
    // With nothing pending, taking is harmless and gives OV_NO_OBJECT.
    EXPECT_EQ(ov_take_pending_exception(), OV_NO_OBJECT);
    // Another pending exception is handed over untouched.
    ov_obj_t other = ov_obj_new_exception(&ov_type_ValueError);
    ov_obj_exception_add_traceback(other, q("b.py"), 1, 0);
    ov_state_ctx.roots.ov_pending_exception = other;
    EXPECT_EQ(ov_take_pending_exception(), other);
    ov_obj_exception_get_traceback(other, &n, &values);
    // The three words of its single entry are still there: only the shared interrupt object is
    // reset, because another exception may need its traceback.
    EXPECT_EQ(n, 3u);
}

// --- collections while classes are in use ----------------------------------------------------------

TEST_F(Class, SurvivesCollections) {
    ov_obj_t A = make_class("A", {P(&ov_type_dict)}, {{"__init__", P(&init_super_then_store)}});
    // Apart from this array on the C stack nothing refers to the instances, so the collector has
    // to find them here.
    ov_obj_t objs[8];
    for (int i = 0; i < 8; ++i) {
        objs[i] = call0(A);
        // The new list is reachable only through the dict inside the instance. The collection on
        // the next line frees it unless marking follows the instance to its native object.
        ov_obj_subscr(objs[i], I(i), ov_obj_new_list(0, nullptr));
        gc_collect();
    }
    for (int i = 0; i < 8; ++i) {
        // Two entries: 'a' from __init__ and the one stored under i.
        EXPECT_EQ(ov_obj_len(objs[i]), I(2)) << i;
        EXPECT_EQ(repr(ov_obj_subscr(objs[i], I(i), OV_MARKER_OBJECT)), "[]") << i;
        EXPECT_EQ(ov_obj_subscr(objs[i], Q("a"), OV_MARKER_OBJECT), I(1)) << i;
    }
    // Keeps the array in use up to this point, so the compiler cannot drop it or reuse its place
    // while collections still depend on it.
    gc_keep_alive(objs);
}

} // namespace
