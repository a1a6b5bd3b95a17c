// The controllers and the air of the radio broker (see radio_air.h).
// Invariant: a link's handle is in links_ exactly while both its ends may
// use it; a node never hears its own advertisements.
#include "sim/host/radio_air.h"

#include <string.h>

#include <algorithm>
#include <climits>

#include "sim/zephyr/bt_hci.h"

namespace {

// Reads a little-endian value, as HCI sends them: bytes 0x34 0x12 give 0x1234. The caller checks
// that two bytes are there.
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

constexpr size_t kSeenMax = 1024; // the duplicate filter's table

// Folds sender, type, PDU type and data into one 64-bit key by xor and multiply, byte by byte. The
// fields before the data have fixed sizes, so no separator or length is needed. Changed data gives
// a new key, so hear reports it again.
uint64_t report_key(const uint8_t addr[6], uint8_t type, uint8_t pdu, const std::vector<uint8_t> &data) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int i = 0; i < 6; i++) mix(addr[i]);
    mix(type);
    mix(pdu);
    for (uint8_t b : data) mix(b);
    return h;
}

} // namespace

RadioAir::RadioAir(uint64_t seed) : rng_(seed) {}

// Ids must be above zero: a link marks an end that left with 0, and advance uses negative values
// for its own purpose.
int RadioAir::add_node() {
    int id = next_node_++;
    nodes_[id] = Node{};
    return id;
}

// The node's links outlive it until their supervision timeout, and packets still queued for it are
// dropped by pop_due.
void RadioAir::remove_node(int node, int64_t now_us) {
    if (nodes_.find(node) == nodes_.end()) return;
    end_links_of(node, now_us);
    nodes_.erase(node);
}

// The length is explicit because an address may contain zero bytes. The address type is not part
// of the key.
std::string RadioAir::addr_key(const uint8_t val[6]) { return std::string((const char *)val, 6); }

// The smaller key goes first, so both directions find the same entry. A node that is gone or has
// no address yet gets the default parameters.
RadioAir::PairParams RadioAir::pair(int a, int b) const {
    auto ia = nodes_.find(a), ib = nodes_.find(b);
    if (ia == nodes_.end() || ib == nodes_.end() || !ia->second.has_addr || !ib->second.has_addr) return PairParams{};
    std::string ka = addr_key(ia->second.addr.val), kb = addr_key(ib->second.addr.val);
    auto it = pairs_.find(ka < kb ? std::make_pair(ka, kb) : std::make_pair(kb, ka));
    return it == pairs_.end() ? PairParams{} : it->second;
}

// Loss is in thousandths: at 250, draws 0 to 249 of 0 to 999 are lost. The two extremes take no
// random number.
bool RadioAir::lost(int a, int b) {
    int loss = pair(a, b).loss;
    if (loss <= 0) return false;
    if (loss >= 1000) return true;
    return (int)(rng_() % 1000) < loss;
}

// A packet is not due before the one queued earlier for the same node, whatever its own delay. One
// sent at 0 with 50 ms delay is due at 50000 us; another sent at 10000 us with no delay also waits
// until 50000.
void RadioAir::send(int node, std::vector<uint8_t> packet, int64_t now, int delay_ms) {
    auto it = nodes_.find(node);
    if (it == nodes_.end()) return;
    int64_t at = std::max(now + (int64_t)delay_ms * 1000, it->second.last_due_us);
    it->second.last_due_us = at;
    due_.push(Due{at, seq_++, node, std::move(packet)});
}

// Checks the framing before anything is dispatched: a command with 2 parameter bytes has len 6, n
// 5 and must say 2 in its length byte. An unknown node is refused here, which command relies on,
// since its lookup would otherwise create the node.
bool RadioAir::input(int node, const uint8_t *packet, size_t len, int64_t now_us) {
    counters_.packets_in++;
    bool ok = false;
    if (nodes_.find(node) != nodes_.end() && len >= 1) {
        const uint8_t *p = packet + 1;
        size_t n = len - 1;
        if (packet[0] == SIM_H4_CMD && n >= 3 && p[2] == n - 3) {
            ok = command(node, get16(p), p + 3, n - 3, now_us);
        } else if (packet[0] == SIM_H4_ACL) {
            ok = acl(node, p, n, now_us);
        }
    }
    if (!ok) counters_.malformed++;
    return ok;
}

// Picks an interval in units of 625 us and adds up to 10 ms of jitter, so nodes with equal
// intervals don't stay in step. With both bounds at 0x20 the next event comes 20 to 30 ms after
// now.
void RadioAir::schedule_adv(Node &n, int64_t now) {
    uint32_t lo = n.adv_min, hi = std::max(n.adv_max, n.adv_min);
    uint32_t units = lo + (uint32_t)(rng_() % (hi - lo + 1));
    n.next_adv_us = now + (int64_t)units * 625 + (int64_t)(rng_() % 10001);
}

// False means malformed parameters or a command that does not fit the node's state, and input
// counts it as malformed. Replies to the host are not produced here; only the effect on the air
// is.
bool RadioAir::command(int node, uint16_t opcode, const uint8_t *p, size_t n, int64_t now) {
    Node &me = nodes_[node];
    switch (opcode) {
        case SIM_HCI_VS_RADIO_JOIN:
            // One byte of address type, six of address, and the rest, possibly empty, is the name.
            if (n < 7 || p[0] > 1) return false;
            me.own_type = p[0];
            memcpy(me.addr.val, p + 1, 6);
            me.addr.type = p[0];
            me.has_addr = true;
            me.name.assign((const char *)p + 7, n - 7);
            return true;
        case SIM_HCI_LE_SET_RANDOM_ADDRESS:
            if (n != 6) return false;
            memcpy(me.addr.val, p, 6);
            me.addr.type = 1;
            me.has_addr = true;
            return true;
        case SIM_HCI_RESET:
            if (n != 0) return false;
            me.advertising = me.scanning = me.initiating = false;
            // To the peers a reset looks like the node vanishing: they learn of it at the
            // supervision timeout. The node's address and pair settings stay.
            end_links_of(node, now);
            return true;
        case SIM_HCI_LE_SET_ADV_PARAM:
            if (n != 15 || p[4] > SIM_ADV_NONCONN_IND || p[4] == SIM_ADV_DIRECT_IND || p[5] > 1) return false;
            me.adv_min = std::max<uint16_t>(get16(p), 0x20);
            // The maximum is kept at or above the minimum, which is at least 0x20 (20 ms).
            me.adv_max = std::max<uint16_t>(get16(p + 2), me.adv_min);
            me.adv_type = p[4];
            me.own_type = p[5];
            return true;
        case SIM_HCI_LE_SET_ADV_DATA:
        case SIM_HCI_LE_SET_SCAN_RSP_DATA:
            // The parameter block is fixed at 32 bytes: a length byte and 31 data bytes, of which
            // only the first p[0] are kept.
            if (n != 32 || p[0] > 31) return false;
            (opcode == SIM_HCI_LE_SET_ADV_DATA ? me.adv_data : me.scan_rsp).assign(p + 1, p + 1 + p[0]);
            return true;
        case SIM_HCI_LE_SET_ADV_ENABLE:
            if (n != 1 || p[0] > 1) return false;
            // Enabling twice leaves the running schedule alone.
            if (p[0] && !me.advertising) {
                me.advertising = true;
                me.next_adv_us = now; // the first event goes out at once
            }
            me.advertising = p[0] != 0;
            return true;
        case SIM_HCI_LE_SET_SCAN_PARAM:
            if (n != 7 || p[0] > 1) return false;
            me.scan_type = p[0];
            me.scan_interval = std::max<uint16_t>(get16(p + 1), 4);
            // The window cannot exceed the interval; air_pdu treats equal values as listening all
            // the time.
            me.scan_window = std::min(std::max<uint16_t>(get16(p + 3), 4), me.scan_interval);
            return true;
        case SIM_HCI_LE_SET_SCAN_ENABLE:
            if (n != 2 || p[0] > 1 || p[1] > 1) return false;
            // A fresh scan forgets what was reported, so known advertisers show up again. Enabling
            // while already scanning keeps the table.
            if (p[0] && !me.scanning) {
                me.seen.clear();
                me.seen_order.clear();
            }
            me.scanning = p[0] != 0;
            me.filter_dup = p[1] != 0;
            return true;
        case SIM_HCI_LE_CREATE_CONN:
            if (n != 25 || p[5] > 1) return false;
            // Only records the wish: adv_event makes the link when the wanted peer next advertises
            // connectably and is heard.
            me.initiating = true;
            me.peer.type = p[5];
            memcpy(me.peer.val, p + 6, 6);
            me.conn_interval = get16(p + 15);
            me.conn_latency = get16(p + 17);
            // Supervision is in units of 10 ms, so the floor is 100 ms.
            me.conn_supervision = std::max<uint16_t>(get16(p + 19), 10);
            return true;
        case SIM_HCI_LE_CREATE_CONN_CANCEL:
            if (n != 0) return false;
            me.initiating = false;
            return true;
        case SIM_HCI_DISCONNECT: {
            if (n != 3) return false;
            uint16_t handle = get16(p) & 0x0FFF;
            auto it = links_.find(handle);
            if (it == links_.end() || (it->second.central != node && it->second.peripheral != node)) return false;
            // Only the other end is sent an event. If it already left, it is 0 here and send drops
            // the packet.
            int other = it->second.central == node ? it->second.peripheral : it->second.central;
            end_link(handle, other, p[2], now);
            return true;
        }
        case SIM_HCI_VS_WRITE_TX_POWER:
            if (n != 4) return false;
            me.tx_power = (int8_t)p[3];
            return true;
        case SIM_HCI_VS_RADIO_LINK: {
            if (n != 12 || p[0] > 1 || !me.has_addr) return false;
            PairParams pp;
            // Settings are stored by address pair, not by node, so they may be made before the
            // peer joins and apply to both directions.
            pp.rssi = std::clamp((int)(int8_t)p[7], -127, 20);
            pp.loss = std::min<int>(get16(p + 8), 1000);
            pp.delay_ms = std::min<int>(get16(p + 10), 10000);
            std::string ka = addr_key(me.addr.val), kb = addr_key(p + 1);
            pairs_[ka < kb ? std::make_pair(ka, kb) : std::make_pair(kb, ka)] = pp;
            return true;
        }
        case SIM_HCI_VS_RADIO_TRANSMIT: {
            // Sends one PDU at once, whether or not advertising is on. Five data bytes mean n is 7
            // and p[1] is 5.
            if (n < 2 || p[0] == SIM_ADV_DIRECT_IND || p[0] > SIM_ADV_SCAN_RSP || p[1] != n - 2 ||
                p[1] > SIM_ADV_DATA_MAX || !me.has_addr) {
                return false;
            }
            air_pdu(node, p[0], std::vector<uint8_t>(p + 2, p + n), now);
            return true;
        }
        default:
            // Commands that change nothing on the air (reads, masks, ...).
            return true;
    }
}

// True means the packet was well formed and on a link of this node, not that it arrives: data for
// an end that left or is out of reach is swallowed.
bool RadioAir::acl(int node, const uint8_t *p, size_t n, int64_t now) {
    if (n < 4 || get16(p + 2) != n - 4) return false;
    uint16_t handle = get16(p) & 0x0FFF;
    auto it = links_.find(handle);
    if (it == links_.end()) return false;
    if (it->second.ends_at >= 0) return true; // the other end left: nobody hears it
    const Link &l = it->second;
    if (l.central != node && l.peripheral != node) return false;
    int other = l.central == node ? l.peripheral : l.central;
    PairParams pp = pair(node, other);
    if (pp.loss >= 1000) return true; // gone; supervision will end the link
    // Data goes at the next connection event; each lost attempt costs one more.
    int64_t period = (int64_t)std::max<uint16_t>(l.interval, 6) * 1250;
    // Takes the first event strictly after now. At interval 24 the period is 30000 us; with the
    // anchor at 0 and now at 45000, 45000 / 30000 + 1 = 2 gives 60000.
    int64_t at = l.anchor_us + ((now - l.anchor_us) / period + 1) * period;
    // After 20 retries the data goes through anyway, so loss below 1000 delays ACL data but does
    // not drop it.
    for (int tries = 0; tries < 20 && lost(node, other); tries++) at += period;
    counters_.acl_packets++;
    send(other, sim_hci_acl(handle, 0x2, p + 4, n - 4), at, pp.delay_ms);
    return true;
}

// Delivers one PDU already known to have crossed the air. That order matters to the duplicate
// filter: a lost report must not be remembered as seen.
void RadioAir::hear(int from, int to, uint8_t pdu_type, const std::vector<uint8_t> &data, int64_t now) {
    Node &a = nodes_[from];
    Node &s = nodes_[to];
    if (s.filter_dup) {
        uint64_t key = report_key(a.addr.val, a.own_type, pdu_type, data);
        if (s.seen.count(key)) return;
        s.seen.insert(key);
        s.seen_order.push_back(key);
        // seen and seen_order hold the same keys; the oldest leaves both, and its report can then
        // come through again.
        if (s.seen_order.size() > kSeenMax) {
            s.seen.erase(s.seen_order.front());
            s.seen_order.pop_front();
        }
    }
    PairParams pp = pair(from, to);
    // A pair at -60 with transmit power 4 is reported at -56.
    int rssi = std::clamp(pp.rssi + a.tx_power, -127, 20);
    counters_.reports++;
    if (pdu_type == SIM_ADV_SCAN_RSP) counters_.scan_responses++;
    send(to, sim_hci_adv_report(pdu_type, a.own_type, a.addr.val, (int8_t)rssi, data.data(), data.size()), now,
         pp.delay_ms);
}

void RadioAir::air_pdu(int from, uint8_t pdu_type, const std::vector<uint8_t> &data, int64_t now) {
    std::vector<int> scanners;
    for (auto &[id, s] : nodes_) {
        if (id != from && s.scanning) scanners.push_back(id);
    }
    for (int id : scanners) {
        // With interval 100 and window 30, draws 0 to 29 hear the PDU, about 30 percent. A miss
        // here is not counted as lost.
        Node &s = nodes_[id];
        // The scanner listens for window out of every interval.
        if (s.scan_window < s.scan_interval && (int)(rng_() % s.scan_interval) >= s.scan_window) continue;
        if (lost(from, id)) {
            counters_.lost++;
            continue;
        }
        hear(from, id, pdu_type, data, now);
        bool scannable = pdu_type == SIM_ADV_IND || pdu_type == SIM_ADV_SCAN_IND;
        // An active scanner also asks when hear dropped the advertisement as a duplicate; the
        // response has its own key in the filter.
        if (s.scan_type == 1 && scannable) {
            // A scan request, then the response, each crossing the air.
            if (lost(id, from) || lost(from, id)) {
                counters_.lost++;
                continue;
            }
            hear(from, id, SIM_ADV_SCAN_RSP, nodes_[from].scan_rsp, now);
        }
    }
}

void RadioAir::connect(int central, int peripheral, int64_t now) {
    Node &c = nodes_[central];
    Node &p = nodes_[peripheral];
    // Handles run from 1 to 0x0EFF and wrap to 1. The search starts past the last one given out,
    // so a freed handle is not reused at once.
    uint16_t handle = next_handle_;
    while (links_.count(handle)) handle = (uint16_t)(handle % 0x0EFF + 1);
    next_handle_ = (uint16_t)(handle % 0x0EFF + 1);
    links_[handle] = Link{central, peripheral, c.conn_interval, c.conn_latency, c.conn_supervision};
    links_[handle].anchor_us = now;
    c.initiating = false;
    p.advertising = false; // a connection ends connectable advertising
    counters_.connections++;
    // The central hears the connection made; the peripheral at its same event.
    PairParams pp = pair(central, peripheral);
    send(central,
         sim_hci_conn_complete(0, handle, 0, p.own_type, p.addr.val, c.conn_interval, c.conn_latency,
                               c.conn_supervision),
         now, pp.delay_ms);
    send(peripheral,
         sim_hci_conn_complete(0, handle, 1, c.has_addr ? c.own_type : 0, c.addr.val, c.conn_interval, c.conn_latency,
                               c.conn_supervision),
         now, pp.delay_ms);
}

// Sends the advertisement to the scanners first, then lets a waiting initiator connect.
void RadioAir::adv_event(int node, int64_t now) {
    Node &a = nodes_[node];
    counters_.adv_events++;
    std::vector<uint8_t> data = a.adv_data;
    air_pdu(node, a.adv_type, data, now);
    if (a.adv_type != SIM_ADV_IND) return;
    for (auto &[id, c] : nodes_) {
        // Advertising is checked anew for each node because connect clears it: one event makes at
        // most one link, even with several initiators waiting.
        if (id == node || !c.initiating || !nodes_[node].advertising) continue;
        if (memcmp(c.peer.val, a.addr.val, 6) != 0 || c.peer.type != a.own_type) continue;
        if (lost(node, id) || lost(id, node)) continue; // the advertisement or the request was lost
        connect(id, node, now);
    }
}

// Removes the link at once and tells only the given end.
void RadioAir::end_link(uint16_t handle, int told, uint8_t reason, int64_t now) {
    auto it = links_.find(handle);
    if (it == links_.end()) return;
    int other = it->second.central == told ? it->second.peripheral : it->second.central;
    links_.erase(it);
    counters_.disconnections++;
    send(told, sim_hci_disconn_complete(handle, reason), now, pair(told, other).delay_ms);
}

// The link stays in the table until ends_at, so its handle is not given out again and acl can
// swallow what the remaining end still sends. A supervision of 400 means 4 s.
void RadioAir::end_links_of(int node, int64_t now) {
    for (auto &[handle, l] : links_) {
        if ((l.central == node || l.peripheral == node) && l.ends_at < 0) {
            // The other end notices only when its supervision timeout runs out.
            l.ends_at = now + (int64_t)l.supervision * 10000;
            if (l.central == node) l.central = 0;
            if (l.peripheral == node) l.peripheral = 0;
        }
    }
}

// Catches up with the clock: overdue advertising events first, then link timeouts. It only queues
// packets; pop_due hands them out, so call that afterwards.
void RadioAir::advance(int64_t now_us) {
    for (auto &[id, n] : nodes_) {
        int guard = 0;
        while (n.advertising && n.next_adv_us <= now_us && guard++ < 100) {
            int64_t at = n.next_adv_us;
            // The next event is counted from the planned time, not from now_us, so late calls
            // don't slow the rate.
            schedule_adv(n, at);
            adv_event(id, at);
        }
        // After 100 events in one call the remaining backlog is skipped.
        if (n.advertising && n.next_adv_us <= now_us) schedule_adv(n, now_us);
    }
    // Links are collected first and erased afterwards, since erasing inside the loop would
    // invalidate its iterator. The second value is the end to tell, or -1 for both.
    std::vector<std::pair<uint16_t, int>> ending;
    for (auto &[handle, l] : links_) {
        if (l.ends_at >= 0) {
            if (now_us >= l.ends_at) ending.push_back({handle, l.central ? l.central : l.peripheral});
            continue;
        }
        if (pair(l.central, l.peripheral).loss >= 1000) {
            // Total loss must last the whole supervision time; if the pair recovers earlier, the
            // count starts over.
            if (l.silent_since < 0) l.silent_since = now_us;
            if (now_us - l.silent_since >= (int64_t)l.supervision * 10000) ending.push_back({handle, -1});
        } else {
            l.silent_since = -1;
        }
    }
    for (auto [handle, told] : ending) {
        auto it = links_.find(handle);
        if (it == links_.end()) continue;
        if (told > 0) {
            end_link(handle, told, 0x08, now_us);
        } else if (told < 0) {
            // Both ends are read before the erase. Each notices the timeout by itself, so no air
            // delay is added.
            int c = it->second.central, p = it->second.peripheral;
            links_.erase(it);
            counters_.disconnections++;
            send(c, sim_hci_disconn_complete(handle, 0x08), now_us, 0);
            send(p, sim_hci_disconn_complete(handle, 0x08), now_us, 0);
        } else {
            links_.erase(it); // both ends left
        }
    }
}

// The earliest time at which advance or pop_due has work, INT64_MAX if none. A link's silence has
// no deadline until advance has seen it, so advance must run after pair settings change.
int64_t RadioAir::next_deadline() const {
    int64_t t = INT64_MAX;
    if (!due_.empty()) t = due_.top().at;
    for (const auto &[id, n] : nodes_) {
        if (n.advertising) t = std::min(t, n.next_adv_us);
    }
    for (const auto &[handle, l] : links_) {
        if (l.ends_at >= 0) t = std::min(t, l.ends_at);
        if (l.silent_since >= 0) t = std::min(t, l.silent_since + (int64_t)l.supervision * 10000);
    }
    return t;
}

// Hands out one packet per call; repeat until false, which leaves the outputs untouched.
bool RadioAir::pop_due(int64_t now_us, int *node, std::vector<uint8_t> *packet) {
    while (!due_.empty() && due_.top().at <= now_us) {
        Due d = due_.top();
        due_.pop();
        if (nodes_.find(d.node) == nodes_.end()) continue; // left meanwhile
        *node = d.node;
        *packet = std::move(d.packet);
        return true;
    }
    return false;
}
