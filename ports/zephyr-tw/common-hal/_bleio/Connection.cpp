// Link tracking over the host's bt_conn references, the host's connection
// handlers (they run on the Bluetooth thread and never allocate), and the
// Connection operations.
#include "ports/zephyr-tw/common-hal/_bleio/Connection.h"

#include <zephyr/bluetooth/conn.h>
#include <zephyr/bluetooth/gatt.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"
#include "ports/zephyr-tw/zephyr_error.h"
#include "py/qstr.h"
#include "py/objmalloc.h"
#include "py/runtime.h"

bleio_connection_internal_t bleio_connections = {nullptr, ov_const_none};

bleio_connection_internal_t *bleio_connection_track(struct bt_conn *conn) {
    if (bleio_connections.conn == conn) {
        return &bleio_connections;
    }
    if (bleio_connections.conn != nullptr) {
        return nullptr;
    }
    bleio_connections.conn = bt_conn_ref(conn);
    bleio_connections.connection_obj = ov_const_none;
    return &bleio_connections;
}

ov_obj_t bleio_connection_new_from_internal(bleio_connection_internal_t *internal) {
    if (internal->connection_obj != ov_const_none) {
        return internal->connection_obj;
    }
    auto *self = ov_obj_malloc(bleio_connection_obj_t, &bleio_connection_type);
    self->connection = internal;
    self->disconnect_reason = 0;
    internal->connection_obj = ov_obj_from_ptr(self);
    return internal->connection_obj;
}

void bleio_connection_forget(uint8_t reason) {
    struct bt_conn *conn = bleio_connections.conn;
    ov_obj_t obj = bleio_connections.connection_obj;
    bleio_connections.conn = nullptr;
    bleio_connections.connection_obj = ov_const_none;
    common_hal_bleio_adapter_obj.connection_objs = OV_NO_OBJECT;
    if (obj != ov_const_none) {
        auto *c = (bleio_connection_obj_t *)obj;
        c->connection = nullptr;
        c->disconnect_reason = reason;
    }
    if (conn != nullptr) {
        bt_conn_unref(conn);
    }
}

static void bleio_connected_cb(struct bt_conn *conn, uint8_t err) {
    if (err != 0) {
        return;
    }
    if (bleio_connection_track(conn) == nullptr) {
        // Only one link is kept: refuse this one as a host may end a link.
        bt_conn_disconnect(conn, BT_HCI_ERR_REMOTE_USER_TERM_CONN);
        return;
    }
    bleio_adapter_advertising_ended();
    common_hal_bleio_adapter_obj.connection_objs = OV_NO_OBJECT;
}

static void bleio_disconnected_cb(struct bt_conn *conn, uint8_t reason) {
    printk("disconnected %p\n", (void *)conn);
    if (bleio_connections.conn == conn) {
        bleio_connection_forget(reason);
    }
}

static struct bt_conn_cb bleio_conn_callbacks = {bleio_connected_cb, bleio_disconnected_cb, nullptr};

void bleio_connection_register_callbacks() { bt_conn_cb_register(&bleio_conn_callbacks); }

bool common_hal_bleio_connection_get_connected(bleio_connection_obj_t *self) {
    if (self->connection == nullptr || self->connection->conn == nullptr) {
        return false;
    }
    struct bt_conn_info info;
    if (bt_conn_get_info(self->connection->conn, &info) != 0) {
        return false;
    }
    return info.state == BT_CONN_STATE_CONNECTED || info.state == BT_CONN_STATE_DISCONNECTING;
}

void common_hal_bleio_connection_disconnect(bleio_connection_obj_t *self) {
    if (self->connection == nullptr || self->connection->conn == nullptr) {
        return;
    }
    int err = bt_conn_disconnect(self->connection->conn, BT_HCI_ERR_REMOTE_USER_TERM_CONN);
    common_hal_bleio_adapter_obj.connection_objs = OV_NO_OBJECT;
    if (err != 0 && err != -128) {
        raise_zephyr_error(err);
    }
}

void bleio_connection_ensure_connected(bleio_connection_obj_t *self) {
    if (self->connection == nullptr) {
        ov_raise_ConnectionError(
            "Connection has been disconnected and can no longer be used. Create a new connection.");
    }
}

ov_int_t common_hal_bleio_connection_get_max_packet_length(bleio_connection_obj_t *self) {
    if (self->connection == nullptr || self->connection->conn == nullptr) {
        return 20;
    }
    uint16_t mtu = bt_gatt_get_mtu(self->connection->conn);
    return mtu <= 2 ? 20 : mtu - 3;
}
