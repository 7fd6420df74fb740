/*
 * Exercises the OSC side of the network code at three levels: the global receiver's settings and
 * close, the helpers that judge zero-padded strings, and the two argument readers that fill an
 * OscArgList. The parser tests build their packets by hand with put_word and float_bits, then
 * compare return codes and stored values. One reader guesses types from the bytes and the other
 * follows a type tag string, and both answer -1 for data they cannot walk to its end. The receiver
 * test changes shared global state, which the string and parser tests do not touch.
 */
#include "core/network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/plat.h"

TEST(OscReceiver, DefaultsSetupAndCloseLeaveStdinAlone) {
    EXPECT_EQ(osc_receiver.port, 9000);
    EXPECT_EQ(osc_receiver.buffer_size, 4096);
    EXPECT_EQ(osc_receiver.active, 0);
    osc_receiver_set_port(9100);
    EXPECT_EQ(osc_receiver.port, 9100);
    osc_receiver_setup(9200, 1024);
    EXPECT_EQ(osc_receiver.port, 9200);
    EXPECT_EQ(osc_receiver.buffer_size, 1024);
    EXPECT_EQ(osc_receiver.active, 1);
    // Setup marks the receiver active while its socket is still 0, the number of standard input.
    // Closing must therefore not take 0 for a socket of its own.
    EXPECT_EQ(osc_receiver.socket, 0);

    int t0 = plat_ticks_ms();
    osc_receiver_close_global();
    EXPECT_EQ(osc_receiver.active, 0);
    // nothing was opened: no wait, and descriptor 0 is still open
    EXPECT_LT(plat_ticks_ms() - t0, 900);
    // dup fails with -1 on a closed descriptor, so a valid copy shows that 0 is still open.
    int fd = dup(0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    osc_receiver_ctor();
}

TEST(OscStrings, NiceAndAligned) {
    struct Case {
        const char* bytes;
        int size;
        int nice;
        int after;  // offset, -1 null
    } cases[] = {
        {"abc\0", 4, 1, 4},
        {"abcd\0\0\0\0", 8, 1, 8},
        {"abcd\0\0\0\0xyz\0", 12, 1, 8},
        {"abc\0xyz\0", 8, 1, 4},
        {"ab\0x", 4, 0, -1},       // padding not zero
        {"abcd", 4, 0, -1},        // no terminating zero
        {"ab\x01\0", 4, 0, 4},     // not printable, but well padded
        {"abc\0x", 5, 0, 4},       // length to end not a multiple of 4
        {"abcdef\0", 7, 0, -1},    // padding runs past end
    };
    // The length is passed as an end pointer because the bytes hold zeros inside, where strlen
    // would stop early. The two functions differ on purpose: "ab\x01\0" is not nice, yet the data
    // after it is found at offset 4.
    for (const Case& c : cases) {
        EXPECT_EQ(IsNiceString(c.bytes, c.bytes + c.size), c.nice) << c.bytes;
        const char* after = DataAfterAlignedString(c.bytes, c.bytes + c.size);
        EXPECT_EQ(after ? (int)(after - c.bytes) : -1, c.after) << c.bytes;
    }
}

// Writes the high byte first, the order OSC uses, whatever the host's order: 42 becomes 00 00 00
// 2A.
static void put_word(unsigned char* p, uint32_t w) {
    p[0] = (unsigned char)(w >> 24);
    p[1] = (unsigned char)(w >> 16);
    p[2] = (unsigned char)(w >> 8);
    p[3] = (unsigned char)w;
}

static uint32_t float_bits(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

TEST(OscParser, HeuristicGuessesIntsFloatsAndSkipsStrings) {
    unsigned char data[24] = {};
    put_word(data, 42);
    put_word(data + 4, (uint32_t)-1000);
    put_word(data + 8, float_bits(0.5f));
    memcpy(data + 12, "hi\0\0", 4);
    put_word(data + 16, float_bits(-3.25f));
    put_word(data + 20, 1000000);
    OscArgList list = {};
    EXPECT_EQ(HeuristicallyTypeGuessedArgs(data, sizeof data, &list), 5);
    ASSERT_EQ(list.count, 5);
    // Values are kept as raw 32-bit words whatever their type, so -1000 and the floats are
    // compared by their bits. Six words give five arguments because "hi" is stepped over.
    const OscArg want[] = {{42, OSC_ARG_INT}, {(uint32_t)-1000, OSC_ARG_INT}, {float_bits(0.5f), OSC_ARG_FLOAT},
                           {float_bits(-3.25f), OSC_ARG_FLOAT}, {1000000, OSC_ARG_INT}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(list.args[i].value, want[i].value) << i;
        EXPECT_EQ(list.args[i].type, want[i].type) << i;
    }
    // a word that is neither: out of int range, no plausible float, no string
    unsigned char bad[4];
    put_word(bad, 0x80000001u);
    OscArgList none = {};
    EXPECT_EQ(HeuristicallyTypeGuessedArgs(bad, 4, &none), -1);
    // Six bytes end in the middle of the second word.
    EXPECT_EQ(HeuristicallyTypeGuessedArgs(data, 6, &none), -1);
}

TEST(OscParser, TypeTagsReadArgsAndStopOnMalformedData) {
    unsigned char data[28] = {};
    put_word(data, 7);
    put_word(data + 4, float_bits(1.5f));
    memcpy(data + 8, "name\0\0\0\0", 8);
    // data + 16: a 64-bit int, skipped
    put_word(data + 24, 9);
    OscArgList list = {};
    const char* args = (const char*)data;
    // The tags walk the data like this: i at 0, f at 4, s from 8 to 16, h from 16 to 24, i at 24.
    // The string and the 64-bit integer move the position but store nothing, so 3 arguments come
    // back.
    EXPECT_EQ(TypeTaggedArgs(",ifshi", args, args + 28, &list), 3);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.args[0].value, 7u);
    EXPECT_EQ(list.args[0].type, OSC_ARG_INT);
    EXPECT_EQ(list.args[1].value, float_bits(1.5f));
    EXPECT_EQ(list.args[1].type, OSC_ARG_FLOAT);
    EXPECT_EQ(list.args[2].value, 9u);

    struct Case {
        const char* tags;
        int size;
    } bad[] = {
        {",iii", 8},  // runs past end
        {",is", 8},   // the word after the int is not a string
        {",ix", 8},   // unknown tag
        {",d", 4},    // 64-bit value past end
    };
    for (const Case& c : bad) {
        OscArgList l = {};
        EXPECT_EQ(TypeTaggedArgs(c.tags, args, args + c.size, &l), -1) << c.tags;
    }
}

TEST(OscParser, FullListDropsFurtherArgs) {
    OscArgList list = {};
    for (int i = 0; i < OSC_MAX_ARGS; i++) {
        EXPECT_EQ(osc_add_arg(&list, (uint32_t)i, OSC_ARG_INT), 1);
    }
    // A full list answers 0 and keeps its count, so a caller can go on parsing without writing
    // past the array.
    EXPECT_EQ(osc_add_arg(&list, 99, OSC_ARG_INT), 0);
    EXPECT_EQ(list.count, OSC_MAX_ARGS);
}
