#include "mixer/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> written;
void collect_line(const char* line) { written.push_back(line); }

int ran_reset;
int ran_frame;
int block_a;
int block_b;
int reset_handler(ModuleCall* call) {
    ran_reset++;
    // a handler cannot change what the dispatcher reports
    call->static_params = &block_b;
    call->params_size = 99;
    return 0;
}
int frame_handler(ModuleCall*) {
    ran_frame++;
    return 0;
}

void table_dispatch(uint8_t message, ModuleCall* call) {
    static const ModuleHandler handlers[] = {
        nullptr,        // LOAD: not handled
        reset_handler,  // RESET
        empty_handler,  // TICK
        empty_handler,  // KEY
        frame_handler,  // FRAME
    };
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
        call.params_size = -5;
        table_dispatch(c.message, &call);
        EXPECT_EQ(call.static_params, &block_a) << int(c.message);
        EXPECT_EQ(call.params_size, (int32_t)sizeof block_a) << int(c.message);
        EXPECT_EQ(ran_reset, c.resets) << int(c.message);
        EXPECT_EQ(ran_frame, c.frames) << int(c.message);
    }
}

TEST(ParamLines, SplitTrimsAndLowerCases) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        int flag;
    };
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
    param_write_text(&call, "empty", nullptr);
    const std::vector<std::string> want = {"time_show,5000", "x,-12", "show", "pic,logo.tga", "empty,"};
    EXPECT_EQ(written, want);
}

TEST(ParamLines, WritersCutLongLinesAndNeedAWriter) {
    written.clear();
    ModuleCall call{};
    param_write_int(&call, "level", 1);  // no writer: nothing happens
    EXPECT_TRUE(written.empty());
    call.write_line = collect_line;
    std::string key(400, 'k');
    param_write_text(&call, key.c_str(), "v");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::string(PARAM_LINE_MAX - 1, 'k'));
}
