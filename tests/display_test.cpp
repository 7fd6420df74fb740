/*
 * Runs the display list and display set-up against the headless video backend, so no real screen
 * is needed. A test usually picks the number of adapters, sets the roles, creates the render
 * window and then calls displays_init, which fills the list, opens the displays that have a role
 * and clears the role of one it can't open. Results are read from the list entries, the log and
 * the global engine settings. That state is shared by the whole process, so the fixture resets it
 * around each test.
 */
#include "core/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/engine.h"
#include "base/log.h"
#include "base/options.h"
#include "core/windows.h"
#include "gfx/scale.h"
#include "platform/plat.h"
#include "platform/plat_video.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a headless backend, default settings, an empty display list and a frame of one
// colour to present.
class DisplayTest : public ::testing::Test {
protected:
    std::vector<uint32_t> frame;
    uint32_t* saved_output = nullptr;

    void SetUp() override {
        // Video left over from an earlier test is shut down first, and the variable is set before
        // the init call so that the backend starts as headless.
        plat_video_shutdown();
        setenv("VELL_VIDEO", "headless", 1);
        plat_video_init();
        windows_set_defaults();
        option_clear();
        engine = EngineSettings();
        render_width = 1280;
        render_height = 720;
        // One row more than render_height is allocated. The single colour makes the stretched
        // picture predictable at any pixel.
        frame.assign((size_t)1280 * 721, 0xFF336699u);
        // output_frame is a global that will point into this fixture's vector. TearDown puts the
        // old pointer back, as the vector dies with the fixture.
        saved_output = output_frame;
        output_frame = frame.data();
        display_list_clear();
        gfx_build_bilinear_weights();
    }
    void TearDown() override {
        // The list is emptied while the video backend is still up, before plat_video_shutdown.
        display_list_clear();
        output_frame = saved_output;
        windows.render_window = 0;
        plat_video_shutdown();
    }
    // Call this before displays_init, which reads the roles and may overwrite them with
    // DISPLAY_ROLE_NONE.
    void roles(int primary, int secondary) {
        engine.display_primary_role = primary;
        engine.display_secondary_role = secondary;
    }
};

static const uint8_t zero_guid[16] = {};

// With a single adapter the list holds one default entry: a zero GUID and a null guid_ptr, which
// still maps to adapter index 0. Asking for an entry past the end gives null.
TEST_F(DisplayTest, OneAdapterKeepsTheDefaultEntryAlone) {
    plat_headless_set_display_count(1);
    ASSERT_EQ(display_list_enumerate(), 0);
    ASSERT_EQ(display_list.count, 1);
    Display* d = display_list_at(0);
    EXPECT_EQ(memcmp(d->guid, zero_guid, 16), 0);
    EXPECT_EQ(d->guid_ptr, nullptr);
    EXPECT_EQ(display_adapter_index(d), 0);
    EXPECT_EQ(display_list_at(1), nullptr);
}

// With two adapters the count is 2, not 3: the default entry gives way to the first real adapter
// instead of staying in front of it.
TEST_F(DisplayTest, TwoAdaptersReplaceTheDefaultEntryInEnumerationOrder) {
    plat_headless_set_display_count(2);
    ASSERT_EQ(display_list_enumerate(), 0);
    ASSERT_EQ(display_list.count, 2);
    EXPECT_NE(display_list_at(0)->guid_ptr, nullptr);
    EXPECT_EQ(display_adapter_index(display_list_at(0)), 0);
    EXPECT_EQ(display_adapter_index(display_list_at(1)), 1);
    // defaults of a new entry
    EXPECT_EQ(display_list_at(1)->width, 640);
    EXPECT_EQ(display_list_at(1)->height, 480);
    EXPECT_EQ(display_list_at(1)->bits, 32);
}

TEST_F(DisplayTest, TheSameAdapterReportedTwiceIsListedOnce) {
    uint8_t guid[16] = {1, 2, 3};
    EXPECT_EQ(display_list_add(guid), 0);
    // The repeated GUID is refused with DISPLAY_E_FAIL and the count stays at 1.
    EXPECT_EQ(display_list_add(guid), DISPLAY_E_FAIL);
    EXPECT_EQ(display_list.count, 1);
    // a listed real adapter does not give way to another
    uint8_t other[16] = {4};
    EXPECT_EQ(display_list_add(other), 0);
    EXPECT_EQ(display_list.count, 2);
}

TEST_F(DisplayTest, SecondaryOutputWithoutASecondDisplayIsDropped) {
    plat_headless_set_display_count(1);
    roles(DISPLAY_ROLE_NONE, DISPLAY_ROLE_OUTPUT);
    // The render window has to exist before displays_init, or a display can't be opened.
    render_window_create();
    LogCapture log;
    displays_init();
    EXPECT_TRUE(log.has("> display(s) init <"));
    EXPECT_TRUE(log.has("DISPLAY_SECONDARY: no dual-head graphics card"));
    EXPECT_EQ(engine.display_secondary_role, DISPLAY_ROLE_NONE);
    // Set-up still counts as done although the secondary role was dropped.
    EXPECT_EQ(displays_set_up, 1);
}

// Mode 2 on one display: no display is left, so there is no picture and no window for ESC.
TEST_F(DisplayTest, MissingSecondDisplayIsToldOnStderrWithoutTheEcho) {
    struct Row {
        int primary;
        const char* err;
    } rows[] = {
        {DISPLAY_ROLE_NONE,
         "DISPLAY_SECONDARY: no dual-head graphics card\n"
         "> secondary < no secondary display: the show runs with no picture and ESC cannot reach it; Ctrl+C ends it\n"},
        // the GUI on the primary display stays: it has the keys
        {DISPLAY_ROLE_GUI, "DISPLAY_SECONDARY: no dual-head graphics card\n"},
    };
    for (const Row& r : rows) {
        // Each row starts from an empty list and sets both roles again, because displays_init
        // cleared the secondary role in the row before.
        display_list_clear();
        plat_headless_set_display_count(1);
        roles(r.primary, DISPLAY_ROLE_OUTPUT);
        render_window_create();
        // With the echo off, ordinary log lines stay away from stderr, so the comparison below can
        // demand the exact text that is left.
        log_set_echo(0);
        testing::internal::CaptureStderr();
        displays_init();
        std::string err = testing::internal::GetCapturedStderr();
        // The echo goes back to what the environment asks for before the checks, so a failing row
        // doesn't leave it off.
        log_set_echo(plat_env("VELL_LOG") != nullptr);
        EXPECT_EQ(err, r.err) << r.primary;
        EXPECT_EQ(engine.display_secondary_role, DISPLAY_ROLE_NONE);
        // Releases what this row opened before the next row rebuilds the list.
        display_list_release_all();
    }
}

TEST_F(DisplayTest, SecondaryOutputOpensOnTheSecondDisplay) {
    plat_headless_set_display_count(2);
    roles(DISPLAY_ROLE_NONE, DISPLAY_ROLE_OUTPUT);
    // Deliberately different from 1440 x 900, so that the checks below can see the options being
    // overwritten.
    engine.output_mode_width = 1280;
    engine.output_mode_height = 720;
    render_window_create();
    LogCapture log;
    displays_init();
    EXPECT_TRUE(log.has("> secondary < output: 1440 900"));
    EXPECT_TRUE(log.has("SetDisplayMode ok"));
    EXPECT_TRUE(log.has("createSurfaces OK"));
    EXPECT_EQ(engine.display_secondary_role, DISPLAY_ROLE_OUTPUT);
    // the output displays run at 1440 x 900 whatever the options said
    EXPECT_EQ(engine.output_mode_width, 1440);
    EXPECT_EQ(engine.output_mode_height, 900);
    Display* d = display_list_at(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mode_flag, 1);
    EXPECT_EQ(d->draw, output_draw_callback);
    EXPECT_EQ(display_present(d), 0);
    EXPECT_EQ(plat_display_presented(d->device), 1);
    // The pitch is in bytes: 1440 pixels of 4 bytes make 5760.
    EXPECT_EQ(d->last_desc.pitch, 1440 * 4);
}

// A GUI display differs from an output display in three ways: it takes the GUI's 1024 x 768, its
// mode_flag is 0 and it draws with output_copy_frame instead of output_draw_callback.
TEST_F(DisplayTest, PrimaryGuiRoleRunsAtTheGuiScreenSize) {
    roles(DISPLAY_ROLE_GUI, DISPLAY_ROLE_NONE);
    render_window_create();
    LogCapture log;
    displays_init();
    EXPECT_TRUE(log.has("> primary < gui: 1024 768"));
    Display* d = display_list_at(0);
    EXPECT_EQ(d->width, 1024);
    EXPECT_EQ(d->mode_flag, 0);
    EXPECT_EQ(d->draw, output_copy_frame);
}

TEST_F(DisplayTest, InitWithoutAWindowFails) {
    display_list_enumerate();
    LogCapture log;
    // Initialising with window 0 fails and is logged. Creating surfaces on that display fails as
    // well, while presenting it is a harmless no-op that returns 0.
    EXPECT_EQ(display_init(display_list_at(0), 0), DISPLAY_E_FAIL);
    EXPECT_TRUE(log.has("Screen_Init_Fail"));
    EXPECT_EQ(display_create_surfaces(display_list_at(0)), DISPLAY_E_FAIL);
    EXPECT_EQ(display_present(display_list_at(0)), 0);  // nothing to present on
}

TEST_F(DisplayTest, PrimaryThatCannotOpenLosesItsRole) {
    roles(DISPLAY_ROLE_OUTPUT, DISPLAY_ROLE_NONE);
    windows.render_window = 0;  // the render window was not created
    LogCapture log;
    displays_init();
    EXPECT_TRUE(log.has("> primary < can't init"));
    EXPECT_EQ(engine.display_primary_role, DISPLAY_ROLE_NONE);
}

// Every K-th present of an output display goes to DIR as a 24-bit TGA of the display's picture.
TEST_F(DisplayTest, HeadlessDumpWritesEveryKthPresentAsTga) {
    TempDir scratch(TempDir::stay);
    std::string dir = scratch.file("dump");
    setenv("VELL_DUMP", dir.c_str(), 1);
    setenv("VELL_DUMP_EVERY", "2", 1);
    // The dump variables are set before this reset, and the reset is repeated once they are
    // removed, so that later tests don't go on dumping.
    display_dump_reset();
    roles(DISPLAY_ROLE_OUTPUT, DISPLAY_ROLE_NONE);
    render_window_create();
    displays_init();
    Display* d = display_list_at(0);
    // Presents count from 0, so with K = 2 the five calls write numbers 0, 2 and 4. A file name
    // carries the number of the present, not of the file, which leaves a gap at 000001.
    for (int i = 0; i < 5; i++) display_present(d);
    // Removed ahead of the assertions, as a failed ASSERT returns at once and would leave the
    // variables set.
    unsetenv("VELL_DUMP");
    unsetenv("VELL_DUMP_EVERY");
    display_dump_reset();
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame_000000.tga"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame_000001.tga"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame_000004.tga"));
    FILE* f = fopen((dir + "/frame_000002.tga").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t header[18];
    ASSERT_EQ(fread(header, 1, 18, f), 18u);
    EXPECT_EQ(header[2], 2);  // uncompressed true colour
    // TGA sizes are 16-bit little-endian: 1440 is 0x05A0, stored as A0 05.
    EXPECT_EQ(header[12] | header[13] << 8, 1440);
    EXPECT_EQ(header[14] | header[15] << 8, 900);
    EXPECT_EQ(header[16], 24);
    uint8_t first[3];
    ASSERT_EQ(fread(first, 1, 3, f), 3u);  // top left pixel, B G R: the stretched frame colour
    // The frame colour 0xFF336699 has blue 0x99, green 0x66 and red 0x33. Each channel comes out
    // of the stretch one lower.
    EXPECT_EQ(first[0], 0x98);
    EXPECT_EQ(first[1], 0x65);
    EXPECT_EQ(first[2], 0x32);
    fclose(f);
    // An 18-byte header and 3,888,000 bytes of pixels, with no row padding and no footer.
    EXPECT_EQ(std::filesystem::file_size(dir + "/frame_000002.tga"), 18u + 1440u * 900u * 3u);
}

}  // namespace
