// The one Bluetooth adapter over the host: enable, name, advertising,
// scanning and outgoing connections.
//
// Invariant: the five words of common_hal_bleio_adapter_obj and the two of
// bleio_connections are collector roots; the receive thread reads
// active_scan_results and writes only into its ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/_bleio/Address.h"
#include "shared-module/_bleio/ScanResults.h"

struct bleio_adapter_obj_t {
    ov_obj_base_t base;                    // bleio_adapter_type once the module is imported
    bleio_scanresults_obj_t *scan_results; // the running scan, or null
    ov_obj_t name;                         // carried; the name lives in the host
    ov_obj_t connection_objs;              // cached `connections` tuple; OV_NO_OBJECT = recompute
    ov_obj_t user_advertising;             // carried
};
static_assert(sizeof(bleio_adapter_obj_t) == 5 * sizeof(void *));

extern bleio_adapter_obj_t common_hal_bleio_adapter_obj;
extern const ov_obj_type_t bleio_adapter_type;

// The cut a name longer than the host keeps is made at a character boundary.
constexpr size_t BLEIO_NAME_MAX = 28;

bool common_hal_bleio_adapter_get_enabled(bleio_adapter_obj_t *self);
void common_hal_bleio_adapter_set_enabled(bleio_adapter_obj_t *self, bool enabled);
ov_obj_t common_hal_bleio_adapter_get_name(bleio_adapter_obj_t *self);
void common_hal_bleio_adapter_set_name(bleio_adapter_obj_t *self, const char *name, size_t len);
void common_hal_bleio_adapter_start_advertising(bleio_adapter_obj_t *self, bool connectable, bool anonymous,
                                                uint32_t timeout, ov_float_t interval, const uint8_t *adv,
                                                size_t adv_len, const uint8_t *resp, size_t resp_len, ov_int_t tx_power,
                                                ov_obj_t directed_to);
void common_hal_bleio_adapter_stop_advertising(bleio_adapter_obj_t *self);
bool common_hal_bleio_adapter_get_advertising(bleio_adapter_obj_t *self);
// timeout < 0: none.
ov_obj_t common_hal_bleio_adapter_start_scan(bleio_adapter_obj_t *self, ov_obj_t prefixes_obj, const uint8_t *prefixes,
                                             size_t prefix_length, bool extended, ov_int_t buffer_size,
                                             ov_float_t timeout, ov_float_t interval, ov_float_t window,
                                             ov_int_t minimum_rssi, bool active);
void common_hal_bleio_adapter_stop_scan(bleio_adapter_obj_t *self);
ov_obj_t common_hal_bleio_adapter_connect(bleio_adapter_obj_t *self, bleio_address_obj_t *address, ov_float_t timeout);
bool common_hal_bleio_adapter_get_connected(bleio_adapter_obj_t *self);
ov_obj_t common_hal_bleio_adapter_get_connections(bleio_adapter_obj_t *self);

// The module's import has started the adapter since the last bleio_reset.
extern bool bleio_started_this_run;
// A new link ended the one-time advertisement (Bluetooth thread).
void bleio_adapter_advertising_ended();
// Stops everything, drops the link, forgets the scan; enabled = host ready.
void bleio_adapter_reset(bleio_adapter_obj_t *self);
