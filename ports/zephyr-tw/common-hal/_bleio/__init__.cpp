// The supervisor's Bluetooth entry points: the resets at start-up, before
// and after each run, and the collector roots.
#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"
#include "ports/zephyr-tw/common-hal/_bleio/Connection.h"
#include "py/qstr.h"
#include "py/gc.h"
#include "supervisor/port.h"

bool bleio_started_this_run = false;

void bleio_reset() {
    bleio_started_this_run = false;
    if (!common_hal_bleio_adapter_get_enabled(&common_hal_bleio_adapter_obj)) {
        return;
    }
    bleio_adapter_reset(&common_hal_bleio_adapter_obj);
    common_hal_bleio_adapter_set_enabled(&common_hal_bleio_adapter_obj, false);
}

void bleio_user_reset() {
    if (!common_hal_bleio_adapter_get_enabled(&common_hal_bleio_adapter_obj)) {
        return;
    }
    common_hal_bleio_adapter_stop_scan(&common_hal_bleio_adapter_obj);
    common_hal_bleio_adapter_stop_advertising(&common_hal_bleio_adapter_obj);
}

void common_hal_bleio_gc_collect() {
    gc_collect_root((void **)&common_hal_bleio_adapter_obj, sizeof common_hal_bleio_adapter_obj / sizeof(void *));
    gc_collect_root((void **)&bleio_connections, sizeof bleio_connections / sizeof(void *));
}
