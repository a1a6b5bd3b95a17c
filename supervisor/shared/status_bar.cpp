// The status line.  It is drawn once the status output exists; until then
// requests are accepted and nothing is drawn.
#include "supervisor/shared/status_bar.h"

void supervisor_status_bar_init() {}
void supervisor_status_bar_request_update(bool) {}
void supervisor_status_bar_update() {}
void supervisor_status_bar_suspend() {}
void supervisor_status_bar_resume() {}
