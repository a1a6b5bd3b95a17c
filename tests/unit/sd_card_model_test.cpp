// The SD card model's frame checks and the driver's CSD arithmetic, below
// Python: CRC7 of the fixed frames, CRC16 of data, a frame with a bad CRC
// refused, and the sizes of the CSD forms up to 4 GB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "shared-module/sdcardio/SDCard.h"
#include "sim/devices/sd_card.h"

namespace {

// The R1 after a frame: the first byte without the top bit.
int send_frame(SdCard &card, const uint8_t *frame) {
    for (int i = 0; i < 6; ++i) card.exchange(frame[i]);
    for (int i = 0; i < 16; ++i) {
        uint8_t b = card.exchange(0xff);
        if ((b & 0x80) == 0) return b;
    }
    return -1;
}

TEST(SdCardModel, FrameCrcs) {
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    const uint8_t cmd8[5] = {0x48, 0, 0, 0x01, 0xaa};
    EXPECT_EQ(sd_crc7(cmd0, 5), 0x95);
    EXPECT_EQ(sd_crc7(cmd8, 5), 0x87);
    const uint8_t check[] = "123456789";
    EXPECT_EQ(sd_crc16(check, 9), 0x31c3);
}

TEST(SdCardModel, RefusesFramesWithBadCrc) {
    char path[] = "/tmp/sdmodelXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
    SdCard card;
    std::string error;
    ASSERT_TRUE(card.open(path, SdCard::Options{}, &error)) << error;
    const uint8_t bad0[6] = {0x40, 0, 0, 0, 0, 0x97};
    const uint8_t good0[6] = {0x40, 0, 0, 0, 0, 0x95};
    const uint8_t bad8[6] = {0x48, 0, 0, 0x01, 0xaa, 0x95};
    const uint8_t good8[6] = {0x48, 0, 0, 0x01, 0xaa, 0x87};
    EXPECT_EQ(send_frame(card, bad0), 0x09);
    EXPECT_EQ(send_frame(card, good0), 0x01);
    EXPECT_EQ(send_frame(card, bad8), 0x09);
    EXPECT_EQ(send_frame(card, good8), 0x01);
    EXPECT_EQ(card.counters().crc_errors, 2u);
    unlink(path);
}

// A CSD v1 with the given fields (other bits zero).
void csd_v1(uint8_t *csd, unsigned read_bl_len, unsigned c_size, unsigned mult) {
    for (int i = 0; i < 16; ++i) csd[i] = 0;
    csd[5] = (uint8_t)read_bl_len;
    csd[6] = (uint8_t)(c_size >> 10);
    csd[7] = (uint8_t)(c_size >> 2);
    csd[8] = (uint8_t)(c_size << 6);
    csd[9] = (uint8_t)(mult >> 1);
    csd[10] = (uint8_t)(mult << 7);
}

TEST(SdCardDriver, CsdSizes) {
    uint8_t csd[16];
    struct {
        unsigned bl, c_size, mult;
        uint64_t sectors;
    } v1[] = {
        {9, 4095, 7, 4096ull * 512 * 512 / 512},   // 1 GB
        {10, 4095, 7, 4096ull * 512 * 1024 / 512}, // 2 GB: 2^31 bytes
        {11, 4095, 7, 4096ull * 512 * 2048 / 512}, // 4 GB: 2^32 bytes, past 32 bits
        {9, 0, 0, 4},
    };
    for (auto &c : v1) {
        csd_v1(csd, c.bl, c.c_size, c.mult);
        EXPECT_EQ(sdcardio_csd_sectors(csd), c.sectors) << c.bl;
    }
    for (int i = 0; i < 16; ++i) csd[i] = 0;
    csd[0] = 0x40;
    csd[7] = 0x00;
    csd[8] = 0x3b;
    csd[9] = 0x37; // C_SIZE 15159: a 8 GB card
    EXPECT_EQ(sdcardio_csd_sectors(csd), 15160ull * 1024);
    csd[0] = 0x80;
    EXPECT_EQ(sdcardio_csd_sectors(csd), 0u);
}

} // namespace
