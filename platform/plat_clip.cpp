#include "platform/plat_clip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

struct PlatClip {
    std::mutex lock;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;  // the frame being decoded
    AVFrame* good = nullptr;   // the last frame that decoded whole
    AVFrame* last = nullptr;   // the decoder's last picture: what a dropped frame shows again
    int stream = -1;
    int64_t start_dts = 0;     // the stream's first chunk, in stream time units
    AVRational frame_step;     // one frame in stream time units
    int32_t width = 0, height = 0, length = 0;
    int32_t raw_size = 0;      // bytes of an uncompressed frame at the header's size, else 0
    int32_t good_frame = -1;   // frame number of `good`
    int32_t next_frame = -1;   // the number of the next picture out of the decoder, -1 = not known yet
    int32_t packet_next = 0;   // decode number of the next chunk when the container gives none
    // An AVI stamps its chunks in decode order only, so frames are counted as the decoder shows them.
    // After a seek the count starts at the picture of key frame `anchor`: its number is its decode
    // number plus its lead, the pictures decoded after it that show before it (B-frames of an open
    // group). A lead not known yet is counted by decoding from the key frame before.
    std::vector<int32_t> keys;  // decode numbers of the key frames, ascending
    std::vector<int32_t> lead;  // per key frame, -1 = not known yet
    int anchor = -1;            // index in keys
    int32_t run = 0;            // pictures after the anchor's chunk shown since the last one before it
    int32_t repeats = 0;        // dropped frames still to show before the held chunk
    bool held = false;          // c->packet holds a chunk read after a gap, sent after the repeats
    int32_t decoded = 0;
    bool at_end = false;        // the stream gave its last frame since the last seek
};

void plat_clip_init() { av_log_set_level(AV_LOG_QUIET); }
void plat_clip_exit() {}

static void clip_free(PlatClip* c) {
    if (!c) return;
    sws_freeContext(c->scaler);
    av_frame_free(&c->frame);
    av_frame_free(&c->good);
    av_frame_free(&c->last);
    av_packet_free(&c->packet);
    avcodec_free_context(&c->decoder);
    avformat_close_input(&c->format);
    delete c;
}

// Stream time units to frames from the first chunk, rounded, and cut so that a damaged stamp
// still gives a number that can be counted on from.
static int32_t to_frames(const PlatClip* c, int64_t ts) {
    AVRational tb = c->format->streams[c->stream]->time_base;
    double frames = (double)(ts - c->start_dts) * av_q2d(tb) / av_q2d(c->frame_step);
    if (!(frames > INT32_MIN)) return INT32_MIN;
    if (frames > INT32_MAX - 1) return INT32_MAX - 1;
    return (int32_t)llround(frames);
}

static int key_index(const PlatClip* c, int32_t d) {
    auto k = std::lower_bound(c->keys.begin(), c->keys.end(), d);
    return k != c->keys.end() && *k == d ? (int)(k - c->keys.begin()) : -1;
}

// A key frame the index did not hold (an AVI without one is indexed as it is read).
static void key_add(PlatClip* c, int32_t d) {
    auto k = std::lower_bound(c->keys.begin(), c->keys.end(), d);
    if (k != c->keys.end() && *k == d) return;
    const size_t at = (size_t)(k - c->keys.begin());
    c->keys.insert(k, d);
    c->lead.insert(c->lead.begin() + (ptrdiff_t)at, -1);
    if (c->anchor >= (int)at) c->anchor++;
}

// The frame number of a key frame's picture: its decode number and its lead.
static int32_t key_shown(int32_t key, int32_t lead) {
    return (int32_t)std::min<int64_t>((int64_t)key + lead, INT32_MAX - 1);
}

enum { DECODE_SIZE = -2, DECODE_FAIL = -1, DECODE_END = 0, DECODE_PICTURE = 1 };

// The picture before a dropped frame once more, as the frame of decode number d.
static int repeat_last(PlatClip* c, int32_t d) {
    av_frame_ref(c->frame, c->last);
    c->frame->pts = d;
    return DECODE_PICTURE;
}

// The next picture out of the decoder into c->frame, its pts the decode number of its chunk.
static int decode_next(PlatClip* c) {
    while (true) {
        int r = avcodec_receive_frame(c->decoder, c->frame);
        if (r == 0) {
            c->decoded++;
            if (c->frame->width != c->width || c->frame->height != c->height) return DECODE_SIZE;
            av_frame_unref(c->last);
            av_frame_ref(c->last, c->frame);
            return DECODE_PICTURE;
        }
        if (r == AVERROR_EOF) return DECODE_END;
        if (r != AVERROR(EAGAIN)) return DECODE_FAIL;
        if (c->repeats > 0) {
            c->repeats--;
            return repeat_last(c, c->packet_next - 1 - c->repeats - (c->held ? 1 : 0));
        }
        if (c->held) {
            c->held = false;
        } else {
            if (c->at_end) return DECODE_END;
            r = av_read_frame(c->format, c->packet);
            if (r < 0) {
                // the end of the data: what the decoder still holds comes out after the flush
                c->at_end = true;
                avcodec_send_packet(c->decoder, nullptr);
                continue;
            }
            if (c->packet->stream_index != c->stream) {
                av_packet_unref(c->packet);
                continue;
            }
            if (c->packet->flags & AV_PKT_FLAG_CORRUPT) {
                // a chunk the file ends inside: the data ends before it
                av_packet_unref(c->packet);
                c->at_end = true;
                avcodec_send_packet(c->decoder, nullptr);
                continue;
            }
            const int32_t expected = c->packet_next;
            if (c->packet->dts != AV_NOPTS_VALUE) c->packet_next = to_frames(c, c->packet->dts);
            const int32_t d = c->packet_next;
            c->packet_next = d < INT32_MAX - 1 ? d + 1 : d;
            if (c->packet->flags & AV_PKT_FLAG_KEY) key_add(c, d);
            // Dropped frames (empty chunks, which the container skips) leave a gap in the decode
            // numbers: without reordering each shows the picture before it, as a player shows it.
            const bool repeat = c->decoder->has_b_frames == 0 && c->last->buf[0];
            const bool empty = c->packet->size <= 0;
            if (repeat && d > expected) {
                c->repeats = (int32_t)std::min<int64_t>((int64_t)d - expected, 1 << 16);
                c->held = !empty;
            }
            if (empty) {
                // an empty packet would end the decoder's stream
                av_packet_unref(c->packet);
                if (repeat) c->repeats++;
                continue;
            }
            if (c->held) continue;
        }
        if (c->raw_size > 0 && c->packet->size < c->raw_size) {
            av_packet_unref(c->packet);
            return DECODE_SIZE;  // an uncompressed chunk smaller than the header's frame size
        }
        c->packet->pts = c->packet_next - 1;  // carried through the decoder's reordering to the picture
        r = avcodec_send_packet(c->decoder, c->packet);
        av_packet_unref(c->packet);
        if (r < 0 && r != AVERROR(EAGAIN)) return DECODE_FAIL;
    }
}

// The frame number of the picture in c->frame, or -1 for a picture before the one the count starts at.
static int32_t number_picture(PlatClip* c) {
    const int64_t pts = c->frame->pts;
    const int32_t d = pts == AV_NOPTS_VALUE ? INT32_MIN : (int32_t)std::clamp<int64_t>(pts, INT32_MIN, INT32_MAX);
    if (c->next_frame >= 0) {
        int32_t got = c->next_frame;
        const int k = key_index(c, d);
        if (k >= 0) {
            int32_t& lead = c->lead[(size_t)k];
            // a key frame met in order tells its lead for free; one whose lead is known puts the
            // count right again after a picture the decoder dropped
            if (lead < 0 && got >= d) lead = (int32_t)((int64_t)got - d);
            if (lead >= 0) got = key_shown(d, lead);
        }
        c->next_frame = got < INT32_MAX - 1 ? got + 1 : got;
        return got;
    }
    if (c->anchor < 0) return -1;
    const int32_t key = c->keys[(size_t)c->anchor];
    if (d != key) {
        c->run = d > key && d != INT32_MIN ? c->run + 1 : 0;
        return -1;
    }
    int32_t& lead = c->lead[(size_t)c->anchor];
    if (lead < 0) lead = c->run;
    const int32_t got = key_shown(key, lead);
    c->next_frame = got + 1;
    return got;
}

// Seeks for frame n: to the last key frame whose picture shows at or before n, or to the key
// frame before it while its lead is not known.
static int seek_for(PlatClip* c, int32_t n) {
    if (c->keys.empty()) {
        c->keys.push_back(0);
        c->lead.push_back(0);
    }
    int i = (int)(std::upper_bound(c->keys.begin(), c->keys.end(), n) - c->keys.begin()) - 1;
    if (i < 0) i = 0;
    while (i > 0 && c->lead[(size_t)i] >= 0 && key_shown(c->keys[(size_t)i], c->lead[(size_t)i]) > n) i--;
    // nothing shows before the first key frame's picture
    if (i == 0 && c->lead[0] < 0) c->lead[0] = 0;
    const int from = c->lead[(size_t)i] >= 0 ? i : i - 1;
    const int32_t d = c->keys[(size_t)from];
    AVRational tb = c->format->streams[c->stream]->time_base;
    int64_t ts = c->start_dts + (int64_t)llround((double)d * av_q2d(c->frame_step) / av_q2d(tb));
    if (av_seek_frame(c->format, c->stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(c->format, c->stream, c->start_dts, AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    avcodec_flush_buffers(c->decoder);
    av_frame_unref(c->last);
    av_packet_unref(c->packet);
    c->repeats = 0;
    c->held = false;
    c->at_end = false;
    c->next_frame = -1;
    c->packet_next = d;
    c->anchor = i;
    c->run = 0;
    return 1;
}

enum { REACH_SIZE = -2, REACH_FAIL = -1, REACH_END = 0, REACH_OK = 1 };

// Decodes up to frame n and keeps it in c->good. REACH_OK when frame n decoded, else why not;
// c->good then still holds the last good frame.
static int reach_frame(PlatClip* c, int32_t n) {
    if (c->good_frame == n) return REACH_OK;
    // a frame shown before the anchor's picture (a leading B-frame) is reached again from the
    // key frame before: a few tries at most
    for (int attempt = 0; attempt < 4; attempt++) {
        // forward reads within a short distance decode on; anything else seeks to a key frame
        bool in_order = c->next_frame >= 0 && n >= c->next_frame && n - c->next_frame < 32;
        if (!in_order && !seek_for(c, n)) return REACH_FAIL;
        for (int guard = 0;; guard++) {
            int r = guard < (1 << 16) ? decode_next(c) : DECODE_FAIL;
            if (r != DECODE_PICTURE) {
                c->next_frame = -1;  // the next request starts again from a key frame
                return r == DECODE_END ? REACH_END : r == DECODE_SIZE ? REACH_SIZE : REACH_FAIL;
            }
            int32_t got = number_picture(c);
            if (got < 0 || got < n) {
                av_frame_unref(c->frame);
                continue;
            }
            av_frame_unref(c->good);
            av_frame_move_ref(c->good, c->frame);
            c->good_frame = got;
            if (got == n) return REACH_OK;
            break;  // the count started past n: seek again, now that the lead is known
        }
    }
    return REACH_FAIL;
}

static int convert_good(PlatClip* c, uint32_t* out) {
    AVFrame* f = c->good;
    if (!f->data[0]) return 0;
    c->scaler = sws_getCachedContext(c->scaler, f->width, f->height, (AVPixelFormat)f->format, c->width, c->height,
                                     AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!c->scaler) return 0;
    // bottom row first: the picture is written upwards from the buffer's last row
    const int stride = c->width * 4;
    uint8_t* dst[4] = {(uint8_t*)out + (size_t)stride * (size_t)(c->height - 1), nullptr, nullptr, nullptr};
    int dst_stride[4] = {-stride, 0, 0, 0};
    return sws_scale(c->scaler, f->data, f->linesize, 0, f->height, dst, dst_stride) == c->height;
}

int plat_clip_open(const char* path, PlatClip** clip, PlatClipInfo* info) {
    *clip = nullptr;
    memset(info, 0, sizeof *info);
    PlatClip* c = new PlatClip;
    // AVI files from disk only: no other container, no protocol but plain files
    const AVInputFormat* avi = av_find_input_format("avi");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    std::string url = std::string("file:") + path;
    int r = avi ? avformat_open_input(&c->format, url.c_str(), avi, &options) : -1;
    av_dict_free(&options);
    if (r < 0) {
        c->format = nullptr;
        clip_free(c);
        return PLAT_CLIP_NO_FILE;
    }
    if (avformat_find_stream_info(c->format, nullptr) < 0) {
        clip_free(c);
        return PLAT_CLIP_NO_FILE;
    }
    for (unsigned i = 0; i < c->format->nb_streams; i++)
        if (c->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            c->stream = (int)i;
            break;
        }
    if (c->stream < 0) {
        // a header cut before its stream list holds no stream at all
        const bool sound = c->format->nb_streams > 0;
        clip_free(c);
        return sound ? PLAT_CLIP_NO_VIDEO : PLAT_CLIP_NO_FILE;
    }
    AVStream* st = c->format->streams[c->stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->width > PLAT_CLIP_WIDTH_MAX || par->height > PLAT_CLIP_HEIGHT_MAX) {
        clip_free(c);
        return PLAT_CLIP_TOO_LARGE;
    }
    if (par->width <= 0 || par->height <= 0) {
        clip_free(c);
        return PLAT_CLIP_BAD_SIZE;
    }
    c->width = par->width;
    c->height = par->height;
    // the container's frame duration: the stream's time unit for AVI, else the average rate
    AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (st->time_base.num > 0 && st->time_base.den > 0 && !strcmp(c->format->iformat->name, "avi"))
        rate = av_inv_q(st->time_base);
    if (rate.num <= 0 || rate.den <= 0) {
        clip_free(c);
        return PLAT_CLIP_NO_FILE;
    }
    c->frame_step = av_inv_q(rate);
    // chunk numbers count from the index's first chunk: the stream's start time is a guess from
    // stamps that, with B-frames, are in decode order
    const int entries = avformat_index_get_entries_count(st);
    const AVIndexEntry* first = entries > 0 ? avformat_index_get_entry(st, 0) : nullptr;
    c->start_dts = first ? first->timestamp : st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    for (int i = 0; i < entries; i++) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && (e->flags & AVINDEX_KEYFRAME)) key_add(c, to_frames(c, e->timestamp));
    }
    int64_t length = st->nb_frames;
    if (length <= 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0)
        length = (int64_t)llround((double)st->duration * av_q2d(st->time_base) / av_q2d(c->frame_step));
    if (length < 0 || length > INT32_MAX) length = 0;
    c->length = (int32_t)length;

    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    c->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c->decoder || avcodec_parameters_to_context(c->decoder, par) < 0) {
        clip_free(c);
        return PLAT_CLIP_NO_DECODER;
    }
    c->decoder->thread_count = 1;  // one core per clip: the render workers are the parallelism
    c->decoder->pkt_timebase = st->time_base;
    if (avcodec_open2(c->decoder, codec, nullptr) < 0) {
        clip_free(c);
        return PLAT_CLIP_NO_DECODER;
    }
    c->packet = av_packet_alloc();
    c->frame = av_frame_alloc();
    c->good = av_frame_alloc();
    c->last = av_frame_alloc();
    if (!c->packet || !c->frame || !c->good || !c->last) {
        clip_free(c);
        return PLAT_CLIP_NO_DECODER;
    }
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO && par->bits_per_coded_sample > 0)
        c->raw_size =
            (int32_t)std::min<int64_t>(INT32_MAX, (int64_t)c->width * c->height * par->bits_per_coded_sample / 8);
    // a clip plays when its first and last frames decode at the stated size: a cut file, a
    // lying header or a damaged stream is refused here rather than in the middle of a show
    for (int32_t n : {0, c->length - 1}) {
        if (c->length <= 0) break;
        const int got = reach_frame(c, n);
        if (got != REACH_OK) {
            clip_free(c);
            return got == REACH_END ? PLAT_CLIP_CUT : got == REACH_SIZE ? PLAT_CLIP_BAD_SIZE : PLAT_CLIP_UNDECODABLE;
        }
    }
    info->rate = av_q2d(rate);
    info->codec = par->codec_tag;
    // a damaged index's first stamp is cut to a number
    const double first_frame = (double)c->start_dts * av_q2d(st->time_base) / av_q2d(c->frame_step) + 0.5;
    info->first_frame = first_frame > INT32_MIN && first_frame < INT32_MAX ? (int32_t)first_frame
                        : first_frame > 0                                   ? INT32_MAX
                                                                            : INT32_MIN;
    info->length = c->length;
    info->width = c->width;
    info->height = c->height;
    *clip = c;
    return PLAT_CLIP_OK;
}

void plat_clip_close(PlatClip** clip) {
    clip_free(*clip);
    *clip = nullptr;
}

int plat_clip_frame(PlatClip* c, int n, uint32_t* out) {
    if (!c || !out) return 0;
    std::lock_guard<std::mutex> hold(c->lock);
    if (n < 0 || n >= c->length) return 0;
    // a frame that fails shows the last good one
    reach_frame(c, n);
    return convert_good(c, out);
}

int plat_clip_decoded(PlatClip* c) {
    if (!c) return 0;
    std::lock_guard<std::mutex> hold(c->lock);
    return c->decoded;
}
