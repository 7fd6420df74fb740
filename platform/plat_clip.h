// Video files behind our own calls: an AVI container's first video stream, decoded frame by frame
// into 32-bit B, G, R, A rows at the clip's size, bottom row first. Any codec the decoder library
// knows plays (uncompressed, Motion-JPEG, MPEG-4 and the rest).
//
// One decoder per open clip; every call on a clip takes that clip's own lock, so render workers may
// fetch frames of different clips at once, and two threads on one clip take turns. No call here logs.
#pragma once
#include <cstdint>

struct PlatClip;

constexpr int PLAT_CLIP_WIDTH_MAX = 2560;   // the largest render size: larger frames are refused
constexpr int PLAT_CLIP_HEIGHT_MAX = 1920;

enum {
    PLAT_CLIP_OK = 0,
    PLAT_CLIP_NO_DECODER = -1,    // no decoder for the stream's codec, or it cannot be opened
    PLAT_CLIP_NO_FILE = -2,       // the file cannot be opened or is not an AVI container
    PLAT_CLIP_NO_VIDEO = -3,      // streams, but none of them video (sound only)
    PLAT_CLIP_BAD_SIZE = -4,      // no size, or frames of another size than the header says
    PLAT_CLIP_UNDECODABLE = -5,   // the first or the last frame cannot be decoded (damaged data)
    PLAT_CLIP_TOO_LARGE = -6,     // a size beyond the maximum
    PLAT_CLIP_CUT = -7,           // the stream ends before the last frame its header counts
};

struct PlatClipInfo {
    double rate;          // frames per second
    uint32_t codec;       // the stream's four-character code, first character in the low byte
    int32_t first_frame;  // the stream's first frame number
    int32_t length;       // frames
    int32_t width, height;
};

// Library set-up and tear-down (quiet decoder log). Both may be called more than once.
void plat_clip_init();
void plat_clip_exit();

// Opens the file's first video stream and proves it plays: its first and last frames are decoded
// at open. PLAT_CLIP_OK with *clip and *info filled, else an error code and *clip null.
int plat_clip_open(const char* path, PlatClip** clip, PlatClipInfo* info);
void plat_clip_close(PlatClip** clip);

// Frame n of the stream (0 = the first frame) as width x height pixels, rows bottom first, copied
// into out (width x height x 4 bytes). Frames are numbered in display order, as a player shows
// them, whatever order the file stores them in (B-frames). Frames asked for in order are decoded
// one after the other; any other frame is reached from the key frame at or before it, decoding
// forward. 1 with the frame, 1 with the last good frame when this one fails to decode, 0 for n
// outside the stream or no frame at all.
int plat_clip_frame(PlatClip* clip, int n, uint32_t* out);

// Frames decoded since open (tests: a repeated request decodes nothing).
int plat_clip_decoded(PlatClip* clip);
