// supervisor.status_bar's type: the switches that choose where the status
// line goes.
#pragma once

#include "py/obj.h"

extern const ov_obj_type_t supervisor_status_bar_type;
