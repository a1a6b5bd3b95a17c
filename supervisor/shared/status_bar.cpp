// The status line as a terminal-title sequence: ESC ] 0 ; snake, status,
// " | ", version, ESC \.  Channels are chosen by turning the console or the
// display writes off around the line, so the line reaches exactly the
// channels whose flags are set.
#include "supervisor/shared/status_bar.h"

#include "py/version.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/supervisor.h"

static bool _suspended = false;
static bool _forced_dirty = false;
static background_callback_t status_bar_background_cb;

// The status-bar object is a static singleton; its type is the bindings'.
extern const ov_obj_type_t supervisor_status_bar_type;
supervisor_status_bar_obj_t supervisor_status_bar_obj = {{&supervisor_status_bar_type}, true, true, false};

static void status_bar_background(void *) {
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init() {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend() { _suspended = true; }

void supervisor_status_bar_resume() {
    _suspended = false;
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

// Turns off the channels the line must not reach; restore with the results.
struct channel_state {
    bool console_was_disabled;
    bool display_was_disabled;
};

static channel_state select_channels(bool console, bool display) {
    channel_state old;
    old.console_was_disabled = serial_console_write_disable(true);
    if (console) {
        serial_console_write_disable(old.console_was_disabled);
    }
    old.display_was_disabled = serial_display_write_disable(true);
    if (display) {
        serial_display_write_disable(old.display_was_disabled);
    }
    return old;
}

static void restore_channels(channel_state old) {
    serial_console_write_disable(old.console_was_disabled);
    serial_display_write_disable(old.display_was_disabled);
}

void supervisor_status_bar_update() {
    if (_suspended) {
        _forced_dirty = true;
        return;
    }
    _forced_dirty = false;
    supervisor_status_bar_obj_t *self = &supervisor_status_bar_obj;
    self->updated = true;
    bool console = self->console && serial_connected();
    channel_state old = select_channels(console, self->display);
    serial_write("\x1b]0;");
    serial_write("\xf0\x9f\x90\x8d"); // U+1F40D, the snake
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(ov_tarnwick_version_text);
    serial_write("\x1b\\");
    restore_channels(old);
}

void supervisor_status_bar_clear() {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}

static void set_channel(supervisor_status_bar_obj_t *self, bool *flag, bool console, bool enabled) {
    if (*flag == enabled) {
        return;
    }
    if (self->updated) {
        // Clear the old line on that channel only.  The display terminal's
        // status line is its own top line: writing the empty title there
        // clears it too.
        channel_state old = select_channels(console, !console);
        supervisor_status_bar_clear();
        restore_channels(old);
    }
    *flag = enabled;
    supervisor_status_bar_update();
}

void supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    set_channel(self, &self->console, true, enabled);
}

void supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled) {
    set_channel(self, &self->display, false, enabled);
}
