// Network receiver: the OSC receiver object and its message parser. No socket is opened and
// nothing is received; the object is set up at start and closed at shutdown.
#pragma once
#include <cstdint>

struct OscReceiver {
    int socket;       // 0: none opened
    int port;
    int buffer_size;
    int active;
};

enum { OSC_ARG_INT = 3, OSC_ARG_FLOAT = 4 };

struct OscArg {
    uint32_t value;  // int32 or float32 bits
    int type;
};

// A 255-byte packet holds at most 63 words, so 64 entries hold every argument.
enum { OSC_MAX_ARGS = 64 };

struct OscArgList {
    OscArg args[OSC_MAX_ARGS];
    int count;
};

struct OSC_Parser {
    char buffer[255];
    OscArgList list;
};

extern OscReceiver osc_receiver;
extern OSC_Parser osc_parser;

void osc_receiver_ctor();
void osc_receiver_set_port(int port);
void osc_receiver_setup(int port, int buffer_size);
void osc_receiver_close();
void osc_receiver_close_global();

// OSC data is 4-byte aligned; end is one past the last byte.
const char* DataAfterAlignedString(const char* text, const char* end);  // null when badly padded
int IsNiceString(const char* text, const char* end);
// Both return the number of arguments added, or -1 when the data are malformed.
int HeuristicallyTypeGuessedArgs(const void* words, int byte_count, OscArgList* list);
int TypeTaggedArgs(const char* tags, const char* args, const char* end, OscArgList* list);
int osc_add_arg(OscArgList* list, uint32_t value, int type);  // 0 when the list is full
