// The radio socket's framing: each frame is a 16-bit little-endian length
// and then that many bytes, one H4 packet (type byte 1 command, 2 ACL data,
// 4 event, then the HCI packet).  Boards and the broker, and the test's
// Python peer, speak it both ways over a unix stream socket.
//
// Invariant: the reader hands out only whole frames of 1..kMaxFrame bytes;
// a length outside that breaks the stream for good (the sender is out of
// step and nothing after it can be trusted).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

constexpr size_t kRadioMaxFrame = 1024;

class RadioFrameReader {
  public:
    // Takes bytes as they arrive; false once the stream is broken.
    bool feed(const uint8_t *data, size_t len);
    // The next whole frame, if one is buffered.
    bool next(std::vector<uint8_t> *frame);
    bool broken() const { return broken_; }

  private:
    std::string buf_;
    size_t at_ = 0;
    bool broken_ = false;
};

// The frame around one packet.
std::vector<uint8_t> radio_frame(const uint8_t *packet, size_t len);
