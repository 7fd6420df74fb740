/*
 * Checks how module messages are dispatched and how parameter lines are split and written. The
 * first test sends codes through a plain handler array and counts which handlers ran. The next two
 * compare a module described by a key table and a panel alone with one that adds handlers of its
 * own. Lines that are written pass through collect_line into the shared vector written, which has
 * to be cleared before each use. The last tests call the line helpers directly.
 */
#include "mixer/module.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "mixer/module_panel.h"

namespace {

std::vector<std::string> written;
void collect_line(const char* line) { written.push_back(line); }

int ran_reset;
int ran_frame;
// Two separate addresses: block_a is the block given to the dispatcher, block_b the wrong one that
// reset_handler tries to put in its place.
int block_a;
int block_b;
int reset_handler(ModuleCall* call) {
    ran_reset++;
    // a handler cannot change what the dispatcher reports
    call->static_params = &block_b;
    // The test still expects block_a and its size afterwards, so filling these fields only before
    // the handler runs would not be enough.
    call->params_size = 99;
    return 0;
}
int frame_handler(ModuleCall*) {
    ran_frame++;
    return 0;
}

void table_dispatch(uint8_t message, ModuleCall* call) {
    // The position in the array is the message code, so the order of the entries matters.
    static const ModuleHandler handlers[] = {
        nullptr,        // LOAD: not handled
        reset_handler,  // RESET
        empty_handler,  // TICK
        empty_handler,  // KEY
        frame_handler,  // FRAME
    };
    // The 5 must match the number of entries above, since codes from there on count as unhandled.
    module_dispatch(handlers, 5, message, call, &block_a, (int32_t)sizeof block_a);
}

}  // namespace

TEST(ModuleDispatch, EveryCodeReportsTheStaticBlock) {
    struct Case {
        uint8_t message;
        int resets, frames;
    };
    const Case cases[] = {
        {MODULE_MSG_LOAD, 0, 0},       // inside the table, no handler
        {MODULE_MSG_RESET, 1, 0},
        {MODULE_MSG_TICK, 0, 0},       // the empty handler
        {MODULE_MSG_FRAME, 0, 1},
        {MODULE_MSG_UNLOAD, 0, 0},     // beyond the table
        {MODULE_MSG_POST_LOAD, 0, 0},
        {200, 0, 0},
    };
    for (const Case& c : cases) {
        ran_reset = ran_frame = 0;
        ModuleCall call{};
        // A size that no block can have, so a dispatcher that left the field untouched would be
        // noticed even where no handler runs.
        call.params_size = -5;
        table_dispatch(c.message, &call);
        // Without the cast a uint8_t would be printed as a character.
        EXPECT_EQ(call.static_params, &block_a) << int(c.message);
        EXPECT_EQ(call.params_size, (int32_t)sizeof block_a) << int(c.message);
        EXPECT_EQ(ran_reset, c.resets) << int(c.message);
        EXPECT_EQ(ran_frame, c.frames) << int(c.message);
    }
}

namespace {

// A module whose parameter lines and panel come from its handlers' key table and panel alone,
// and one that keeps handlers of its own beside the same table.
struct TableBlock {
    int32_t level;
    uint8_t on;
    int32_t hold;
    int32_t mode;
};
// Each row ties a key to a field of TableBlock and says how it is read and written. The empty row
// ends the table, which is passed on without a length. There is no row for mode, so the table
// alone neither writes nor reads it.
const ParamKey table_keys[] = {
    PARAM_KEY(TableBlock, level, PARAM_INT, .lo = 0, .hi = 255),
    PARAM_KEY(TableBlock, on, PARAM_FLAG),
    PARAM_KEY(TableBlock, hold, PARAM_TIMED),
    {},
};
// Serves only as the static block, by address and size. The values under test live in the block
// that each test passes as params.
TableBlock table_block;
const GuiPageEntry table_page[] = {{-1, 0, 0, nullptr}};
// The address of the panel tells the tests whether the table's entry or own_build_gui answered.
GuiPanel table_panel, own_panel;

// "mode" has a rule of its own: a word, written first; the rest goes through the table.
int own_write_params(ModuleCall* call) {
    const TableBlock* b = (const TableBlock*)call->params;
    param_write_text(call, "mode", b->mode ? "fast" : "slow");
    param_keys_write(call, table_keys, b);
    return 0;
}
int own_read_param(ModuleCall* call) {
    ParamLine line;
    param_line_split(call->line, &line);
    // The splitter has already lower-cased both parts, so plain strcmp is enough. Any value other
    // than "fast" stores 0, and other keys go to the table.
    if (!strcmp(line.key, "mode"))
        ((TableBlock*)call->params)->mode = !strcmp(line.value, "fast");
    else
        param_keys_read_call(table_keys, call);
    return 0;
}
int own_build_gui(ModuleCall* call) {
    call->panel = &own_panel;
    return 0;
}

const ModuleHandlers table_only = {.keys = table_keys, .panel = {&table_panel, "TABLE", table_page}};
// The handlers and the table cover the same messages, so the results show which of them comes
// first.
const ModuleHandlers table_and_own = {
    .write_params = own_write_params, .read_param = own_read_param, .build_gui = own_build_gui,
    .keys = table_keys, .panel = {&table_panel, "TABLE", table_page},
};

// Returns a copy of the lines, so a later call that clears written does not disturb it.
std::vector<std::string> write_through(const ModuleHandlers& handlers, TableBlock* block) {
    written.clear();
    ModuleCall call{};
    call.write_line = collect_line;
    call.params = block;
    module_dispatch(handlers, MODULE_MSG_WRITE_PARAMS, &call, &table_block, (int32_t)sizeof table_block);
    return written;
}

// The static block is checked on every read, including one without a parameter buffer.
void read_through(const ModuleHandlers& handlers, TableBlock* block, const char* line) {
    ModuleCall call{};
    call.params = block;
    call.line = line;
    module_dispatch(handlers, MODULE_MSG_READ_PARAM, &call, &table_block, (int32_t)sizeof table_block);
    EXPECT_EQ(call.static_params, &table_block) << line;
}

}  // namespace

TEST(ModuleDispatch, KeyTableAndPanelAnswerWithoutHandlers) {
    TableBlock block = {40, 1, 2000, 1};
    // A set flag is written as its bare key, and the timed value gets an "s" suffix.
    EXPECT_EQ(write_through(table_only, &block), (std::vector<std::string>{"level,40", "on", "hold,2000s"}));

    // The timed value is accepted here without the suffix it is written with. The last two keys
    // have no row and must be ignored.
    for (const char* line : {"level,300", "hold,1500", "mode,fast", "other,5"}) read_through(table_only, &block, line);
    // Cleared by hand so that the bare key has something to turn on.
    block.on = 0;
    read_through(table_only, &block, "on");
    EXPECT_EQ(block.level, 255);  // clamped to the row's range
    EXPECT_EQ(block.on, 1);
    EXPECT_EQ(block.hold, 1500);
    EXPECT_EQ(block.mode, 1);     // no row: left alone
    EXPECT_EQ(write_through(table_only, &block), (std::vector<std::string>{"level,255", "on", "hold,1500s"}));

    // without a parameter buffer nothing is written or read
    EXPECT_TRUE(write_through(table_only, nullptr).empty());
    // Must return without storing through the null pointer.
    read_through(table_only, nullptr, "level,3");

    ModuleCall call{};
    module_dispatch(table_only, MODULE_MSG_BUILD_GUI, &call, &table_block, (int32_t)sizeof table_block);
    EXPECT_EQ(call.panel, &table_panel);
    // The name was given only in the handler set, so dispatching the message has to copy it to the
    // panel.
    ASSERT_NE(table_panel.name, nullptr);
    EXPECT_STREQ(table_panel.name, "TABLE");
}

TEST(ModuleDispatch, OwnHandlersWinOverTheKeyTableAndPanel) {
    TableBlock block = {40, 0, 2000, 0};
    // The flag is off and gives no line. The mode line comes first because own_write_params writes
    // it before it calls the table.
    EXPECT_EQ(write_through(table_and_own, &block),
              (std::vector<std::string>{"mode,slow", "level,40", "hold,2000s"}));
    read_through(table_and_own, &block, "mode,fast");
    // own_read_param has no rule for this key and passes it to the table.
    read_through(table_and_own, &block, "level,7");
    EXPECT_EQ(block.mode, 1);
    EXPECT_EQ(block.level, 7);
    EXPECT_EQ(write_through(table_and_own, &block),
              (std::vector<std::string>{"mode,fast", "level,7", "hold,2000s"}));

    ModuleCall call{};
    module_dispatch(table_and_own, MODULE_MSG_BUILD_GUI, &call, &table_block, (int32_t)sizeof table_block);
    // The handler set names table_panel as well, so this shows that build_gui takes precedence.
    EXPECT_EQ(call.panel, &own_panel);
}

TEST(ParamLines, SplitTrimsAndLowerCases) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        int flag;
    };
    // The last column is the flag reading: an empty value, "on" and a non-zero number count as
    // set, while "off", "0" and other words do not. An empty or null line therefore has an empty
    // key but still reads as 1.
    const Case cases[] = {
        {"time_show,5000", "time_show", "5000", 1},
        {"  Level , 300 ", "level", "300", 1},
        {"PIC,Logo.TGA", "pic", "logo.tga", 0},  // a value is lower-cased too
        {"show", "show", "", 1},                 // a bare key is a flag that is on
        {"show,off", "show", "off", 0},
        {"show,0", "show", "0", 0},
        {"show,on", "show", "on", 1},
        {"a,b,c", "a", "b", 0},                  // the value ends at the next comma
        {"", "", "", 1},
        {nullptr, "", "", 1},
    };
    for (const Case& c : cases) {
        ParamLine line;
        param_line_split(c.line, &line);
        EXPECT_STREQ(line.key, c.key) << (c.line ? c.line : "(null)");
        EXPECT_STREQ(line.value, c.value) << (c.line ? c.line : "(null)");
        EXPECT_EQ(param_flag_value(&line), c.flag) << (c.line ? c.line : "(null)");
    }
}

TEST(ParamLines, WritersEmitOneLineEach) {
    written.clear();
    ModuleCall call{};
    call.write_line = collect_line;
    param_write_int(&call, "time_show", 5000);
    param_write_int(&call, "x", -12);
    param_write_flag(&call, "show", 1);
    param_write_flag(&call, "hidden", 0);  // an off flag is not written
    param_write_text(&call, "pic", "logo.tga");
    // A null text becomes an empty value and the comma stays, unlike a flag, which is a bare key.
    param_write_text(&call, "empty", nullptr);
    const std::vector<std::string> want = {"time_show,5000", "x,-12", "show", "pic,logo.tga", "empty,"};
    EXPECT_EQ(written, want);
}

TEST(ParamLines, WritersCutLongLinesAndNeedAWriter) {
    // Lines left by an earlier test would upset the counts below.
    written.clear();
    ModuleCall call{};
    param_write_int(&call, "level", 1);  // no writer: nothing happens
    EXPECT_TRUE(written.empty());
    call.write_line = collect_line;
    std::string key(400, 'k');
    param_write_text(&call, key.c_str(), "v");
    ASSERT_EQ(written.size(), 1u);
    // The limit includes the terminator, so one character less survives. The key alone fills the
    // line, and the comma and value are lost.
    EXPECT_EQ(written[0], std::string(PARAM_LINE_MAX - 1, 'k'));
}
