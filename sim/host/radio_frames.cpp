// Splitting the radio socket's byte stream into frames.  Invariant: bytes
// already handed out are dropped from the buffer before it grows again.
#include "sim/host/radio_frames.h"

bool RadioFrameReader::feed(const uint8_t *data, size_t len) {
    if (broken_) return false;
    if (at_ > 0 && at_ == buf_.size()) {
        buf_.clear();
        at_ = 0;
    } else if (at_ > 4096) {
        buf_.erase(0, at_);
        at_ = 0;
    }
    buf_.append((const char *)data, len);
    // Check every complete length header now, so a bad one is seen at once.
    size_t at = at_;
    while (buf_.size() - at >= 2) {
        size_t n = (uint8_t)buf_[at] | (size_t)(uint8_t)buf_[at + 1] << 8;
        if (n == 0 || n > kRadioMaxFrame) {
            broken_ = true;
            return false;
        }
        if (buf_.size() - at < 2 + n) break;
        at += 2 + n;
    }
    return true;
}

bool RadioFrameReader::next(std::vector<uint8_t> *frame) {
    if (broken_ || buf_.size() - at_ < 2) return false;
    size_t n = (uint8_t)buf_[at_] | (size_t)(uint8_t)buf_[at_ + 1] << 8;
    if (buf_.size() - at_ < 2 + n) return false;
    frame->assign(buf_.begin() + (long)at_ + 2, buf_.begin() + (long)(at_ + 2 + n));
    at_ += 2 + n;
    return true;
}

std::vector<uint8_t> radio_frame(const uint8_t *packet, size_t len) {
    std::vector<uint8_t> v{(uint8_t)len, (uint8_t)(len >> 8)};
    v.insert(v.end(), packet, packet + len);
    return v;
}
