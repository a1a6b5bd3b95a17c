// Text dump of a parse tree, for ovy-cross --parse and the parser tests.
//
// One node a line, two spaces of indentation per depth.  The form is
// stable: it names rules and token kinds by their names and prints
// constants without the object printers (so it does not change when those
// do): ints in decimal, floats with 9 significant digits, strings and bytes
// quoted with escapes for quotes, backslashes and non-printing bytes.
#include <cstdio>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"

static void print_indent(const ov_print_t *print, size_t indent) {
    for (size_t i = 0; i < indent; ++i) {
        ov_print_str(print, "  ");
    }
}

// Works through len bytes rather than to a terminator, so a zero byte inside the data prints as
// \x00 and does not end the text. Bytes from 0x80 up are escaped only for a bytes object; in a str
// they pass through unchanged, which keeps UTF-8 sequences whole. The bytes 61 27 0A come out as
// b'a\'\n'.
static void print_quoted(const ov_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    ov_print_str(print, is_bytes ? "b'" : "'");
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = data[i];
        // The longest form is \xNN, four characters and the terminator.
        char buf[8];
        if (c == '\'' || c == '\\') {
            snprintf(buf, sizeof(buf), "\\%c", c);
        } else if (c == '\n') {
            snprintf(buf, sizeof(buf), "\\n");
        } else if (c == '\r') {
            snprintf(buf, sizeof(buf), "\\r");
        } else if (c == '\t') {
            snprintf(buf, sizeof(buf), "\\t");
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            snprintf(buf, sizeof(buf), "\\x%02x", c);
        } else {
            // A zero byte cannot reach this branch, since values below 0x20 are escaped above, so
            // buf always holds exactly one character here.
            buf[0] = (char)c;
            buf[1] = 0;
        }
        ov_print_str(print, buf);
    }
    ov_print_str(print, "'");
}

// Prints one constant and ends its own line; a tuple recurses, with its items one level deeper.
// The small-int test comes first, so the later ov_type_int branch is left with the big integers.
static void print_object(const ov_print_t *print, ov_obj_t o, size_t indent) {
    print_indent(print, indent);
    char buf[32];
    if (ov_obj_is_small_int(o)) {
        ov_printf(print, "int %d\n", (int)ov_obj_small_int_value(o));
    } else if (ov_obj_is_float(o)) {
        // Nine significant digits tell any two single-precision values apart: 0.1 prints as
        // 0.100000001.
        snprintf(buf, sizeof(buf), "%.9g", (double)ov_obj_float_value(o));
        ov_printf(print, "float %s\n", buf);
    } else if (o == ov_const_none || o == ov_const_true || o == ov_const_false || o == ov_const_ellipsis) {
        // The condition above admits just these four objects, compared by identity, so the last
        // arm needs no test.
        ov_printf(print, "%s\n",
                  o == ov_const_none    ? "None"
                  : o == ov_const_true  ? "True"
                  : o == ov_const_false ? "False"
                                        : "Ellipsis");
    } else if (ov_obj_is_str_or_bytes(o)) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(o, &len);
        bool is_bytes = ov_obj_is_type(o, &ov_type_bytes);
        ov_print_str(print, is_bytes ? "bytes " : "str ");
        print_quoted(print, data, len, is_bytes);
        ov_print_str(print, "\n");
    } else if (ov_obj_is_type(o, &ov_type_tuple)) {
        size_t len;
        ov_obj_t *items;
        ov_obj_tuple_get(o, &len, &items);
        // The count precedes the items, so an empty tuple is still visible as "tuple 0".
        ov_printf(print, "tuple %u\n", (unsigned)len);
        for (size_t i = 0; i < len; ++i) {
            print_object(print, items[i], indent + 1);
        }
    } else if (ov_obj_is_type(o, &ov_type_int)) {
        // Same label as for a small int, so the dump does not show which representation holds the
        // value.
        ov_print_str(print, "int ");
        ov_obj_print_helper(print, o, PRINT_REPR); // a big integer: its digits
        ov_print_str(print, "\n");
    } else {
        // Only the type name is printed for other objects, never their contents.
        ov_printf(print, "<%s>\n", ov_obj_get_type_str(o));
    }
}

// Walks the tree depth first, parent before children. The leaf kinds are tested first; what
// remains is treated as a pointer to a struct node.
void ov_parse_node_print(const ov_print_t *print, ov_parse_node_t pn, size_t indent) {
    print_indent(print, indent);
    if (ov_parse_node_is_null(pn)) {
        ov_print_str(print, "null\n");
    } else if (ov_parse_node_is_small_int(pn)) {
        ov_printf(print, "int %d\n", (int)ov_parse_node_leaf_small_int(pn));
    } else if (ov_parse_node_is_id(pn)) {
        ov_printf(print, "id %q\n", (qstr)ov_parse_node_leaf_arg(pn));
    } else if (ov_parse_node_is_string(pn)) {
        size_t len;
        const uint8_t *data = qstr_data(ov_parse_node_leaf_arg(pn), &len);
        ov_print_str(print, "str ");
        print_quoted(print, data, len, false);
        ov_print_str(print, "\n");
    } else if (ov_parse_node_is_token(pn)) {
        ov_printf(print, "tok %s\n", ov_token_kind_name((ov_token_kind_t)ov_parse_node_leaf_arg(pn)));
    } else {
        ov_parse_node_struct_t *pns = ov_parse_node_struct(pn);
        size_t kind = ov_parse_node_struct_kind(pns);
        size_t num = ov_parse_node_struct_num_nodes(pns);
        ov_printf(print, "%s @%u\n", ov_parse_rule_name(kind), (unsigned)pns->source_line);
        if (kind == RULE_const_object) {
            // nodes[0] of this rule holds an object, not a parse node, so it must not reach the
            // loop below, which would decode its bits as a node.
            print_object(print, (ov_obj_t)pns->nodes[0], indent + 1);
            return;
        }
        // Null children get a line too, so a child's position under its rule can be read from the
        // dump.
        for (size_t i = 0; i < num; ++i) {
            ov_parse_node_print(print, pns->nodes[i], indent + 1);
        }
    }
}
