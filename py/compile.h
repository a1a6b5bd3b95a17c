// The compiler: turns one parse tree into a tree of raw codes holding
// bytecode, scope by scope, and wraps the module's code in a function.
//
// Passes per scope: the scope pass (every scope, creating nested scopes as
// it meets them, then the closure check), local numbering, then for each
// scope the stack-size pass, the code-size pass and emit passes until the
// layout holds still (py/emitbc.h).
//
// Invariant: errors are collected as one pending exception (the first one
// found; later ones are ignored) and raised only after the passes stop, so
// no internal check of the emitter can trip over the half-compiled code an
// error leaves behind.  The parse tree is freed in every outcome but a raise
// from the heap, which leaves it (and the scopes) to the collector.
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"

struct ov_print_t;

// Compiles the tree (and frees it) into a function for the module-level
// code, bound to a new module context whose globals are the current
// globals.  is_repl: top-level expression statements print their value.
ov_obj_t ov_compile(ov_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The same, giving the module's raw code and filling *context's constant
// tables instead of making a function.  scope_dump, when given, receives
// every scope's identifiers after local numbering (for tests and tools).
ov_raw_code_t *ov_compile_to_raw_code(ov_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ov_module_context_t *context, const ov_print_t *scope_dump);
