// Fuzz target: arbitrary bytes as what three nodes send the radio broker,
// through the frame splitter and the model of the air, with time moving on
// between pieces.
//
// Invariants checked: every packet the air delivers is an event or ACL
// packet whose length fields agree with its size and that goes to a node
// still joined; a broken stream drops only its node; nothing crashes or
// hangs (time jumps are bounded, so each input runs a bounded air).
//
// Input: a sequence of pieces, each a header byte (bits 0-1: the node, 3
// meaning "node leaves and a new one joins"; bits 2-7: milliseconds to move
// time on, times 4), a length byte and that many bytes of the node's stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/host/radio_air.h"
#include "sim/host/radio_frames.h"
#include "sim/zephyr/bt_hci.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "radio_broker_fuzz: %s\n", what);
    abort();
}

void check_packet(const std::vector<uint8_t> &p) {
    if (p.empty()) fail("an empty packet");
    if (p[0] == SIM_H4_EVT) {
        if (p.size() < 3 || p[2] != p.size() - 3) fail("an event whose length is not its size");
    } else if (p[0] == SIM_H4_ACL) {
        if (p.size() < 5 || (size_t)(p[3] | p[4] << 8) != p.size() - 5) fail("ACL data whose length is not its size");
    } else {
        fail("a packet that is neither an event nor ACL data");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RadioAir air(7);
    int ids[3];
    RadioFrameReader readers[3];
    for (int &id : ids) id = air.add_node();
    int64_t now = 0;
    size_t at = 0;
    auto drain = [&] {
        air.advance(now);
        int node;
        std::vector<uint8_t> packet;
        while (air.pop_due(now, &node, &packet)) {
            if (node != ids[0] && node != ids[1] && node != ids[2]) fail("a packet for a node that left");
            check_packet(packet);
        }
    };
    while (at + 2 <= size) {
        uint8_t head = data[at], len = data[at + 1];
        at += 2;
        size_t n = len < size - at ? len : size - at;
        int which = head & 3;
        now += (int64_t)(head >> 2) * 4000;
        if (which == 3) {
            int k = (int)(n % 3);
            air.remove_node(ids[k], now);
            ids[k] = air.add_node();
            readers[k] = RadioFrameReader();
            which = k;
        }
        if (!readers[which].feed(data + at, n)) {
            air.remove_node(ids[which], now);
            ids[which] = air.add_node();
            readers[which] = RadioFrameReader();
        } else {
            std::vector<uint8_t> frame;
            while (readers[which].next(&frame)) air.input(ids[which], frame.data(), frame.size(), now);
        }
        at += n;
        drain();
    }
    // Let every link's supervision and every delivery run out.
    for (int i = 0; i < 8; i++) {
        now += 2000000;
        drain();
    }
    return 0;
}
