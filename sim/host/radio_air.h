// The radio broker's model: one link-layer controller per node and the air
// between them.  Nodes send HCI commands and ACL data (radio_frames.h); the
// air answers with what a controller hands its host from the air only:
// advertising reports (with scan responses for active scanners), LE
// connection completes, the peer's disconnections and ACL data.  A node's
// own host makes its Command Complete and Status events itself.
//
// Time is given by the caller in microseconds, so the model is exact under
// test and fuzzing.  Advertising events come every interval (a random point
// between the minimum and maximum) plus the 0-10 ms advertising delay; a
// scanner hears an event with the chance window/interval; each pair of
// nodes has an RSSI (dBm, to which the advertiser's transmit power is
// added), a loss (per mille, per packet) and a delay (ms).  A connection is
// made at the first advertising event of its target that reaches the
// initiator; ACL data crosses at the link's next connection event (and one
// more for each attempt the pair's loss takes); a link whose pair loses
// everything, or whose other end left, ends after its supervision timeout
// with reason 0x08.
//
// The radio's vendor commands:
//   0xFD00 join: own address type (0 public, 1 random), address (6 bytes,
//          least significant first), then optionally a name for logs
//   0xFD01 link: peer address type, peer address, RSSI (signed), loss per
//          mille (16-bit), delay in ms (16-bit); for both directions
//   0xFD02 transmit: PDU type (0, 2, 3, 4 as in reports), data length,
//          data (up to 229 bytes): one advertisement on the air now
//
// Invariant: nothing a node sends is read past its own end; a malformed
// packet is counted and changes nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

class RadioAir {
  public:
    explicit RadioAir(uint64_t seed = 1);

    // A new node (a board or a peer) and its id; one that left.
    int add_node();
    void remove_node(int node, int64_t now_us);
    // One H4 packet from the node; false when malformed or not understood.
    bool input(int node, const uint8_t *packet, size_t len, int64_t now_us);
    // Runs the air up to now: advertising events, connection set-ups, link
    // supervision; what they send is queued for its delivery time.
    void advance(int64_t now_us);
    // The earliest time anything is due (INT64_MAX when nothing is).
    int64_t next_deadline() const;
    // The next packet due by now: its node and bytes (H4 form).
    bool pop_due(int64_t now_us, int *node, std::vector<uint8_t> *packet);

    struct Counters {
        uint64_t packets_in, malformed, adv_events, reports, scan_responses, lost, connections, disconnections,
            acl_packets;
    };
    Counters counters() const { return counters_; }
    size_t nodes() const { return nodes_.size(); }

  private:
    struct Addr {
        uint8_t type = 0;
        uint8_t val[6] = {0};
    };
    struct Node {
        Addr addr;
        bool has_addr = false;
        std::string name;
        // advertising
        uint16_t adv_min = 0x0800, adv_max = 0x0800;
        uint8_t adv_type = 0, own_type = 0;
        std::vector<uint8_t> adv_data, scan_rsp;
        bool advertising = false;
        int64_t next_adv_us = 0;
        int8_t tx_power = 0;
        // scanning
        uint8_t scan_type = 0;
        uint16_t scan_interval = 0x10, scan_window = 0x10;
        bool scanning = false, filter_dup = false;
        std::set<uint64_t> seen;
        std::deque<uint64_t> seen_order;
        // initiating
        bool initiating = false;
        Addr peer;
        uint16_t conn_interval = 0x28, conn_latency = 0, conn_supervision = 400;
        int64_t last_due_us = 0; // deliveries to this node stay in order
    };
    struct Link {
        int central, peripheral;
        uint16_t interval, latency, supervision;
        int64_t silent_since = -1; // when its pair began to lose everything
        int64_t ends_at = -1;      // an end left: the other's supervision runs out then
        int64_t anchor_us = 0;     // its first connection event; the others follow each interval
    };
    struct PairParams {
        int rssi = -50;
        int loss = 0; // per mille
        int delay_ms = 0;
    };
    struct Due {
        int64_t at;
        uint64_t seq;
        int node;
        std::vector<uint8_t> packet;
        bool operator>(const Due &o) const { return at != o.at ? at > o.at : seq > o.seq; }
    };

    bool command(int node, uint16_t opcode, const uint8_t *p, size_t n, int64_t now);
    bool acl(int node, const uint8_t *p, size_t n, int64_t now);
    void adv_event(int node, int64_t now);
    void air_pdu(int from, uint8_t pdu_type, const std::vector<uint8_t> &data, int64_t now);
    void hear(int from, int to, uint8_t pdu_type, const std::vector<uint8_t> &data, int64_t now);
    void connect(int central, int peripheral, int64_t now);
    void end_link(uint16_t handle, int told, uint8_t reason, int64_t now);
    void end_links_of(int node, int64_t now);
    void send(int node, std::vector<uint8_t> packet, int64_t now, int delay_ms);
    void schedule_adv(Node &n, int64_t now);
    bool lost(int a, int b);
    PairParams pair(int a, int b) const;
    static std::string addr_key(const uint8_t val[6]);

    std::map<int, Node> nodes_;
    std::map<uint16_t, Link> links_;
    std::map<std::pair<std::string, std::string>, PairParams> pairs_;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    std::mt19937_64 rng_;
    int next_node_ = 1;
    uint16_t next_handle_ = 1;
    uint64_t seq_ = 0;
    Counters counters_{};
};
