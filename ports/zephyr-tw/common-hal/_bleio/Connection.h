// The one tracked Bluetooth link and the Connection objects programs hold.
//
// Invariant: bleio_connections.conn holds its own host reference while set;
// a Connection object whose link went down has connection null and keeps
// the HCI reason the link ended with.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct bt_conn;

struct bleio_connection_internal_t {
    struct bt_conn *conn;    // the tracked link, or null
    ov_obj_t connection_obj; // its Connection object, or None
};

struct bleio_connection_obj_t {
    ov_obj_base_t base;                      // bleio_connection_type
    bleio_connection_internal_t *connection; // null once disconnected
    uint8_t disconnect_reason;               // HCI reason
};

extern bleio_connection_internal_t bleio_connections;
extern const ov_obj_type_t bleio_connection_type;

// The record for conn: the tracked one, newly tracked (a reference taken),
// or null when another link is tracked.
bleio_connection_internal_t *bleio_connection_track(struct bt_conn *conn);
// The tracked link's Connection object, made on first use (interpreter only).
ov_obj_t bleio_connection_new_from_internal(bleio_connection_internal_t *internal);
// Forgets the tracked link and gives back its reference; its Connection
// object (if any) is marked disconnected with reason.
void bleio_connection_forget(uint8_t reason);
// Registers the host's connected and disconnected handlers (once).
void bleio_connection_register_callbacks();

bool common_hal_bleio_connection_get_connected(bleio_connection_obj_t *self);
void common_hal_bleio_connection_disconnect(bleio_connection_obj_t *self);
// Raises the disconnected ConnectionError unless the link is up.
void bleio_connection_ensure_connected(bleio_connection_obj_t *self);
ov_int_t common_hal_bleio_connection_get_max_packet_length(bleio_connection_obj_t *self);
