// Cells and closures.  A cell is a one-word box shared between the scope
// that binds a variable and the nested functions that use it; a closure is
// a function plus the cells it captured, which a call passes to the
// function as its leading positional arguments (the compiler numbers free
// variables first among the parameters).
//
// Invariant: a closure's cells never change after it is made; only the
// cells' contents do.
#include "py/gc.h"
#include "py/misc.h"
#include "py/objfun_attrs.h"
#include "py/objfun_bc.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"

struct ov_obj_cell_t {
    ov_obj_base_t base;
    ov_obj_t obj; // NULL while the variable is unbound
};

OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(ov_type_cell, OV_QSTR_cell, 0);

ov_obj_t ov_obj_new_cell(ov_obj_t value) {
    ov_obj_cell_t *cell = m_new_obj(ov_obj_cell_t);
    cell->base.type = &ov_type_cell;
    cell->obj = value;
    return ov_obj_from_ptr(cell);
}

ov_obj_t ov_obj_cell_get(ov_obj_t cell) { return ov_obj_to_ptr<ov_obj_cell_t>(cell)->obj; }
void ov_obj_cell_set(ov_obj_t cell, ov_obj_t value) { ov_obj_to_ptr<ov_obj_cell_t>(cell)->obj = value; }

struct ov_obj_closure_t {
    ov_obj_base_t base;
    ov_obj_t fun;
    size_t n_closed;
    ov_obj_t closed[];
};

// The cells go first, then the call's own arguments.  Small calls use a
// buffer on the machine stack; larger ones a heap block freed after the
// call (left to the collector if the call raises).
constexpr size_t CLOSURE_LOCAL_ARGS = 5;

// The cells, then n_words of the call's arguments (args may be NULL when none).
static void copy_args(ov_obj_t *dest, const ov_obj_closure_t *self, size_t n_words, const ov_obj_t *args) {
    for (size_t i = 0; i < self->n_closed; ++i) {
        dest[i] = self->closed[i];
    }
    for (size_t i = 0; i < n_words; ++i) {
        dest[self->n_closed + i] = args[i];
    }
}

static ov_obj_t closure_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_obj_closure_t *self = ov_obj_to_ptr<ov_obj_closure_t>(self_in);
    size_t n_total = self->n_closed + n_args + 2 * n_kw;
    if (n_total <= CLOSURE_LOCAL_ARGS) {
        ov_obj_t args2[CLOSURE_LOCAL_ARGS];
        copy_args(args2, self, n_args + 2 * n_kw, args);
        return ov_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, args2);
    }
    ov_obj_t *args2 = m_new(ov_obj_t, n_total);
    copy_args(args2, self, n_args + 2 * n_kw, args);
    ov_obj_t res = ov_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, args2);
    m_del(ov_obj_t, args2, n_total);
    return res;
}

static void closure_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t kind) {
    ov_obj_closure_t *self = ov_obj_to_ptr<ov_obj_closure_t>(self_in);
    qstr name = ov_obj_is_type(self->fun, &ov_type_fun_bc)
                    ? ov_obj_fun_bc_get_name(ov_obj_to_ptr<const ov_obj_fun_bc_t>(self->fun))
                    : (qstr)OV_QSTR_closure;
    ov_printf(print, "<closure %q at %p>", name, (void *)self);
}

// __name__ and __globals__ are the wrapped function's; what a program
// stores belongs to the closure itself (a decorator's wrapper).
static void closure_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    ov_obj_closure_t *self = ov_obj_to_ptr<ov_obj_closure_t>(self_in);
    if (attr == OV_QSTR___name__ || attr == OV_QSTR___globals__) {
        if (dest[0] == OV_NO_OBJECT) {
            dest[0] = ov_load_attr(self->fun, attr);
        }
        return;
    }
    ov_fun_attrs_attr(self_in, attr, dest);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_closure, OV_QSTR_closure, OV_TYPEBIT_METHOD_LIKE, call, closure_call, print,
                         closure_print, attr, closure_attr);

ov_obj_t ov_obj_new_closure(ov_obj_t fun, size_t n_closed, const ov_obj_t *closed) {
    ov_obj_closure_t *o = (ov_obj_closure_t *)m_malloc(sizeof(ov_obj_closure_t) + n_closed * sizeof(ov_obj_t));
    o->base.type = &ov_type_closure;
    o->fun = fun;
    o->n_closed = n_closed;
    for (size_t i = 0; i < n_closed; ++i) {
        o->closed[i] = closed[i];
    }
    return ov_obj_from_ptr(o);
}
