/*
 * Checks the table of picture sources and the four slots that run them, from loading by option
 * through ticks, parameters, rendering and posteffects to shutdown. Tests with recording modules
 * put them into table rows, load, write a row number into a slot and reset it; the reset copies
 * the module's static block into the slot's own buffer, which later slot calls work on. Table,
 * slots, options and frame pointers are globals, so the fixture restores them around each test.
 * With render workers, an unload asked for in a FRAME call waits until the engine thread applies
 * it.
 */
#include "mixer/sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "base/log.h"
#include "base/options.h"
#include "mixer/mixer_state.h"
#include "platform/plat.h"
#include "tests/support/recording_module.h"

namespace {

constexpr int W = 8;
// The frames are tiny, but each buffer holds one row more than H: pixels 0 to 15 are the frame,
// and 16 to 23 show whether a clear ran past it.
constexpr int H = 2;

// The sleep hook is a plain function with no context argument, so the lengths asked for go into a
// global.
std::vector<int> sleeps;
void count_sleep(int ms) { sleeps.push_back(ms); }

// A posteffects module for the tests: counts its runs per instance, and answers the result and
// chain that the test sets.
struct FakePosteffects {
    uint8_t block[24];  // the working state
    std::vector<std::pair<int, int>> calls;  // (message, slot) of the engine-thread messages
    int runs[4];                             // FRAME runs per instance (under the instance lock)
    uint32_t* run_frame[4];
    uint8_t result[4];
    int chain[4];
    int chain_seen[4];  // the call's chain when the instance ran
} fx;

void fake_posteffects(uint8_t message, ModuleCall* call) {
    if (message == MODULE_MSG_FRAME) {
        int i = call->slot & 3;
        fx.runs[i]++;
        fx.run_frame[i] = *call->frame;
        fx.chain_seen[i] = call->chain;
        // -1 means no answer and leaves the call's chain as it came; 0 could not mean that, as it
        // names an instance.
        if (fx.chain[i] != -1) call->chain = fx.chain[i];
    } else {
        fx.calls.push_back({message, call->slot});
    }
    // Each instance gets its own fill, such as 0x42 for instance 2, so a state copied to the wrong
    // instance shows.
    if (message == 1) memset(fx.block, 0x40 + call->slot, sizeof fx.block);
    if (call->params) call->result = fx.result[call->slot & 3];
    // The caller learns the address and the size of the working state, 24 bytes, from these two
    // fields.
    call->static_params = fx.block;
    call->params_size = sizeof fx.block;
}

std::vector<std::string> lines;
// write_line is a plain function pointer, so the lines go to a global; each is copied and does not
// depend on the caller's buffer.
void collect_line(const char* line) { lines.push_back(line); }

// Searching on from p + 1 also counts matches that overlap. A count, unlike a plain find, catches
// a line that was logged twice.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// sources_load with the log echo captured.
std::string load_logged() {
    // The echo sends log lines to stderr, so it has to be on before the load; it goes off again to
    // keep the other tests quiet.
    log_set_echo(1);
    testing::internal::CaptureStderr();
    sources_load();
    std::string text = testing::internal::GetCapturedStderr();
    log_set_echo(0);
    return text;
}

class sources_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The source globals outlive each test, so they are restored here as well as in TearDown.
        sources_test_restore();
        recording_reset();
        option_clear();
        sleeps.clear();
        plat_set_fake_clock(nullptr, count_sleep);
        saved_w = render_width;
        saved_h = render_height;
        render_width = W;
        render_height = H;
        // The pointers set below go straight into these vectors, so whoever assigns to one again
        // has to take its data() again.
        for (auto& f : frames) f.assign((W * (H + 1)), 0);
        main_screen = frames[4].data();
        for (int i = 0; i < 4; i++) slot_frames[i][0] = frames[i].data();
        // With no workers, an unload asked for in FRAME takes effect at once. The count lives in
        // the engine and is also passed to the sources, so a test that changes it has to do both.
        engine.render_threads = 0;
        sources_set_render_workers(engine.render_threads);
        memset(fx.block, 0, sizeof fx.block);
        fx.calls.clear();
        for (int i = 0; i < 4; i++) {
            fx.runs[i] = 0;
            fx.run_frame[i] = nullptr;
            fx.result[i] = 0;
            fx.chain[i] = -1;
        }
    }
    void TearDown() override {
        plat_set_fake_clock(nullptr, nullptr);
        option_clear();
        sources_test_restore();
        render_width = saved_w;
        render_height = saved_h;
        // The frames belong to the fixture and are freed with it, so no global may go on pointing
        // at them.
        main_screen = nullptr;
        for (int i = 0; i < 4; i++) slot_frames[i][0] = nullptr;
        engine.render_threads = 0;
        sources_set_render_workers(engine.render_threads);
    }
    // Loads with the given option lines, then puts rows into slots (slot i gets rows[i], -1 none).
    void load_into_slots(const std::vector<const char*>& options, const std::vector<int>& slot_rows) {
        for (const char* o : options) option_add(o);
        // Loading comes first: it sizes the slot buffers to the largest block, and the reset below
        // copies a static block into one of them. Slots past the end of slot_rows are left as they
        // are.
        sources_load();
        for (size_t i = 0; i < slot_rows.size(); i++) {
            if (slot_rows[i] < 0) continue;
            source_slots[i].row = slot_rows[i];
            source_reset_slot((int)i);
        }
    }
    // The cast holds only while a recording module is in the slot, as the same buffer serves
    // whatever module the slot is given.
    RecordingParams* slot_params(int slot) { return (RecordingParams*)source_slots[slot].params; }

    int saved_w = 0, saved_h = 0;
    std::vector<uint32_t> frames[5];
};

using sources_table = sources_fixture;
using sources_loader = sources_fixture;
using sources_slot = sources_fixture;
using sources_render = sources_fixture;
using sources_threads = sources_fixture;

}  // namespace

TEST_F(sources_table, RowsInOrderWithNamesAndShortNames) {
    // The order matters beyond this test: others rely on row 0 being black, 1 the logo, 2
    // rotozoom, 3 alfapic, 8 zt-3d and 13 picblur, and modules are loaded in this order.
    const char* const want[SOURCE_ROWS][2] = {
        {"black", "black"},          {"pellox", "pellox"},        {"rotozoom", "zotozum"},
        {"alfapic", "alfapic"},      {"vecwrl", "vecwrl"},        {"stellar", "stellar"},
        {"earth", "earth"},          {"solar", "solar"},          {"zt-3d", "zt-3d"},
        {"zt-cols", "zt-cols"},      {"mervix", "mervix"},        {"shifter", "shifter"},
        {"render", "render"},        {"picblur", "picblur"},      {"aviplay", "aviplay"},
        {"-blorq-", "-blorq-"},      {"pavlune", "pavlune"},      {"picliner", "picline"},
        {"picblock", "picblck"},     {"picslicer", "picslic"},    {"zt-schm", "zt-schm"},
        {"copper", "copper"},        {"twister", "twister"},      {"banner", "banner"},
        {"noise", "noise"},          {"screw", "screw"},          {"t_bmove", "t_bmove"},
        {"t_netsp", "t_netsp"},      {"t_qr", "t_qr"},            {"t_packf", "t_packf"},
        {"gridconnect", "gridcon"},  {"t_claimshow", "t_claim"},  {"t_slideshow", "t_slide"},
        {"t_backgrshow", "t_bckgr"}, {"t_themeshow", "t_theme"},  {"t_prodshow", "t_prods"},
        {"qvadist", "qvadist"},
    };
    for (int i = 0; i < SOURCE_ROWS; i++) {
        EXPECT_STREQ(source_modules[i].name, want[i][0]) << i;
        EXPECT_STREQ(source_modules[i].short_name, want[i][1]) << i;
        // Longer names need a cut form: t_slideshow becomes t_slide, which is just 7 characters.
        EXPECT_LE(strlen(source_modules[i].short_name), 7u) << i;
        EXPECT_NE(source_modules[i].dispatch, nullptr) << i;
        EXPECT_EQ(source_modules[i].state, i == 1 ? SOURCE_FORCED : SOURCE_OFF) << i;
    }
    // The entry after the last row has no dispatch, so a walk over the table can stop there
    // without knowing SOURCE_ROWS.
    EXPECT_EQ(source_modules[SOURCE_ROWS].dispatch, nullptr);
    const char* const keys[4][2] = {{"down", "s1"}, {"up", "s2"}, {"right", "s3"}, {"master", "mst"}};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(source_slots[i].key, keys[i][0]);
        EXPECT_STREQ(source_slots[i].label, keys[i][1]);
        EXPECT_EQ(source_slots[i].row, -1);
        EXPECT_EQ(source_slots[i].speed, 100);
    }
}

TEST_F(sources_table, ModulesWithoutTheirDataFailTheirLoadAndAreSkipped) {
    // every row enabled: each one is logged as loading; pellox, pavlune, twister and banner find
    // none of their files in the test's folder and are also logged as skipped
    const std::vector<std::string> loads_without_data = {"rotozoom", "alfapic", "picblur", "noise", "picblock",
                                                         "qvadist", "gridconnect", "picliner", "picslicer", "black",
                                                         "render", "zt-cols", "zt-schm", "shifter", "aviplay",
                                                         "screw", "zt-3d", "vecwrl", "copper", "earth", "solar",
                                                         "stellar", "t_bmove", "t_netsp", "t_qr", "t_packf",
                                                         "t_claimshow", "t_slideshow", "t_backgrshow", "t_themeshow",
                                                         "t_prodshow", "mervix", "-blorq-"};
    for (int i = 0; i < SOURCE_ROWS; i++) option_add((std::string("source_") + source_modules[i].name).c_str());
    std::string log = load_logged();
    for (int i = 0; i < SOURCE_ROWS; i++) {
        std::string name = source_modules[i].name;
        bool loads = std::find(loads_without_data.begin(), loads_without_data.end(), name) != loads_without_data.end();
        // Row 1 is the logo: it gets no loading line, though its failure is logged like that of
        // the others.
        EXPECT_EQ(count_of(log, "source > " + name + " < loading\n"), i == 1 ? 0 : 1) << name;
        EXPECT_EQ(count_of(log, "source > " + name + " < skipping due to error\n"), loads ? 0 : 1) << name;
        EXPECT_EQ(source_modules[i].state, loads ? SOURCE_LOADED : SOURCE_OFF) << name;
    }
    EXPECT_EQ(sources.logo_ready, 0);
    // The sleep goes with taking a row, not with a successful load, so the failed rows count as
    // well.
    EXPECT_EQ((int)sleeps.size(), SOURCE_ROWS);
}

TEST_F(sources_loader, LoadThenPostLoadInTableOrder) {
    // Modules are numbered by their place in this list, not in the table: picblur is module 0,
    // although rotozoom, module 1, has the lower row and loads first.
    RecordingRows rows({"picblur", "rotozoom", "black"});
    recording_modules[0].config.reported_size = 200;
    // "black" is not enabled; the logo row is not built and fails
    load_into_slots({"source_picblur", "source_rotozoom"}, {});
    // Both LOAD messages go out before the first POST_LOAD, so at POST_LOAD a module can count on
    // the other one being loaded.
    ASSERT_EQ(recording_log.size(), 4u);
    const int want_module[4] = {1, 0, 1, 0};  // rotozoom (row 2) before picblur (row 13)
    const int want_message[4] = {MODULE_MSG_LOAD, MODULE_MSG_LOAD, MODULE_MSG_POST_LOAD, MODULE_MSG_POST_LOAD};
    const char* want_name[4] = {"rotozoom", "picblur", "rotozoom", "picblur"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(recording_log[i].module, want_module[i]) << i;
        EXPECT_EQ(recording_log[i].message, want_message[i]) << i;
        EXPECT_EQ(recording_log[i].text, want_name[i]) << i;
    }
    EXPECT_EQ(source_modules[rows.row(0)].state, SOURCE_LOADED);
    EXPECT_EQ(source_modules[rows.row(1)].state, SOURCE_LOADED);
    EXPECT_EQ(source_modules[rows.row(2)].state, SOURCE_OFF);
    EXPECT_EQ(source_modules[rows.row(0)].static_params, &recording_modules[0].block);
    EXPECT_EQ(source_modules[rows.row(0)].params_size, 200);
    EXPECT_EQ(source_modules[rows.row(1)].params_size, (int)sizeof(RecordingParams));
    // one 1-ms sleep per taken row: the logo row and the two enabled ones
    EXPECT_EQ(sleeps, (std::vector<int>{1, 1, 1}));
    // slot buffers take the largest block
    EXPECT_EQ(sources.params_size_max, 200);
    // Each slot gets a buffer at load even while no module is in it; this test fills none of them.
    for (const SourceSlot& s : source_slots) {
        EXPECT_NE(s.params, nullptr);
    }
}

TEST_F(sources_loader, FailingLoadIsSkippedButSizesTheBuffers) {
    RecordingRows rows({"rotozoom", "alfapic"});
    recording_modules[0].config.fail_load = 1;
    // The size is taken from the call even though the load fails, so params_size_max still becomes
    // 500.
    recording_modules[0].config.reported_size = 500;
    option_add("source_rotozoom");
    option_add("source_rotozoom");  // enabled twice, loaded once
    option_add("source_alfapic");
    std::string log = load_logged();
    EXPECT_EQ(count_of(log, "source > rotozoom < loading\n"), 1);
    EXPECT_EQ(count_of(log, "source > rotozoom < skipping due to error\n"), 1);
    EXPECT_EQ(count_of(log, "source > alfapic < loading\n"), 1);
    EXPECT_EQ(count_of(log, "source > alfapic < skipping"), 0);
    EXPECT_EQ(source_modules[rows.row(0)].state, SOURCE_OFF);
    EXPECT_EQ(source_modules[rows.row(0)].static_params, nullptr);
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_LOAD}));  // no POST_LOAD
    EXPECT_EQ(recording_messages(1), (std::vector<int>{MODULE_MSG_LOAD, MODULE_MSG_POST_LOAD}));
    EXPECT_EQ(sources.params_size_max, 500);
    // a failed row is never put into a slot
    source_slots[0].row = rows.row(0);
    // A row number written by hand passes no check, so the reset itself has to notice that the row
    // is not loaded.
    source_reset_slot(0);
    EXPECT_EQ(recording_count(0, MODULE_MSG_RESET), 0);
}

TEST_F(sources_loader, ForcedLogoRowLoadsButIsNeverOffered) {
    RecordingRows rows({"pellox", "rotozoom"});
    // sources_off beats source_rotozoom, which stays unloaded; the forced logo row is loaded all
    // the same.
    option_add("sources_off");
    option_add("source_rotozoom");
    std::string log = load_logged();
    // only the forced row is loaded; no "loading" line and no POST_LOAD for it
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_LOAD}));
    EXPECT_EQ(recording_messages(1), (std::vector<int>{}));
    EXPECT_EQ(count_of(log, "loading"), 0);
    // State OFF keeps the logo out of the slots, while logo_ready tells that source_logo_call may
    // reach it.
    EXPECT_EQ(source_modules[SOURCE_ROW_LOGO].state, SOURCE_OFF);
    EXPECT_EQ(source_modules[SOURCE_ROW_LOGO].static_params, &recording_modules[0].block);
    EXPECT_EQ(sources.logo_ready, 1);
    EXPECT_EQ(sleeps.size(), 1u);
    // no slot takes it, but the logo call reaches it, on its static block
    source_slots[1].row = SOURCE_ROW_LOGO;
    source_reset_slot(1);
    ModuleCall call{};
    EXPECT_EQ(source_call(1, MODULE_MSG_TICK, &call), -1);
    source_logo_call(MODULE_MSG_TICK, &call);
    ASSERT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_LOAD, MODULE_MSG_TICK}));
    EXPECT_EQ(recording_log.back().params, &recording_modules[0].block);
    // it is not shut down either
    sources_shutdown();
    EXPECT_EQ(recording_count(0, MODULE_MSG_SHUTDOWN), 0);
}

TEST_F(sources_loader, FailedLogoIsNeverCalled) {
    RecordingRows rows({"pellox"});
    recording_modules[0].config.fail_load = 1;
    std::string log = load_logged();
    EXPECT_EQ(count_of(log, "source > pellox < skipping due to error\n"), 1);
    EXPECT_EQ(sources.logo_ready, 0);
    ModuleCall call{};
    source_logo_call(MODULE_MSG_FRAME, &call);
    EXPECT_EQ(recording_messages(0), (std::vector<int>{MODULE_MSG_LOAD}));
}

TEST_F(sources_loader, OvercontrolRowLaterWinsRowZeroIsNone) {
    struct Case {
        std::vector<const char*> options;
        int row;
    };
    // Row 0 doubles as the answer for none, so black cannot be the overcontrol row even when its
    // option asks for it. In the third case both alfapic, row 3, and zt-3d, row 8, ask, and the
    // later row wins.
    const Case cases[] = {
        {{"source_black", "source_black_overcontrol"}, 0},
        {{"source_alfapic", "source_alfapic_overcontrol"}, 3},
        {{"source_alfapic", "source_alfapic_overcontrol", "source_zt-3d", "source_zt-3d_overcontrol"}, 8},
        {{"source_alfapic_overcontrol"}, 0},  // the row itself is not enabled
    };
    for (const Case& c : cases) {
        RecordingRows rows({"black", "alfapic", "zt-3d"});
        option_clear();
        for (const char* o : c.options) option_add(o);
        sources_load();
        EXPECT_EQ(sources.overcontrol_row, c.row) << c.options.size();
        ModuleCall call{};
        // The stale pointer checks that the overcontrol call puts the row's static block in its
        // place before the module sees it.
        call.params = &call;  // whatever the last slot call left there
        int answer = source_overcontrol_call(MODULE_MSG_TICK, &call);
        if (c.row == 0) {
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(recording_count(-1, MODULE_MSG_TICK), 0);
        } else {
            // the overcontrol row works on its static block
            EXPECT_EQ(answer, 0);
            ASSERT_EQ(recording_log.back().message, MODULE_MSG_TICK);
            EXPECT_EQ(recording_log.back().params, source_modules[c.row].static_params);
        }
    }
}

TEST_F(sources_slot, ResetCopiesTheStaticBlockAndKeepsTickUnits) {
    RecordingRows rows({"rotozoom", "picblur"});
    recording_modules[0].config.reset_colour = 0x11223344;
    recording_modules[0].config.reset_level = 77;
    recording_modules[1].config.tick_units = 1;
    load_into_slots({"source_rotozoom", "source_picblur"}, {-1, rows.row(0), rows.row(1)});
    ASSERT_EQ(recording_log.back().message, MODULE_MSG_RESET);
    EXPECT_EQ(recording_log.back().slot, 2);
    // The module sets its colour and level in the static block during RESET and the copy follows,
    // so both values arrive in the slot.
    EXPECT_EQ(memcmp(source_slots[1].params, &recording_modules[0].block, sizeof(RecordingParams)), 0);
    EXPECT_EQ(slot_params(1)->colour, 0x11223344u);
    EXPECT_EQ(slot_params(1)->level, 77);
    // The unit is kept per slot from the module's answer to RESET; a module that does not ask for
    // ticks gets milliseconds.
    EXPECT_EQ(source_slots[1].tick_units, 0);
    EXPECT_EQ(source_slots[2].tick_units, 1);
    // an empty slot and an index outside 0..3 get nothing
    size_t before = recording_log.size();
    source_reset_slot(0);
    source_reset_slot(4);
    source_reset_slot(-1);
    EXPECT_EQ(recording_log.size(), before);
}

TEST_F(sources_slot, TickElapsedArrivesAsSent) {
    // the mixer sends 20-ms ticks to slots whose module asked for them at RESET, scaled
    // milliseconds to the others; the slot call passes elapsed through untouched
    RecordingRows rows({"rotozoom", "picblur"});
    recording_modules[1].config.tick_units = 1;
    load_into_slots({"source_rotozoom", "source_picblur"}, {rows.row(0), rows.row(1)});
    ASSERT_EQ(source_slots[1].tick_units, 1);
    for (int slot = 0; slot < 2; slot++) {
        ModuleCall call{};
        // Both values are the same stretch of time: 3 ticks of 20 ms make 60 ms.
        call.elapsed = source_slots[slot].tick_units ? 3 : 60;
        EXPECT_EQ(source_call(slot, MODULE_MSG_TICK, &call), 0);
        EXPECT_EQ(recording_log.back().elapsed, slot ? 3 : 60);
        EXPECT_EQ(recording_log.back().slot, slot);
        EXPECT_EQ(recording_log.back().params, source_slots[slot].params);
    }
    EXPECT_EQ(slot_params(0)->elapsed_sum, 60);
    EXPECT_EQ(slot_params(1)->elapsed_sum, 3);
    ModuleCall call{};
    // A caller may use one call for several slots, so flags left from before have to be cleared
    // even when the slot is empty; otherwise it would act on a request that nobody made.
    call.unload_request = 1;
    call.drs_request = 1;
    EXPECT_EQ(source_call(2, MODULE_MSG_TICK, &call), -1);  // empty slot
    EXPECT_EQ(call.unload_request, 0);
    EXPECT_EQ(call.drs_request, 0);
    EXPECT_EQ(source_call(9, MODULE_MSG_TICK, &call), -1);
}

TEST_F(sources_slot, ParameterLinesReadAndWriteThroughTheSlot) {
    RecordingRows rows({"banner"});
    recording_modules[0].config.reset_level = 10;
    load_into_slots({"source_banner"}, {rows.row(0), -1, rows.row(0)});
    struct Case {
        const char* line;
        int level;
        int show;
        const char* pic;
    };
    // The lines are applied in turn to one slot, so each row gives the state after all lines up to
    // it: level 7 lasts through nosuch, show and pic until -4 is clamped to 0.
    const Case cases[] = {
        {"level,300", 255, 0, ""},  // clamped, not refused
        {"LEVEL , 7", 7, 0, ""},    // capitals are the same key
        {"nosuch,5", 7, 0, ""},     // an unknown key changes nothing
        {"show", 7, 1, ""},         // a bare key switches a flag on
        {"pic,Logo.TGA", 7, 1, "logo.tga"},
        {"level,-4", 0, 1, "logo.tga"},
        {"level,42", 42, 1, "logo.tga"},
    };
    for (const Case& c : cases) {
        RecordingParams before = *slot_params(0);
        ModuleCall call{};
        call.line = c.line;
        EXPECT_EQ(source_call(0, MODULE_MSG_READ_PARAM, &call), 0);
        EXPECT_EQ(slot_params(0)->level, c.level) << c.line;
        EXPECT_EQ(slot_params(0)->show, c.show) << c.line;
        EXPECT_STREQ(slot_params(0)->pic, c.pic) << c.line;
        if (!strcmp(c.line, "nosuch,5")) {
            // Comparing the whole block also catches a change in a field that the cases do not
            // list.
            EXPECT_EQ(memcmp(&before, slot_params(0), sizeof before), 0);
        }
    }
    // the other slot of the same module kept its own copy
    EXPECT_EQ(slot_params(2)->level, 10);

    lines.clear();
    ModuleCall call{};
    call.write_line = collect_line;
    source_call(0, MODULE_MSG_WRITE_PARAMS, &call);
    EXPECT_EQ(lines, (std::vector<std::string>{"level,42", "show", "pic,logo.tga"}));
    // what is written reads back to the same parameters
    for (const std::string& l : lines) {
        ModuleCall read{};
        read.line = l.c_str();
        source_call(2, MODULE_MSG_READ_PARAM, &read);
    }
    // Whole blocks can be compared because both slots began as copies of the same static block and
    // neither has had a TICK, which would change elapsed_sum.
    EXPECT_EQ(memcmp(slot_params(0), slot_params(2), sizeof(RecordingParams)), 0);
}

TEST_F(sources_slot, LoadAndStoreParamsCopyBetweenSlotAndBlock) {
    RecordingRows rows({"noise"});
    load_into_slots({"source_noise"}, {-1, -1, -1, rows.row(0)});
    slot_params(3)->level = 99;
    // Load copies from the slot to the static block, store from the block back to the slot; an
    // edit in between changes only the block.
    slot_load_params(3);
    EXPECT_EQ(recording_modules[0].block.level, 99);
    recording_modules[0].block.level = 5;  // the panel edits the static block
    slot_store_params(3);
    EXPECT_EQ(slot_params(3)->level, 5);
    // empty slots and bad indices do nothing
    slot_load_params(0);
    slot_store_params(-1);
    slot_store_params(4);
    EXPECT_EQ(recording_modules[0].block.level, 5);
}

TEST_F(sources_slot, UnloadSendsUnloadAndEmptiesTheSlot) {
    RecordingRows rows({"rotozoom", "picblur"});
    load_into_slots({"source_rotozoom", "source_picblur"}, {rows.row(0), rows.row(1)});
    text_copy(source_slots[0].request, "picblur", sizeof source_slots[0].request);
    source_unload_slot(0);
    EXPECT_EQ(recording_log.back().message, MODULE_MSG_UNLOAD);
    EXPECT_EQ(recording_log.back().slot, 0);
    EXPECT_EQ(source_slots[0].row, -1);
    EXPECT_STREQ(source_slots[0].request, "");
    // unloading an empty slot sends nothing but still clears its request
    text_copy(source_slots[0].request, "rotozoom", sizeof source_slots[0].request);
    size_t before = recording_log.size();
    source_unload_slot(0);
    EXPECT_EQ(recording_log.size(), before);
    EXPECT_STREQ(source_slots[0].request, "");
    EXPECT_EQ(source_slots[0].row, -1);

    // swap goes to slot 0's module with slot 0's buffer
    source_slots[0].row = rows.row(0);
    source_reset_slot(0);
    ModuleCall call{};
    source_call(0, MODULE_MSG_SWAP, &call);
    EXPECT_EQ(recording_log.back().module, 0);
    EXPECT_EQ(recording_log.back().message, MODULE_MSG_SWAP);
    EXPECT_EQ(recording_log.back().params, source_slots[0].params);

    // a handler's unload request empties its slot right after the call
    recording_modules[1].config.unload_on_tick = 1;
    // The module gets its TICK and then one UNLOAD within this call, so a caller cannot count on
    // the slot still being filled when source_call returns.
    source_call(1, MODULE_MSG_TICK, &call);
    EXPECT_EQ(source_slots[1].row, -1);
    EXPECT_EQ(recording_messages(1).back(), MODULE_MSG_UNLOAD);
    EXPECT_EQ(recording_count(1, MODULE_MSG_UNLOAD), 1);
}

TEST_F(sources_render, FrameCallCarriesSlotFocusAndSpeed) {
    RecordingRows rows({"rotozoom"});
    recording_modules[0].config.reset_colour = 0xA0B0C0D0;
    load_into_slots({"source_rotozoom"}, {rows.row(0), rows.row(0), rows.row(0), rows.row(0)});
    struct Case {
        int input_focus, slot, focused;
    };
    // Focus 0 to 3 means the slot of that number; 4 puts slots 0 and 1 in focus together, and 5
    // leaves slot 1 without it.
    const Case cases[] = {
        {0, 0, 1}, {1, 0, 0}, {4, 0, 1}, {4, 1, 1}, {4, 2, 0}, {4, 3, 0}, {2, 2, 1}, {3, 3, 1}, {5, 1, 0},
    };
    for (const Case& c : cases) {
        input_focus = c.input_focus;
        source_slots[c.slot].speed = (uint8_t)(40 + c.slot);
        source_render_slot(c.slot, &slot_frames[c.slot][0]);
        const RecordingModule& r = recording_modules[0];
        EXPECT_EQ(r.last_focused[c.slot], c.focused) << c.input_focus << " " << c.slot;
        EXPECT_EQ(r.last_event_slot[c.slot], c.slot);
        EXPECT_EQ(r.last_speed[c.slot], 40 + c.slot);
        EXPECT_EQ(r.last_target[c.slot], slot_frames[c.slot][0]);
        EXPECT_EQ(frames[c.slot][0], 0xA0B0C0D0u);
    }
    // a null target is main_screen
    source_render_slot(0, nullptr);
    EXPECT_EQ(recording_modules[0].last_target[0], main_screen);
    EXPECT_EQ(main_screen[W * H - 1], 0xA0B0C0D0u);
}

TEST_F(sources_render, EmptyAndOutOfRangeSlotsClearTheirFrame) {
    load_into_slots({}, {});
    for (int slot : {2, -1, 4}) {
        // The buffer starts out as 0xFFFFFFFF, so a 0 afterwards comes from the clear; assign may
        // move the storage, so main_screen is taken again.
        frames[4].assign(W * (H + 1), 0xFFFFFFFF);
        main_screen = frames[4].data();
        source_render_slot(slot, nullptr);
        for (int i = 0; i < W * H; i++) {
            ASSERT_EQ(main_screen[i], 0u) << slot;
        }
        EXPECT_EQ(main_screen[W * H], 0xFFFFFFFFu);  // the spare row is not part of the frame
    }
}

TEST_F(sources_render, FrozenSlotKeepsItsPictureWhilePosteffectsRun) {
    RecordingRows rows({"picblur"});
    recording_modules[0].config.reset_colour = 0x00000007;
    // The handler has to be in place before posteffects_3dsystem_init, which sends it the set-up
    // messages.
    sources.posteffects = fake_posteffects;
    load_into_slots({"source_picblur"}, {-1, rows.row(0)});
    posteffects_3dsystem_init();
    fx.result[1] = 1;  // instance 1 shows its screenshot
    source_render_slot(1, &slot_frames[1][0]);
    // The posteffects answer after the module has drawn, so the freeze starts with the next frame:
    // this first render still ran the module once.
    EXPECT_EQ(source_slots[1].frozen, 1);
    EXPECT_EQ(recording_modules[0].frames[1].load(), 1);
    slot_params(1)->colour = 0x00000009;
    source_render_slot(1, &slot_frames[1][0]);
    EXPECT_EQ(recording_modules[0].frames[1].load(), 1);  // the module was not asked
    EXPECT_EQ(frames[1][0], 0x00000007u);                // the previous picture stays
    EXPECT_EQ(fx.runs[1], 2);                            // the posteffects still ran
    // the plain render has no posteffects and ignores the freeze
    source_render_slot_plain(1, &slot_frames[1][0]);
    EXPECT_EQ(frames[1][0], 0x00000009u);
    EXPECT_EQ(fx.runs[1], 2);
    // The posteffects have to go on running on a frozen slot, since their answer is what ends the
    // freeze.
    fx.result[1] = 0;
    source_render_slot(1, &slot_frames[1][0]);
    EXPECT_EQ(source_slots[1].frozen, 0);
    // an empty slot's posteffects run as well
    source_render_slot(3, &slot_frames[3][0]);
    EXPECT_EQ(fx.runs[3], 1);
}

TEST_F(sources_render, ChainRunsOneOtherInstanceOnTheSameFrame) {
    sources.posteffects = fake_posteffects;
    load_into_slots({}, {});
    posteffects_3dsystem_init();
    struct Case {
        int chain;
        int runs[4];
    };
    // With chain 2, instance 0 runs and then instance 2 on the same frame. Instance 2 asks for 3
    // in turn, which is ignored, so runs[3] stays 0.
    const Case cases[] = {
        {-1, {1, 0, 0, 0}},
        {2, {1, 0, 1, 0}},
        {0, {1, 0, 0, 0}},  // its own index is not another instance
        {7, {1, 0, 0, 0}},  // outside 0..3
        {-9, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; i++) fx.runs[i] = 0, fx.run_frame[i] = nullptr, fx.chain[i] = -1;
        fx.chain[0] = c.chain;
        fx.chain[2] = 3;  // a chained step is not repeated
        fx.result[2] = 1;
        source_render_slot(0, nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(fx.runs[i], c.runs[i]) << c.chain << " " << i;
        }
        EXPECT_EQ(fx.chain_seen[0], -1);  // the slot's own run
        if (c.chain == 2) {
            EXPECT_EQ(fx.run_frame[2], main_screen);
            EXPECT_EQ(fx.chain_seen[2], 2);  // a chained run carries its own index
        }
        EXPECT_EQ(source_slots[2].frozen, 0);  // only slot 2's own render sets its freeze
    }
}

TEST_F(sources_render, PosteffectsSetUpStatesAndShutdown) {
    RecordingRows rows({"rotozoom", "picblur", "noise"});
    recording_modules[1].config.fail_load = 1;
    sources.posteffects = fake_posteffects;
    load_into_slots({"source_rotozoom", "source_picblur", "source_noise"}, {rows.row(0)});
    posteffects_3dsystem_init();
    // Message 0 goes out once, then message 1 for each instance. The block is copied to that
    // instance's state before the next message fills it again, which is how state 2 comes to hold
    // 0x42.
    EXPECT_EQ(fx.calls, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(sources.posteffect_state_size, (int)sizeof fx.block);
    EXPECT_EQ(sources.posteffect_working_state, fx.block);
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(posteffect_instance_states[i], nullptr);
        EXPECT_EQ(((uint8_t*)posteffect_instance_states[i])[0], 0x40 + i) << i;
    }
    // the working state is the edit buffer of one instance at a time
    posteffect_state_load(2);
    EXPECT_EQ(fx.block[0], 0x42);
    fx.block[5] = 0x99;
    posteffect_state_store(3);
    EXPECT_EQ(((uint8_t*)posteffect_instance_states[3])[5], 0x99);
    posteffect_state_load(4);
    posteffect_state_store(-1);
    EXPECT_EQ(fx.block[0], 0x42);

    fx.calls.clear();
    size_t before = recording_log.size();
    // Slot 0 still holds rotozoom here, so an UNLOAD would show up as an extra entry in the log.
    sources_shutdown();
    // shutdown to each loaded row in order, no UNLOAD first; the failed row gets nothing
    ASSERT_EQ(recording_log.size(), before + 2);
    EXPECT_EQ(recording_log[before].module, 0);
    EXPECT_EQ(recording_log[before].message, MODULE_MSG_SHUTDOWN);
    EXPECT_EQ(recording_log[before + 1].module, 2);
    EXPECT_EQ(recording_log[before + 1].message, MODULE_MSG_SHUTDOWN);
    EXPECT_EQ(fx.calls, (std::vector<std::pair<int, int>>{{MODULE_MSG_SHUTDOWN, 0}}));
    for (int k : {0, 2}) {
        EXPECT_EQ(source_modules[rows.row(k)].state, SOURCE_OFF);
        EXPECT_EQ(source_modules[rows.row(k)].static_params, nullptr);
        EXPECT_EQ(source_modules[rows.row(k)].params_size, 0);
    }
}

TEST_F(sources_render, UnloadAskedInFrameWaitsForTheEngineThreadWithWorkers) {
    RecordingRows rows({"rotozoom", "picblur"});
    recording_modules[0].config.unload_on_frame = 1;
    recording_modules[1].config.unload_on_frame = 1;
    recording_modules[1].config.drs_on_frame = 1;
    load_into_slots({"source_rotozoom", "source_picblur"}, {rows.row(0), rows.row(1), rows.row(0)});
    // without workers the unload happens at once
    source_render_slot(0, nullptr);
    EXPECT_EQ(source_slots[0].row, -1);
    EXPECT_EQ(recording_count(0, MODULE_MSG_UNLOAD), 1);

    engine.render_threads = 4;

    sources_set_render_workers(engine.render_threads);
    // With workers a FRAME call may be on any render thread, where emptying the slot would race
    // with the engine thread. The unload is therefore only noted, while drs goes into the slot at
    // once.
    source_render_slot(1, &slot_frames[1][0]);
    EXPECT_EQ(source_slots[1].row, rows.row(1));  // still there until the engine thread applies it
    EXPECT_EQ(source_slots[1].drs, 1);
    EXPECT_EQ(recording_count(1, MODULE_MSG_UNLOAD), 0);
    sources_apply_requests();
    EXPECT_EQ(source_slots[1].row, -1);
    EXPECT_EQ(recording_count(1, MODULE_MSG_UNLOAD), 1);

    // the next slot call on the engine thread applies it too
    recording_modules[0].frames[2].store(0);
    source_render_slot(2, &slot_frames[2][0]);
    EXPECT_EQ(source_slots[2].row, rows.row(0));
    ModuleCall call{};
    // The waiting request is applied before the message goes out, so the answer is the -1 of an
    // empty slot.
    EXPECT_EQ(source_call(2, MODULE_MSG_TICK, &call), -1);
    EXPECT_EQ(source_slots[2].row, -1);

    // a slot that changed hands meanwhile keeps its new module
    source_slots[2].row = rows.row(1);
    source_reset_slot(2);
    recording_modules[1].frames[2].store(0);
    source_render_slot(2, &slot_frames[2][0]);
    // picblur made the request, but the slot holds rotozoom by the time it is applied, so the
    // request no longer fits and is dropped.
    source_slots[2].row = rows.row(0);  // a slot copy writes the row directly
    sources_apply_requests();
    EXPECT_EQ(source_slots[2].row, rows.row(0));
}

TEST_F(sources_threads, FourSlotsRenderOnTheWorkersWithoutRaces) {
    RecordingRows rows({"rotozoom", "picblur", "noise", "banner"});
    recording_modules[0].config.reset_colour = 0x01;
    recording_modules[1].config.reset_colour = 0x02;
    recording_modules[2].config.reset_colour = 0x03;
    recording_modules[3].config.reset_colour = 0x04;
    recording_modules[1].config.drs_on_frame = 10;
    recording_modules[2].config.unload_on_frame = 50;
    sources.posteffects = fake_posteffects;
    // one module in slots 0 and 3: two of its FRAME calls run at once
    load_into_slots({"source_rotozoom", "source_picblur", "source_noise", "source_banner"},
                    {rows.row(0), rows.row(1), rows.row(2), rows.row(0)});
    posteffects_3dsystem_init();
    // This is set before the workers start, since they read it in each frame.
    fx.chain[1] = 2;  // instance 2 also runs on slot 1's thread
    engine.render_threads = 4;
    sources_set_render_workers(engine.render_threads);

    constexpr int FRAMES = 300;
    // The four parties are the three workers and this thread. Between done and the next start the
    // workers wait, so this thread can change slots and send messages without a lock.
    std::barrier start(4), done(4);
    std::vector<std::thread> workers;
    for (int k = 1; k <= 3; k++)
        workers.emplace_back([&, k] {
            for (int f = 0; f < FRAMES; f++) {
                start.arrive_and_wait();
                source_render_slot(k, &slot_frames[k][0]);
                done.arrive_and_wait();
            }
        });
    int slot2_unloaded_at = -1;
    for (int f = 0; f < FRAMES; f++) {
        // engine side between frames: ticks, queued requests, slot changes
        sources_apply_requests();
        for (int s = 0; s < 4; s++) {
            ModuleCall call{};
            call.elapsed = 20;
            source_call(s, MODULE_MSG_TICK, &call);
        }
        // A request made at f = 49, the slot's 50th frame, has been applied at the top of the pass
        // with f = 50. The slot is seen empty here and filled with banner before it renders; the
        // -1 in slot2_unloaded_at makes this happen just once.
        if (source_slots[2].row == -1 && slot2_unloaded_at < 0) {
            slot2_unloaded_at = f;
            source_slots[2].row = rows.row(3);
            source_reset_slot(2);
        }
        start.arrive_and_wait();
        source_render_slot(0, nullptr);
        done.arrive_and_wait();
        // Past the done barrier the workers no longer write to these frames, so this thread can
        // read them.
        ASSERT_EQ(main_screen[0], 0x01u);
        ASSERT_EQ(frames[1][0], 0x02u);
        ASSERT_EQ(frames[3][0], 0x01u);
    }
    for (std::thread& t : workers) t.join();

    EXPECT_EQ(recording_modules[0].frames[0].load(), FRAMES);
    EXPECT_EQ(recording_modules[0].frames[3].load(), FRAMES);
    EXPECT_EQ(recording_modules[1].frames[1].load(), FRAMES);
    EXPECT_EQ(source_slots[1].drs, 1);
    // slot 2's module asked to leave in its 50th frame; the engine thread unloaded it before the next
    EXPECT_EQ(slot2_unloaded_at, 50);
    EXPECT_EQ(recording_modules[2].frames[2].load(), 50);
    EXPECT_EQ(recording_count(2, MODULE_MSG_UNLOAD), 1);
    // banner takes over at f = 50 and draws up to f = 299, which makes 250 frames.
    EXPECT_EQ(recording_modules[3].frames[2].load(), FRAMES - 50);
    EXPECT_EQ(frames[2][0], 0x04u);
    EXPECT_EQ(fx.runs[0], FRAMES);
    EXPECT_EQ(fx.runs[1], FRAMES);
    // Slot 2's own renders give 300 runs and slot 1's chain another 300, from two threads; a
    // smaller sum would mean that counts were lost because instance 2 ran on both at once.
    EXPECT_EQ(fx.runs[2], 2 * FRAMES);
    EXPECT_EQ(fx.runs[3], FRAMES);
    // 20 ms in each of 300 frames make 6000, counted in slot 0's own buffer; the ticks of slot 3,
    // which has the same module, go to a separate copy.
    EXPECT_EQ(slot_params(0)->elapsed_sum, 20 * FRAMES);
}
