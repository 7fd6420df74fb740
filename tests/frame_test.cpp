#include "base/frame.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/band_pool.h"
#include "base/util.h"
#include "sources/media/noise.h"
#include "sources/media/picblock.h"
#include "sources/media/picblur.h"
#include "sources/media/picliner.h"
#include "sources/media/picslicer.h"

namespace {

constexpr int W = 8, H = 4;

class PerSlot : public ::testing::Test {
protected:
    void SetUp() override {
        render_width = W;
        render_height = H;
    }
    void TearDown() override {
        for (auto& made : per_slot_frames.front_back_made)
            for (uint32_t*& f : made) free_mem(&f);
        for (auto& kept : per_slot_frames.kept)
            for (uint32_t*& f : kept) free_mem(&f);
        for (auto& s : slot_frames) s[0] = s[1] = nullptr;
        render_width = 640;
        render_height = 480;
    }
};

// The names of the per-slot frames are the frame floor's record, slot by slot.
TEST_F(PerSlot, NamesAreTheRecordsFrames) {
    EXPECT_EQ(&work_frames[2], &per_slot_frames.work[2]);
    EXPECT_EQ(&work_frames2[3], &per_slot_frames.work2[3]);
    EXPECT_EQ(&slot_frames[1][1], &per_slot_frames.front_back[1][1]);
    const struct {
        uint32_t** name;
        SlotKeeper keeper;
    } kept[] = {
        {noise_slot_frames, SLOT_KEEPER_NOISE},         {picblock_slot_frames, SLOT_KEEPER_PICBLOCK},
        {picblur_slot_frames, SLOT_KEEPER_PICBLUR},     {picliner_slot_frames, SLOT_KEEPER_PICLINER},
        {picslicer_slot_frames, SLOT_KEEPER_PICSLICER},
    };
    for (const auto& k : kept) {
        EXPECT_EQ(k.name, per_slot_frames.kept[k.keeper]) << k.keeper;
    }
}

TEST_F(PerSlot, SlotFramesAreRemadeAndForeignFramesLeftAlone) {
    frame_alloc_slot_frames();
    std::set<uint32_t*> first;
    for (int slot = 0; slot < FRAME_SLOTS; slot++)
        for (int j = 0; j < 2; j++) {
            uint32_t* f = slot_frames[slot][j];
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f, per_slot_frames.front_back_made[slot][j]);
            EXPECT_EQ(f[W * (H + 1) - 1], 0u);  // zero-filled, spare row included
            EXPECT_EQ((uintptr_t)f % MEM_LINE, 0u);  // on a cache line, so vector stores never split one
            first.insert(f);
        }
    EXPECT_EQ(first.size(), 8u);

    // a frame of the caller's own in a slot: the next start replaces it without freeing it
    std::vector<uint32_t> own(W * (H + 1), 0x01020304u);
    slot_frames[2][0] = own.data();
    frame_alloc_slot_frames();
    EXPECT_NE(slot_frames[2][0], own.data());
    EXPECT_EQ(slot_frames[2][0], per_slot_frames.front_back_made[2][0]);
    EXPECT_EQ(own[W * (H + 1) - 1], 0x01020304u);
}

TEST_F(PerSlot, KeptFramesArePerModuleAndReplaced) {
    EXPECT_EQ(frame_alloc_kept(SLOT_KEEPER_PICBLUR), 1);
    for (int slot = 0; slot < FRAME_SLOTS; slot++) {
        uint32_t* f = picblur_slot_frames[slot];
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f[W * (H + 1) - 1], 0u);
        f[0] = 0xFFu;
        for (int other = 0; other < slot; other++) {
            EXPECT_NE(picblur_slot_frames[other], f);
        }
    }
    for (uint32_t* f : noise_slot_frames) EXPECT_EQ(f, nullptr);  // another module's stay as they were

    // a second load starts from clear frames
    EXPECT_EQ(frame_alloc_kept(SLOT_KEEPER_PICBLUR), 1);
    for (uint32_t* f : picblur_slot_frames) {
        EXPECT_EQ(f[0], 0u);
    }
}

// A copy in bands moves every pixel of the frame once and nothing past it, whatever the size
// against the bands.
TEST(FrameCopy, EveryPixelOnceAndNothingPastTheFrame) {
    const struct {
        int width, height, threads;
    } cases[] = {{37, 29, 4}, {1, 7, 3}, {5, 1, 4}, {64, 3, 8}, {13, 255, 7}, {3, 300, 2}};
    constexpr uint32_t kGuard = 0xdeadbeefu;
    for (const auto& c : cases) {
        band_pool_start(c.threads);
        render_width = c.width;
        render_height = c.height;
        const int n = c.width * c.height;
        std::vector<uint32_t> src(n + 8), dst(n + 8, kGuard);
        for (int i = 0; i < n + 8; i++) src[i] = 0x01000000u * (uint32_t)(i % 251) + (uint32_t)i;
        frame_copy(dst.data(), src.data());
        for (int i = 0; i < n; i++) ASSERT_EQ(dst[i], (uint32_t)(0x01000000u * (uint32_t)(i % 251) + (uint32_t)i)) << c.width << "x" << c.height << " at " << i;
        for (int i = n; i < n + 8; i++) ASSERT_EQ(dst[i], kGuard) << c.width << "x" << c.height << " past the frame";
    }
    band_pool_stop();
    render_width = 640;
    render_height = 480;
}

// Nothing happens without two distinct frames.
TEST(FrameCopy, MissingOrSameFramesAreLeftAlone) {
    render_width = 4;
    render_height = 2;
    uint32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    frame_copy(nullptr, a);
    frame_copy(a, nullptr);
    frame_copy(a, a);
    for (int i = 0; i < 8; i++) EXPECT_EQ(a[i], (uint32_t)(i + 1));
    render_width = 640;
    render_height = 480;
}

}  // namespace
