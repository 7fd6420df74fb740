// The module protocol's parameter-key table: one table of every kind, a block written, read back,
// the exact lines, clamping at the range ends, and keys the table does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/picture.h"
#include "mixer/module.h"
#include "tests/support/param_block.h"

namespace {

using namespace param_block;

std::vector<std::string> written;
void collect(const char* line) { written.push_back(line); }

std::vector<std::string> write_block(const Block& block) {
    written.clear();
    ModuleCall call{};
    call.write_line = collect;
    param_keys_write(&call, keys, &block);
    return written;
}

// 1 when the table had the key.
int read_line(Block* block, const char* text) {
    ModuleCall call{};
    call.params = block;
    call.line = text;
    return param_keys_read_call(keys, &call);
}

class ParamKeys : public ::testing::Test {
protected:
    void SetUp() override {
        piclib_reset();
        // two pictures of the list and one in the library only
        piclib_add(&picture_a, "pics\\a.tga", "test");
        piclib_add(&picture_b, "pics\\b.tga", "test");
        piclib_add(&picture_c, "pics\\c.tga", "other");
        list_array[0] = &picture_a;
        list_array[1] = &picture_b;
        list.count = 2;
    }
    void TearDown() override { piclib_reset(); }
};

TEST_F(ParamKeys, WritesEveryRowInTableOrder) {
    Block block{};
    block.count = -7;
    block.level = 200;  // a byte the reader would not give is written as it is
    block.loop = 1;
    block.red_on = 0;
    block.period = 2500;
    block.pos = -1.25f;
    block.pic = 1;
    block.named = 0;
    block.index = 1;
    block.plain = 2147483647;
    const std::vector<std::string> expected = {
        "count,-7", "level,200", "loop", "red_off", "period,2500s", "pos,-1.250000",
        "pic,pics\\b.tga", "named,pics\\a.tga", "index,1", "plain,2147483647",
    };
    EXPECT_EQ(write_block(block), expected);

    // off flags are not written; an index outside the list is "unknown"
    block.loop = 0;
    block.red_on = 1;
    block.pic = 5;
    block.named = -1;
    const std::vector<std::string> second = {
        "count,-7", "level,200", "period,2500s", "pos,-1.250000",
        "pic,unknown", "named,unknown", "index,1", "plain,2147483647",
    };
    EXPECT_EQ(write_block(block), second);
    // without a block or a line writer nothing is written, and nothing fails
    written.clear();
    ModuleCall call{};
    call.write_line = collect;
    param_keys_write(&call, keys, nullptr);
    EXPECT_TRUE(written.empty());
    ModuleCall silent{};
    param_keys_write(&silent, keys, &block);
}

TEST_F(ParamKeys, WhatIsWrittenReadsBack) {
    Block block{};
    block.count = 999;
    block.level = 127;
    block.loop = 1;
    block.red_on = 0;
    block.period = 40;
    block.pos = 3.5f;
    block.pic = 1;
    block.named = 1;
    block.index = 1;
    block.plain = -123456;
    const std::vector<std::string> lines = write_block(block);
    Block back{};
    back.red_on = 1;
    back.pic = back.named = back.index = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(read_line(&back, line.c_str()), 1) << line;
    }
    EXPECT_EQ(memcmp(&back, &block, sizeof block), 0);
    EXPECT_EQ(write_block(back), lines);
}

TEST_F(ParamKeys, ReadsClampAndRefuseAsTheRowSays) {
    struct Case {
        const char* line;
        size_t offset;
        int size;  // 1 for a byte field, 4 for a 32-bit one
        int32_t expected;
    };
    const Case cases[] = {
        {"count,1000", offsetof(Block, count), 4, 1000},    // the range ends are kept
        {"count,1001", offsetof(Block, count), 4, 1000},
        {"count,-10", offsetof(Block, count), 4, -10},
        {"count,-11", offsetof(Block, count), 4, -10},
        {"count,99999999999", offsetof(Block, count), 4, 1000},  // beyond the int range: its end, then clamped
        {"N , 12", offsetof(Block, count), 4, 12},          // the alias, trimmed and lower-cased
        {"count,12abc", offsetof(Block, count), 4, 12},
        {"level,127", offsetof(Block, level), 1, 127},
        {"level,128", offsetof(Block, level), 1, 127},
        {"level,-1", offsetof(Block, level), 1, 0},
        {"loop", offsetof(Block, loop), 1, 1},
        {"loop,off", offsetof(Block, loop), 1, 1},          // a flag key is on whatever the value
        {"red_off", offsetof(Block, red_on), 1, 0},
        {"period,300s", offsetof(Block, period), 4, 300},
        {"plain,-2147483649", offsetof(Block, plain), 4, -2147483647 - 1},
        {"pic,pics\\b.tga", offsetof(Block, pic), 4, 1},    // by name
        {"pic,1", offsetof(Block, pic), 4, 1},              // by index below the count
        {"pic,2", offsetof(Block, pic), 4, 9},              // index beyond the list: kept
        {"pic,-1", offsetof(Block, pic), 4, 9},
        {"pic,pics\\c.tga", offsetof(Block, pic), 4, 9},    // in the library, not in the list
        {"named,pics\\b.tga", offsetof(Block, named), 4, 1},
        {"named,1", offsetof(Block, named), 4, 9},          // no index by number
        {"index,1", offsetof(Block, index), 4, 1},
        {"index,2", offsetof(Block, index), 4, 9},          // not below the count
        {"index,-5", offsetof(Block, index), 4, 0},         // clamped to 0 first
        {"index,pics\\b.tga", offsetof(Block, index), 4, 0},  // no names: no digits are 0
    };
    for (const Case& c : cases) {
        Block block;
        memset(&block, 9, sizeof block);
        block.count = block.period = block.pic = block.named = block.index = block.plain = 9;
        EXPECT_EQ(read_line(&block, c.line), 1) << c.line;
        int32_t got = 0;
        if (c.size == 1)
            got = ((const uint8_t*)&block)[c.offset];
        else
            memcpy(&got, (const uint8_t*)&block + c.offset, 4);
        EXPECT_EQ(got, c.expected) << c.line;
    }
    Block block{};
    ASSERT_EQ(read_line(&block, "pos,-0.5"), 1);
    EXPECT_EQ(block.pos, -0.5f);
}

TEST_F(ParamKeys, UnknownKeysAreNotHandled) {
    Block block{};
    block.count = 5;
    const Block before = block;
    for (const char* line : {"counter,3", "cou,3", "", "red_on", "n2,4", ",5"})
        EXPECT_EQ(read_line(&block, line), 0) << line;
    EXPECT_EQ(memcmp(&block, &before, sizeof block), 0);
    // a call without a line or a block reads nothing
    ModuleCall call{};
    call.params = &block;
    EXPECT_EQ(param_keys_read_call(keys, &call), 0);
    call.params = nullptr;
    call.line = "count,1";
    EXPECT_EQ(param_keys_read_call(keys, &call), 0);
}

TEST(ModuleHandlersTable, OnlyTheListedMessagesRun) {
    static int ran[MODULE_MSG_COUNT];
    static int block;
    struct Handlers {
        static int reset(ModuleCall* call) {
            ran[MODULE_MSG_RESET]++;
            call->params_size = 77;  // the dispatcher's answer comes last
            return 0;
        }
        static int overlay(ModuleCall*) {
            ran[MODULE_MSG_OVERLAY]++;
            return 0;
        }
    };
    static const ModuleHandlers handlers = {.reset = Handlers::reset, .overlay = Handlers::overlay};
    for (int message = 0; message < 256; message++) {
        memset(ran, 0, sizeof ran);
        ModuleCall call{};
        module_dispatch(handlers, (uint8_t)message, &call, &block, (int32_t)sizeof block);
        EXPECT_EQ(call.static_params, &block) << message;
        EXPECT_EQ(call.params_size, (int32_t)sizeof block) << message;
        for (int m = 0; m < MODULE_MSG_COUNT; m++)
            EXPECT_EQ(ran[m], m == message && (m == MODULE_MSG_RESET || m == MODULE_MSG_OVERLAY)) << message;
    }
}

}  // namespace
