// Scopes and name resolution (see py/scope.h).
//
// Invariant: an identifier's kind only ever moves towards a more specific
// binding: GLOBAL_IMPLICIT to LOCAL/ASSIGNED on a store, LOCAL to CELL when
// an inner scope closes over it, GLOBAL_IMPLICIT to FREE by the closure check.
#include "py/scope.h"

#include "py/bc.h"
#include "py/misc.h"
#include "py/print.h"
#include "py/qstr.h"

namespace {

// Counts of entries, not bytes: the array's capacity runs 4, 10, 16 and so on.
constexpr uint16_t ID_INFO_INITIAL = 4;
constexpr uint16_t ID_INFO_GROW = 6;

// Indexed by scope kind, so the order must follow that enum. The zeros sit at class and function,
// whose names scope_new reads from the parse tree.
const uint16_t scope_simple_name_table[] = {
    OV_QSTR__lt_module_gt_,   0,
    OV_QSTR__lt_lambda_gt_,   OV_QSTR__lt_listcomp_gt_,
    OV_QSTR__lt_dictcomp_gt_, OV_QSTR__lt_setcomp_gt_,
    OV_QSTR__lt_genexpr_gt_,  0,
};

} // namespace

// The scope starts zeroed, so it has no parent and no identifiers. The caller must link the parent
// before any name resolution, because the lookups below climb that chain.
scope_t *scope_new(scope_kind_t kind, ov_parse_node_t pn, unsigned emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    scope->emit_options = (uint16_t)emit_options;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef have the name as their first child
        ov_parse_node_struct_t *pns = ov_parse_node_struct(pn);
        scope->simple_name = (uint16_t)ov_parse_node_leaf_arg(pns->nodes[0]);
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = ov_emit_glue_new_raw_code();
    scope->id_info_alloc = ID_INFO_INITIAL;
    scope->id_info = m_new0(id_info_t, ID_INFO_INITIAL);
    return scope;
}

// Every id_info_t pointer obtained from this scope dies here. raw_code is not released with the
// scope.
void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

// The result points into the scope's array, so it is good until the next identifier is added
// there, which may move the array. Returns null for an unknown name.
id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// kind applies to a new entry alone: an existing one comes back with its kind and flags untouched.
// Callers that need to tell the cases apart pass added; others may pass null.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        if (added != nullptr) {
            *added = false;
        }
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t alloc = scope->id_info_alloc + ID_INFO_GROW;
        scope->id_info = (id_info_t *)m_realloc(scope->id_info, alloc * sizeof(id_info_t));
        scope->id_info_alloc = (uint16_t)alloc;
    }
    // Grown memory is not zeroed, so each field is set by hand.
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    if (added != nullptr) {
        *added = true;
    }
    return id;
}

// Climbs to the outermost scope and looks there alone, skipping any binding in between. Given the
// module scope itself, it searches that one.
id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Turns a name used in scope into a free variable if an enclosing function binds it. With x local
// to f, g inside f, and h inside g reading x: h's x becomes FREE, g gains a FREE x to pass it
// along, and f's x turns from LOCAL into CELL.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    // Find the innermost enclosing scope (not the module) that has the name.
    scope_t *binder = nullptr;
    id_info_t *bound = nullptr;
    // The s->parent test ends the search before the module, whose names are reached as globals and
    // not through closures.
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        bound = scope_find(s, id->qst);
        if (bound != nullptr) {
            binder = s;
            break;
        }
    }
    if (binder == nullptr) {
        return;
    }
    if (bound->kind != ID_INFO_KIND_LOCAL && bound->kind != ID_INFO_KIND_CELL && bound->kind != ID_INFO_KIND_FREE) {
        return; // a global kind there: the name stays global here too
    }
    id->kind = ID_INFO_KIND_FREE;
    qstr qst = id->qst; // id may move as scopes in between grow
    for (scope_t *s = scope->parent; s != nullptr; s = s->parent) {
        bool added;
        id_info_t *other = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, &added);
        if (added) {
            continue; // passed through: free here, keep walking out
        }
        // A captured parameter becomes a CELL too but keeps its parameter flag, which
        // scope_compute_local_numbers relies on to leave it in its argument position.
        if (other->kind == ID_INFO_KIND_LOCAL) {
            other->kind = ID_INFO_KIND_CELL;
        }
        break; // LOCAL (now CELL), CELL or FREE: the chain is complete
    }
}

// Run once per scope, after closures are resolved: slots depend on the final kinds, and
// num_pos_args is added to without being reset, so a second call would count the free variables
// twice.
void scope_compute_local_numbers(scope_t *scope) {
    // The star parameter goes after every other parameter but **kwargs.
    if (scope->scope_flags & OV_SCOPE_FLAG_VARARGS) {
        // For both indices the list length means "none found". The star parameter swaps places
        // with the last parameter after it, leaving the ones between alone: (a, *b, c, d) is
        // stored as a, d, c, b.
        size_t star = scope->id_info_len, last = scope->id_info_len;
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            uint8_t f = scope->id_info[i].flags;
            if (f & ID_FLAG_IS_STAR_PARAM) {
                star = i;
            } else if (star < scope->id_info_len && (f & ID_FLAG_IS_PARAM) && !(f & ID_FLAG_IS_DBL_STAR_PARAM)) {
                last = i;
            }
        }
        if (star < scope->id_info_len && last < scope->id_info_len) {
            id_info_t tmp = scope->id_info[star];
            scope->id_info[star] = scope->id_info[last];
            scope->id_info[last] = tmp;
        }
    }

    uint16_t n = 0;
    bool func_like = scope_is_func_like(scope);
    // Parameters are numbered here whatever their kind, and other cells wait for the next loop.
    // With parameters a (captured) and b, a captured y and a plain x, the slots are a=0, b=1, x=2,
    // y=3.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == OV_QSTR___class__) {
            continue;
        }
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = n++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = n++;
        }
    }
    scope->num_locals = n;

    // Free variables come first, in the order the parent lists them.
    if (scope->parent != nullptr) {
        // Numbers follow the parent's list as it stands now, not this scope's own. Numbering the
        // parent can reorder that list through the star swap above.
        uint16_t n_free = 0;
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            id_info_t *id = scope_find(scope, pid->qst);
            if (id != nullptr && id->kind == ID_INFO_KIND_FREE) {
                id->local_num = n_free++;
            }
        }
        // Free variables take slots 0 to n_free - 1, so everything else moves up: with two of
        // them, a first parameter goes from 0 to 2. They also count as positional arguments.
        if (n_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind == ID_INFO_KIND_FREE) {
                    continue;
                }
                // A class's __class__ got no number in the first loop, so there is nothing to
                // shift, unless it is a CELL, which the second loop did number.
                if (scope->kind == SCOPE_CLASS && id->qst == OV_QSTR___class__ && id->kind != ID_INFO_KIND_CELL) {
                    continue;
                }
                if (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num += n_free;
                }
            }
            scope->num_pos_args += n_free;
            scope->num_locals += n_free;
        }
    }
}

// Both name arrays are indexed by enum value and must change along with the enums. Slots and
// counts are meaningful once scope_compute_local_numbers has run.
void scope_print(const ov_print_t *print, const scope_t *scope) {
    static const char *const kind_names[] = {"module",   "class",   "lambda",  "listcomp",
                                             "dictcomp", "setcomp", "genexpr", "function"};
    static const char *const id_kinds[] = {
        "undecided", "global_implicit", "global_assigned", "global_explicit", "local", "cell", "free"};
    // A parse node that is not a struct carries no line, so 1 is printed.
    size_t line = ov_parse_node_is_struct(scope->pn) ? ov_parse_node_struct(scope->pn)->source_line : 1;
    ov_printf(print, "SCOPE %q %s flags=0x%02x pos=%u kwonly=%u def=%u locals=%u line=%u\n", (qstr)scope->simple_name,
              kind_names[scope->kind], (unsigned)scope->scope_flags, (unsigned)scope->num_pos_args,
              (unsigned)scope->num_kwonly_args, (unsigned)scope->num_def_pos_args, (unsigned)scope->num_locals,
              (unsigned)line);
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        ov_printf(print, "  id %q %s", id->qst, id_kinds[id->kind]);
        if (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE ||
            (id->flags & ID_FLAG_IS_PARAM)) {
            // A LOCAL __class__ in a class scope has no slot, so printing its local_num would show
            // a meaningless 0.
            if (!(scope->kind == SCOPE_CLASS && id->qst == OV_QSTR___class__ && id->kind == ID_INFO_KIND_LOCAL)) {
                ov_printf(print, " local=%u", (unsigned)id->local_num);
            }
        }
        if (id->flags & ID_FLAG_IS_PARAM) {
            ov_print_str(print, " param");
        }
        if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            ov_print_str(print, " star");
        }
        if (id->flags & ID_FLAG_IS_DBL_STAR_PARAM) {
            ov_print_str(print, " dblstar");
        }
        ov_print_str(print, "\n");
    }
}
