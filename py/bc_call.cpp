// Calling a bytecode function: the frame on the Python stack, binding the
// call's arguments to the parameters (ov_setup_code_state), running the
// virtual machine and handing back its value or exception.
//
// Invariant: a frame is released exactly when its call ends (returned
// value or raised exception, the latter through the jump buffer's saved
// frame-stack level), and the caller's globals are back in place before
// anything leaves this file.
#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vmstate.h"

// Turns a call's flat argument array into a ready frame and runs it. ov_obj_fun_bc_call reads the
// signature for the frame size, takes the frame from the Python stack and sets fun_bc and n_state,
// which ov_setup_code_state reads first. Binding fills the local slots from positionals, then
// keywords, then defaults, and boxes cells last. An unbound slot holds OV_NO_OBJECT, and the
// checks for duplicate and missing arguments depend on that.
[[noreturn]] static void raise_arg_count(size_t expected, size_t given) {
    ov_raise_TypeError_varg("function takes %d positional arguments but %d were given", (int)expected, (int)given);
}

void ov_setup_code_state(ov_code_state_t *code_state, const ov_bc_call_prelude_t *pre, size_t n_args, size_t n_kw,
                         const ov_obj_t *args) {
    const ov_obj_fun_bc_t *self = code_state->fun_bc;
    const ov_bc_call_prelude_t &prelude = *pre;
    const ov_bc_signature_t &sig = prelude.sig;
    const size_t n_state = code_state->n_state;
    const size_t n_pos_args = sig.n_pos_args;
    const size_t n_kwonly_args = sig.n_kwonly_args;
    const size_t n_def_pos_args = sig.n_def_pos_args;
    const unsigned flags = sig.scope_flags;

    code_state->ip = prelude.code;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    ov_obj_t *fastn = &code_state->state[n_state - 1]; // local i is fastn[-i]
    if (n_args == n_pos_args && n_kw == 0 && n_kwonly_args == 0 && prelude.n_cell == 0 &&
        (flags & (OV_SCOPE_FLAG_VARARGS | OV_SCOPE_FLAG_VARKEYWORDS | OV_SCOPE_FLAG_DEFKWARGS)) == 0 &&
        n_args <= n_state) {
        // The commonest call, every parameter given by position: the
        // arguments fill the top locals and the rest of the frame is cleared.
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-(ptrdiff_t)i] = args[i];
        }
        memset(code_state->state, 0, (n_state - n_args) * sizeof(ov_obj_t));
        gc_keep_alive(self);
        return;
    }
    memset(code_state->state, 0, n_state * sizeof(ov_obj_t));
    // The signature and the frame must agree, or the slots below would lie outside it.
    size_t n_param_slots = n_pos_args + n_kwonly_args + ((flags & OV_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                           ((flags & OV_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_param_slots > n_state || n_def_pos_args > n_pos_args) {
        ov_raise_msg(&ov_type_RuntimeError, "bytecode operand out of frame");
    }
    size_t var_pos_kw_args = n_pos_args + n_kwonly_args; // local of *args, then **kwargs
    const size_t n_args_given = n_args;

    // Positional arguments.
    if (n_args > n_pos_args) {
        if (!(flags & OV_SCOPE_FLAG_VARARGS)) {
            raise_arg_count(n_pos_args, n_args);
        }
        fastn[-(ptrdiff_t)var_pos_kw_args] = ov_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        var_pos_kw_args += 1;
        n_args = n_pos_args;
    } else {
        if (flags & OV_SCOPE_FLAG_VARARGS) {
            fastn[-(ptrdiff_t)var_pos_kw_args] = ov_const_empty_tuple;
            var_pos_kw_args += 1;
        }
        if (n_kw == 0 && !(flags & OV_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args >= n_pos_args - n_def_pos_args) {
                // Missing trailing positionals take their defaults.
                for (size_t i = n_args; i < n_pos_args; ++i) {
                    fastn[-(ptrdiff_t)i] = self->extra_args[i - (n_pos_args - n_def_pos_args)];
                }
            } else {
                raise_arg_count(n_pos_args - n_def_pos_args, n_args);
            }
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-(ptrdiff_t)i] = args[i];
    }

    if (n_kw > 0 || (flags & OV_SCOPE_FLAG_DEFKWARGS)) {
        const ov_obj_t *kwargs = args + n_args_given; // the pairs follow every positional given
        ov_obj_t dict = OV_NO_OBJECT;
        if (flags & OV_SCOPE_FLAG_VARKEYWORDS) {
            dict = ov_obj_new_dict(n_kw);
            fastn[-(ptrdiff_t)var_pos_kw_args] = dict;
        }
        for (size_t i = 0; i < n_kw; ++i) {
            ov_obj_t name = kwargs[2 * i];
            ov_obj_t value = kwargs[2 * i + 1];
            if (!ov_obj_is_str(name)) {
                ov_raise_TypeError("keywords must be strings");
            }
            name = ov_arg_keyword_key(name); // a name never interned stays a str and matches no parameter
            qstr q = ov_obj_is_qstr(name) ? ov_obj_qstr_value(name) : (qstr)OV_QSTRnull;
            const uint8_t *names = prelude.arg_names;
            bool matched = false;
            for (size_t j = 0; j < n_pos_args + n_kwonly_args; ++j) {
                qstr param = self->context->constants.qstr_table[ov_decode_uint(&names)];
                if (param == q && param != OV_QSTR__star_) {
                    if (fastn[-(ptrdiff_t)j] != OV_NO_OBJECT) {
                        ov_raise_TypeError_varg("function got multiple values for argument '%q'", q);
                    }
                    fastn[-(ptrdiff_t)j] = value;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            if (dict == OV_NO_OBJECT) {
                ov_arg_error_unexpected_kw_key(name);
            }
            ov_map_elem_t *elem = ov_map_lookup(ov_obj_dict_get_map(dict), name, OV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != OV_NO_OBJECT) {
                if (q == OV_QSTRnull) {
                    size_t len;
                    const uint8_t *data = ov_obj_str_get_data(name, &len);
                    ov_raise_TypeError_varg("function got multiple values for argument '%.*s'", (int)len,
                                            (const char *)data);
                }
                ov_raise_TypeError_varg("function got multiple values for argument '%q'", q);
            }
            elem->value = value;
        }

        // Defaults for the positionals still empty, then the check that
        // every positional is bound.
        const ov_obj_t *defaults = &self->extra_args[0];
        for (size_t i = n_pos_args - n_def_pos_args; i < n_pos_args; ++i) {
            if (fastn[-(ptrdiff_t)i] == OV_NO_OBJECT) {
                fastn[-(ptrdiff_t)i] = defaults[i - (n_pos_args - n_def_pos_args)];
            }
        }
        for (size_t i = 0; i < n_pos_args; ++i) {
            if (fastn[-(ptrdiff_t)i] == OV_NO_OBJECT) {
                ov_raise_TypeError_varg("function missing required positional argument #%d", (int)i);
            }
        }
        // Keyword-only parameters: given, from the keyword defaults, or missing.
        ov_obj_t kw_defaults = (flags & OV_SCOPE_FLAG_DEFKWARGS) ? self->extra_args[n_def_pos_args] : OV_NO_OBJECT;
        const uint8_t *names = prelude.arg_names;
        for (size_t j = 0; j < n_pos_args; ++j) {
            ov_decode_uint(&names);
        }
        for (size_t i = n_pos_args; i < n_pos_args + n_kwonly_args; ++i) {
            qstr param = self->context->constants.qstr_table[ov_decode_uint(&names)];
            if (fastn[-(ptrdiff_t)i] != OV_NO_OBJECT) {
                continue;
            }
            ov_map_elem_t *elem = nullptr;
            if (kw_defaults != OV_NO_OBJECT) {
                elem = ov_map_lookup(ov_obj_dict_get_map(kw_defaults), ov_obj_new_qstr(param), OV_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                ov_raise_TypeError_varg("function missing required keyword argument '%q'", param);
            }
            fastn[-(ptrdiff_t)i] = elem->value;
        }
    } else {
        if (n_kwonly_args > 0) {
            ov_raise_TypeError("function missing keyword-only argument");
        }
        if (flags & OV_SCOPE_FLAG_VARKEYWORDS) {
            fastn[-(ptrdiff_t)var_pos_kw_args] = ov_obj_new_dict(0);
        }
    }

    // Cell locals get their box now, holding the argument when the cell is
    // a parameter.
    for (size_t i = 0; i < prelude.n_cell; ++i) {
        size_t local = prelude.cells[i];
        if (local >= n_state) {
            ov_raise_msg(&ov_type_RuntimeError, "bytecode operand out of frame");
        }
        fastn[-(ptrdiff_t)local] = ov_obj_new_cell(fastn[-(ptrdiff_t)local]);
    }
    gc_keep_alive(self);
}

ov_obj_t ov_obj_fun_bc_call(ov_obj_t self_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_cstack_check();
    ov_obj_fun_bc_t *self = ov_obj_to_ptr<ov_obj_fun_bc_t>(self_in);
    ov_bc_call_prelude_t prelude;
    ov_obj_fun_bc_call_prelude(self, &prelude);
    const ov_bc_signature_t &sig = prelude.sig;
    if (sig.n_state > 0xFFFF || sig.n_exc_stack > 0xFFFF) {
        ov_raise_msg(&ov_type_RuntimeError, "bytecode operand out of frame");
    }
    ov_code_state_t *code_state = (ov_code_state_t *)ov_pystack_alloc(ov_code_state_size(sig.n_state, sig.n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)sig.n_state;
    ov_setup_code_state(code_state, &prelude, n_args, n_kw, args);

    ov_state_roots_t &t = ov_state_ctx.roots;
    code_state->old_globals = t.dict_globals;
    t.dict_globals = ov_module_context_globals(self->context);
    ov_vm_return_kind_t kind = ov_execute_bytecode(code_state, OV_NO_OBJECT);
    t.dict_globals = code_state->old_globals;

    ov_obj_t result = kind == OV_VM_RETURN_EXCEPTION ? code_state->state[0] : *code_state->sp;
    ov_pystack_free(code_state);
    if (kind == OV_VM_RETURN_NORMAL) {
        return result;
    }
    if (kind == OV_VM_RETURN_YIELD) {
        // Only a generator's frame can yield, and generators have their own call.
        ov_raise_msg(&ov_type_RuntimeError, "yield outside a generator");
    }
    nlr_jump(result);
}
