// The host's own attribute server, as every link has it even when the
// firmware registers no services: the GAP service with the device name
// (readable and writable) and the appearance, reached over ATT.
//
// Invariant: a request is answered from its own bytes only after every
// length in it is checked; anything not understood gets an ATT error, and
// commands and responses from the peer get nothing back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The ATT MTU both sides start with and the most this server agrees to.
constexpr uint16_t SIM_ATT_DEFAULT_MTU = 23;
constexpr uint16_t SIM_ATT_MAX_MTU = 247;

// Answers one ATT PDU from the peer; empty when nothing is sent back.  *mtu
// is the link's ATT MTU (an exchange updates it); name is the device name,
// and a write of it puts the new name in *new_name and sets *renamed.
std::vector<uint8_t> sim_att_answer(const uint8_t *pdu, size_t len, uint16_t *mtu, const std::string &name,
                                    std::string *new_name, bool *renamed);
