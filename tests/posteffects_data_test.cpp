// The posteffect fonts and offset maps the build makes (tools/gen_posteffects), read by the
// module's init from the show's own pack at the show's render size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/pack.h"
#include "posteffects/posteffects.h"
#include "tests/support/log_capture.h"
#include "tests/support/module_harness.h"

namespace {

class PosteffectsBuiltData : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pack = std::string(VELL_BINARY_DIR) + "/show/vellantrope.dat";
        if (!std::filesystem::exists(pack)) GTEST_SKIP() << "no data pack built";
        ASSERT_EQ(pack_open(pack.c_str()), 0);
        use_render_size(1280, 720);
    }
    void TearDown() override {
        pack_close();
        restore_render_size();
    }
};

TEST_F(PosteffectsBuiltData, InitFindsEveryFontAndMap) {
    LogCapture log;
    ModuleCall call;
    memset(&call, 0, sizeof call);
    call.chain = -1;
    posteffects_entry(MODULE_MSG_LOAD, &call);
    const std::string text = log.text();
    // the lists and every file they name are read (the emboss light is another row's data)
    for (const char* word : {"POSTEFFECTS-FONT", "POSTEFFECTS-OFFSET", "posteffects\\font", "posteffects\\offset"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in:\n" << text;

    const struct {
        const char* name;
        int width, height, glyphs;
    } fonts[] = {{"dots8", 8, 8, 256}, {"vell8", 8, 8, 256}, {"vell16", 16, 16, 96}, {"bars816", 8, 16, 256}};
    ASSERT_EQ(posteffect_font_count, 4);
    for (int i = 0; i < 4; i++) {
        const PosteffectFont& f = posteffect_fonts[i];
        EXPECT_STREQ(f.name, fonts[i].name);
        EXPECT_EQ(f.cell_width, fonts[i].width) << f.name;
        EXPECT_EQ(f.cell_height, fonts[i].height) << f.name;
        EXPECT_EQ(f.glyph_count, fonts[i].glyphs) << f.name;
    }
    // the halftone fonts reach full ink for white, and their brightness table rises
    for (int i : {0, 3}) {
        const PosteffectFont& f = posteffect_fonts[i];
        const int bytes = f.cell_width / 8 * f.cell_height;
        for (int k = 0; k < bytes; k++) {
            EXPECT_EQ(f.glyphs[f.luma_map[255] * bytes + k], 0xFF) << f.name;
        }
        for (int k = 1; k < 256; k++) {
            EXPECT_GE(f.luma_map[k], f.luma_map[k - 1]) << f.name << " " << k;
        }
        EXPECT_LT(f.luma_map[0], 8) << f.name;
    }

    ASSERT_EQ(offset_map_count, 4);
    for (int m = 0; m < 4; m++) {
        ASSERT_NE(offset_maps[m].table, nullptr);
        EXPECT_EQ(offset_maps[m].icon.width, 32);
        for (int i = 0; i < 1280 * 720; i += 997) {
            ASSERT_GE(offset_maps[m].table[i], 0) << m;
            ASSERT_LT(offset_maps[m].table[i], 1280 * 720 * 4) << m;
        }
    }
    // swirl and bulge leave the corners where they are (to the map's 256 steps)
    for (int m : {2, 3}) {
        const int32_t corner = offset_maps[m].table[719 * 1280 + 1279];
        EXPECT_EQ(corner, 4 * (719 * 1280 + 1279)) << m;
    }
}

}  // namespace
