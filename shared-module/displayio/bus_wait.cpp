// Bounded waits for a display bus (see bus_wait.h).  On this single
// interpreter thread the holder is usually the program itself, which cannot
// let go while this call waits, so waiting without a bound would hang.
#include "shared-module/displayio/bus_wait.h"

#include "py/argcheck.h"
#include "py/ovhal.h"
#include "py/vmstate.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

constexpr uint64_t kBusWaitMs = 1000;

void displayio_bus_wait_for_transaction(ov_obj_t bus, bool (*begin_transaction)(ov_obj_t bus), qstr bus_name) {
    uint64_t deadline = supervisor_ticks_ms64() + kBusWaitMs;
    while (!begin_transaction(bus)) {
        if (ov_hal_is_interrupted()) {
            ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        if (supervisor_ticks_ms64() > deadline) {
            ov_arg_error_in_use(bus_name);
        }
        background_callback_run_all();
    }
}
