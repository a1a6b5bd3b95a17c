// Radio commands over the radio client.  Invariant: a refused request sends
// nothing to the broker.
#include "sim/host/control_radio.h"

#include <ctype.h>
#include <stdio.h>

#include "sim/host/radio_client.h"

namespace {

// The host's order is least significant byte first, so a[5] is printed first. The text takes 17
// characters plus the terminator.
std::string address_text(const uint8_t a[6]) {
    char b[18];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", a[5], a[4], a[3], a[2], a[1], a[0]);
    return b;
}

// "aa:bb:cc:dd:ee:ff", most significant byte first, into the host's order.
bool parse_address(const std::string &s, uint8_t out[6]) {
    // Six pairs and five colons. The fixed length keeps the indexes below in range, up to s[16].
    if (s.size() != 17) return false;
    for (int i = 0; i < 6; i++) {
        unsigned v;
        char tail;
        if (i < 5 && s[i * 3 + 2] != ':') return false;
        // Only a pair read whole gives 1: for "a:" the tail takes the colon and the result is 2.
        if (sscanf(s.substr(i * 3, 2).c_str(), "%2x%c", &v, &tail) != 1) return false;
        // Needed besides sscanf, which skips blanks and takes a sign, so " a" or "+a" would pass.
        if (!isxdigit((unsigned char)s[i * 3]) || !isxdigit((unsigned char)s[i * 3 + 1])) return false;
        // Filled from the top down, so out may be partly written when a later pair fails; use it
        // only after true.
        out[5 - i] = (uint8_t)v;
    }
    return true;
}

// An absent member leaves *out alone, so the caller must set its default first.
bool optional_int(const JsonValue &req, const char *name, double lo, double hi, double *out, std::string *error) {
    const JsonValue *v = req.get(name);
    if (v == nullptr) return true;
    if (!v->is_int_in(lo, hi)) {
        char b[96];
        snprintf(b, sizeof b, "\"%s\" must be a whole number from %g to %g", name, lo, hi);
        *error = b;
        return false;
    }
    *out = v->as_number();
    return true;
}

} // namespace

bool control_radio(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    SimRadioStatus s = sim_radio_status();
    // After a loss "joined" turns false, but the socket and address below are still reported.
    reply->set("joined", JsonValue::boolean(s.joined && !s.lost));
    reply->set("lost", JsonValue::boolean(s.lost));
    reply->set("socket", s.joined ? JsonValue::string(s.socket) : JsonValue::null());
    reply->set("address", s.joined ? JsonValue::string(address_text(s.address)) : JsonValue::null());
    reply->set("frames_out", JsonValue::number((double)s.frames_out));
    reply->set("frames_in", JsonValue::number((double)s.frames_in));
    reply->set("malformed_in", JsonValue::number((double)s.malformed_in));
    return true;
}

bool control_radio_link(const JsonValue &req, JsonValue *, std::string *error, ControlAfter *) {
    const JsonValue *peer = req.get("peer");
    uint8_t addr[6];
    if (peer == nullptr || !peer->is_string() || !parse_address(peer->as_string(), addr)) {
        *error = "\"peer\" must be an address \"aa:bb:cc:dd:ee:ff\"";
        return false;
    }
    // All three values are sent each time, so an omitted member goes back to its default rather
    // than keeping an earlier setting.
    double rssi = -50, loss = 0, delay = 0;
    const JsonValue *l = req.get("loss");
    if (l != nullptr) {
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        if (!l->is_number() || !(l->as_number() >= 0 && l->as_number() <= 1)) {
            *error = "\"loss\" must be a number from 0 to 1 (the share of packets lost)";
            return false;
        }
        loss = l->as_number();
    }
    if (!optional_int(req, "rssi", -127, 20, &rssi, error) || !optional_int(req, "delay_ms", 0, 10000, &delay, error)) {
        return false;
    }
    // Loss is passed in thousandths, rounded to the nearest: 0.25 becomes 250.
    if (!sim_radio_set_link(addr, (int)rssi, (int)(loss * 1000 + 0.5), (int)delay)) {
        *error = "the board has no radio (start it with --radio SOCKET)";
        return false;
    }
    return true;
}
