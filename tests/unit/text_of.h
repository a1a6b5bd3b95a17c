// Text of values and exceptions for tests that run code: repr() into a
// std::string, and "Type: message" of a raised exception.
#pragma once

#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"

inline void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

inline std::string repr(ov_obj_t o) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    ov_obj_print_helper(&print, o, PRINT_REPR);
    return out;
}

inline std::string describe_exception(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    std::string out = qstr_str(e->base.type->name);
    if (e->args->len > 0 && ov_obj_is_str(e->args->items[0])) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(e->args->items[0], &len);
        out += ": " + std::string((const char *)data, len);
    }
    return out;
}
