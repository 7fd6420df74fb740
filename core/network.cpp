#include "core/network.h"

#include <cstring>

#include "base/log.h"

OscReceiver osc_receiver;
OSC_Parser osc_parser;

void osc_receiver_ctor() {
    osc_receiver.socket = 0;
    osc_receiver.port = 9000;
    osc_receiver.buffer_size = 4096;
    osc_receiver.active = 0;
}

void osc_receiver_set_port(int port) { osc_receiver.port = port; }

void osc_receiver_setup(int port, int buffer_size) {
    osc_receiver.port = port;
    osc_receiver.buffer_size = buffer_size;
    osc_receiver.active = 1;
    osc_receiver.socket = 0;
}

// Nothing ever opens the socket, so there is nothing to close: closing descriptor 0 would take
// stdin away, and the one-second wait for a receiving thread has no thread to wait for.
void osc_receiver_close() { osc_receiver.active = 0; }

void osc_receiver_close_global() { osc_receiver_close(); }

// Constructed before main and closed again at process exit.
static struct OscReceiverLifetime {
    OscReceiverLifetime() { osc_receiver_ctor(); }
    ~OscReceiverLifetime() { osc_receiver_close(); }
} osc_receiver_lifetime;

static uint32_t osc_word(const char* p) {
    const unsigned char* b = (const unsigned char*)p;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

static const char* osc_string_end(const char* text, const char* end) {
    const char* p = text;
    while (p < end && *p) p++;
    return p < end ? p : nullptr;  // the terminating zero, or null when it is missing
}

const char* DataAfterAlignedString(const char* text, const char* end) {
    const char* zero = osc_string_end(text, end);
    if (!zero) return nullptr;
    const char* after = text + ((zero - text) / 4 + 1) * 4;
    if (after > end) return nullptr;
    for (const char* p = zero; p < after; p++)
        if (*p) return nullptr;
    return after;
}

int IsNiceString(const char* text, const char* end) {
    if (end < text || (end - text) % 4) return 0;
    const char* zero = osc_string_end(text, end);
    if (!zero) return 0;
    for (const char* p = text; p < zero; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 32 || c > 126) return 0;
    }
    return DataAfterAlignedString(text, end) != nullptr;
}

int osc_add_arg(OscArgList* list, uint32_t value, int type) {
    if (list->count >= OSC_MAX_ARGS) return 0;
    list->args[list->count].value = value;
    list->args[list->count].type = type;
    list->count++;
    return 1;
}

// Floats an OSC controller plausibly sends: faders 0..1, angles, tempos; tiny or huge magnitudes
// are more likely ints or text read the wrong way.
static int osc_plausible_float(float f) {
    float a = f < 0 ? -f : f;
    return a >= 0.001f && a <= 100000.0f;
}

int HeuristicallyTypeGuessedArgs(const void* words, int byte_count, OscArgList* list) {
    const char* p = (const char*)words;
    const char* end = p + (byte_count > 0 ? byte_count : 0);
    if (byte_count % 4) return -1;
    int added = 0;
    while (p < end) {
        uint32_t word = osc_word(p);
        int32_t i = (int32_t)word;
        float f;
        memcpy(&f, &word, 4);
        if (i >= -1000 && i <= 1000000) {
            added += osc_add_arg(list, word, OSC_ARG_INT);
            p += 4;
        } else if (osc_plausible_float(f)) {
            added += osc_add_arg(list, word, OSC_ARG_FLOAT);
            p += 4;
        } else if (IsNiceString(p, end)) {
            p = DataAfterAlignedString(p, end);  // strings are passed over, not kept
        } else {
            return -1;
        }
    }
    return added;
}

int TypeTaggedArgs(const char* tags, const char* args, const char* end, OscArgList* list) {
    if (*tags == ',') tags++;
    const char* p = args;
    int added = 0;
    for (; *tags; tags++) {
        switch (*tags) {
        case 'i':
        case 'f':
            if (end - p < 4) return -1;
            added += osc_add_arg(list, osc_word(p), *tags == 'i' ? OSC_ARG_INT : OSC_ARG_FLOAT);
            p += 4;
            break;
        case 'h':
        case 'd':
            if (end - p < 8) return -1;
            log_text(*tags == 'h' ? "OSC_Parser::TypeTaggedArgs: [A 64-bit int] "
                                  : "OSC_Parser::TypeTaggedArgs: [A 64-bit float] ");
            p += 8;
            break;
        case 's':
            if (!IsNiceString(p, end)) {
                log_text("OSC_Parser::TypeTaggedArgs: Type tag said this arg is a string but it's not!");
                return -1;
            }
            log_line("OSC_Parser::TypeTaggedArgs: [A string] \"%s\" ", p);
            p = DataAfterAlignedString(p, end);
            break;
        default:
            // The size of an unknown argument is unknown, so nothing after it can be read.
            log_line("OSC_Parser::TypeTaggedArgs: [Unrecognized type tag %c]", *tags);
            return -1;
        }
    }
    return added;
}
