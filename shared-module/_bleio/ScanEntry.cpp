// ScanEntry accessors and its prefix test.
#include "shared-module/_bleio/ScanEntry.h"

#include "py/qstr.h"
#include "py/objstr.h"
#include "shared-module/_bleio/ad_structures.h"

ov_obj_t common_hal_bleio_scanentry_get_address(bleio_scanentry_obj_t *self) { return self->address; }
ov_obj_t common_hal_bleio_scanentry_get_advertisement_bytes(bleio_scanentry_obj_t *self) { return self->data; }
int8_t common_hal_bleio_scanentry_get_rssi(bleio_scanentry_obj_t *self) { return self->rssi; }
bool common_hal_bleio_scanentry_get_connectable(bleio_scanentry_obj_t *self) { return self->connectable; }
bool common_hal_bleio_scanentry_get_scan_response(bleio_scanentry_obj_t *self) { return self->scan_response; }

bool common_hal_bleio_scanentry_matches(bleio_scanentry_obj_t *self, const uint8_t *prefixes, size_t prefixes_len,
                                        bool match_all) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(self->data, &len);
    return bleio_scanentry_data_matches(data, len, prefixes, prefixes_len, !match_all);
}
