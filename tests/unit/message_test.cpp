// The message decoder over hand-made tables (a code of several lengths, an
// interned-string reference, a word inside a word, non-ASCII characters),
// and over the firmware's own store: every indexed message decodes to a
// text with the index's hash and length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/message.h"
#include "py/qstr.h"

namespace {

// Canonical code, entry i counting codes of i + 1 bits:
//   'a' 00 | ' ' 010, word0 011 | word1 1000, word2 1001, 'é' 1010, ref 1011 | 'b' 11000
const uint8_t lengths[] = {0, 1, 2, 4, 1};
const uint8_t values[] = {'a', ' ', 128, 129, 130, 0xE9, 1, 'b'};
// word0 "ab", word1 = word0 + "c", word2 = word1 + "!é"
const uint8_t wlencount[] = {2, 1};
const uint8_t words[] = {'a', 'b', 128, 'c', 129, '!', 0xE9};
const ov_message_tables_t tables = {lengths,   sizeof(lengths),   values, sizeof(values),
                                    wlencount, sizeof(wlencount), words};

struct code_t {
    uint32_t bits;
    int len;
};
const code_t A = {0b00, 2}, SPACE = {0b010, 3}, WORD0 = {0b011, 3}, WORD1 = {0b1000, 4}, WORD2 = {0b1001, 4},
             E_ACUTE = {0b1010, 4}, REF = {0b1011, 4}, B = {0b11000, 5};

struct message_builder_t {
    std::vector<uint8_t> bytes{0};
    int used = 8; // bits used in the last byte

    message_builder_t &put(uint32_t bits, int len) {
        for (int i = len - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= ((bits >> i) & 1) << (7 - used);
            ++used;
        }
        return *this;
    }
    message_builder_t &put(code_t c) { return put(c.bits, c.len); }
    std::vector<uint8_t> done(size_t n) {
        bytes[0] = (uint8_t)n;
        return bytes;
    }
};

std::string decoded(const std::vector<uint8_t> &msg) {
    ov_rom_error_text_t m = ov_rom_error_text_t::from_compressed(msg.data());
    std::vector<char> buf(decompress_length(m));
    decompress_with(&tables, m, buf.data());
    return std::string(buf.data());
}

} // namespace

TEST(Message, DecodesCharactersWordsAndReferences) {
    const std::string want = "abc é BaseException abc!éba";
    auto msg = message_builder_t()
                   .put(WORD1)
                   .put(SPACE)
                   .put(E_ACUTE)
                   .put(SPACE)
                   .put(REF)
                   .put(OV_QSTR_BaseException, 11)
                   .put(SPACE)
                   .put(WORD2)
                   .put(B)
                   .put(A)
                   .done(want.size());
    EXPECT_EQ(decoded(msg), want);
}

TEST(Message, OutputStopsAtTheLengthByte) {
    // The word would give "abc!é"; only three bytes are asked for, and the
    // buffer of decompress_length bytes is never overrun.
    auto msg = message_builder_t().put(WORD2).put(A).done(3);
    EXPECT_EQ(decoded(msg), "abc");
    // The cut can fall inside a two-byte character or a reference.
    EXPECT_EQ(decoded(message_builder_t().put(A).put(E_ACUTE).done(2)), "a\xC3");
    EXPECT_EQ(decoded(message_builder_t().put(REF).put(OV_QSTR_BaseException, 11).done(4)), "Base");
}

TEST(Message, NullMessageIsEmpty) {
    char buf[1] = {'x'};
    EXPECT_EQ(decompress_length(nullptr), 1u);
    EXPECT_STREQ(decompress(nullptr, buf), "");
}

TEST(Message, EveryFirmwareMessageDecodesToItsIndexedText) {
    ASSERT_GT(ov_message_count, 0u);
    for (const ov_message_index_entry_t &e : ov_message_index) {
        ov_rom_error_text_t m = ov_rom_error_text_t::from_compressed(e.message);
        std::vector<char> buf(decompress_length(m));
        decompress(m, buf.data());
        std::string text(buf.data());
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : text) {
            h = (h ^ c) * 0x100000001b3ull;
        }
        EXPECT_EQ(text.size(), e.message[0]) << text;
        EXPECT_EQ(h, e.hash) << text;
    }
}
