// HCI packet builders and the taps of the host stand-in's controller side.
// Invariant: a builder's length bytes always count exactly what follows.
#include "sim/zephyr/bt_hci.h"

#include <string.h>

#include <mutex>

#include "sim/zephyr/bluetooth.h"

namespace {

// Builds HCI packets as byte vectors and passes finished packets to the registered taps. The event
// builders nest: the specific ones lay out their parameters, sim_hci_le_event puts a subevent in
// front, and sim_hci_event adds the type, code and length. No builder emits anything, so the
// caller hands the result to sim_bt_hci_emit itself. The mutex guards the tap table, which adding,
// removing and emitting share.
std::mutex g_taps_mutex;
// A null entry is a free slot. The local array in sim_bt_hci_emit must keep the same size, as the
// whole table is copied into it.
sim_bt_hci_tap_t g_taps[4];

void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

} // namespace

void sim_bt_add_hci_tap(sim_bt_hci_tap_t tap) {
    std::lock_guard<std::mutex> g(g_taps_mutex);
    // The whole table is searched before a slot is taken, because a removal can leave a gap ahead
    // of the same tap and it would then be called twice per packet.
    for (auto &t : g_taps) {
        if (t == tap) return;
    }
    for (auto &t : g_taps) {
        if (t == nullptr) {
            t = tap;
            return;
        }
    }
}

void sim_bt_remove_hci_tap(sim_bt_hci_tap_t tap) {
    std::lock_guard<std::mutex> g(g_taps_mutex);
    for (auto &t : g_taps) {
        if (t == tap) t = nullptr;
    }
}

void sim_bt_hci_emit(bool from_controller, const uint8_t *packet, size_t len) {
    sim_bt_hci_tap_t taps[4];
    {
        // The taps run from a copy, without the mutex, so a tap may itself add, remove or emit
        // without deadlock. A tap removed meanwhile may still receive this packet.
        std::lock_guard<std::mutex> g(g_taps_mutex);
        memcpy(taps, g_taps, sizeof taps);
    }
    for (sim_bt_hci_tap_t t : taps) {
        if (t) t(from_controller, packet, len);
    }
}

std::vector<uint8_t> sim_hci_command(uint16_t opcode, const uint8_t *params, size_t len) {
    // Cut before the length byte is written, so that byte and the copied data agree: 300 bytes
    // become 255 in both.
    if (len > 255) len = 255;
    std::vector<uint8_t> v{SIM_H4_CMD};
    put16(v, opcode);
    v.push_back((uint8_t)len);
    v.insert(v.end(), params, params + len);
    return v;
}

std::vector<uint8_t> sim_hci_event(uint8_t code, const uint8_t *params, size_t len) {
    if (len > 255) len = 255;
    std::vector<uint8_t> v{SIM_H4_EVT, code, (uint8_t)len};
    v.insert(v.end(), params, params + len);
    return v;
}

std::vector<uint8_t> sim_hci_le_event(uint8_t subevent, const uint8_t *params, size_t len) {
    std::vector<uint8_t> p{subevent};
    // The subevent takes one of the 255 parameter bytes an event can hold, which leaves 254.
    p.insert(p.end(), params, params + (len > 254 ? 254 : len));
    return sim_hci_event(SIM_HCI_EVT_LE_META, p.data(), p.size());
}

std::vector<uint8_t> sim_hci_acl(uint16_t handle, uint8_t pb_flags, const uint8_t *data, size_t len) {
    if (len > 0xFFFF) len = 0xFFFF;
    std::vector<uint8_t> v{SIM_H4_ACL};
    // The handle fills the low 12 bits and the flags bits 12 and 13: handle 0x040 with flags 2
    // gives 0x2040.
    put16(v, (uint16_t)((handle & 0x0FFF) | ((pb_flags & 0x3) << 12)));
    put16(v, (uint16_t)len);
    v.insert(v.end(), data, data + len);
    return v;
}

std::vector<uint8_t> sim_hci_cmd_complete(uint16_t opcode, uint8_t status, const uint8_t *ret, size_t ret_len) {
    // The leading 1 is the number of commands the host may send next. With the opcode and status
    // it takes four bytes, so sim_hci_event cuts return parameters beyond 251.
    std::vector<uint8_t> p{1};
    put16(p, opcode);
    p.push_back(status);
    p.insert(p.end(), ret, ret + ret_len);
    return sim_hci_event(SIM_HCI_EVT_CMD_COMPLETE, p.data(), p.size());
}

std::vector<uint8_t> sim_hci_cmd_status(uint16_t opcode, uint8_t status) {
    // Here the status comes before the command count and opcode, the reverse of Command Complete.
    std::vector<uint8_t> p{status, 1};
    put16(p, opcode);
    return sim_hci_event(SIM_HCI_EVT_CMD_STATUS, p.data(), p.size());
}

uint16_t sim_hci_legacy_props(uint8_t pdu_type) {
    switch (pdu_type) {
        case SIM_ADV_IND: return BT_GAP_ADV_PROP_CONNECTABLE | BT_GAP_ADV_PROP_SCANNABLE;
        case SIM_ADV_DIRECT_IND: return BT_GAP_ADV_PROP_CONNECTABLE | BT_GAP_ADV_PROP_DIRECTED;
        case SIM_ADV_SCAN_IND: return BT_GAP_ADV_PROP_SCANNABLE;
        case SIM_ADV_SCAN_RSP: return BT_GAP_ADV_PROP_SCAN_RESPONSE | BT_GAP_ADV_PROP_SCANNABLE;
        // Non-connectable advertising has none of these properties, and an unknown type is treated
        // alike.
        default: return 0;
    }
}

std::vector<uint8_t> sim_hci_adv_report(uint8_t pdu_type, uint8_t addr_type, const uint8_t addr[6], int8_t rssi,
                                        const uint8_t *data, size_t len) {
    std::vector<uint8_t> p;
    if (len <= 31 && pdu_type <= SIM_ADV_SCAN_RSP) {
        p = {1, pdu_type, addr_type};
        p.insert(p.end(), addr, addr + 6);
        p.push_back((uint8_t)len);
        p.insert(p.end(), data, data + len);
        // The signal strength follows the data in a legacy report but precedes it in the extended
        // one below.
        p.push_back((uint8_t)rssi);
        return sim_hci_le_event(SIM_HCI_LE_ADV_REPORT, p.data(), p.size());
    }
    // The fields below take 25 bytes and the subevent one, so 229 bytes of data fill the event
    // exactly: 25 + 229 + 1 = 255.
    if (len > SIM_ADV_DATA_MAX) len = SIM_ADV_DATA_MAX;
    // Extended event type: the property bits, and no legacy bit.
    uint16_t props = sim_hci_legacy_props(pdu_type > SIM_ADV_SCAN_RSP ? (uint8_t)SIM_ADV_NONCONN_IND : pdu_type);
    p = {1};
    put16(p, props);
    p.push_back(addr_type);
    p.insert(p.end(), addr, addr + 6);
    p.push_back(1);    // primary PHY: 1M
    p.push_back(1);    // secondary PHY: 1M
    p.push_back(0xFF); // no advertising set id
    p.push_back(127);  // transmit power not known
    p.push_back((uint8_t)rssi);
    put16(p, 0); // no periodic advertising
    p.push_back(0);
    p.insert(p.end(), 6, 0); // no direct address
    p.push_back((uint8_t)len);
    p.insert(p.end(), data, data + len);
    return sim_hci_le_event(SIM_HCI_LE_EXT_ADV_REPORT, p.data(), p.size());
}

std::vector<uint8_t> sim_hci_conn_complete(uint8_t status, uint16_t handle, uint8_t role, uint8_t peer_type,
                                           const uint8_t peer[6], uint16_t interval, uint16_t latency,
                                           uint16_t supervision) {
    std::vector<uint8_t> p{status};
    put16(p, handle);
    p.push_back(role);
    p.push_back(peer_type);
    p.insert(p.end(), peer, peer + 6);
    // The timing values go in unscaled, so callers pass HCI units: interval 24 is 30 ms (1.25 ms
    // steps) and supervision 400 is 4 s (10 ms steps).
    put16(p, interval);
    put16(p, latency);
    put16(p, supervision);
    p.push_back(0); // central clock accuracy: 500 ppm
    return sim_hci_le_event(SIM_HCI_LE_CONN_COMPLETE, p.data(), p.size());
}

std::vector<uint8_t> sim_hci_disconn_complete(uint16_t handle, uint8_t reason) {
    // The leading zero is the success status: this event reports a link that has really ended.
    std::vector<uint8_t> p{0};
    put16(p, handle);
    p.push_back(reason);
    return sim_hci_event(SIM_HCI_EVT_DISCONN_COMPLETE, p.data(), p.size());
}
