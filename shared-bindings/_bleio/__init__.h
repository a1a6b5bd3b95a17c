// Module _bleio: the exception types and the classes of the GATT vocabulary
// shared between its files.
#pragma once

#include "py/obj.h"

extern const ov_obj_type_t bleio_type_BluetoothError;
extern const ov_obj_type_t bleio_type_RoleError;
extern const ov_obj_type_t bleio_type_SecurityError;

extern const ov_obj_type_t bleio_attribute_type;
extern const ov_obj_type_t bleio_service_type;
extern const ov_obj_type_t bleio_characteristic_type;
extern const ov_obj_type_t bleio_descriptor_type;
extern const ov_obj_type_t bleio_characteristic_buffer_type;
extern const ov_obj_type_t bleio_packet_buffer_type;

// ValueError "Invalid %q" (security_mode) unless mode is a security mode.
void bleio_attribute_validate_security_mode(ov_int_t mode);
