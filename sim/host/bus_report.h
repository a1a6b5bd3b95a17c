// The --bus-report summary: what the board's buses carried, and for how
// long at their clock rates (simulated bus time, not the time the
// simulator took), printed on standard error when the run ends.
#pragma once

#include <stdio.h>

void sim_bus_report(FILE *out);
