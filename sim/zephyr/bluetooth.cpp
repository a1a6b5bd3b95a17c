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

#include "sim/zephyr/bt_att.h"
#include "sim/zephyr/bt_hci.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"

// Simulates a Bluetooth LE host in memory, together with the HCI traffic its calls would cause. A
// bt_* call first goes through record, which logs it and may hand back an injected error, then
// changes the shared state under g_mutex and emits the matching commands and events. Links change
// state from three sides: the firmware's own calls, the sim_bt_* functions, and controller packets
// parsed by sim_bt_hci_from_controller. Whichever side acts, the state is updated under the lock,
// the lock is released, the callbacks run, and link_down gives up the host's reference last.
struct bt_conn {
    bt_addr_le_t peer;
    uint8_t role;
    bt_conn_state state;
    int refs;
    int64_t deadline;                        // outgoing set-up gives up at this uptime (ms)
    uint16_t handle;                         // the controller's handle once the link is up
    uint16_t interval, latency, supervision; // asked for (outgoing) or given
    uint16_t mtu = SIM_ATT_DEFAULT_MTU;      // the ATT MTU agreed on the link
};

namespace {

// Recursive because locked code calls other functions that lock again: link_down holds it while
// bt_conn_unref takes it, and bt_conn_unref goes through record, which takes it once more.
std::recursive_mutex g_mutex;
bool g_ready = false;
char g_name[CONFIG_BT_DEVICE_NAME_MAX + 1] = "Tarnwick";
bool g_have_identity = false;
// Meaningful only while g_have_identity is true; bt_id_create fills it and bt_id_get copies it
// out.
bt_addr_le_t g_identity;
bool g_advertising = false;
bool g_adv_connectable = false;
bool g_scanning = false;
k_timer g_scan_timer; // the scan's timeout, when it has one
// Set by the first bt_le_scan_start and left set by sim_bt_reset, so the timer is initialised once
// and can then be stopped at any time.
bool g_scan_timer_ready = false;
bt_le_scan_cb *g_scan_cbs = nullptr;
bt_conn_cb *g_conn_cbs = nullptr;
// Holds the links from creation until their last reference goes, so a link that is already
// disconnected stays here while the firmware still refers to it. Searches must therefore check the
// state as well.
std::vector<bt_conn *> g_links;
std::vector<bt_addr_le_t> g_reachable;
std::vector<std::string> g_calls;
bool g_radio = false;          // links come and go only as the controller says
bool g_identity_given = false; // the board's own address, set from outside
bt_addr_le_t g_given_identity;
uint16_t g_next_handle = 1; // for links made without a radio
int8_t g_tx_power = 0;
// Maps a call's name to the error it returns; an entry applies to every matching call until
// sim_bt_fail erases it or sim_bt_reset clears the map.
std::map<std::string, int> g_failures;
// The one parameter buffer behind bt_hci_cmd_create; a new command reuses it, so a command has to
// be sent before the next one is built.
uint8_t g_hci_storage[260];
net_buf g_hci_buf;

// Two lower-case digits per byte with no separator, so {0x0A, 0xFF} becomes "0aff"; a length of 0
// gives an empty string and never reads p.
std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The address is stored lowest byte first, so val[5] is printed first to give the usual reading
// order; the address type follows the slash.
std::string addr_text(const bt_addr_le_t *a) {
    char b[32];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x/%u", a->a.val[5], a->a.val[4], a->a.val[3], a->a.val[2],
             a->a.val[1], a->a.val[0], a->type);
    return b;
}

// Writes each entry as type, colon, data, with a space between entries: type 0x01 holding 0x06,
// then type 0xFF holding 0xAA 0xBB, reads "01:06 ff:aabb". A null list gives "-", which keeps it
// distinct from an empty one.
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
    // The lock is dropped again on return, so a caller takes it anew before it touches the state.
    // The line is stored before the failure lookup, so calls that are made to fail show up in the
    // record too.
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_calls.push_back(args.empty() ? std::string(call) : std::string(call) + " " + args);
    auto it = g_failures.find(call);
    return it == g_failures.end() ? 0 : it->second;
}

// Type and bytes must both match: the same six bytes as a public and as a random address are two
// different peers.
bool same_addr(const bt_addr_le_t &a, const bt_addr_le_t &b) {
    return a.type == b.type && memcmp(a.a.val, b.a.val, 6) == 0;
}

// ---- the HCI traffic the calls stand for ----

void emit(const std::vector<uint8_t> &p, bool from_controller) { sim_bt_hci_emit(from_controller, p.data(), p.size()); }

// A command and the controller's Command Complete for it.
void command(uint16_t opcode, const uint8_t *params, size_t len, const uint8_t *ret = nullptr, size_t ret_len = 0) {
    // The command goes out before its answer, both emitted in one go, so a caller holding g_mutex
    // keeps other locked callers from slipping traffic between them.
    emit(sim_hci_command(opcode, params, len), false);
    emit(sim_hci_cmd_complete(opcode, 0, ret, ret_len), true);
}

void command_byte(uint16_t opcode, uint8_t b) { command(opcode, &b, 1); }

// A command the controller answers with Command Status (its outcome comes later).
void command_pending(uint16_t opcode, const uint8_t *params, size_t len) {
    emit(sim_hci_command(opcode, params, len), false);
    emit(sim_hci_cmd_status(opcode, 0), true);
}

// AD entries back into the length-type-value bytes the controller sends.
void ad_bytes(const bt_data *d, size_t n, uint8_t out[32]) {
    // The command carries a fixed 32 bytes, one for the used length and 31 for data, so the unused
    // tail has to be zero.
    memset(out, 0, 32);
    size_t at = 1;
    // Stops at the first entry that would run past the 32 bytes. A null list skips the loop and
    // leaves a used length of 0.
    for (size_t i = 0; d && i < n && at + 2u + d[i].data_len <= 32; i++) {
        // The length byte counts the type byte as well as the data. One entry with a single data
        // byte writes 2, type, data at out[1] to out[3]; at ends at 4, so out[0] becomes 3.
        out[at++] = (uint8_t)(d[i].data_len + 1);
        out[at++] = d[i].type;
        memcpy(out + at, d[i].data, d[i].data_len);
        at += d[i].data_len;
    }
    out[0] = (uint8_t)(at - 1);
}

void conn_complete_event(const bt_conn *c, uint8_t status) {
    // A failed attempt never got a handle, so 0 is reported in its place.
    emit(sim_hci_conn_complete(status, status ? 0 : c->handle, c->role, c->peer.type == BT_ADDR_LE_PUBLIC ? 0 : 1,
                               c->peer.a.val, c->interval, c->latency, c->supervision),
         true);
}

void cancel_create_events(const bt_conn *c) {
    // The cancel command is completed first and the attempt's own outcome follows as a separate
    // connection event, which is why two events end one attempt.
    command(SIM_HCI_LE_CREATE_CONN_CANCEL, nullptr, 0);
    conn_complete_event(c, 0x02); // unknown connection identifier: the attempt was cancelled
}

void disconnect_command(uint16_t handle, uint8_t reason) {
    // The handle travels low byte first: 0x0123 becomes 0x23, 0x01, followed by the reason.
    uint8_t p[3] = {(uint8_t)handle, (uint8_t)(handle >> 8), reason};
    command_pending(SIM_HCI_DISCONNECT, p, 3);
}

void run_connected(bt_conn *conn, uint8_t err) {
    // Walks the list without the lock, as callbacks may call back into the host. Registration adds
    // only at the head, so a callback registered during the walk is not run for this event.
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
    // Callers reach this after the callbacks, since the unref below may free the link. It has to
    // run once per link: a second run would give up a reference that belongs to the firmware. The
    // unref also leaves a "bt_conn_unref" line in the call record.
    conn->state = BT_CONN_STATE_DISCONNECTED;
    bt_conn_unref(conn);
}

// The controller ends a timed scan by itself and tells the host.
void scan_timer_expired(k_timer *) {
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // bt_le_scan_stop may have ended the scan just before the expiry got the lock; then
        // neither the disable command nor the timeout callbacks follow.
        if (!g_scanning) return;
        g_scanning = false;
        uint8_t p[2] = {0, 0};
        command(SIM_HCI_LE_SET_SCAN_ENABLE, p, 2);
    }
    for (bt_le_scan_cb *cb = g_scan_cbs; cb; cb = cb->_next) {
        if (cb->timeout) cb->timeout();
    }
}

// Never called with the state lock held: a running expiry takes it.
void stop_scan_timer() {
    // Before the first scan the timer has not been initialised, so there is nothing to stop.
    if (g_scan_timer_ready) k_timer_stop(&g_scan_timer);
}

} // namespace

// Marks the host ready and plays the start-up exchange under one lock, then runs cb with 0 after
// releasing it, so cb may already use the host. An injected error or a second call returns without
// running cb.
int bt_enable(bt_ready_cb_t cb) {
    int err = record("bt_enable", cb ? "cb" : "NULL");
    if (err) return err;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // A repeated enable must not replay the reset exchange over a host that is already in use.
        if (g_ready) return -Z_EALREADY;
        g_ready = true;
        // The host's start-up exchange with its controller.
        command(SIM_HCI_RESET, nullptr, 0);
        const uint8_t version[8] = {0x0C, 0x00, 0x00, 0x0C, 0xFF, 0xFF, 0x00, 0x00}; // 5.3, no maker
        command(SIM_HCI_READ_LOCAL_VERSION, nullptr, 0, version, 8);
        const uint8_t mask[8] = {0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20};
        command(SIM_HCI_SET_EVENT_MASK, mask, 8);
        const uint8_t le_mask[8] = {0x0F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        command(SIM_HCI_LE_SET_EVENT_MASK, le_mask, 8);
        const uint8_t buffers[3] = {27, 0, 3}; // 27-byte ACL packets, three of them
        command(SIM_HCI_LE_READ_BUFFER_SIZE, nullptr, 0, buffers, 3);
        const uint8_t no_public[6] = {0};
        command(SIM_HCI_READ_BD_ADDR, nullptr, 0, no_public, 6);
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
    // record turns name into a std::string before anything is checked, so name must not be null.
    int err = record("bt_set_name", name);
    if (err) return err;
    // g_name has room for 28 characters and the terminator; this check is what keeps the strcpy
    // below within it. A longer name leaves the old one in place.
    if (strlen(name) > CONFIG_BT_DEVICE_NAME_MAX) return -Z_ENOMEM;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    strcpy(g_name, name);
    return 0;
}

void bt_id_get(bt_addr_le_t *addrs, size_t *count) {
    record("bt_id_get", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    // count carries the room in addrs on entry and the number written on return. With no identity
    // yet, or no room, it becomes 0 and addrs is left untouched.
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
    // Lowest byte first, so the last one, 0xD4 (binary 1101 0100), supplies the two set top bits.
    const uint8_t fixed[6] = {0x01, 0x00, 0x4D, 0x49, 0x57, 0xD4};
    memcpy(g_identity.a.val, fixed, 6);
    // An address given from outside replaces the fixed one, type included. It is read only here,
    // so setting it after the identity exists has no effect until a reset and a new bt_id_create.
    if (g_identity_given) g_identity = g_given_identity;
    g_have_identity = true;
    command(SIM_HCI_LE_SET_RANDOM_ADDRESS, g_identity.a.val, 6);
    if (addr) *addr = g_identity;
    return 0;
}

// Checks the state and the data sizes before it changes anything, then emits the set-up in the
// order parameters, data, scan response, enable.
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
    // An entry takes its data plus a length and a type byte: one data byte and an eight-character
    // name need 3 + 10 = 13 of the 31 bytes. Unlike sd below, ad is read without a null check, so
    // a null ad needs ad_len 0.
    for (size_t i = 0; i < ad_len; i++) total += 2u + ad[i].data_len;
    size_t sd_total = 0;
    for (size_t i = 0; sd && i < sd_len; i++) sd_total += 2u + sd[i].data_len;
    if (total > 31 || sd_total > 31) return -Z_EINVAL;
    g_advertising = true;
    g_adv_connectable = (param->options & BT_LE_ADV_OPT_CONNECTABLE) != 0;
    // Connectable wins when both options are set; with neither, the advertisement can be neither
    // connected to nor scanned.
    uint8_t pdu = g_adv_connectable                                 ? SIM_ADV_IND
                  : (param->options & BT_LE_ADV_OPT_SCANNABLE) != 0 ? SIM_ADV_SCAN_IND
                                                                    : SIM_ADV_NONCONN_IND;
    uint8_t p[15] = {(uint8_t)param->interval_min,
                     (uint8_t)(param->interval_min >> 8),
                     (uint8_t)param->interval_max,
                     (uint8_t)(param->interval_max >> 8),
                     pdu,
                     (uint8_t)(g_have_identity ? 1 : 0),
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0,
                     0x07,
                     0x00};
    command(SIM_HCI_LE_SET_ADV_PARAM, p, 15);
    uint8_t bytes[32];
    ad_bytes(ad, ad_len, bytes);
    command(SIM_HCI_LE_SET_ADV_DATA, bytes, 32);
    // A type that can be scanned gets a scan response even when sd is null, in which case ad_bytes
    // yields an empty one. The plain broadcast type gets one only if the caller gave sd.
    if (sd != nullptr || pdu != SIM_ADV_NONCONN_IND) {
        ad_bytes(sd, sd_len, bytes);
        command(SIM_HCI_LE_SET_SCAN_RSP_DATA, bytes, 32);
    }
    command_byte(SIM_HCI_LE_SET_ADV_ENABLE, 1);
    return 0;
}

int bt_le_adv_stop(void) {
    int err = record("bt_le_adv_stop", "");
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    // Stopping when nothing is advertised succeeds without any traffic, unlike bt_le_scan_stop,
    // which returns an error then.
    if (g_advertising) command_byte(SIM_HCI_LE_SET_ADV_ENABLE, 0);
    g_advertising = false;
    return 0;
}

int bt_le_scan_cb_register(struct bt_le_scan_cb *cb) {
    int err = record("bt_le_scan_cb_register", "");
    if (err) return err;
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    // The list runs through the callers' own structs by way of _next. Linking one in twice would
    // make the list loop back on itself, and a registered struct has to stay alive.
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
        // Both values are in 0.625 ms units, so the minimum of 4 is 2.5 ms, and the window cannot
        // be longer than the interval it lies in.
        if (param->window > param->interval || param->interval < 4 || param->window < 4) return -Z_EINVAL;
        g_scanning = true;
        uint8_t p[7] = {param->type,
                        (uint8_t)param->interval,
                        (uint8_t)(param->interval >> 8),
                        (uint8_t)param->window,
                        (uint8_t)(param->window >> 8),
                        (uint8_t)(g_have_identity ? 1 : 0),
                        0};
        command(SIM_HCI_LE_SET_SCAN_PARAM, p, 7);
        uint8_t e[2] = {1, (uint8_t)((param->options & BT_LE_SCAN_OPT_FILTER_DUPLICATE) ? 1 : 0)};
        command(SIM_HCI_LE_SET_SCAN_ENABLE, e, 2);
        if (!g_scan_timer_ready) {
            k_timer_init(&g_scan_timer, scan_timer_expired, nullptr);
            g_scan_timer_ready = true;
        }
    }
    // Armed only after the lock is released, since the expiry takes that lock. The timeout is in
    // 10 ms units: 500 becomes 5000 ms, and 0 leaves the scan running until it is stopped.
    if (param->timeout) k_timer_start(&g_scan_timer, K_MSEC(10 * (int32_t)param->timeout), K_NO_WAIT);
    return 0;
}

int bt_le_scan_stop(void) {
    int err = record("bt_le_scan_stop", "");
    if (err) return err;
    // Comes before the lock because of the rule on stop_scan_timer. If the expiry got in first,
    // g_scanning is already false and the call returns -Z_EALREADY.
    stop_scan_timer();
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    if (!g_scanning) return -Z_EALREADY;
    g_scanning = false;
    uint8_t p[2] = {0, 0};
    command(SIM_HCI_LE_SET_SCAN_ENABLE, p, 2);
    return 0;
}

// Only begins the attempt: the link is left in the connecting state and its outcome comes later,
// from bt_conn_get_info, a controller event or bt_conn_disconnect. On any error *conn is not
// written.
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
    // One outgoing attempt at a time; links already up, and those a central opened to us, do not
    // stand in the way.
    for (bt_conn *c : g_links) {
        if (c->state == BT_CONN_STATE_CONNECTING && c->role == BT_CONN_ROLE_CENTRAL) return -Z_EALREADY;
    }
    // Starts with two references, one for the host and one for the caller. The deadline turns 10
    // ms units into uptime: a timeout of 0 counts as 300, so it falls 3000 ms from now. The MTU is
    // not listed and keeps its default.
    auto *c = new bt_conn{*peer,
                          BT_CONN_ROLE_CENTRAL,
                          BT_CONN_STATE_CONNECTING,
                          2,
                          k_uptime_get() + 10 * (int64_t)(cp->timeout ? cp->timeout : 300),
                          0,
                          lp->interval_max,
                          lp->latency,
                          lp->timeout};
    g_links.push_back(c);
    uint8_t p[25] = {(uint8_t)cp->interval,
                     (uint8_t)(cp->interval >> 8),
                     (uint8_t)cp->window,
                     (uint8_t)(cp->window >> 8),
                     0,
                     (uint8_t)(peer->type == BT_ADDR_LE_PUBLIC ? 0 : 1)};
    memcpy(p + 6, peer->a.val, 6);
    // These fill the last twelve bytes low byte first: entry 0 lands in p[13] and p[14], entry 5
    // in p[23] and p[24].
    uint16_t f[6] = {lp->interval_min, lp->interval_max, lp->latency, lp->timeout, 0, 0};
    p[12] = (uint8_t)(g_have_identity ? 1 : 0);
    for (int i = 0; i < 6; i++) {
        p[13 + 2 * i] = (uint8_t)f[i];
        p[14 + 2 * i] = (uint8_t)(f[i] >> 8);
    }
    command_pending(SIM_HCI_LE_CREATE_CONN, p, 25);
    *conn = c; // the caller's reference; the host keeps the other
    return 0;
}

// Besides reading the state, this moves a pending outgoing link on: a reachable peer connects it,
// and a passed deadline fails it. Code that polls here may thus have its connected callbacks run
// inside the call. The caller needs a reference of its own, as the link is still read after
// link_down has dropped the host's.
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
            // Reachability is tested before the deadline, so a peer added late still connects if
            // no poll has yet found the time run out.
            if (reachable) {
                c->state = BT_CONN_STATE_CONNECTED;
                c->handle = g_next_handle++;
                conn_complete_event(c, 0);
                outcome = 0;
            } else if (k_uptime_get() >= c->deadline) {
                cancel_create_events(c);
                outcome = 1;
            }
        }
    }
    // The outcome was only noted under the lock, so that the callbacks can run here without it.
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
    // Removal from g_links and the delete happen under one lock, so no search of the list can meet
    // a freed link. After the last reference the pointer must not be used again.
    if (--conn->refs == 0) {
        for (size_t i = 0; i < g_links.size(); i++) {
            if (g_links[i] == conn) g_links.erase(g_links.begin() + (long)i);
        }
        delete conn;
    }
}

// Ends a link that is up, or gives up an attempt still pending. The first is reported through the
// disconnected callbacks, the second through connected with an error, as that link never came up.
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
        // Set before the callbacks run, so a callback that disconnects the same link gets
        // -Z_ENOTCONN and the host's reference is not dropped twice.
        conn->state = BT_CONN_STATE_DISCONNECTED;
        if (was_up) {
            disconnect_command(conn->handle, reason);
            emit(sim_hci_disconn_complete(conn->handle, 0x16), true);
        } else {
            cancel_create_events(conn);
        }
    }
    // Locally ended links report "connection terminated by local host".
    if (was_up) {
        // The callbacks get 0x16 whatever reason was passed: ending a link with 0x13 sends 0x13 to
        // the peer but reports 0x16 here.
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
        // Registering the same struct again is silently accepted, whereas bt_le_scan_cb_register
        // returns an error for it; linking it twice would close the list into a loop.
        if (p == cb) return;
    }
    cb->_next = g_conn_cbs;
    g_conn_cbs = cb;
}

uint16_t bt_gatt_get_mtu(struct bt_conn *conn) {
    record("bt_gatt_get_mtu", "");
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    // A null link, or one that is not connected, gives 0, which tells it apart from the default
    // MTU of a fresh link.
    return conn && conn->state == BT_CONN_STATE_CONNECTED ? conn->mtu : 0;
}

struct net_buf *bt_hci_cmd_create(uint16_t opcode, uint8_t param_len) {
    char b[32];
    snprintf(b, sizeof b, "opcode=0x%04x len=%u", opcode, param_len);
    if (record("bt_hci_cmd_create", b)) return nullptr;
    // Starts the shared buffer afresh with length 0, discarding any parameters still in it.
    g_hci_buf = {g_hci_storage, 0, (uint16_t)sizeof g_hci_storage};
    return &g_hci_buf;
}

void *net_buf_add(struct net_buf *buf, size_t len) {
    // Returns the old end of the data, which the caller then fills in; the length already counts
    // those bytes. All the additions to one command have to fit the 260 bytes of g_hci_storage.
    uint8_t *p = buf->data + buf->len;
    buf->len = (uint16_t)(buf->len + len);
    return p;
}

// Nothing to free, since the buffer is static.
void net_buf_unref(struct net_buf *) {}

int bt_hci_cmd_send_sync(uint16_t opcode, struct net_buf *buf, struct net_buf **rsp) {
    char b[32];
    snprintf(b, sizeof b, "opcode=0x%04x ", opcode);
    int err = record("bt_hci_cmd_send_sync", b + hex(buf ? buf->data : nullptr, buf ? buf->len : 0));
    // No response buffer is ever handed out, so callers find null here even after success.
    if (rsp) *rsp = nullptr;
    if (err == 0) {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // The fourth parameter byte is the power as a signed value, so 0xF8 means -8. The answer
        // repeats the four bytes, as if the controller had set exactly what was asked for.
        if (opcode == SIM_HCI_VS_WRITE_TX_POWER && buf && buf->len >= 4) {
            g_tx_power = (int8_t)buf->data[3];
            uint8_t ret[4] = {buf->data[0], buf->data[1], buf->data[2], buf->data[3]}; // handle and the power set
            command(opcode, buf->data, buf->len, ret, 4);
        } else {
            command(opcode, buf ? buf->data : nullptr, buf ? buf->len : 0);
        }
    }
    return err;
}

// ---- the simulator's side ---------------------------------------------------

std::vector<std::string> sim_bt_calls() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    // Hands back a copy, so the caller can go through it while further calls are being recorded.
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
    // Stopped before the lock is taken, for the same reason as in bt_le_scan_stop.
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
    g_next_handle = 1;
    g_tx_power = 0;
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
        // A callback may consume the buffer by moving data and shrinking len, so both are set
        // again to show the next callback the whole report.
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
        // The single reference is the host's. Whoever wants to keep the returned link takes one
        // with bt_conn_ref. The interval 0x28 is 40 units of 1.25 ms, or 50 ms, and the
        // supervision timeout of 400 units of 10 ms is 4 s.
        c = new bt_conn{*peer, BT_CONN_ROLE_PERIPHERAL, BT_CONN_STATE_CONNECTED, 1, 0, g_next_handle++, 0x28, 0, 400};
        g_links.push_back(c);
        conn_complete_event(c, 0);
    }
    run_connected(c, 0);
    return c;
}

void sim_bt_link_lost(struct bt_conn *conn, uint8_t reason) {
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // A link that is already down has had its host reference released, or is about to, so a
        // second loss must stop here.
        if (conn->state == BT_CONN_STATE_DISCONNECTED) return;
        conn->state = BT_CONN_STATE_DISCONNECTED;
        // With a radio in use the disconnect event is the controller's to send, so none is made up
        // here.
        if (!g_radio) emit(sim_hci_disconn_complete(conn->handle, reason), true);
    }
    run_disconnected(conn, reason);
    link_down(conn);
}

size_t sim_bt_live_links() {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    size_t n = 0;
    // Counts attempts still connecting as well as links that are up; links kept only by a leftover
    // reference are left out.
    for (bt_conn *c : g_links) n += c->state != BT_CONN_STATE_DISCONNECTED;
    return n;
}

int sim_bt_conn_refs(const struct bt_conn *conn) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    return conn->refs;
}

// ---- the controller behind the host ----------------------------------------

void sim_bt_set_identity_address(const bt_addr_le_t *addr) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_given_identity = *addr;
    g_identity_given = true;
}

void sim_bt_use_radio(bool on) {
    std::lock_guard<std::recursive_mutex> g(g_mutex);
    g_radio = on;
}

namespace {

// Reads two bytes low byte first: 0x34, 0x12 gives 0x1234.
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Call with g_mutex held. The state check matters because a dead link still in g_links keeps its
// old handle, which the controller may have given to a new one.
bt_conn *live_link(uint16_t handle) {
    for (bt_conn *c : g_links) {
        if (c->state == BT_CONN_STATE_CONNECTED && c->handle == handle) return c;
    }
    return nullptr;
}

// One legacy report: event type, address type, address, length, data, RSSI.
bool legacy_reports(const uint8_t *p, size_t n) {
    if (n < 1) return false;
    size_t count = p[0], at = 1;
    if (count == 0 || count > 25) return false;
    for (size_t i = 0; i < count; i++) {
        if (at + 9 > n) return false;
        size_t len = p[at + 8];
        // A report is 9 bytes of header, len data bytes and the RSSI byte. A single report with 31
        // data bytes starts at 1 and needs 1 + 9 + 31 + 1 = 42 bytes, which is also where at has
        // to end.
        if (at + 9 + len + 1 > n) return false;
        bt_addr_le_t a;
        a.type = p[at + 1];
        memcpy(a.a.val, p + at + 2, 6);
        sim_bt_deliver_report(&a, (int8_t)p[at + 9 + len], sim_hci_legacy_props(p[at]), p + at + 9, len);
        at += 9 + len + 1;
    }
    return at == n;
}

bool extended_reports(const uint8_t *p, size_t n) {
    if (n < 1) return false;
    size_t count = p[0], at = 1;
    if (count == 0 || count > 10) return false;
    for (size_t i = 0; i < count; i++) {
        if (at + 24 > n) return false;
        // Here the header is 24 bytes, with the data length as its last byte and the RSSI inside
        // it, so nothing follows the data.
        size_t len = p[at + 23];
        if (at + 24 + len > n) return false;
        uint16_t type = get16(p + at);
        // Legacy PDUs carry bit 4; the host's properties call the others extended.
        uint16_t props = (uint16_t)((type & 0x0F) | ((type & 0x10) ? 0 : BT_GAP_ADV_PROP_EXT_ADV));
        bt_addr_le_t a;
        a.type = p[at + 2];
        memcpy(a.a.val, p + at + 3, 6);
        sim_bt_deliver_report(&a, (int8_t)p[at + 13], props, p + at + 24, len);
        at += 24 + len;
    }
    return at == n;
}

bool connection_complete(const uint8_t *p, size_t n) {
    if (n != 18) return false;
    uint8_t status = p[0], role = p[3];
    uint16_t handle = get16(p + 1);
    // A failed attempt is a valid event but changes nothing here; the pending link stays until its
    // deadline passes or it is disconnected. A success with a handle or role out of range counts
    // as malformed.
    if (status != 0 || handle > 0x0EFF || role > 1) return status != 0;
    bt_addr_le_t peer;
    peer.type = p[4] == 0 ? BT_ADDR_LE_PUBLIC : BT_ADDR_LE_RANDOM;
    memcpy(peer.a.val, p + 5, 6);
    bt_conn *up = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        if (live_link(handle) != nullptr) {
            return false; // the controller reused a live handle
        }
        if (role == BT_CONN_ROLE_CENTRAL) {
            // An outgoing link was created by bt_conn_le_create and is waiting in the list, so the
            // event is matched to it by the peer's address bytes.
            for (bt_conn *c : g_links) {
                if (c->state == BT_CONN_STATE_CONNECTING && c->role == BT_CONN_ROLE_CENTRAL &&
                    memcmp(c->peer.a.val, peer.a.val, 6) == 0) {
                    up = c;
                    break;
                }
            }
        } else if (g_advertising && g_adv_connectable) {
            g_advertising = false; // connectable advertising is one-time
            // An incoming link has no entry yet. It starts with the host's single reference and
            // zeros, and the shared code below fills in the handle and timing from the event.
            up = new bt_conn{peer, BT_CONN_ROLE_PERIPHERAL, BT_CONN_STATE_CONNECTING, 1, 0, 0, 0, 0, 0};
            g_links.push_back(up);
        }
        if (up == nullptr) {
            // Nobody here waits for this link (given up, or not advertising): end it.
            disconnect_command(handle, BT_HCI_ERR_REMOTE_USER_TERM_CONN);
            return true;
        }
        up->state = BT_CONN_STATE_CONNECTED;
        up->handle = handle;
        up->interval = get16(p + 11);
        up->latency = get16(p + 13);
        up->supervision = get16(p + 15);
    }
    run_connected(up, 0);
    return true;
}

bool disconnection_complete(const uint8_t *p, size_t n) {
    if (n != 4) return false;
    bt_conn *c;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        // The reason passed on to the callbacks is the controller's own, the last byte of the
        // event.
        c = live_link(get16(p + 1));
        if (c == nullptr) return p[0] != 0;
        c->state = BT_CONN_STATE_DISCONNECTED;
    }
    run_disconnected(c, p[3]);
    link_down(c);
    return true;
}

bool acl_data(const uint8_t *p, size_t n) {
    // The length field must match what follows the 4-byte header exactly. The L2CAP frame inside
    // is checked the same way: a 3-byte attribute request gives L2CAP length 3, ACL length 7 and n
    // = 11.
    if (n < 4 || get16(p + 2) != n - 4) return false;
    // The low 12 bits are the handle; the upper four are flags.
    uint16_t handle = get16(p) & 0x0FFF;
    const uint8_t *l2 = p + 4;
    size_t l2n = n - 4;
    if (l2n < 4 || get16(l2) != l2n - 4) return false; // one whole L2CAP frame per packet
    if (get16(l2 + 2) != 0x0004) return true;          // only the attribute channel is served
    std::vector<uint8_t> answer;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        bt_conn *c = live_link(handle);
        if (c == nullptr) return true;
        std::string name;
        bool renamed = false;
        // The link's MTU is passed by pointer so that the exchange can change it; bt_gatt_get_mtu
        // reads the same field.
        answer = sim_att_answer(l2 + 4, l2n - 4, &c->mtu, g_name, &name, &renamed);
        if (renamed) {
            strcpy(g_name, name.c_str());
            // Added straight to the list rather than through record, because no bt_* call was made
            // and no injected error applies.
            g_calls.push_back("gatt name written " + name);
        }
        if (answer.empty()) return true;
        // The L2CAP header for the reply: its length, low byte first, then channel 0x0004, the one
        // the request came in on.
        std::vector<uint8_t> frame{(uint8_t)answer.size(), (uint8_t)(answer.size() >> 8), 0x04, 0x00};
        frame.insert(frame.end(), answer.begin(), answer.end());
        emit(sim_hci_acl(handle, 0x0, frame.data(), frame.size()), false);
    }
    return true;
}

} // namespace

bool sim_bt_hci_from_controller(const uint8_t *packet, size_t len) {
    if (len < 1) return false;
    // Emitted before any parsing, so the traffic also shows packets that are then rejected.
    sim_bt_hci_emit(true, packet, len);
    const uint8_t *p = packet + 1;
    size_t n = len - 1;
    if (packet[0] == SIM_H4_ACL) return acl_data(p, n);
    // After the packet type come the event code and a length that must cover exactly the rest. A
    // disconnect event is 7 bytes in all: type, code, length 4 and four parameter bytes.
    if (packet[0] != SIM_H4_EVT || n < 2 || p[1] != n - 2) return false;
    const uint8_t *params = p + 2;
    size_t pn = n - 2;
    switch (p[0]) {
        case SIM_HCI_EVT_DISCONN_COMPLETE: return disconnection_complete(params, pn);
        case SIM_HCI_EVT_LE_META:
            if (pn < 1) return false;
            // The first parameter byte selects the LE event and is stripped before the parsers
            // run, so the lengths they check do not include it.
            switch (params[0]) {
                case SIM_HCI_LE_ADV_REPORT: return legacy_reports(params + 1, pn - 1);
                case SIM_HCI_LE_EXT_ADV_REPORT: return extended_reports(params + 1, pn - 1);
                case SIM_HCI_LE_CONN_COMPLETE: return connection_complete(params + 1, pn - 1);
                default: return true;
            }
        default: return true; // nothing else changes the host's state
    }
}

void sim_bt_radio_lost() {
    std::vector<bt_conn *> lost;
    {
        std::lock_guard<std::recursive_mutex> g(g_mutex);
        for (bt_conn *c : g_links) {
            if (c->state == BT_CONN_STATE_CONNECTED) {
                // Marked down in this first pass, so a callback that disconnects another lost link
                // gets -Z_ENOTCONN and leaves its host reference for the loop below.
                c->state = BT_CONN_STATE_DISCONNECTED;
                lost.push_back(c);
            }
        }
    }
    // Goes through the separate list because link_down may erase entries from g_links, and because
    // the callbacks must run without the lock. The host's reference keeps each link alive until
    // its turn.
    for (bt_conn *c : lost) {
        run_disconnected(c, 0x08); // connection timeout
        link_down(c);
    }
}
