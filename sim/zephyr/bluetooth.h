// The board kernel's Bluetooth host calls (bt_*) as the port uses them:
// enable, device name, identities, advertising, scanning, LE connections,
// the ATT MTU and raw HCI commands, with the kernel's names and semantics.
//
// Every call is recorded as one line of text (name, then its arguments),
// and any call can be made to fail with a chosen error until cleared; the
// sim_bt_* functions are the radio's side (reports arriving, peers that
// connect or drop the link) for tests and the radio broker.
//
// Invariant: a bt_conn lives while its reference count is above zero; the
// host holds one reference from the link's creation until it is down.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#define BT_ID_DEFAULT 0
#define BT_ADDR_LE_PUBLIC 0x00
#define BT_ADDR_LE_RANDOM 0x01
#define BT_ADDR_LE_PUBLIC_ID 0x02
#define BT_ADDR_LE_RANDOM_ID 0x03
#define BT_ADDR_LE_UNRESOLVED 0xFE

typedef struct {
    uint8_t val[6];
} bt_addr_t;
typedef struct {
    uint8_t type;
    bt_addr_t a;
} bt_addr_le_t;

struct bt_data {
    uint8_t type;
    uint8_t data_len;
    const uint8_t *data;
};

typedef void (*bt_ready_cb_t)(int err);
int bt_enable(bt_ready_cb_t cb);
bool bt_is_ready(void);
const char *bt_get_name(void);
int bt_set_name(const char *name);
#define CONFIG_BT_DEVICE_NAME_MAX 28

void bt_id_get(bt_addr_le_t *addrs, size_t *count);
int bt_id_create(bt_addr_le_t *addr, uint8_t *irk);

enum {
    BT_LE_ADV_OPT_NONE = 0,
    BT_LE_ADV_OPT_CONNECTABLE = 1u << 0,
    BT_LE_ADV_OPT_ONE_TIME = 1u << 1,
    BT_LE_ADV_OPT_SCANNABLE = 1u << 9,
};
struct bt_le_adv_param {
    uint8_t id;
    uint8_t sid;
    uint8_t secondary_max_skip;
    uint32_t options;
    uint32_t interval_min; // 0.625 ms units
    uint32_t interval_max;
    const bt_addr_le_t *peer;
};
int bt_le_adv_start(const struct bt_le_adv_param *param, const struct bt_data *ad, size_t ad_len,
                    const struct bt_data *sd, size_t sd_len);
int bt_le_adv_stop(void);

enum { BT_LE_SCAN_TYPE_PASSIVE = 0, BT_LE_SCAN_TYPE_ACTIVE = 1 };
enum { BT_LE_SCAN_OPT_NONE = 0, BT_LE_SCAN_OPT_FILTER_DUPLICATE = 1u << 0 };
enum {
    BT_GAP_ADV_PROP_CONNECTABLE = 1u << 0,
    BT_GAP_ADV_PROP_SCANNABLE = 1u << 1,
    BT_GAP_ADV_PROP_DIRECTED = 1u << 2,
    BT_GAP_ADV_PROP_SCAN_RESPONSE = 1u << 3,
    BT_GAP_ADV_PROP_EXT_ADV = 1u << 4,
};
struct bt_le_scan_param {
    uint8_t type;
    uint32_t options;
    uint16_t interval; // 0.625 ms units
    uint16_t window;
    uint16_t timeout; // 10 ms units, 0 = none
    uint16_t interval_coded;
    uint16_t window_coded;
};
struct bt_le_scan_recv_info {
    const bt_addr_le_t *addr;
    uint8_t sid;
    int8_t rssi;
    int8_t tx_power;
    uint8_t adv_type;
    uint16_t adv_props;
    uint16_t interval;
    uint8_t primary_phy;
    uint8_t secondary_phy;
};
struct net_buf_simple {
    uint8_t *data;
    uint16_t len;
    uint16_t size;
};
struct bt_le_scan_cb {
    void (*recv)(const struct bt_le_scan_recv_info *info, struct net_buf_simple *buf);
    void (*timeout)(void);
    struct bt_le_scan_cb *_next;
};
typedef void bt_le_scan_cb_t(const bt_addr_le_t *addr, int8_t rssi, uint8_t adv_type, struct net_buf_simple *buf);
int bt_le_scan_cb_register(struct bt_le_scan_cb *cb);
int bt_le_scan_start(const struct bt_le_scan_param *param, bt_le_scan_cb_t cb);
int bt_le_scan_stop(void);

struct bt_conn;
enum bt_conn_state {
    BT_CONN_STATE_DISCONNECTED = 0,
    BT_CONN_STATE_CONNECTING = 1,
    BT_CONN_STATE_CONNECTED = 2,
    BT_CONN_STATE_DISCONNECTING = 3,
};
enum { BT_CONN_TYPE_LE = 1 };
enum { BT_CONN_ROLE_CENTRAL = 0, BT_CONN_ROLE_PERIPHERAL = 1 };
struct bt_conn_info {
    uint8_t type;
    uint8_t role;
    uint8_t id;
    enum bt_conn_state state;
};
struct bt_conn_le_create_param {
    uint32_t options;
    uint16_t interval;
    uint16_t window;
    uint16_t interval_coded;
    uint16_t window_coded;
    uint16_t timeout; // 10 ms units, 0 = the host's default (3 s)
};
struct bt_le_conn_param {
    uint16_t interval_min; // 1.25 ms units
    uint16_t interval_max;
    uint16_t latency;
    uint16_t timeout; // 10 ms units
};
struct bt_conn_cb {
    void (*connected)(struct bt_conn *conn, uint8_t err);
    void (*disconnected)(struct bt_conn *conn, uint8_t reason);
    struct bt_conn_cb *_next;
};
int bt_conn_le_create(const bt_addr_le_t *peer, const struct bt_conn_le_create_param *create_param,
                      const struct bt_le_conn_param *conn_param, struct bt_conn **conn);
int bt_conn_get_info(const struct bt_conn *conn, struct bt_conn_info *info);
struct bt_conn *bt_conn_ref(struct bt_conn *conn);
void bt_conn_unref(struct bt_conn *conn);
int bt_conn_disconnect(struct bt_conn *conn, uint8_t reason);
void bt_conn_cb_register(struct bt_conn_cb *cb);
uint16_t bt_gatt_get_mtu(struct bt_conn *conn);

#define BT_HCI_ERR_REMOTE_USER_TERM_CONN 0x13
#define BT_HCI_ERR_CONN_LIMIT_EXCEEDED 0x09
#define BT_HCI_ERR_CONN_FAIL_TO_ESTAB 0x3E

struct net_buf {
    uint8_t *data;
    uint16_t len;
    uint16_t size;
};
struct net_buf *bt_hci_cmd_create(uint16_t opcode, uint8_t param_len);
void *net_buf_add(struct net_buf *buf, size_t len);
void net_buf_unref(struct net_buf *buf);
int bt_hci_cmd_send_sync(uint16_t opcode, struct net_buf *buf, struct net_buf **rsp);

// ---- the simulator's side ---------------------------------------------------

// The calls so far, one line each, and forgetting them.
std::vector<std::string> sim_bt_calls();
void sim_bt_clear_calls();
// From now on the named bt_* call returns err (negative) without acting;
// 0 lets it act again.  bt_hci_cmd_create fails by returning null.
void sim_bt_fail(const char *call, int err);
// Back to power-on: host not ready, no links, no failures, no calls; the
// callbacks the firmware registered stay registered.
void sim_bt_reset();
// A report reaching the scanner, as the controller hands it up; dropped
// when no scan is running.  Runs the receive callbacks on the caller's thread.
void sim_bt_deliver_report(const bt_addr_le_t *addr, int8_t rssi, uint16_t adv_props, const uint8_t *data, size_t len);
// A peer the radio can reach: an outgoing connection to it completes;
// to any other address it fails when its timeout runs out.
void sim_bt_add_reachable_peer(const bt_addr_le_t *addr);
// A central connecting to our advertisement: ends advertising, runs the
// connected callbacks; null when we do not advertise connectably.
struct bt_conn *sim_bt_incoming_connection(const bt_addr_le_t *peer);
// The peer drops the link (or it times out) with the HCI reason given.
void sim_bt_link_lost(struct bt_conn *conn, uint8_t reason);
// The links the host still holds (state not disconnected).
size_t sim_bt_live_links();
// References held on a link (for leak checks).
int sim_bt_conn_refs(const struct bt_conn *conn);

// ---- the controller behind the host (the radio, bt_hci.h) ----------------------

// The board's own random static address, taken when the firmware creates
// its identity (without it every board has the same one).
void sim_bt_set_identity_address(const bt_addr_le_t *addr);
// On: links come up and go down only as the controller's events say.
void sim_bt_use_radio(bool on);
// One H4 packet from the controller (events, ACL data), acted on as the host
// would; every length is checked first and a malformed packet is ignored
// (false).  Runs the host's callbacks on the caller's thread.
bool sim_bt_hci_from_controller(const uint8_t *packet, size_t len);
// The controller is gone: every live link is lost (supervision timeout).
void sim_bt_radio_lost();
