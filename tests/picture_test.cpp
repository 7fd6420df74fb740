/*
 * Checks how a picture's pixels are allocated, cleared, freed and given alpha, and how the global
 * library registers pictures and finds them again. The library tests share that one library
 * through a fixture that empties it afterwards, while the pixel tests use only local pictures.
 */
#include "gfx/picture.h"

#include <gtest/gtest.h>

#include <string>

class PicLibTest : public testing::Test {
protected:
    // Entries refer to pictures owned by the test, so they must not remain for the next one.
    void TearDown() override { piclib_reset(); }
};

TEST(PictureCreate, AllocatesZeroedPixelsOfItsKind) {
    // Must start zeroed, since creating a picture frees the buffer it already holds.
    Picture p = {};
    picture_create32(&p, 3, 2);
    EXPECT_EQ(p.kind, PICTURE_KIND_BGRA32);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    ASSERT_NE(p.pixels, nullptr);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(((uint32_t*)p.pixels)[i], 0u);
    }
    // a second create replaces the buffer (the old one is freed, so the sanitizers see no leak)
    picture_create8(&p, 5, 1);
    EXPECT_EQ(p.kind, PICTURE_KIND_GRAY8);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(((uint8_t*)p.pixels)[i], 0);
    }
    picture_free(&p);
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_EQ(p.kind, 0);
}

TEST(PictureAlpha, SetAndFromEightBit) {
    Picture p = {};
    picture_create32(&p, 2, 2);
    ((uint32_t*)p.pixels)[1] = 0x00123456u;
    // Only the top byte is replaced: 0x00123456 becomes 0x80123456.
    picture_set_alpha(&p, 0x80);
    EXPECT_EQ(((uint32_t*)p.pixels)[1], 0x80123456u);
    EXPECT_EQ(((uint32_t*)p.pixels)[3], 0x80000000u);
    picture_set_alpha(nullptr, 1);

    Picture mask = {};
    picture_create8(&mask, 2, 2);
    // The mask holds 10, 20, 30 and 40, which appear below as alphas 0x0A, 0x14 and 0x28.
    for (int i = 0; i < 4; i++) ((uint8_t*)mask.pixels)[i] = (uint8_t)(10 * (i + 1));
    picture_alpha_from8(&p, &mask, 1);
    EXPECT_EQ(((uint32_t*)p.pixels)[0], 0x0A000000u);
    EXPECT_EQ(((uint32_t*)p.pixels)[1], 0x14123456u);
    EXPECT_EQ(((uint32_t*)p.pixels)[3], 0x28000000u);
    EXPECT_NE(mask.pixels, nullptr);
    // A last argument of 0 frees the mask after use, while 1 above keeps it.
    picture_alpha_from8(&p, &mask, 0);
    EXPECT_EQ(mask.pixels, nullptr);

    // a mask smaller than the picture fills only as many pixels as it has bytes
    Picture small = {};
    picture_create8(&small, 1, 1);
    ((uint8_t*)small.pixels)[0] = 0xFF;
    picture_alpha_from8(&p, &small, 0);
    EXPECT_EQ(((uint32_t*)p.pixels)[0], 0xFF000000u);
    EXPECT_EQ(((uint32_t*)p.pixels)[1], 0x14123456u);
    picture_alpha_from8(nullptr, &small, 0);
    picture_free(&p);
    picture_free(&small);
    // Already freed by the call with 0; freeing an empty picture again is allowed.
    picture_free(&mask);
}

TEST_F(PicLibTest, FullLibraryRefusesSilently) {
    // Static keeps this large array off the stack. One picture more than the library holds is
    // needed to overflow it.
    static Picture pictures[PICLIB_MAX + 1];
    for (int i = 0; i < PICLIB_MAX; i++) {
        ASSERT_EQ(piclib_add(&pictures[i], "p.tga", "mod"), 1);
    }
    EXPECT_EQ(piclib_add(&pictures[PICLIB_MAX], "last.tga", "mod"), 0);
    EXPECT_EQ(piclib_count(), PICLIB_MAX);
    EXPECT_EQ(piclib_find("last.tga"), nullptr);
    EXPECT_EQ(piclib_get(PICLIB_MAX - 1), &pictures[PICLIB_MAX - 1]);
    EXPECT_EQ(piclib_get(PICLIB_MAX), nullptr);
    EXPECT_EQ(piclib_get(-1), nullptr);
}

TEST_F(PicLibTest, NamesOwnersAndFirstMatches) {
    Picture a = {}, b = {}, c = {}, d = {}, stranger = {};
    piclib_add(&a, "pics\\a.tga", "alfapic");
    piclib_add(&b, "pics\\same.tga", "banner");
    piclib_add(&c, "pics\\same.tga", "alfapic");
    piclib_add(&d, "pics\\d.tga", "twister");
    EXPECT_STREQ(piclib_name(&b), "pics\\same.tga");
    EXPECT_STREQ(piclib_name(&stranger), "unknown");
    // Two entries share this name: the earlier one wins, and only that entry is marked used.
    EXPECT_EQ(piclib_find("pics\\same.tga"), &b);
    EXPECT_EQ(piclib.entries[1]->used, 1);
    EXPECT_EQ(piclib.entries[2]->used, 0);
    EXPECT_EQ(piclib_find("PICS\\A.TGA"), nullptr);  // exact comparison
    EXPECT_EQ(piclib_count_foreign("alfapic"), 2);
    // The position counts foreign entries only: skipping alfapic's a and c leaves b as 0 and d as
    // 1.
    EXPECT_EQ(piclib_nth_foreign(0, "alfapic"), &b);
    EXPECT_EQ(piclib_nth_foreign(1, "alfapic"), &d);
    EXPECT_EQ(piclib_nth_foreign(2, "alfapic"), nullptr);
    EXPECT_EQ(piclib_count_foreign("nobody"), 4);
    EXPECT_STREQ(piclib.entries[3]->owner_tag, "twister");
}
