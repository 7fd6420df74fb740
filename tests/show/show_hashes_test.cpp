// The whole show, headless on fixed 40-ms steps with the render workers, against the hashes of its
// frames at every 10 s of show time, once at each processor level the kernels' forms can be capped to
// (every level gives the same frames). A change to what the show draws fails here; when the change is
// meant, print the new table and paste it over kHashes:
//   VELL_SHOW_HASHES_PRINT=1 build/tests/show_hashes_test
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "tests/support/temp_dir.h"

namespace {

// 250 steps of 40 ms are 10 s; present n shows the show at (n + 1) x 40 ms.
constexpr int kEvery = 250;
constexpr int kFrames = 5501;

struct ShowHash {
    int present;
    uint64_t hash;  // FNV-1a of the dumped picture file
};

const ShowHash kHashes[] = {
    {0, 0x916a39fa700e6953ull},  // 0.040 s
    {250, 0xee81bf5d30372dddull},  // 10.040 s
    {500, 0x51bbe692d0003ad8ull},  // 20.040 s
    {750, 0xc484e1ebd07b2d70ull},  // 30.040 s
    {1000, 0x8a12c111b497921aull},  // 40.040 s
    {1250, 0x21fa7d8d6ac8c150ull},  // 50.040 s
    {1500, 0x68fe42938e9e6286ull},  // 60.040 s
    {1750, 0x3318b50740bf3d38ull},  // 70.040 s
    {2000, 0xb59b90c91775a239ull},  // 80.040 s
    {2250, 0xc3616a2f12ad4630ull},  // 90.040 s
    {2500, 0xc9cfa485c47b463eull},  // 100.040 s
    {2750, 0x94c09c846ad2054aull},  // 110.040 s
    {3000, 0x42a62db350c67246ull},  // 120.040 s
    {3250, 0x864ca3abdcbf492bull},  // 130.040 s
    {3500, 0xbe6f920fefbe45e3ull},  // 140.040 s
    {3750, 0x6a753a63b30d5152ull},  // 150.040 s
    {4000, 0xde3d82568a004439ull},  // 160.040 s
    {4250, 0x3a9eaf7b9ca4a546ull},  // 170.040 s
    {4500, 0xc6de9551372d33dfull},  // 180.040 s
    {4750, 0xd80b798dd3c2fe1aull},  // 190.040 s
    {5000, 0x154a4be146afd769ull},  // 200.040 s
    {5250, 0x4739cc854ded2a2eull},  // 210.040 s
    {5500, 0x916a39fa700e6953ull},  // 220.040 s
};

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The VELL_SIMD value of each run; "" runs the processor's best.
class ShowHashes : public testing::TestWithParam<const char*> {};

TEST_P(ShowHashes, FramesAtEveryTenSecondsOfShowTime) {
    const std::string level = GetParam();
    if (!level.empty()) {
        int l = SIMD_SCALAR;
        while (l < SIMD_LEVELS && level != simd_level_name(l)) l++;
        ASSERT_LT(l, SIMD_LEVELS) << level;
        if (l > plat_cpu()->level) GTEST_SKIP() << level << ": not on this processor";
    }
    const std::string bin = std::string(VELL_BINARY_DIR) + "/vellantrope";
    const std::string show = std::string(VELL_BINARY_DIR) + "/show";
    if (!std::filesystem::exists(show)) GTEST_SKIP() << "no run folder";
    TempDir out(TempDir::stay);
    const std::string dir = out.path();
    const std::string command = "cd '" + show + "' && VELL_SIMD='" + level + "' VELL_VIDEO=headless VELL_AUDIO=silent VELL_SEED=1 " +
                                "VELL_OPTIONS='fps25;render_mth=4' VELL_FRAMES=" + std::to_string(kFrames) +
                                " VELL_DUMP='" + dir + "/dump' VELL_DUMP_EVERY=" + std::to_string(kEvery) +
                                " VELL_INSTANCE_LOCK='" + dir + "/lock' '" + bin + "' 1 > '" + dir + "/log' 2>&1";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir + "/log");
    if (read_file(dir + "/log").find("FATAL: DONT MESS WITH PELLOX DATAPACK") != std::string::npos)
        GTEST_SKIP() << "no data pack yet";

    std::vector<ShowHash> got;
    for (int n = 0; n < kFrames; n += kEvery) {
        char name[64];
        snprintf(name, sizeof name, "/dump/frame_%06d.tga", n);
        const std::string bytes = read_file(dir + name);
        ASSERT_FALSE(bytes.empty()) << name;
        got.push_back({n, fnv1a(bytes)});
    }
    if (plat_env("VELL_SHOW_HASHES_PRINT")) {
        for (const ShowHash& h : got)
            printf("    {%d, 0x%016llxull},  // %d.%03d s\n", h.present, (unsigned long long)h.hash,
                   (h.present + 1) * 40 / 1000, (h.present + 1) * 40 % 1000);
        return;
    }
    const size_t n = sizeof kHashes / sizeof kHashes[0];
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(got[i].present, kHashes[i].present);
        EXPECT_EQ(got[i].hash, kHashes[i].hash) << "present " << got[i].present << " at "
                                                << (got[i].present + 1) * 40 << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ShowHashes, testing::Values("", "scalar", "sse2", "avx2", "avx512"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? info.param : "best");
                         });

}  // namespace
