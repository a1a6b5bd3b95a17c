// The status line: what runs (or how the last run ended) and the firmware
// version, sent as a terminal-title sequence that terminal programs show as
// the window title and the display terminal shows in its top line.
//
// Invariant: the line is written only while not suspended; a request made
// while suspended is remembered (forced dirty) and served on resume.
#pragma once

#include "py/obj.h"

// supervisor.status_bar: which channels get the line.
struct supervisor_status_bar_obj_t {
    ov_obj_base_t base;
    bool console; // the line goes to the USB console (initially true)
    bool display; // the line goes to the display terminal (initially true)
    bool updated; // a line was written at least once
};
extern supervisor_status_bar_obj_t supervisor_status_bar_obj;

void supervisor_status_bar_init();
// Queues an update; force_dirty makes the queued update write even if
// nothing asked for one since the last line.
void supervisor_status_bar_request_update(bool force_dirty);
// Writes the line now (or, while suspended, remembers that it is due).
void supervisor_status_bar_update();
void supervisor_status_bar_suspend();
// Lifts the suspension and queues the update that may have been held back.
void supervisor_status_bar_resume();
// Writes the empty title (unless suspended).
void supervisor_status_bar_clear();

// The Python-visible switches: clear the old line on that channel when a
// line was ever written, store the flag, update.
void supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);
void supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled);
