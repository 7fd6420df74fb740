#include "platform/plat_clip.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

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
    int stream = -1;
    int64_t start_pts = 0;     // the stream's first frame, in stream time units
    AVRational frame_step;     // one frame in stream time units
    int32_t width = 0, height = 0, length = 0;
    int32_t good_frame = -1;   // frame number of `good`
    int32_t next_frame = -1;   // what the next decoded frame would be after an in-order read
    int32_t decoded = 0;
    bool at_end = false;       // the stream gave its last frame since the last seek
};

void plat_clip_init() { av_log_set_level(AV_LOG_QUIET); }
void plat_clip_exit() {}

static void clip_free(PlatClip* c) {
    if (!c) return;
    sws_freeContext(c->scaler);
    av_frame_free(&c->frame);
    av_frame_free(&c->good);
    av_packet_free(&c->packet);
    avcodec_free_context(&c->decoder);
    avformat_close_input(&c->format);
    delete c;
}

// The frame number of a decoded picture, counted from the stream's first frame.
static int32_t frame_number(const PlatClip* c, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return c->next_frame;
    // stream time units to frames, rounded to the nearest frame
    AVRational tb = c->format->streams[c->stream]->time_base;
    double frames = (double)(ts - c->start_pts) * av_q2d(tb) / av_q2d(c->frame_step);
    // a damaged timestamp is cut so that the number after it is still a number
    if (frames < INT32_MIN) return INT32_MIN;
    if (frames > INT32_MAX - 1) return INT32_MAX - 1;
    return (int32_t)llround(frames);
}

// The next decoded picture of the stream into c->frame. 1 with a picture, 0 at the end of the
// stream, -1 when the data cannot be decoded.
static int decode_next(PlatClip* c) {
    while (true) {
        int r = avcodec_receive_frame(c->decoder, c->frame);
        if (r == 0) {
            c->decoded++;
            if (c->frame->width != c->width || c->frame->height != c->height) return -1;
            return 1;
        }
        if (r == AVERROR_EOF) return 0;
        if (r != AVERROR(EAGAIN)) return -1;
        if (c->at_end) return 0;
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
        r = avcodec_send_packet(c->decoder, c->packet);
        av_packet_unref(c->packet);
        if (r < 0 && r != AVERROR(EAGAIN)) return -1;
    }
}

static int seek_before(PlatClip* c, int32_t n) {
    AVRational tb = c->format->streams[c->stream]->time_base;
    int64_t ts = c->start_pts + (int64_t)llround((double)n * av_q2d(c->frame_step) / av_q2d(tb));
    if (av_seek_frame(c->format, c->stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(c->format, c->stream, c->start_pts, AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    avcodec_flush_buffers(c->decoder);
    c->at_end = false;
    c->next_frame = -1;
    return 1;
}

// Decodes up to frame n and keeps it in c->good. 1 when frame n (or the first frame after it, for a
// stream with a gap) decoded, 0 otherwise; c->good then still holds the last good frame.
static int reach_frame(PlatClip* c, int32_t n) {
    if (c->good_frame == n) return 1;
    // forward reads within a short distance decode on; anything else seeks to a key frame
    bool in_order = c->next_frame >= 0 && n >= c->next_frame && n - c->next_frame < 32;
    if (!in_order && !seek_before(c, n)) return 0;
    for (int guard = 0; guard < (1 << 16); guard++) {
        int r = decode_next(c);
        if (r <= 0) {
            c->next_frame = -1;  // the next request starts again from a key frame
            return 0;
        }
        int32_t got = frame_number(c, c->frame);
        c->next_frame = got + 1;
        if (got >= n) {
            av_frame_unref(c->good);
            av_frame_move_ref(c->good, c->frame);
            c->good_frame = got;
            return 1;
        }
        av_frame_unref(c->frame);
    }
    return 0;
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
        clip_free(c);
        return PLAT_CLIP_NO_VIDEO;
    }
    AVStream* st = c->format->streams[c->stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > PLAT_CLIP_WIDTH_MAX || par->height > PLAT_CLIP_HEIGHT_MAX) {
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
    c->start_pts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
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
    if (!c->packet || !c->frame || !c->good) {
        clip_free(c);
        return PLAT_CLIP_NO_DECODER;
    }
    // a clip plays when its first and last frames decode at the stated size: a cut file, a
    // lying header or a damaged stream is refused here rather than in the middle of a show
    if (c->length > 0) {
        c->next_frame = 0;
        if (!reach_frame(c, 0) || c->good_frame != 0 || !reach_frame(c, c->length - 1) ||
            c->good_frame != c->length - 1) {
            clip_free(c);
            return PLAT_CLIP_UNDECODABLE;
        }
    }
    info->rate = av_q2d(rate);
    info->codec = par->codec_tag;
    info->first_frame = (int32_t)(c->start_pts * av_q2d(st->time_base) / av_q2d(c->frame_step) + 0.5);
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
