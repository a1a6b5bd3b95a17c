// The Bluetooth host stand-in: the host's state (ready, name, identity,
// advertising, scanning, links) behind the bt_* calls, the call record and
// the injected failures.
//
// Invariant: callbacks (scan receive, connected, disconnected) are never
// run with the state lock held, so they may call back into the host.
#include "sim/zephyr/bluetooth.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"

struct bt_conn {
    bt_addr_le_t peer;
    uint8_t role;
    bt_conn_state state;
    int refs;
    int64_t deadline; // outgoing set-up gives up at this uptime (ms)
};

namespace {

std::recursive_mutex g_mutex;
bool g_ready = false;
char g_name[CONFIG_BT_DEVICE_NAME_MAX + 1] = "Tarnwick";
bool g_have_identity = false;
bt_addr_le_t g_identity;
bool g_advertising = false;
bool g_adv_connectable = false;
bool g_scanning = false;
k_timer g_scan_timer; // the scan's timeout, when it has one
bool g_scan_timer_ready = false;
bt_le_scan_cb *g_scan_cbs = nullptr;
bt_conn_cb *g_conn_cbs = nullptr;
std::vector<bt_conn *> g_links;
std::vector<bt_addr_le_t> g_reachable;
std::vector<std::string> g_calls;
std::map<std::string, int> g_failures;
uint8_t g_hci_storage[260];
net_buf g_hci_buf;

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string addr_text(const bt_addr_le_t *a) {
    char b[32];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x/%u", a->a.val[5], a->a.val[4], a->a.val[3], a->a.val[2],
             a->a.val[1], a->a.val[0], a->type);
    return b;
}

std::string data_text(const bt_data *d, size_t n) {
    if (d == nullptr) return "-";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        char b[8];
        snprintf(b, sizeof b, "%s%02x:", i ? " " : "", d[i].type);
        s += b + hex(d[i].data, d[i].data_len);
    }
    return s;
}

// Records the call; returns the injected error for it, or 0.
int record(const char *call, const std::string &args) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_calls.push_back(args.empty() ? std::string(call) : std::string(call) + " " + args);
    auto it = g_failures.find(call);
    return it == g_failures.end() ? 0 : it->second;
}

bool same_addr(const bt_addr_le_t &a, const bt_addr_le_t &b) {
    return a.type == b.type && memcmp(a.a.val, b.a.val, 6) == 0;
}

void run_connected(bt_conn *conn, uint8_t err) {
    for (bt_conn_cb *cb = g_conn_cbs; cb; cb = cb->_next) {
        if (cb->connected) cb->connected(conn, err);
    }
}

void run_disconnected(bt_conn *conn, uint8_t reason) {
    for (bt_conn_cb *cb = g_conn_cbs; cb; cb = cb->_next) {
        if (cb->disconnected) cb->disconnected(conn, reason);
    }
}

// The host's own reference goes when the link is down.
void link_down(bt_conn *conn) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    conn->state = BT_CONN_STATE_DISCONNECTED;
    bt_conn_unref(conn);
}

// The controller ends a timed scan by itself and tells the host.
void scan_timer_expired(k_timer *) {
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (!g_scanning) return;
        g_scanning = false;
    }
    for (bt_le_scan_cb *cb = g_scan_cbs; cb; cb = cb->_next) {
        if (cb->timeout) cb->timeout();
    }
}

// Never called with the state lock held: a running expiry takes it.
void stop_scan_timer() {
    if (g_scan_timer_ready) k_timer_stop(&g_scan_timer);
}

} // namespace

int bt_enable(bt_ready_cb_t cb) {
    int err = record("bt_enable", cb ? "cb" : "NULL");
    if (err) return err;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (g_ready) return -Z_EALREADY;
        g_ready = true;
    }
    if (cb) cb(0);
    return 0;
}

bool bt_is_ready(void) {
    record("bt_is_ready", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return g_ready;
}

const char *bt_get_name(void) {
    record("bt_get_name", "");
    return g_name;
}

int bt_set_name(const char *name) {
    int err = record("bt_set_name", name);
    if (err) return err;
    if (strlen(name) > CONFIG_BT_DEVICE_NAME_MAX) return -Z_ENOMEM;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    strcpy(g_name, name);
    return 0;
}

void bt_id_get(bt_addr_le_t *addrs, size_t *count) {
    record("bt_id_get", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (g_have_identity && *count > 0) {
        addrs[0] = g_identity;
        *count = 1;
    } else {
        *count = 0;
    }
}

int bt_id_create(bt_addr_le_t *addr, uint8_t *irk) {
    int err = record("bt_id_create", std::string(addr ? "addr" : "NULL") + (irk ? " irk" : " NULL"));
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (g_have_identity) return -Z_ENOMEM; // one identity on this controller
    // A random static address: the two top bits set.
    g_identity.type = BT_ADDR_LE_RANDOM;
    const uint8_t fixed[6] = {0x01, 0x00, 0x4D, 0x49, 0x57, 0xD4};
    memcpy(g_identity.a.val, fixed, 6);
    g_have_identity = true;
    if (addr) *addr = g_identity;
    return 0;
}

int bt_le_adv_start(const struct bt_le_adv_param *param, const struct bt_data *ad, size_t ad_len,
                    const struct bt_data *sd, size_t sd_len) {
    char b[96];
    snprintf(b, sizeof b, "id=%u options=0x%x min=%u max=%u peer=%s ", param->id, (unsigned)param->options,
             (unsigned)param->interval_min, (unsigned)param->interval_max, param->peer ? "set" : "NULL");
    int err = record("bt_le_adv_start", b + ("ad=" + data_text(ad, ad_len)) + " sd=" + data_text(sd, sd_len));
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_ready) return -Z_EAGAIN;
    if (g_advertising) return -Z_EALREADY;
    size_t total = 0;
    for (size_t i = 0; i < ad_len; i++) total += 2u + ad[i].data_len;
    size_t sd_total = 0;
    for (size_t i = 0; sd && i < sd_len; i++) sd_total += 2u + sd[i].data_len;
    if (total > 31 || sd_total > 31) return -Z_EINVAL;
    g_advertising = true;
    g_adv_connectable = (param->options & BT_LE_ADV_OPT_CONNECTABLE) != 0;
    return 0;
}

int bt_le_adv_stop(void) {
    int err = record("bt_le_adv_stop", "");
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_advertising = false;
    return 0;
}

int bt_le_scan_cb_register(struct bt_le_scan_cb *cb) {
    int err = record("bt_le_scan_cb_register", "");
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    for (bt_le_scan_cb *p = g_scan_cbs; p; p = p->_next) {
        if (p == cb) return -Z_EEXIST;
    }
    cb->_next = g_scan_cbs;
    g_scan_cbs = cb;
    return 0;
}

int bt_le_scan_start(const struct bt_le_scan_param *param, bt_le_scan_cb_t cb) {
    char b[128];
    snprintf(b, sizeof b, "type=%u options=0x%x interval=%u window=%u timeout=%u coded=%u/%u cb=%s", param->type,
             (unsigned)param->options, param->interval, param->window, param->timeout, param->interval_coded,
             param->window_coded, cb ? "set" : "NULL");
    int err = record("bt_le_scan_start", b);
    if (err) return err;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (!g_ready) return -Z_EAGAIN;
        if (g_scanning) return -Z_EALREADY;
        if (param->window > param->interval || param->interval < 4 || param->window < 4) return -Z_EINVAL;
        g_scanning = true;
        if (!g_scan_timer_ready) {
            k_timer_init(&g_scan_timer, scan_timer_expired, nullptr);
            g_scan_timer_ready = true;
        }
    }
    if (param->timeout) k_timer_start(&g_scan_timer, K_MSEC(10 * (int32_t)param->timeout), K_NO_WAIT);
    return 0;
}

int bt_le_scan_stop(void) {
    int err = record("bt_le_scan_stop", "");
    if (err) return err;
    stop_scan_timer();
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_scanning) return -Z_EALREADY;
    g_scanning = false;
    return 0;
}

int bt_conn_le_create(const bt_addr_le_t *peer, const struct bt_conn_le_create_param *cp,
                      const struct bt_le_conn_param *lp, struct bt_conn **conn) {
    char b[160];
    snprintf(b, sizeof b,
             "peer=%s options=0x%x interval=0x%x window=0x%x coded=%u/%u timeout=%u min=0x%x max=0x%x "
             "latency=%u supervision=%u",
             addr_text(peer).c_str(), (unsigned)cp->options, cp->interval, cp->window, cp->interval_coded,
             cp->window_coded, cp->timeout, lp->interval_min, lp->interval_max, lp->latency, lp->timeout);
    int err = record("bt_conn_le_create", b);
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_ready) return -Z_EAGAIN;
    if (g_scanning) return -Z_EAGAIN; // the host cannot initiate while scanning
    for (bt_conn *c : g_links) {
        if (c->state == BT_CONN_STATE_CONNECTING && c->role == BT_CONN_ROLE_CENTRAL) return -Z_EALREADY;
    }
    auto *c = new bt_conn{*peer, BT_CONN_ROLE_CENTRAL, BT_CONN_STATE_CONNECTING, 2,
                          k_uptime_get() + 10 * (int64_t)(cp->timeout ? cp->timeout : 300)};
    g_links.push_back(c);
    *conn = c; // the caller's reference; the host keeps the other
    return 0;
}

int bt_conn_get_info(const struct bt_conn *conn, struct bt_conn_info *info) {
    int err = record("bt_conn_get_info", "");
    if (err) return err;
    auto *c = const_cast<bt_conn *>(conn);
    int outcome = -1; // -1 no change, 0 connected, 1 failed
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (c->state == BT_CONN_STATE_CONNECTING) {
            bool reachable = false;
            for (auto &a : g_reachable) reachable = reachable || same_addr(a, c->peer);
            if (reachable) {
                c->state = BT_CONN_STATE_CONNECTED;
                outcome = 0;
            } else if (k_uptime_get() >= c->deadline) {
                outcome = 1;
            }
        }
    }
    if (outcome == 0) run_connected(c, 0);
    if (outcome == 1) {
        {
            std::lock_guard<std::recursive_mutex> g(g_mutex);
            c->state = BT_CONN_STATE_DISCONNECTED;
        }
        run_connected(c, BT_HCI_ERR_CONN_FAIL_TO_ESTAB);
        link_down(c);
    }
    info->type = BT_CONN_TYPE_LE;
    info->role = c->role;
    info->id = BT_ID_DEFAULT;
    info->state = c->state;
    return 0;
}

struct bt_conn *bt_conn_ref(struct bt_conn *conn) {
    record("bt_conn_ref", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    conn->refs++;
    return conn;
}

void bt_conn_unref(struct bt_conn *conn) {
    record("bt_conn_unref", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (--conn->refs == 0) {
        for (size_t i = 0; i < g_links.size(); i++) {
            if (g_links[i] == conn) g_links.erase(g_links.begin() + (long)i);
        }
        delete conn;
    }
}

int bt_conn_disconnect(struct bt_conn *conn, uint8_t reason) {
    char b[16];
    snprintf(b, sizeof b, "reason=0x%02x", reason);
    int err = record("bt_conn_disconnect", b);
    if (err) return err;
    // Reasons a host may give when it ends a link itself.
    if (reason != 0x05 && reason != 0x13 && reason != 0x14 && reason != 0x15 && reason != 0x1A && reason != 0x29 &&
        reason != 0x3B) {
        return -Z_EINVAL;
    }
    bool was_up;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (conn->state == BT_CONN_STATE_DISCONNECTED) return -Z_ENOTCONN;
        was_up = conn->state == BT_CONN_STATE_CONNECTED;
        conn->state = BT_CONN_STATE_DISCONNECTED;
    }
    // Locally ended links report "connection terminated by local host".
    if (was_up) {
        run_disconnected(conn, 0x16);
    } else {
        run_connected(conn, 0x02);
    }
    link_down(conn);
    return 0;
}

void bt_conn_cb_register(struct bt_conn_cb *cb) {
    record("bt_conn_cb_register", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    for (bt_conn_cb *p = g_conn_cbs; p; p = p->_next) {
        if (p == cb) return;
    }
    cb->_next = g_conn_cbs;
    g_conn_cbs = cb;
}

uint16_t bt_gatt_get_mtu(struct bt_conn *conn) {
    record("bt_gatt_get_mtu", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return conn && conn->state == BT_CONN_STATE_CONNECTED ? 23 : 0;
}

struct net_buf *bt_hci_cmd_create(uint16_t opcode, uint8_t param_len) {
    char b[32];
    snprintf(b, sizeof b, "opcode=0x%04x len=%u", opcode, param_len);
    if (record("bt_hci_cmd_create", b)) return nullptr;
    g_hci_buf = {g_hci_storage, 0, (uint16_t)sizeof g_hci_storage};
    return &g_hci_buf;
}

void *net_buf_add(struct net_buf *buf, size_t len) {
    uint8_t *p = buf->data + buf->len;
    buf->len = (uint16_t)(buf->len + len);
    return p;
}

void net_buf_unref(struct net_buf *) {}

int bt_hci_cmd_send_sync(uint16_t opcode, struct net_buf *buf, struct net_buf **rsp) {
    char b[32];
    snprintf(b, sizeof b, "opcode=0x%04x ", opcode);
    int err = record("bt_hci_cmd_send_sync", b + hex(buf ? buf->data : nullptr, buf ? buf->len : 0));
    if (rsp) *rsp = nullptr;
    return err;
}

// ---- the simulator's side ---------------------------------------------------

std::vector<std::string> sim_bt_calls() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return g_calls;
}

void sim_bt_clear_calls() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_calls.clear();
}

void sim_bt_fail(const char *call, int err) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (err == 0) {
        g_failures.erase(call);
    } else {
        g_failures[call] = err;
    }
}

void sim_bt_reset() {
    stop_scan_timer();
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_ready = false;
    strcpy(g_name, "Tarnwick");
    g_have_identity = false;
    g_advertising = g_adv_connectable = g_scanning = false;
    // Registered callbacks stay: they are the firmware's, not the host's.
    for (bt_conn *c : g_links) delete c;
    g_links.clear();
    g_reachable.clear();
    g_calls.clear();
    g_failures.clear();
}

void sim_bt_deliver_report(const bt_addr_le_t *addr, int8_t rssi, uint16_t adv_props, const uint8_t *data, size_t len) {
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (!g_scanning) return;
    }
    // A controller never hands up more than an extended report holds.
    uint8_t copy[255];
    size_t n = len < sizeof copy ? len : sizeof copy;
    memcpy(copy, data, n);
    net_buf_simple buf = {copy, (uint16_t)n, (uint16_t)sizeof copy};
    bt_le_scan_recv_info info = {addr, 0, rssi, 127, 0, adv_props, 0, 1, 0};
    for (bt_le_scan_cb *cb = g_scan_cbs; cb; cb = cb->_next) {
        buf.data = copy;
        buf.len = (uint16_t)n;
        if (cb->recv) cb->recv(&info, &buf);
    }
}

void sim_bt_add_reachable_peer(const bt_addr_le_t *addr) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_reachable.push_back(*addr);
}

struct bt_conn *sim_bt_incoming_connection(const bt_addr_le_t *peer) {
    bt_conn *c;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (!g_advertising || !g_adv_connectable) return nullptr;
        g_advertising = false; // connectable advertising is one-time
        c = new bt_conn{*peer, BT_CONN_ROLE_PERIPHERAL, BT_CONN_STATE_CONNECTED, 1, 0};
        g_links.push_back(c);
    }
    run_connected(c, 0);
    return c;
}

void sim_bt_link_lost(struct bt_conn *conn, uint8_t reason) {
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (conn->state == BT_CONN_STATE_DISCONNECTED) return;
        conn->state = BT_CONN_STATE_DISCONNECTED;
    }
    run_disconnected(conn, reason);
    link_down(conn);
}

size_t sim_bt_live_links() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    size_t n = 0;
    for (bt_conn *c : g_links) n += c->state != BT_CONN_STATE_DISCONNECTED;
    return n;
}

int sim_bt_conn_refs(const struct bt_conn *conn) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return conn->refs;
}
