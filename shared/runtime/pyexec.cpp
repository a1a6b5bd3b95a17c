// Running code.  The compiler and virtual machine are not in the firmware
// yet, so a program file cannot run and the prompt offers only CTRL-D (soft
// reboot); both are replaced by the real executor, with the same results.
#include "shared/runtime/pyexec.h"

#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

void pyexec_file(const char *filename, pyexec_result_t *result) {
    serial_write_compressed("Running Python code is not available in this build.\r\n");
    result->return_code = PYEXEC_EXCEPTION;
    result->exception = OV_NO_OBJECT;
    result->exception_line = -1;
}

static int wait_for_soft_reboot() {
    for (;;) {
        if (serial_bytes_available() && serial_read() == 0x04) {
            return PYEXEC_FORCED_EXIT;
        }
        port_idle_until_interrupt();
    }
}

int pyexec_friendly_repl() { return wait_for_soft_reboot(); }
int pyexec_raw_repl() { return wait_for_soft_reboot(); }
