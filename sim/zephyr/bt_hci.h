// The HCI packets the Bluetooth host stand-in exchanges with its
// controller: the commands its bt_* calls stand for, the events a
// controller answers with, and the taps that see them (the btsnoop capture,
// the radio).  Packets are in H4 form: one type byte (1 command, 2 ACL
// data, 4 event) and then the HCI packet itself, little-endian fields.
//
// Invariant: every packet handed to a tap is complete and its length fields
// agree with its size, so a capture of them decodes without errors.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum : uint8_t { SIM_H4_CMD = 0x01, SIM_H4_ACL = 0x02, SIM_H4_EVT = 0x04 };

// HCI opcodes the stand-in and the radio broker use.
enum : uint16_t {
    SIM_HCI_DISCONNECT = 0x0406,
    SIM_HCI_SET_EVENT_MASK = 0x0C01,
    SIM_HCI_RESET = 0x0C03,
    SIM_HCI_READ_LOCAL_VERSION = 0x1001,
    SIM_HCI_READ_BD_ADDR = 0x1009,
    SIM_HCI_LE_SET_EVENT_MASK = 0x2001,
    SIM_HCI_LE_READ_BUFFER_SIZE = 0x2002,
    SIM_HCI_LE_SET_RANDOM_ADDRESS = 0x2005,
    SIM_HCI_LE_SET_ADV_PARAM = 0x2006,
    SIM_HCI_LE_SET_ADV_DATA = 0x2008,
    SIM_HCI_LE_SET_SCAN_RSP_DATA = 0x2009,
    SIM_HCI_LE_SET_ADV_ENABLE = 0x200A,
    SIM_HCI_LE_SET_SCAN_PARAM = 0x200B,
    SIM_HCI_LE_SET_SCAN_ENABLE = 0x200C,
    SIM_HCI_LE_CREATE_CONN = 0x200D,
    SIM_HCI_LE_CREATE_CONN_CANCEL = 0x200E,
    SIM_HCI_VS_WRITE_TX_POWER = 0xFC0E,
    // The radio's own vendor commands (radio_broker.h tells their fields).
    SIM_HCI_VS_RADIO_JOIN = 0xFD00,
    SIM_HCI_VS_RADIO_LINK = 0xFD01,
    SIM_HCI_VS_RADIO_TRANSMIT = 0xFD02,
};

enum : uint8_t {
    SIM_HCI_EVT_DISCONN_COMPLETE = 0x05,
    SIM_HCI_EVT_CMD_COMPLETE = 0x0E,
    SIM_HCI_EVT_CMD_STATUS = 0x0F,
    SIM_HCI_EVT_LE_META = 0x3E,
    SIM_HCI_LE_CONN_COMPLETE = 0x01,
    SIM_HCI_LE_ADV_REPORT = 0x02,
    SIM_HCI_LE_EXT_ADV_REPORT = 0x0D,
};

// Legacy advertising PDU types (advertising parameters and reports).
enum : uint8_t {
    SIM_ADV_IND = 0x00,
    SIM_ADV_DIRECT_IND = 0x01,
    SIM_ADV_SCAN_IND = 0x02,
    SIM_ADV_NONCONN_IND = 0x03,
    SIM_ADV_SCAN_RSP = 0x04,
};

// The most advertising data one report carries (an extended report in one
// event: 255 parameter bytes less its fixed fields).
constexpr size_t SIM_ADV_DATA_MAX = 229;

// A tap sees every packet; from_controller tells its direction.
using sim_bt_hci_tap_t = void (*)(bool from_controller, const uint8_t *packet, size_t len);
// Adds a tap (at most four); taps run on the thread that made the packet.
void sim_bt_add_hci_tap(sim_bt_hci_tap_t tap);
void sim_bt_remove_hci_tap(sim_bt_hci_tap_t tap);
// Hands a packet to every tap.
void sim_bt_hci_emit(bool from_controller, const uint8_t *packet, size_t len);

// Builders: each returns the whole H4 packet.
std::vector<uint8_t> sim_hci_command(uint16_t opcode, const uint8_t *params, size_t len);
std::vector<uint8_t> sim_hci_event(uint8_t code, const uint8_t *params, size_t len);
std::vector<uint8_t> sim_hci_le_event(uint8_t subevent, const uint8_t *params, size_t len);
std::vector<uint8_t> sim_hci_acl(uint16_t handle, uint8_t pb_flags, const uint8_t *data, size_t len);
// Command Complete with the status and return parameters after it.
std::vector<uint8_t> sim_hci_cmd_complete(uint16_t opcode, uint8_t status, const uint8_t *ret, size_t ret_len);
std::vector<uint8_t> sim_hci_cmd_status(uint16_t opcode, uint8_t status);
// One report of advertising data: a legacy report when it fits 31 bytes and
// the PDU is legacy, else an extended report (data cut to SIM_ADV_DATA_MAX).
std::vector<uint8_t> sim_hci_adv_report(uint8_t pdu_type, uint8_t addr_type, const uint8_t addr[6], int8_t rssi,
                                        const uint8_t *data, size_t len);
std::vector<uint8_t> sim_hci_conn_complete(uint8_t status, uint16_t handle, uint8_t role, uint8_t peer_type,
                                           const uint8_t peer[6], uint16_t interval, uint16_t latency,
                                           uint16_t supervision);
std::vector<uint8_t> sim_hci_disconn_complete(uint16_t handle, uint8_t reason);

// The advertising properties (BT_GAP_ADV_PROP_*) of a legacy PDU type.
uint16_t sim_hci_legacy_props(uint8_t pdu_type);
