// The standard streams sys.stdin, sys.stdout and sys.stderr: three static
// stream objects of one type over the console, holding descriptors 0, 1, 2.
// Only descriptor 0 reads and only 1 and 2 write; writes are cooked.
#pragma once

#include "py/obj.h"

struct sys_stdio_obj_t {
    ov_obj_base_t base;
    int fd;
};

extern const ov_obj_type_t ov_type_sys_stdio;
extern const sys_stdio_obj_t ov_sys_stdin_obj;
extern const sys_stdio_obj_t ov_sys_stdout_obj;
extern const sys_stdio_obj_t ov_sys_stderr_obj;
