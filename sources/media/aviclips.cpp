/*
 * Keeps the table of video clips: it reads them from a text list, opens and closes their decoders,
 * hands out decoded frames and supplies each clip with a small picture. aviplay_list_read comes
 * first, because it starts the platform's clip support, empties the table and works out the list
 * checksum. aviplay_thumbnails_load then uses that checksum to choose between one cache file and
 * the slower way through single pictures and decoding. Each clip has a lock at its own index;
 * opening and closing take it, while aviplay_get_frame leaves it to the caller.
 */
#include "sources/media/aviclips.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "base/util.h"
#include "gfx/scale.h"
#include "gfx/tga.h"
#include "platform/plat_clip.h"

// Free keys are given out in this order, the letter rows of a keyboard from the top, so an empty
// bank starts at Q.
const char AVIPLAY_KEY_ORDER[] = "QWERTYUIOPASDFGHJKLZXCVBNM";

// Only entries below aviplay_clip_count are valid clips. The entry just past them is the work
// space of the line being parsed.
AviClip aviplay_clips[AVIPLAY_MAX_CLIPS];
int aviplay_clip_count = 0;
int32_t aviplay_bank_counts[AVIPLAY_BANKS];
// -1 means that no into_bank line is in force; automatic clips then look for room from
// aviplay_free_bank upward.
int32_t aviplay_into_bank = -1;
int32_t aviplay_free_bank = 0;
uint32_t aviplay_list_checksum = 0;
// Kept apart from the clip records, which are reset with memset; a mutex must not be overwritten
// that way.
std::mutex aviplay_clip_locks[AVIPLAY_MAX_CLIPS];

// The cache picture's height is a u16: more clips than this cannot be stored.
constexpr int AVIPLAY_CACHE_CLIPS_MAX = (65535 - 1) / THUMB_H;

void avi_init() { plat_clip_init(); }
void avi_exit() { plat_clip_exit(); }

// Returns 0 when the clip is ready and another value when it is not. The reader is zeroed first,
// so it must be closed on entry: an open one would lose its file and its buffer.
int avi_open(const char* path, AviReader* reader) {
    memset(reader, 0, sizeof *reader);
    char host[FILE_NAME_MAX];
    file_host_path(path, host, sizeof host);
    PlatClipInfo info;
    int r = plat_clip_open(host, &reader->file, &info);
    if (r != PLAT_CLIP_OK) return r;
    // One frame at 4 bytes a pixel, 8,294,400 bytes at 1920 x 1080. The casts keep the product out
    // of int arithmetic.
    alloc_mem(&reader->pixels, (size_t)info.width * (size_t)info.height * 4);
    if (!reader->pixels) {
        plat_clip_close(&reader->file);
        return -1;
    }
    reader->rate = info.rate;
    reader->codec = info.codec;
    reader->first_frame = info.first_frame;
    reader->length = info.length;
    reader->width = info.width;
    reader->height = info.height;
    // Set last, because avi_close takes this flag as the sign that both the file and the buffer
    // are there to release.
    reader->open = 1;
    return 0;
}

// The flag makes a second close do nothing, so callers may close without asking first.
void avi_close(AviReader* reader) {
    if (!reader->open) return;
    plat_clip_close(&reader->file);
    free_mem(&reader->pixels);
    reader->open = 0;
}

// Why a clip does not open, one line a reason: "UNKNOWN CODEC" is only for a codec that no
// decoder opens.
static const struct {
    // Each line is a format with one %s for the clip's path. The scan ends at the null line, not
    // at a code, so that row has to stay last.
    int code;
    const char* line;
} aviplay_refusals[] = {
    {PLAT_CLIP_NO_DECODER, "AVI %s UNKNOWN CODEC"},
    {PLAT_CLIP_NO_FILE, "AVI %s NOT AN AVI FILE"},
    {PLAT_CLIP_NO_VIDEO, "AVI %s HAS NO VIDEO (SOUND ONLY)"},
    {PLAT_CLIP_BAD_SIZE, "AVI %s FRAMES NOT OF THE SIZE ITS HEADER SAYS"},
    {PLAT_CLIP_UNDECODABLE, "AVI %s DAMAGED: A FRAME DOES NOT DECODE"},
    {PLAT_CLIP_TOO_LARGE, "AVI %s FRAMES TOO LARGE"},
    {PLAT_CLIP_CUT, "AVI %s CUT: ENDS BEFORE ITS LAST FRAME"},
    {0, nullptr},
};

static const char* aviplay_refusal(int code) {
    for (int i = 0; aviplay_refusals[i].line; i++)
        if (aviplay_refusals[i].code == code) return aviplay_refusals[i].line;
    return "AVI %s UNKNOWN CODEC";
}

// Returns 1 with the clip ready, otherwise 0. It takes the clip's lock itself, so a caller must
// not already hold it: std::mutex cannot be locked twice by one thread. A clip that failed once is
// marked corrupt and refused from then on, until the table is cleared.
int aviplay_open_clip(int index) {
    if (index < 0 || index >= aviplay_clip_count) return 0;
    AviClip* c = &aviplay_clips[index];
    if (c->corrupt) {
        c->open = 0;
        return 0;
    }
    std::lock_guard<std::mutex> hold(aviplay_clip_locks[index]);
    // Opening an open clip starts it afresh; without this close the old file and buffer would be
    // lost when avi_open zeroes the reader.
    avi_close(&c->reader);
    c->open = 0;
    if (int r = avi_open(c->path, &c->reader)) {
        log_line(aviplay_refusal(r), c->path);
        c->corrupt = 1;
        return 0;
    }
    c->width = c->reader.width;
    c->height = c->reader.height;
    c->frame_count = c->reader.length;
    // Deinterlacing doubles the rate, so a clip of 25 frames a second runs at 50.
    c->effective_rate = c->reader.rate * (c->deinterlace ? 2 : 1);
    if (c->frame_count < 2) {
        log_line("AVI AT LEAST 2 FRAMES LONG :-) (%s)", c->path);
        avi_close(&c->reader);
        c->corrupt = 1;
        return 0;
    }
    c->open = 1;
    return 1;
}

// Waits for the lock, so a thread that is decoding while holding it finishes before the buffer
// goes.
void aviplay_close_clip(int index) {
    if (index < 0 || index >= aviplay_clip_count) return;
    std::lock_guard<std::mutex> hold(aviplay_clip_locks[index]);
    avi_close(&aviplay_clips[index].reader);
    aviplay_clips[index].open = 0;
}

// The result is the reader's own buffer, valid until the next decode or the close, so the caller
// holds the clip's lock for as long as it uses the pixels, as aviplay_make_thumb does. Null means
// a bad index, a closed clip or a failed decode.
const uint32_t* aviplay_get_frame(int index, int n) {
    if (index < 0 || index >= aviplay_clip_count) return nullptr;
    AviReader* r = &aviplay_clips[index].reader;
    if (!r->open) return nullptr;
    r->last_frame = n;
    return plat_clip_frame(r->file, n, r->pixels) ? r->pixels : nullptr;
}

// Continues from the sum passed in, so a list can be added line by line and the order of lines
// counts. From 0, the byte 65 gives t = 65 and then 32 ^ 130 = 162. The right shift is signed and
// copies the top bit; an unsigned one would give other sums and make stored caches miss.
uint32_t aviplay_checksum(uint32_t s, const char* bytes, int length) {
    for (int i = 0; i < length; i++) {
        uint32_t t = ((s << 8) | (uint8_t)bytes[i]) ^ (s >> 24);
        s = (uint32_t)((int32_t)t >> 1) ^ (t << 1);
    }
    return s;
}

// The thumbnail is freed before the memset wipes its pointer. The other buffers and the reader are
// not released here, so aviplay_clips_clear does that first. -1 stands for a note or frame that
// was not given.
static void aviplay_clip_defaults(AviClip* c) {
    picture_free(&c->thumbnail);
    memset(c, 0, sizeof *c);
    c->midi_note = -1;
    c->loop = 1;
    c->start_frame = -1;
    c->end_frame = -1;
}

// Takes lower-case letters only. The end of the string also gives -1, which stops the note parser
// before it reads past the text.
static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The first key letter of the bank that no filled clip uses, or 0.
static char aviplay_free_key(int bank) {
    // Clips are counted only up to aviplay_clip_count, so the one being parsed does not block a
    // key. With Q and W taken, the result is E.
    for (const char* k = AVIPLAY_KEY_ORDER; *k; k++) {
        int used = 0;
        for (int i = 0; i < aviplay_clip_count && !used; i++)
            used = aviplay_clips[i].bank == bank && aviplay_clips[i].key == *k;
        if (!used) return *k;
    }
    return 0;
}

// A text option's value into a field: cut to the field, as names are.
static void aviplay_text_option(char* dst, size_t size, const char* field) {
    // The field must contain '='; the callers have matched a word that ends in it.
    text_copy(dst, strchr(field, '=') + 1, size);
}

static void aviplay_clip_option(AviClip* c, const char* f) {
    if (const char* m = strstr(f, "midi=")) {
        // The first digit is the low one: "midi=c3" gives 12 + 16 * 3 = 60. The second is read
        // only if the first is a digit.
        int lo = hex_digit(m[5]), hi = lo >= 0 ? hex_digit(m[6]) : -1;
        // fewer than two hex digits name no note
        if (lo >= 0 && hi >= 0) c->midi_note = lo + 16 * hi;
    }
    if (!strcmp(f, "nostretch")) c->nostretch = 1;
    if (!strcmp(f, "preload")) c->preload = 1;
    if (!strcmp(f, "noloop")) c->loop = 0;
    if (!strcmp(f, "pingpong")) c->pingpong = 1;
    if (strstr(f, "start_frame=")) c->start_frame = atoi(strchr(f, '=') + 1);
    if (strstr(f, "end_frame=")) c->end_frame = atoi(strchr(f, '=') + 1);
    if (strstr(f, "name=")) aviplay_text_option(c->name, sizeof c->name, f);
    if (strstr(f, "group=")) aviplay_text_option(c->group, sizeof c->group, f);
    if (strstr(f, "next=")) aviplay_text_option(c->next, sizeof c->next, f);
    if (strstr(f, "prev=")) aviplay_text_option(c->prev, sizeof c->prev, f);
    if (strstr(f, "sound=")) {
        const char* name = strchr(f, '=') + 1;
        c->sound = 1;
        // A colon marks a full path, which is kept as it is; a bare a.wav becomes
        // dat\aviplay\a.wav.
        if (strchr(name, ':'))
            text_copy(c->sound_path, name, sizeof c->sound_path);
        else
            snprintf(c->sound_path, sizeof c->sound_path, "%saviplay\\%s", "dat\\", name);
    }
    if (!strcmp(f, "direct_stream")) c->direct_stream = 1;
    if (!strcmp(f, "deinterlace")) c->deinterlace = 1;
    if (!strcmp(f, "odd_field")) c->field_order = 0;
    if (!strcmp(f, "even_field")) c->field_order = 1;
    if (!strcmp(f, "zoom_all")) c->zoom_all = 1;
}

// Handles one line: a bank directive, or a clip written as bank, key, file and options. The clip
// is built in the entry past the end and counts only once the last statement raises the count, so
// each early return drops the line and the next one reuses the entry.
void aviplay_parse_list_line(const char* line) {
    if (!line || aviplay_clip_count >= AVIPLAY_MAX_CLIPS) return;
    char keyword[AVIPLAY_LINE_MAX];
    // Options of a clip line contain '=' as well. The text before the first one then matches
    // neither directive and the line is parsed as a clip.
    const char* eq = strchr(line, '=');
    if (eq) {
        text_copy(keyword, line, (size_t)(eq - line) + 1 < sizeof keyword ? (size_t)(eq - line) + 1 : sizeof keyword);
        text_trim_lower(keyword);
        if (!strcmp(keyword, "into_bank")) {
            int n = atoi(eq + 1);
            // Negative numbers become bank 0 and large ones wrap: with 100 banks, 105 is bank 5.
            aviplay_into_bank = (n < 0 ? 0 : n) % AVIPLAY_BANKS;
            return;
        }
        if (!strcmp(keyword, "bank_free")) {
            aviplay_into_bank = -1;
            aviplay_free_bank = atoi(eq + 1);
            return;
        }
    }
    AviClip* c = &aviplay_clips[aviplay_clip_count];
    aviplay_clip_defaults(c);
    char field[LINE_FIELD_MAX];
    int bank;
    char key;
    // Underscores in the first and third place ask for an automatic bank and key. line[1] is
    // tested first so that line[2] is not read past the end of a one-character line.
    if (line[0] == '_' && line[1] && line[2] == '_') {
        if (aviplay_into_bank >= 0) {
            bank = aviplay_into_bank;
            key = aviplay_free_key(bank);
            if (!key) key = line[2];  // all 26 taken: a key character no key reaches
        } else {
            // Searches bank by bank for a free key, and bank is set only together with a key. When
            // no bank has room, the line is dropped here, before the clip is counted.
            bank = -1;
            key = 0;
            for (int b = aviplay_free_bank < 0 ? 0 : aviplay_free_bank; b < AVIPLAY_BANKS && !key; b++)
                if (aviplay_bank_counts[b] < AVIPLAY_KEYS && (key = aviplay_free_key(b))) bank = b;
            if (!key) return;
        }
    } else {
        line_field_quoted(line, field, 0, ' ', '"');
        bank = atoi(field);
        // a bank outside the 100 would count clips past the bank table
        if (bank < 0 || bank >= AVIPLAY_BANKS) {
            log_line("AVIPLAY: bank %d out of range (%s)", bank, line);
            return;
        }
        line_field_quoted(line, field, 1, ' ', '"');
        // Upper case matches the letters of AVIPLAY_KEY_ORDER, so that aviplay_free_key sees a key
        // written as q as taken.
        key = field[0] >= 'a' && field[0] <= 'z' ? (char)(field[0] - 'a' + 'A') : field[0];
    }
    char file[LINE_FIELD_MAX];
    line_field_quoted(line, file, 2, ' ', '"');
    char look[LINE_FIELD_MAX + 16];
    if (strchr(file, ':')) {
        snprintf(look, sizeof look, "%s", file);
        if (strlen(file) >= sizeof c->path) {
            // a cut path would name another file
            log_line("AVIPLAY: %s does not exists!", look);
            return;
        }
        text_copy(c->path, file, sizeof c->path);
    } else {
        snprintf(look, sizeof look, "aviplay\\%s", file);
        // The >= keeps room for the terminator after the 12 characters of the folder prefix. An
        // empty file name is refused here too, since the folder alone is no clip.
        if (strlen(file) + strlen("dat\\aviplay\\") >= sizeof c->path || !file[0]) {
            log_line("AVIPLAY: %s does not exists!", look);
            return;
        }
        snprintf(c->path, sizeof c->path, "dat\\aviplay\\%s", file);
    }
    if (!file_exists(look)) {
        log_line("AVIPLAY: %s does not exists!", look);
        return;
    }
    // Nothing fails after this point, so the bank's count is raised only for clips that are kept.
    c->bank = (uint8_t)bank;
    c->key = key;
    aviplay_bank_counts[bank]++;
    replace_extension(c->thumbnail_path, sizeof c->thumbnail_path, c->path, ".tga");
    // Fields 0 to 2 are bank, key and file, which leaves 61 places for options; empty fields are
    // passed over.
    for (int n = 3; n < 64; n++) {
        line_field_quoted(line, field, n, ' ', '"');
        if (field[0]) aviplay_clip_option(c, field);
    }
    aviplay_clip_count++;
}

const char* aviplay_list_name() {
    static char name[FILE_NAME_MAX];
    if (!option_present(OPT_AVIPLAY_LIST)) return "aviplay\\list.txt";
    if (!strcmp(option_text(OPT_AVIPLAY_LIST), "<none>")) return "";
    snprintf(name, sizeof name, "aviplay\\%s", option_text(OPT_AVIPLAY_LIST));
    return name;
}

// Each clip is closed and its buffers freed before its record is wiped. The count drops only after
// the loop, because aviplay_close_clip refuses an index at or above it.
void aviplay_clips_clear() {
    for (int i = 0; i < aviplay_clip_count; i++) {
        AviClip* c = &aviplay_clips[i];
        aviplay_close_clip(i);
        free_mem(&c->stretch_map);
        free_mem(&c->deinterlace_buffer);
        aviplay_clip_defaults(c);
    }
    aviplay_clip_count = 0;
}

// The table, checksum and bank state are reset before the file is looked for, so a missing list
// leaves an empty table and not the previous one.
void aviplay_list_read() {
    avi_init();
    aviplay_clips_clear();
    aviplay_list_checksum = 0;
    aviplay_into_bank = -1;
    aviplay_free_bank = 0;
    memset(aviplay_bank_counts, 0, sizeof aviplay_bank_counts);
    const char* name = aviplay_list_name();
    if (!name[0]) return;
    int fd = file_open(name);
    if (fd < 0) {
        log_line("AVIPLAY_LIST file %s NOT found!", name);
        return;
    }
    char line[AVIPLAY_LINE_MAX];
    int in_comment = 0;
    while (aviplay_clip_count < AVIPLAY_MAX_CLIPS && fd_read_line(fd, line, sizeof line, 1)) {
        // Comment lines go into the checksum too, so editing only a comment also makes the
        // thumbnail cache out of date.
        aviplay_list_checksum = aviplay_checksum(aviplay_list_checksum, line, (int)strlen(line));
        // The markers count only at the start of a line, and the rest of a marker line is ignored.
        if (!strncmp(line, "/*", 2)) {
            in_comment = 1;
            continue;
        }
        if (!strncmp(line, "*/", 2)) {
            in_comment = 0;
            continue;
        }
        if (in_comment || !line[0] || line[0] == '#' || line[0] == ';') continue;
        aviplay_parse_list_line(line);
    }
    close(fd);
}

// Thumbnails.

static void aviplay_disk_path(const char* path, char* out, size_t size) { file_host_path(path, out, size); }

// Accepts only a 32-bit picture of exactly the thumbnail size. Anything else is freed and reported
// as 0, so the caller makes one from the clip.
int aviplay_load_thumb_tga(int index) {
    AviClip* c = &aviplay_clips[index];
    char host[FILE_NAME_MAX];
    aviplay_disk_path(c->thumbnail_path, host, sizeof host);
    if (tga_load(host, 0, &c->thumbnail) == 0 && c->thumbnail.kind == PICTURE_KIND_BGRA32 &&
        c->thumbnail.width == THUMB_W && c->thumbnail.height == THUMB_H && c->thumbnail.pixels)
        return 1;
    picture_free(&c->thumbnail);
    return 0;
}

// An n of -1 takes the middle frame: 125 of a clip with 250.
void aviplay_make_thumb(int index, int n) {
    AviClip* c = &aviplay_clips[index];
    if (!aviplay_open_clip(index) || c->corrupt) return;
    if (n == -1) n = c->frame_count / 2;
    thumb_tables_init();
    {
        // Locked only after aviplay_open_clip has returned, and released by the end of this block
        // before aviplay_close_clip, as both take the same lock.
        std::lock_guard<std::mutex> hold(aviplay_clip_locks[index]);
        const uint32_t* frame = aviplay_get_frame(index, n);
        if (!frame) {
            log_line("AVI %s CORRUPTED ? can't create thumbnail..", c->path);
        } else {
            thumb_make(frame, c->width, c->height, &c->thumbnail, 1);
            char host[FILE_NAME_MAX];
            aviplay_disk_path(c->thumbnail_path, host, sizeof host);
            // a picture of that name that is not a thumbnail is the user's: never overwritten
            if (c->thumbnail.pixels && access(host, F_OK) != 0)
                tga_save(c->thumbnail_path, (const uint32_t*)c->thumbnail.pixels, THUMB_W, THUMB_H, 0);
        }
    }
    if (!c->preload) aviplay_close_clip(index);
}

static void aviplay_cache_name(const char* list_path, char* out, size_t size) {
    snprintf(out, size, "%s.thumbcache", list_path);
}

// Returns the checksum stored in the cache, or 0 when it cannot be used. The picture may still
// hold pixels after a 0, so the caller frees it either way.
uint32_t aviplay_thumbcache_check(const char* list_path, Picture* cache) {
    char name[FILE_NAME_MAX], host[FILE_NAME_MAX + 8];
    aviplay_cache_name(list_path, name, sizeof name);
    if (!file_exists(name) || !file_data_path(name, host, sizeof host)) return 0;
    if (tga_load(host, 0, cache) != 0 || cache->kind != PICTURE_KIND_BGRA32 || !cache->pixels) {
        picture_free(cache);
        return 0;
    }
    const uint8_t* row = (const uint8_t*)cache->pixels;
    uint32_t sum = 0;
    // The checksum sits in the first byte of the first four pixels, low byte first; the next two
    // pixels hold the clip count, where 44 and 1 mean 300.
    for (int i = 0; i < 4; i++) sum |= (uint32_t)row[i * 4] << (8 * i);
    int stored = row[16] | row[20] << 8;
    if (cache->width != THUMB_W || (cache->height - 1) / THUMB_H != stored) return 0;
    return sum;
}

void aviplay_thumbcache_save(const char* list_path) {
    const int n = aviplay_clip_count;
    if (n > AVIPLAY_CACHE_CLIPS_MAX) return;
    Picture cache = {};
    // One header row on top and then the thumbnails one below another, which is why the check
    // takes 1 off the height before dividing.
    picture_create32(&cache, THUMB_W, THUMB_H * n + 1);
    if (!cache.pixels) return;
    uint8_t* bytes = (uint8_t*)cache.pixels;
    for (int i = 0; i < 4; i++) bytes[i * 4] = (uint8_t)(aviplay_list_checksum >> (8 * i));
    bytes[16] = (uint8_t)n;
    bytes[20] = (uint8_t)(n >> 8);
    // A clip without a thumbnail still keeps its place, so the position in the cache always equals
    // the clip's index.
    for (int k = 0; k < n; k++)
        if (aviplay_clips[k].thumbnail.pixels)
            memcpy(bytes + THUMB_W * 4 + (size_t)k * THUMB_PIXELS * 4, aviplay_clips[k].thumbnail.pixels,
                   THUMB_PIXELS * 4);
    char name[FILE_NAME_MAX];
    aviplay_cache_name(list_path, name, sizeof name);
    file_delete(name);
    tga_save(name, (const uint32_t*)cache.pixels, cache.width, cache.height, 1);
    picture_free(&cache);
}

void aviplay_thumbnails_load(const char* list_path) {
    Picture cache = {};
    uint32_t stored = aviplay_thumbcache_check(list_path, &cache);
    if (stored == aviplay_list_checksum && cache.pixels) {
        log_line("aviplay: thumb cache loading");
        const int have = (cache.height - 1) / THUMB_H;
        // only what the cache holds: clips added since keep no thumbnail
        for (int k = 0; k < aviplay_clip_count && k < have; k++) {
            picture_create32(&aviplay_clips[k].thumbnail, THUMB_W, THUMB_H);
            // The 144 bytes skipped are the header row, which the save writes as THUMB_W * 4; the
            // two must stay equal.
            if (aviplay_clips[k].thumbnail.pixels)
                memcpy(aviplay_clips[k].thumbnail.pixels, (const uint8_t*)cache.pixels + 144 + (size_t)THUMB_PIXELS * 4 * k,
                       THUMB_PIXELS * 4);
        }
        picture_free(&cache);
        return;
    }
    picture_free(&cache);
    // The slow way: a clip is decoded only when no fitting picture file lies beside it. The save
    // that follows spares the next start this work.
    for (int k = 0; k < aviplay_clip_count; k++)
        if (!aviplay_load_thumb_tga(k)) aviplay_make_thumb(k, -1);
    aviplay_thumbcache_save(list_path);
    log_line("aviplay: thumb cache saving");
}
