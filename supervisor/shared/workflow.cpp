// Starting the computer-facing workflows after boot.py, and resetting them
// between runs.
#include "supervisor/shared/workflow.h"

#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

void supervisor_workflow_start() {
    usb_init();
    serial_init();
    bleio_reset();
    supervisor_start_bluetooth();
}

void supervisor_workflow_reset() { supervisor_start_bluetooth(); }
