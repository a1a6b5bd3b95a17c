// One received advertisement or scan response, as the interpreter builds it
// from a record of the scan ring.
//
// Invariant: address is an Address and data a bytes object; both are set
// before the entry is handed to a program.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct bleio_scanentry_obj_t {
    ov_obj_base_t base; // bleio_scanentry_type
    bool connectable;
    bool scan_response;
    int8_t rssi;            // dBm
    ov_obj_t address;       // Address
    ov_obj_t data;          // bytes of the payload
    uint64_t time_received; // millisecond tick
};

extern const ov_obj_type_t bleio_scanentry_type;

ov_obj_t common_hal_bleio_scanentry_get_address(bleio_scanentry_obj_t *self);
ov_obj_t common_hal_bleio_scanentry_get_advertisement_bytes(bleio_scanentry_obj_t *self);
int8_t common_hal_bleio_scanentry_get_rssi(bleio_scanentry_obj_t *self);
bool common_hal_bleio_scanentry_get_connectable(bleio_scanentry_obj_t *self);
bool common_hal_bleio_scanentry_get_scan_response(bleio_scanentry_obj_t *self);
bool common_hal_bleio_scanentry_matches(bleio_scanentry_obj_t *self, const uint8_t *prefixes, size_t prefixes_len,
                                        bool match_all);
