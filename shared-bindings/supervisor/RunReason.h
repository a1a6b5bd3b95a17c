// supervisor.RunReason: why the current run was started.
#pragma once

#include "py/obj.h"

extern const ov_obj_type_t supervisor_run_reason_type;
