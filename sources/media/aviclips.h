// What lies under the aviplay source: the clip reader over the platform's video files, the clip
// list that places up to 2600 clips on 100 banks of 26 keys, its grammar and per-clip options,
// and the clips' thumbnails with their cache file.
#pragma once
#include <cstdint>
#include <mutex>

#include "gfx/picture.h"

struct PlatClip;

// One per clip. The decoded frame lies in `pixels` (width x height B, G, R, X, bottom row first).
struct AviReader {
    int32_t open;
    PlatClip* file;    // the opened clip: its first video stream and its decoder
    double rate;       // frames per second
    uint32_t codec;    // four-character code, first character in the low byte
    int32_t first_frame;
    int32_t length;
    int32_t width, height;
    int32_t last_frame;  // the clip-relative frame last asked of aviplay_get_frame
    uint32_t* pixels;
};

constexpr int AVIPLAY_MAX_CLIPS = 2600;
constexpr int AVIPLAY_BANKS = 100;
constexpr int AVIPLAY_KEYS = 26;
constexpr int AVIPLAY_LINE_MAX = 256;  // lines of at most 255 characters
extern const char AVIPLAY_KEY_ORDER[];  // "QWERTYUIOPASDFGHJKLZXCVBNM"

struct AviClip {
    char path[128];
    uint8_t open;
    uint8_t corrupt;  // an open failed once: never tried again
    AviReader reader;
    int32_t width, height;
    double effective_rate;  // reader rate, doubled when deinterlaced
    int32_t frame_count;
    int32_t shown_frame;
    uint8_t bank;
    char key;  // upper-case letter, or a character no key reaches
    int32_t midi_note;
    uint8_t use_count, preload, loop, pingpong;
    int32_t start_frame, end_frame;  // -1 = whole clip
    char name[32], group[32], next[32], prev[32];
    uint8_t sound;
    char sound_path[128];
    uint8_t direct_stream, deinterlace, field_order, zoom_all, nostretch;
    int32_t* stretch_map;
    uint32_t* deinterlace_buffer;
    char thumbnail_path[128];
    Picture thumbnail;
};

extern AviClip aviplay_clips[AVIPLAY_MAX_CLIPS];
extern int aviplay_clip_count;
extern int32_t aviplay_bank_counts[AVIPLAY_BANKS];
extern int32_t aviplay_into_bank;  // -1 off
extern int32_t aviplay_free_bank;
extern uint32_t aviplay_list_checksum;
// Held while a clip's frame is fetched and used: the reader's one frame buffer, the clip's
// deinterlace buffer and its shown frame are shared by every slot playing the clip.
extern std::mutex aviplay_clip_locks[AVIPLAY_MAX_CLIPS];

void avi_init();
void avi_exit();
// 0, or the failing step's code (-1 when no decoder opens); the reader is cleared first.
int avi_open(const char* path, AviReader* reader);
void avi_close(AviReader* reader);

// 1 when the clip is open. Refusals log and mark the clip corrupt for the rest of the run.
int aviplay_open_clip(int clip);
void aviplay_close_clip(int clip);
// Clip-relative frame n, or null; the caller holds the clip's lock while it uses the pixels.
const uint32_t* aviplay_get_frame(int clip, int n);

void aviplay_parse_list_line(const char* line);
uint32_t aviplay_checksum(uint32_t s, const char* bytes, int length);
// Empties the list and its globals (closing every clip), then reads the list file the options name.
void aviplay_list_read();
// The list file's data name, or "" when the option says "<none>".
const char* aviplay_list_name();
// Closes every clip and frees what the list holds (shutdown and tests).
void aviplay_clips_clear();

int aviplay_load_thumb_tga(int clip);
void aviplay_make_thumb(int clip, int n);
// The stored checksum when the cache file fits (the cache picture is kept in *cache), else 0.
uint32_t aviplay_thumbcache_check(const char* list_path, Picture* cache);
void aviplay_thumbcache_save(const char* list_path);
// The thumbnails at load: from the cache when it matches the list, else each clip's own file or a
// new one, and the cache written again.
void aviplay_thumbnails_load(const char* list_path);
