// The adapter over the Bluetooth host calls: advertising parameters and
// data, the scan and its receive handlers, and outgoing connections.
//
// Advertising data and scan reports are split and read with every length
// checked first (shared-module/_bleio/ad_structures).
#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"

#include <cstring>

#include <zephyr/bluetooth/bluetooth.h>
#include <zephyr/bluetooth/conn.h>
#include <zephyr/bluetooth/hci.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-tw/common-hal/_bleio/Connection.h"
#include "ports/zephyr-tw/zephyr_error.h"
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ovhal.h"
#include "py/runtime.h"
#include "py/vmstate.h"
#include "shared-bindings/_bleio/__init__.h"
#include "shared-module/_bleio/ad_structures.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

bleio_adapter_obj_t common_hal_bleio_adapter_obj = {{nullptr}, nullptr, ov_const_none, OV_NO_OBJECT, ov_const_false};

static bool ble_adapter_enabled = false;
static volatile bool ble_advertising = false;
static bleio_scanresults_obj_t *volatile active_scan_results = nullptr;
static bool scan_callbacks_registered = false;
static struct bt_data adv_data[BLEIO_AD_MAX_ENTRIES];
static uint8_t adv_data_storage[31];
static struct bt_data scan_resp_data[BLEIO_AD_MAX_ENTRIES];
static uint8_t scan_resp_storage[31];

void bleio_adapter_advertising_ended() { ble_advertising = false; }

bool common_hal_bleio_adapter_get_enabled(bleio_adapter_obj_t *) { return ble_adapter_enabled; }

void common_hal_bleio_adapter_set_enabled(bleio_adapter_obj_t *self, bool enabled) {
    if (enabled == ble_adapter_enabled) {
        return;
    }
    if (enabled) {
        bleio_connection_forget(BT_HCI_ERR_REMOTE_USER_TERM_CONN);
        if (!bt_is_ready()) {
            raise_zephyr_error(bt_enable(nullptr));
        }
        bleio_connection_register_callbacks();
        ble_adapter_enabled = true;
    } else {
        common_hal_bleio_adapter_stop_scan(self);
        common_hal_bleio_adapter_stop_advertising(self);
        ble_adapter_enabled = false;
    }
}

ov_obj_t common_hal_bleio_adapter_get_name(bleio_adapter_obj_t *) {
    const char *name = bt_get_name();
    return ov_obj_new_str(name, strlen(name));
}

void common_hal_bleio_adapter_set_name(bleio_adapter_obj_t *, const char *name, size_t len) {
    // Cut to what the host keeps, never inside a UTF-8 character.
    if (len > BLEIO_NAME_MAX) {
        len = BLEIO_NAME_MAX;
        while (len > 0 && ((uint8_t)name[len] & 0xC0) == 0x80) {
            len--;
        }
    }
    char buf[BLEIO_NAME_MAX + 1];
    memcpy(buf, name, len);
    buf[len] = '\0';
    raise_zephyr_error(bt_set_name(buf));
}

// Splits payload into the host's entries over a copy in storage.
static size_t split_payload(const uint8_t *payload, size_t len, uint8_t *storage, struct bt_data *out) {
    memcpy(storage, payload, len);
    bleio_ad_entry_t entries[BLEIO_AD_MAX_ENTRIES];
    int n = bleio_ad_split(storage, len, entries);
    if (n < 0) {
        ov_raise_ValueError("Invalid advertising data");
    }
    for (int i = 0; i < n; i++) {
        out[i].type = entries[i].type;
        out[i].data_len = entries[i].data_len;
        out[i].data = entries[i].data;
    }
    return (size_t)n;
}

static void ensure_identity() {
    bt_addr_le_t addrs[1];
    size_t count = 1;
    bt_id_get(addrs, &count);
    static const uint8_t any[6] = {0};
    if (count == 0 || (addrs[0].type == BT_ADDR_LE_PUBLIC && memcmp(addrs[0].a.val, any, 6) == 0)) {
        int id = bt_id_create(nullptr, nullptr);
        if (id < 0) {
            printk("Failed to create identity address: %d\n", id);
            raise_zephyr_error(id);
        }
    }
}

static void set_tx_power(ov_int_t tx_power) {
    struct net_buf *buf = bt_hci_cmd_create(0xFC0E, 4);
    if (buf == nullptr) {
        ov_raise_msg(&ov_type_MemoryError, nullptr);
    }
    uint8_t *p = (uint8_t *)net_buf_add(buf, 4);
    p[0] = 0; // advertising handle type
    p[1] = 0; // handle 0, little-endian
    p[2] = 0;
    p[3] = (uint8_t)(int8_t)tx_power;
    raise_zephyr_error(bt_hci_cmd_send_sync(0xFC0E, buf, nullptr));
}

void common_hal_bleio_adapter_start_advertising(bleio_adapter_obj_t *, bool connectable, bool anonymous,
                                                uint32_t timeout, ov_float_t, const uint8_t *adv, size_t adv_len,
                                                const uint8_t *resp, size_t resp_len, ov_int_t tx_power, ov_obj_t) {
    if (adv_len > 31 || resp_len > 31 || timeout != 0 || anonymous) {
        ov_raise_NotImplementedError(nullptr);
    }
    if (ble_advertising) {
        raise_zephyr_error(-120);
    }
    ensure_identity();
    size_t n_adv = split_payload(adv, adv_len, adv_data_storage, adv_data);
    size_t n_resp = resp != nullptr ? split_payload(resp, resp_len, scan_resp_storage, scan_resp_data) : 0;
    struct bt_le_adv_param param = {};
    param.id = BT_ID_DEFAULT;
    param.peer = nullptr;
    if (connectable) {
        param.options = BT_LE_ADV_OPT_CONNECTABLE | BT_LE_ADV_OPT_ONE_TIME;
        param.interval_min = 48;
        param.interval_max = 96;
    } else {
        param.options = resp != nullptr ? BT_LE_ADV_OPT_SCANNABLE : BT_LE_ADV_OPT_NONE;
        param.interval_min = 160;
        param.interval_max = 240;
    }
    set_tx_power(tx_power);
    raise_zephyr_error(bt_le_adv_start(&param, adv_data, n_adv, resp != nullptr ? scan_resp_data : nullptr, n_resp));
    ble_advertising = true;
}

void common_hal_bleio_adapter_stop_advertising(bleio_adapter_obj_t *) {
    if (ble_advertising) {
        ble_advertising = false;
        bt_le_adv_stop();
    }
}

bool common_hal_bleio_adapter_get_advertising(bleio_adapter_obj_t *) { return ble_advertising; }

// The report's address type as a program sees it: random addresses are
// told apart by the two top bits of their most significant byte.
static uint8_t address_type(const bt_addr_le_t *addr) {
    switch (addr->type) {
        case BT_ADDR_LE_RANDOM:
        case BT_ADDR_LE_RANDOM_ID:
        case BT_ADDR_LE_UNRESOLVED:
            switch (addr->a.val[5] >> 6) {
                case 1: return BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_RESOLVABLE;
                case 0: return BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_NON_RESOLVABLE;
                default: return BLEIO_ADDRESS_TYPE_RANDOM_STATIC;
            }
        default: return BLEIO_ADDRESS_TYPE_PUBLIC;
    }
}

static void scan_recv_cb(const struct bt_le_scan_recv_info *info, struct net_buf_simple *buf) {
    bleio_scanresults_obj_t *results = active_scan_results;
    if (results == nullptr || info == nullptr || info->addr == nullptr || buf == nullptr) {
        return;
    }
    shared_module_bleio_scanresults_append(results, (uint64_t)k_uptime_get(),
                                           (info->adv_props & BT_GAP_ADV_PROP_CONNECTABLE) != 0,
                                           (info->adv_props & BT_GAP_ADV_PROP_SCAN_RESPONSE) != 0, info->rssi,
                                           info->addr->a.val, address_type(info->addr), buf->data, buf->len);
}

static void scan_timeout_cb() {
    bleio_scanresults_obj_t *results = active_scan_results;
    if (results != nullptr) {
        shared_module_bleio_scanresults_set_done(results, true);
        active_scan_results = nullptr;
    }
}

static struct bt_le_scan_cb scan_callbacks = {scan_recv_cb, scan_timeout_cb, nullptr};

// Seconds to the host's 10 ms units (1..65535).
static uint16_t timeout_units(ov_float_t seconds) {
    ov_arg_validate_float_range(seconds, 0, 65535, OV_QSTR_timeout);
    ov_int_t units = (ov_int_t)(seconds * 100 + 0.5f);
    return (uint16_t)ov_arg_validate_int_range(units, 1, 65535, OV_QSTR_timeout);
}

ov_obj_t common_hal_bleio_adapter_start_scan(bleio_adapter_obj_t *self, ov_obj_t prefixes_obj, const uint8_t *prefixes,
                                             size_t prefix_length, bool, ov_int_t buffer_size, ov_float_t timeout,
                                             ov_float_t interval, ov_float_t window, ov_int_t minimum_rssi,
                                             bool active) {
    if (self->scan_results != nullptr) {
        if (shared_module_bleio_scanresults_get_done(self->scan_results)) {
            self->scan_results = nullptr;
            active_scan_results = nullptr;
        } else {
            common_hal_bleio_adapter_stop_scan(self);
        }
    }
    uint16_t timeout_10ms = timeout > 0 ? timeout_units(timeout) : 0;
    bleio_scanresults_obj_t *results =
        shared_module_bleio_new_scanresults((size_t)buffer_size, prefixes_obj, prefixes, prefix_length,
                                            (int8_t)(minimum_rssi < -128 ? -128 : minimum_rssi));
    self->scan_results = results;
    active_scan_results = results;
    if (!scan_callbacks_registered) {
        int err = bt_le_scan_cb_register(&scan_callbacks);
        if (err != 0) {
            self->scan_results = nullptr;
            active_scan_results = nullptr;
            raise_zephyr_error(err);
        }
        scan_callbacks_registered = true;
    }
    struct bt_le_scan_param param = {};
    param.type = active ? BT_LE_SCAN_TYPE_ACTIVE : BT_LE_SCAN_TYPE_PASSIVE;
    param.options = BT_LE_SCAN_OPT_FILTER_DUPLICATE;
    param.interval = (uint16_t)(unsigned)(interval / 0.000625f + 0.5f);
    param.window = (uint16_t)(unsigned)(window / 0.000625f + 0.5f);
    param.timeout = timeout_10ms;
    int err = bt_le_scan_start(&param, nullptr);
    if (err != 0) {
        self->scan_results = nullptr;
        active_scan_results = nullptr;
        raise_zephyr_error(err);
    }
    return ov_obj_from_ptr(results);
}

void common_hal_bleio_adapter_stop_scan(bleio_adapter_obj_t *self) {
    if (self->scan_results == nullptr) {
        return;
    }
    bt_le_scan_stop();
    shared_module_bleio_scanresults_set_done(self->scan_results, true);
    self->scan_results = nullptr;
    active_scan_results = nullptr;
}

ov_obj_t common_hal_bleio_adapter_connect(bleio_adapter_obj_t *self, bleio_address_obj_t *address, ov_float_t timeout) {
    common_hal_bleio_adapter_stop_scan(self);
    uint16_t timeout_10ms = timeout_units(timeout);
    bt_addr_le_t peer;
    peer.type = address->type == BLEIO_ADDRESS_TYPE_PUBLIC ? BT_ADDR_LE_PUBLIC : BT_ADDR_LE_RANDOM;
    size_t len;
    const uint8_t *bytes = ov_obj_str_get_data(address->bytes, &len);
    memcpy(peer.a.val, bytes, 6);
    struct bt_conn_le_create_param create_param = {0, 0x60, 0x60, 0, 0, timeout_10ms};
    struct bt_le_conn_param conn_param = {0x18, 0x28, 0, 400};
    struct bt_conn *conn = nullptr;
    raise_zephyr_error(bt_conn_le_create(&peer, &create_param, &conn_param, &conn));
    for (;;) {
        struct bt_conn_info info;
        int err = bt_conn_get_info(conn, &info);
        if (err == 0 && info.state == BT_CONN_STATE_CONNECTED) {
            break;
        }
        if (err == 0 && info.state == BT_CONN_STATE_DISCONNECTED) {
            bt_conn_unref(conn);
            ov_raise_msg(&bleio_type_BluetoothError, "Failed to connect: timeout");
        }
        if (err != 0 && err != -128) {
            bt_conn_unref(conn);
            raise_zephyr_error(err);
        }
        if (ov_hal_is_interrupted()) {
            // CTRL-C (or a reload) ends the wait: the attempt is cancelled
            // first, so no link comes up behind the program's back.
            bt_conn_disconnect(conn, BT_HCI_ERR_REMOTE_USER_TERM_CONN);
            bt_conn_unref(conn);
            ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        background_callback_run_all();
        port_interrupt_after_ticks(1);
        port_idle_until_interrupt();
    }
    if (bleio_connection_track(conn) == nullptr) {
        bt_conn_unref(conn);
        ov_raise_msg(&bleio_type_BluetoothError, "Failed to connect: internal error");
    }
    bt_conn_unref(conn);
    self->connection_objs = OV_NO_OBJECT;
    return bleio_connection_new_from_internal(&bleio_connections);
}

bool common_hal_bleio_adapter_get_connected(bleio_adapter_obj_t *) {
    return ble_adapter_enabled && bleio_connections.conn != nullptr;
}

ov_obj_t common_hal_bleio_adapter_get_connections(bleio_adapter_obj_t *self) {
    if (!ble_adapter_enabled) {
        return ov_const_empty_tuple;
    }
    ov_obj_t cached = self->connection_objs;
    if (cached != OV_NO_OBJECT) {
        return cached;
    }
    if (bleio_connections.conn == nullptr) {
        self->connection_objs = ov_const_empty_tuple;
    } else {
        ov_obj_t c = bleio_connection_new_from_internal(&bleio_connections);
        self->connection_objs = ov_obj_new_tuple(1, &c);
    }
    return self->connection_objs;
}

void bleio_adapter_reset(bleio_adapter_obj_t *self) {
    common_hal_bleio_adapter_stop_scan(self);
    common_hal_bleio_adapter_stop_advertising(self);
    struct bt_conn *conn = bleio_connections.conn;
    if (conn != nullptr) {
        bt_conn_ref(conn); // kept across the forget, so the disconnect has a live link
        bleio_connection_forget(BT_HCI_ERR_REMOTE_USER_TERM_CONN);
        bt_conn_disconnect(conn, BT_HCI_ERR_REMOTE_USER_TERM_CONN);
        bt_conn_unref(conn);
    }
    self->scan_results = nullptr;
    active_scan_results = nullptr;
    self->connection_objs = OV_NO_OBJECT;
    ble_advertising = false;
    ble_adapter_enabled = bt_is_ready();
}
