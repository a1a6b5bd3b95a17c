// supervisor.runtime: the one Runtime object, a window onto the run
// cycle's state (console, run reason, auto-reload, status LED).
#pragma once

#include "py/obj.h"

extern const ov_obj_type_t supervisor_runtime_type;
struct supervisor_runtime_obj_t {
    ov_obj_base_t base;
};
extern const supervisor_runtime_obj_t supervisor_runtime_obj;
