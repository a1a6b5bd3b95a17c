// The GAP attribute table and the ATT requests over it (discovery, reads,
// writes of the device name, the MTU exchange).  Invariant: no response is
// longer than the link's MTU.
#include "sim/zephyr/bt_att.h"

#include "sim/zephyr/bluetooth.h"

namespace {

// Serves ATT requests one at a time from a fixed table of five handles; the device name, passed in
// by the caller, is the one value that can change. sim_att_answer switches on the opcode, checks
// the PDU length and then the handles, and builds its reply with value_of for contents and error
// for refusals. Nothing is kept between calls: the agreed MTU and a new name go back through
// pointers, and the caller has to store them and pass them in with the next PDU.
enum : uint8_t {
    ERROR_RSP = 0x01,
    MTU_REQ = 0x02,
    MTU_RSP = 0x03,
    FIND_INFO_REQ = 0x04,
    FIND_INFO_RSP = 0x05,
    READ_BY_TYPE_REQ = 0x08,
    READ_BY_TYPE_RSP = 0x09,
    READ_REQ = 0x0A,
    READ_RSP = 0x0B,
    READ_BLOB_REQ = 0x0C,
    READ_BLOB_RSP = 0x0D,
    READ_BY_GROUP_REQ = 0x10,
    READ_BY_GROUP_RSP = 0x11,
    WRITE_REQ = 0x12,
    WRITE_RSP = 0x13,
    WRITE_CMD = 0x52,
};

enum : uint8_t {
    ERR_INVALID_HANDLE = 0x01,
    ERR_WRITE_NOT_PERMITTED = 0x03,
    ERR_INVALID_PDU = 0x04,
    ERR_NOT_SUPPORTED = 0x06,
    ERR_INVALID_OFFSET = 0x07,
    ERR_NOT_FOUND = 0x0A,
    ERR_INVALID_LENGTH = 0x0D,
    ERR_UNSUPPORTED_GROUP = 0x10,
    ERR_VALUE_NOT_ALLOWED = 0x13,
};

// Must grow together with kTypes and value_of: the discovery loops index kTypes up to this handle,
// and the group reply gives it as the end of the service.
constexpr uint16_t LAST_HANDLE = 5;
constexpr uint16_t NAME_HANDLE = 3;

// Handle 1..5: the service, the name's declaration and value, the
// appearance's declaration and value.
const uint16_t kTypes[LAST_HANDLE + 1] = {0, 0x2800, 0x2803, 0x2A00, 0x2803, 0x2A01};

// Expects a handle already checked against LAST_HANDLE, as any other number would get the
// appearance value.
std::vector<uint8_t> value_of(uint16_t handle, const std::string &name) {
    switch (handle) {
        case 1: return {0x00, 0x18};
        // A declaration holds the property bits, the value's handle and its type, little-endian:
        // 0x0A is read (0x02) plus write (0x08), then handle 0x0003 and type 0x2A00.
        case 2: return {0x0A, NAME_HANDLE, 0x00, 0x00, 0x2A}; // read and write
        case 3: return std::vector<uint8_t>(name.begin(), name.end());
        case 4: return {0x02, 0x05, 0x00, 0x01, 0x2A}; // read
        default: return {0x00, 0x00};                  // no appearance
    }
}

uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

// Always five bytes, so it fits even the default MTU. Callers pass handle 0 when the PDU's length
// was wrong and no handle could be taken from it.
std::vector<uint8_t> error(uint8_t req, uint16_t handle, uint8_t code) {
    std::vector<uint8_t> v{ERROR_RSP, req};
    put16(v, handle);
    v.push_back(code);
    return v;
}

bool valid_utf8_without_nul(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = (uint8_t)s[i];
        // The sequence length follows from the lead byte; 0 marks a byte that cannot start a
        // character: NUL, a stray continuation byte, 0xC0 or 0xC1, or anything above 0xF4.
        size_t n = c == 0                            ? 0
                   : c < 0x80                        ? 1
                   : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2
                   : (c & 0xF0) == 0xE0              ? 3
                   : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4
                                                     : 0;
        // Also keeps the loop below inside the string: a final 0xE2 asks for three bytes where one
        // is left, and is refused here.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++) {
            if (((uint8_t)s[i + k] & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The handle range of a discovery request, checked as ATT asks.
bool range(const uint8_t *p, uint8_t op, uint16_t *start, uint16_t *end, std::vector<uint8_t> *err) {
    *start = get16(p);
    *end = get16(p + 2);
    if (*start == 0 || *start > *end) {
        *err = error(op, *start, ERR_INVALID_HANDLE);
        return false;
    }
    return true;
}

} // namespace

std::vector<uint8_t> sim_att_answer(const uint8_t *pdu, size_t len, uint16_t *mtu, const std::string &name,
                                    std::string *new_name, bool *renamed) {
    *renamed = false;
    if (len == 0) return {};
    uint8_t op = pdu[0];
    const uint8_t *p = pdu + 1;
    size_t n = len - 1;
    // Taken before the switch, so an exchange affects later PDUs only. *mtu must be at least the
    // default 23, since the unsigned room - 1 and room - 2 would wrap near zero.
    size_t room = *mtu; // what one response may hold
    std::vector<uint8_t> err;
    uint16_t start, end;
    switch (op) {
        case MTU_REQ: {
            if (n != 2) return error(op, 0, ERR_INVALID_PDU);
            uint16_t client = get16(p);
            // Clamps the client's offer to 23..247: 10 becomes 23, 185 stays, 517 becomes 247.
            uint16_t agreed = client < SIM_ATT_DEFAULT_MTU ? SIM_ATT_DEFAULT_MTU
                              : client > SIM_ATT_MAX_MTU   ? SIM_ATT_MAX_MTU
                                                           : client;
            *mtu = agreed;
            std::vector<uint8_t> v{MTU_RSP};
            // The reply states this server's own maximum, not the agreed value; the client takes
            // the smaller of the two itself.
            put16(v, SIM_ATT_MAX_MTU);
            return v;
        }
        case FIND_INFO_REQ: {
            if (n != 4) return error(op, 0, ERR_INVALID_PDU);
            if (!range(p, op, &start, &end, &err)) return err;
            std::vector<uint8_t> v{FIND_INFO_RSP, 0x01};
            // The LAST_HANDLE test bounds kTypes and also ends the loop when end is 0xFFFF, which
            // a 16-bit h could never exceed. At MTU 23 all five entries fit: 2 + 5 * 4 = 22 bytes.
            for (uint16_t h = start; h <= end && h <= LAST_HANDLE && v.size() + 4 <= room; h++) {
                put16(v, h);
                put16(v, kTypes[h]);
            }
            return v.size() > 2 ? v : error(op, start, ERR_NOT_FOUND);
        }
        case READ_BY_TYPE_REQ: {
            // Four bytes of range plus a type of either 2 or 16 bytes.
            if (n != 6 && n != 20) return error(op, 0, ERR_INVALID_PDU);
            if (!range(p, op, &start, &end, &err)) return err;
            if (n == 20) return error(op, start, ERR_NOT_FOUND); // no 128-bit types here
            uint16_t type = get16(p + 4);
            std::vector<uint8_t> v{READ_BY_TYPE_RSP, 0};
            for (uint16_t h = start; h <= end && h <= LAST_HANDLE; h++) {
                if (kTypes[h] != type) continue;
                std::vector<uint8_t> value = value_of(h, name);
                size_t item = 2 + value.size();
                if (item > room - 2) item = room - 2; // a long value is cut, as ATT allows
                // The item length travels in a single byte.
                if (item > 255) item = 255;
                if (v[1] == 0) v[1] = (uint8_t)item;
                // The first match fixes the length and always fits, as it was cut to room - 2.
                // Type 0x2803 matches handles 2 and 4 with 7 bytes each, giving 16 bytes in all.
                if (v[1] != item || v.size() + item > room) break; // one item length per response
                put16(v, h);
                v.insert(v.end(), value.begin(), value.begin() + (long)(item - 2));
            }
            // An item is at least 2 bytes even for an empty name, so a zero length means that no
            // handle matched.
            return v[1] ? v : error(op, start, ERR_NOT_FOUND);
        }
        case READ_REQ:
        case READ_BLOB_REQ: {
            if (n != (op == READ_REQ ? 2u : 4u)) return error(op, 0, ERR_INVALID_PDU);
            uint16_t h = get16(p);
            if (h == 0 || h > LAST_HANDLE) return error(op, h, ERR_INVALID_HANDLE);
            std::vector<uint8_t> value = value_of(h, name);
            size_t offset = op == READ_BLOB_REQ ? get16(p + 2) : 0;
            // An offset equal to the size is allowed and gives an empty reply, which tells a
            // client reading in pieces that the value has ended.
            if (offset > value.size()) return error(op, h, ERR_INVALID_OFFSET);
            std::vector<uint8_t> v{op == READ_REQ ? READ_RSP : READ_BLOB_RSP};
            size_t take = value.size() - offset;
            // One byte goes to the opcode: at MTU 23 a 30-byte name comes as 22 bytes, then 8 more
            // from offset 22.
            if (take > room - 1) take = room - 1;
            v.insert(v.end(), value.begin() + (long)offset, value.begin() + (long)(offset + take));
            return v;
        }
        case READ_BY_GROUP_REQ: {
            if (n != 6 && n != 20) return error(op, 0, ERR_INVALID_PDU);
            if (!range(p, op, &start, &end, &err)) return err;
            if (n == 20 || get16(p + 4) != 0x2800) return error(op, start, ERR_UNSUPPORTED_GROUP);
            // The only service starts at handle 1, so a later start finds nothing; with start at
            // 1, range has already ensured that end is not below it.
            if (start > 1) return error(op, start, ERR_NOT_FOUND);
            std::vector<uint8_t> v{READ_BY_GROUP_RSP, 6};
            put16(v, 1);
            put16(v, LAST_HANDLE);
            put16(v, 0x1800);
            return v;
        }
        case WRITE_REQ:
        case WRITE_CMD: {
            if (n < 2) return op == WRITE_REQ ? error(op, 0, ERR_INVALID_PDU) : std::vector<uint8_t>{};
            uint16_t h = get16(p);
            uint8_t code = 0;
            // Built with an explicit length so that an embedded NUL survives to be refused below.
            // A PDU with just a handle gives an empty value, which passes the checks and renames
            // the device to an empty name.
            std::string value((const char *)p + 2, n - 2);
            if (h == 0 || h > LAST_HANDLE) {
                code = ERR_INVALID_HANDLE;
            } else if (h != NAME_HANDLE) {
                code = ERR_WRITE_NOT_PERMITTED;
            } else if (value.size() > CONFIG_BT_DEVICE_NAME_MAX) {
                code = ERR_INVALID_LENGTH;
            } else if (!valid_utf8_without_nul(value)) {
                code = ERR_VALUE_NOT_ALLOWED; // the name is text for the firmware
            } else {
                *new_name = value;
                *renamed = true;
            }
            // A refused command is dropped silently, while an accepted one has already set
            // *new_name and *renamed.
            if (op == WRITE_CMD) return {};
            if (code) return error(op, h, code);
            return {WRITE_RSP};
        }
        default:
            // Commands (bit 6) and anything answering us need no reply.
            if ((op & 0x40) != 0 || (op & 1) != 0 || op == 0x1E) return {};
            return error(op, 0, ERR_NOT_SUPPORTED);
    }
}
