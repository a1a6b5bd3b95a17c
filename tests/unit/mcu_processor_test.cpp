// The processor's unique id: always 8 bytes, zero-filled after a short id
// or a failed read (which is logged, never raised).
#include <gtest/gtest.h>

#include <cstring>

#include "shared-bindings/microcontroller/Processor.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/hwinfo.h"

namespace {

struct UidCase {
    const char *what;
    uint8_t id[8];
    size_t len;
    int error;
    uint8_t want[8];
};

const UidCase kCases[] = {
    {"a full id", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"a short id is zero-padded", {9, 8, 7}, 3, 0, {9, 8, 7, 0, 0, 0, 0, 0}},
    {"no id", {}, 0, 0, {}},
    {"a failed read gives zeros", {1, 2, 3, 4, 5, 6, 7, 8}, 8, -Z_EIO, {}},
};

TEST(McuProcessor, UidIsEightBytesWhateverTheDeviceGives) {
    for (const UidCase &c : kCases) {
        SCOPED_TRACE(c.what);
        sim_hwinfo_set_device_id(c.id, c.len);
        sim_hwinfo_set_error(c.error);
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        memset(uid, 0xAA, sizeof uid);
        common_hal_mcu_processor_get_uid(uid);
        EXPECT_EQ(memcmp(uid, c.want, sizeof uid), 0);
    }
    sim_hwinfo_set_error(0);
}

} // namespace
