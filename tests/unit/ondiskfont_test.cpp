// The on-disk font parser and glyph cache over font files made by
// tools/fonts/make_font_file.py from the 6x12 fixed font and unifont: the
// readings of the format agree across every variant the generator writes,
// damaged files are refused without a leak, and the cache sizes, shares,
// evicts and refuses slots as it must.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "tests/unit/vm_fixture.h"

namespace {

std::vector<uint8_t> load(const char *name) {
    std::string path = std::string(TW_TEST_FONT_DIR) + "/" + name;
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "missing " << path;
        return out;
    }
    int c;
    while ((c = fgetc(f)) != EOF) {
        out.push_back((uint8_t)c);
    }
    fclose(f);
    return out;
}

uint32_t le32(const std::vector<uint8_t> &d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}
void put32(std::vector<uint8_t> &d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        d[at + i] = (uint8_t)(v >> (8 * i));
    }
}

// Offset of the record with this tag.
size_t find_record(const std::vector<uint8_t> &d, const char *tag) {
    size_t at = 0;
    while (at + 8 <= d.size()) {
        if (memcmp(&d[at + 4], tag, 4) == 0) {
            return at;
        }
        at += le32(d, at);
    }
    ADD_FAILURE() << "no " << tag;
    return 0;
}

class OnDiskFontTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 96 * 1024; }

    void SetUp() override {
        VmFixture::SetUp();
        font_record_ = (lvfontio_ondiskfont_t *)ov_pystack_alloc(sizeof(lvfontio_ondiskfont_t));
        memset((void *)font_record_, 0, sizeof(lvfontio_ondiskfont_t));
    }

    lvfontio_error_t open(const std::vector<uint8_t> &d, uint32_t max_glyphs, bool gc = true) {
        data_ = d;
        return lvfontio_ondiskfont_open_memory(&font(), data_.data(), (uint32_t)data_.size(), max_glyphs, gc, &what_);
    }

    // The slot's pixels as text rows ('#' set, '.' clear).
    std::string slot_pixels(int32_t slot, uint32_t slots = 1) {
        std::string s;
        for (uint32_t y = 0; y < font().file.header.font_size; y++) {
            for (uint32_t x = 0; x < slots * font().half_width_px; x++) {
                uint32_t v = common_hal_displayio_bitmap_get_pixel(
                    font().bitmap, (int16_t)(slot * font().half_width_px + x), (int16_t)y);
                s += v ? '#' : '.';
            }
            s += '\n';
        }
        return s;
    }

    std::string glyph(uint32_t cp, uint32_t slots = 1) {
        bool full;
        int32_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(&font(), cp, &full);
        EXPECT_GE(slot, 0) << cp;
        EXPECT_EQ(full, slots == 2) << cp;
        return slot < 0 ? "" : slot_pixels(slot, slots);
    }

    // The font record lives on the frame stack, which the collector scans,
    // as a font object's fields would live in the heap: a record in the
    // fixture would leave its bitmap and tables unreachable.
    lvfontio_ondiskfont_t *font_record_ = nullptr;
    lvfontio_ondiskfont_t &font() { return *font_record_; }
    std::vector<uint8_t> data_;
    qstr what_ = 0;
};

const char *const kVariants[] = {"t6_adv.bin", "t6_cmap0.bin", "t6_cmap3.bin", "t6_loca32.bin"};

TEST_F(OnDiskFontTest, EveryVariantDrawsTheSameGlyphs) {
    ASSERT_EQ(open(load("t6_mono.bin"), 100), lvfontio_error_t::ok);
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(&font(), &w, &h);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 12);
    const uint32_t cps[] = {'A', 'g', '|', '_', 0xE9, 0x3A9, 0x416, ' '};
    std::vector<std::string> want;
    for (uint32_t cp : cps) {
        want.push_back(glyph(cp));
    }
    EXPECT_EQ(want[0],
              "......\n......\n......\n.###..\n#...#.\n#...#.\n#####.\n#...#.\n#...#.\n#...#.\n......\n......\n");
    common_hal_lvfontio_ondiskfont_deinit(&font());
    for (const char *v : kVariants) {
        ASSERT_EQ(open(load(v), 100), lvfontio_error_t::ok) << v;
        for (size_t i = 0; i < sizeof cps / sizeof cps[0]; i++) {
            EXPECT_EQ(glyph(cps[i]), want[i]) << v << " U+" << std::hex << cps[i];
        }
        common_hal_lvfontio_ondiskfont_deinit(&font());
    }
}

// A font that keeps its one width in the header still gets a slot per glyph.
TEST_F(OnDiskFontTest, CacheSizedByTheGlyphsTheFontHas) {
    struct Case {
        const char *file;
        uint32_t max_glyphs, slots;
    } cases[] = {{"t6_mono.bin", 100, 100}, {"t6_mono.bin", 1000, 0}, {"t6_adv.bin", 1000, 0}, {"t6_mono.bin", 1, 1}};
    for (const Case &c : cases) {
        ASSERT_EQ(open(load(c.file), c.max_glyphs), lvfontio_error_t::ok);
        uint32_t glyphs = font().file.max_cid - 1;
        EXPECT_GT(glyphs, 300u);
        EXPECT_EQ(font().max_glyphs, c.slots ? c.slots : glyphs) << c.file << " " << c.max_glyphs;
        EXPECT_EQ(font().bitmap->width, font().max_glyphs * 6);
        common_hal_lvfontio_ondiskfont_deinit(&font());
    }
}

TEST_F(OnDiskFontTest, HalfAndFullWidthGlyphs) {
    ASSERT_EQ(open(load("uni.bin"), 40), lvfontio_error_t::ok);
    EXPECT_EQ(font().half_width_px, 8);
    EXPECT_EQ(font().file.header.font_size, 16);
    bool full;
    int32_t a = common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 'A', &full);
    EXPECT_FALSE(full);
    int32_t k = common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 0x4E00, &full);
    ASSERT_GE(k, 0);
    EXPECT_TRUE(full);
    EXPECT_EQ(font().codepoints[k], 0x4E00u);
    EXPECT_EQ(font().codepoints[k + 1], 0x4E00u);
    // A second cell showing it shares both slots.
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 0x4E00, &full), k);
    EXPECT_TRUE(full);
    EXPECT_EQ(font().reference_counts[k], 2);
    EXPECT_EQ(font().reference_counts[k + 1], 2);
    EXPECT_NE(a, k);
    EXPECT_NE(a, k + 1);
    // The ideograph 'one' is a single horizontal stroke across both halves.
    std::string px = slot_pixels(k, 2);
    EXPECT_NE(px.find("##########"), std::string::npos) << px;
    common_hal_lvfontio_ondiskfont_deinit(&font());
}

TEST_F(OnDiskFontTest, FullCacheRefusesThenReusesReleasedSlots) {
    ASSERT_EQ(open(load("t6_mono.bin"), 3), lvfontio_error_t::ok);
    bool full;
    int32_t s[3];
    const uint32_t cps[3] = {'a', 'b', 'c'};
    for (int i = 0; i < 3; i++) {
        s[i] = common_hal_lvfontio_ondiskfont_cache_glyph(&font(), cps[i], &full);
        ASSERT_GE(s[i], 0);
    }
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 'd', &full), -1);
    std::string b_pixels = slot_pixels(s[1]);
    // Shared: no new slot needed.
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 'b', &full), s[1]);
    common_hal_lvfontio_ondiskfont_release_glyph(&font(), s[1]);
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 'd', &full), -1);
    common_hal_lvfontio_ondiskfont_release_glyph(&font(), s[1]);
    int32_t d = common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 'd', &full);
    EXPECT_EQ(d, s[1]);
    EXPECT_NE(slot_pixels(d), b_pixels);
    // Code points without a glyph take no slot.
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 0x2603, &full), -1);
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), 0xFFFFFFFFu, &full), -1);
    common_hal_lvfontio_ondiskfont_deinit(&font());
}

TEST_F(OnDiskFontTest, ZeroGlyphCacheRefused) { EXPECT_EQ(open(load("t6_mono.bin"), 0), lvfontio_error_t::invalid); }

// Every cut of the file is refused (its glyf record then runs past the
// end), and nothing is left allocated on either heap.
TEST_F(OnDiskFontTest, TruncatedAtEveryOffset) {
    std::vector<uint8_t> full = load("t6_mono.bin");
    size_t used = tlsf_heap_used;
    for (size_t n = 0; n < full.size(); n++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        EXPECT_NE(open(cut, 50, false), lvfontio_error_t::ok) << n;
        EXPECT_EQ(tlsf_heap_used, used) << n;
    }
    ASSERT_EQ(open(full, 50, false), lvfontio_error_t::ok);
    common_hal_lvfontio_ondiskfont_deinit(&font());
    EXPECT_EQ(tlsf_heap_used, used);
}

TEST_F(OnDiskFontTest, DamagedHeadersAndTablesRefused) {
    std::vector<uint8_t> good = load("t6_adv.bin");
    size_t head = find_record(good, "head") + 8, cmap = find_record(good, "cmap"), loca = find_record(good, "loca");
    struct Case {
        const char *name;
        size_t at;
        int width; // 1 byte or 4
        uint32_t value;
        qstr what;
    } cases[] = {
        {"bpp 3", head + 29, 1, 3, OV_QSTR_bits_per_pixel},
        {"bpp 32", head + 29, 1, 32, OV_QSTR_bits_per_pixel},
        {"bpp 0", head + 29, 1, 0, OV_QSTR_bits_per_pixel},
        {"xy bits 33", head + 30, 1, 33, OV_QSTR_glyph_bbox_xy_bits},
        {"wh bits 0", head + 31, 1, 0, OV_QSTR_glyph_bbox_wh_bits},
        {"wh bits 200", head + 31, 1, 200, OV_QSTR_glyph_bbox_wh_bits},
        {"advance bits 40", head + 32, 1, 40, OV_QSTR_glyph_advance_bits},
        {"loc format 7", head + 26, 1, 7, OV_QSTR_index_to_loc_format},
        {"compressed", head + 33, 1, 1, OV_QSTR_compression},
        {"font size 0", head + 6, 1, 0, OV_QSTR_font_size},
        {"huge cmap count", cmap + 8, 4, 0x10000000, OV_QSTR_cmap},
        {"huge max_cid", loca + 8, 4, 0xFFFFFFFF, OV_QSTR_loca},
        {"record past the end", loca, 4, 0x7FFFFFFF, OV_QSTR_file},
        {"record shorter than its header", cmap, 4, 4, OV_QSTR_file},
        {"no head tag", head - 4, 4, 0x65616568 /* "heae" */, OV_QSTR_file},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.width == 1) {
            bad[c.at] = (uint8_t)c.value;
        } else {
            put32(bad, c.at, c.value);
        }
        EXPECT_EQ(open(bad, 20), lvfontio_error_t::invalid) << c.name;
        EXPECT_EQ(what_, c.what) << c.name << ": " << qstr_str(what_);
    }
}

// Glyph data damaged inside an accepted file: the glyph is missing, the
// cache and everything else stay sound.
TEST_F(OnDiskFontTest, GlyphsPastTheEndShowNothing) {
    std::vector<uint8_t> bad = load("t6_adv.bin");
    size_t loca = find_record(bad, "loca");
    uint32_t max_cid = le32(bad, loca + 8);
    // Every glyph offset past the glyf record, and cmap ids past max_cid.
    for (uint32_t id = 1; id < max_cid; id++) {
        bad[loca + 12 + 2 * id] = 0xFF;
        bad[loca + 12 + 2 * id + 1] = 0xFF;
    }
    ASSERT_EQ(open(bad, 20), lvfontio_error_t::ok);
    bool full;
    for (uint32_t cp = 0; cp < 0x500; cp++) {
        EXPECT_EQ(common_hal_lvfontio_ondiskfont_cache_glyph(&font(), cp, &full), -1) << cp;
    }
    common_hal_lvfontio_ondiskfont_deinit(&font());
}

} // namespace
