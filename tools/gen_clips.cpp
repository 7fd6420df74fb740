// gen_clips SHOWDAT FIXTURES: the AVI clips aviplay plays, encoded by our own animation.
//   SHOWDAT/aviplay/count_raw.avi     320 x 240, uncompressed 24-bit, 50 frames at 25 fps
//   SHOWDAT/aviplay/count_mjpeg.avi   1280 x 720, Motion-JPEG, 75 frames at 25 fps
//   SHOWDAT/aviplay/count_mpeg4.avi   640 x 360, MPEG-4 part 2, 75 frames at 25 fps, a key frame every 12
//   SHOWDAT/aviplay/bench_raw.avi     1280 x 720, uncompressed 24-bit, 8 frames (the benchmark's clip)
//   FIXTURES/one_frame.avi            Motion-JPEG, a single frame (refused: too short)
//   FIXTURES/too_wide.avi             2576 x 16 Motion-JPEG (refused: beyond the largest frame)
//   FIXTURES/audio_only.avi           one PCM sound stream and no video
//   FIXTURES/count_mpeg4_b.avi        160 x 120, MPEG-4 part 2 with 2 B-frames, 60 frames, a key frame every 12
//   FIXTURES/count_h264_b.avi         160 x 120, H.264 with 3 B-frames, 60 frames, a key frame every 12 (only
//                                     where the encoder library has an H.264 encoder)
//   FIXTURES/bench_mpeg4_b.avi        1280 x 720, MPEG-4 part 2 with 2 B-frames, 36 frames (the benchmark's)
//   FIXTURES/count_mjpeg_drop.avi     64 x 48, Motion-JPEG, 10 frames, frame 5 dropped (an empty chunk)
// The B-frame clips store their frames in decode order, as every AVI does: display order is only in
// the pictures themselves.
// Every frame n shows its number in its top quarter: eight cells side by side, cell k (from the
// left) white when bit k of n is set, black otherwise; below them a gradient drifts by 4 pixels a
// frame, so a wrong frame is told from the right one at a glance.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// The picture of frame n in B, G, R bytes, top row first.
std::vector<uint8_t> count_frame(int w, int h, int n) {
    std::vector<uint8_t> px((size_t)w * h * 3);
    const int band = h / 4;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &px[((size_t)y * w + x) * 3];
            if (y < band) {
                int cell = x * 8 / w;
                uint8_t v = (n >> cell) & 1 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            } else {
                p[0] = (uint8_t)((x + 4 * n) & 255);
                p[1] = (uint8_t)((y * 255) / h);
                p[2] = 96;
            }
        }
    return px;
}

struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int drop = -1;  // the frame whose chunk is written empty, as a capture that dropped it writes it
};

bool drain(Writer& w, bool flush) {
    if (flush && avcodec_send_frame(w.enc, nullptr) < 0) return false;
    while (true) {
        int r = avcodec_receive_packet(w.enc, w.pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        if (w.pkt->pts == w.drop) {
            const int64_t pts = w.pkt->pts;
            av_packet_unref(w.pkt);
            w.pkt->pts = w.pkt->dts = pts;
        }
        av_packet_rescale_ts(w.pkt, w.enc->time_base, w.st->time_base);
        w.pkt->stream_index = w.st->index;
        if (av_interleaved_write_frame(w.out, w.pkt) < 0) return false;
    }
}

bool write_clip(const std::string& path, AVCodecID codec_id, AVPixelFormat pix, int width, int height, int frames,
                int gop, int b_frames, int drop = -1) {
    Writer w;
    w.drop = drop;
    if (avformat_alloc_output_context2(&w.out, nullptr, "avi", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(codec_id);
    if (!codec) return false;
    w.st = avformat_new_stream(w.out, nullptr);
    w.enc = avcodec_alloc_context3(codec);
    w.enc->width = width;
    w.enc->height = height;
    w.enc->pix_fmt = pix;
    w.enc->time_base = {1, 25};
    w.enc->framerate = {25, 1};
    w.enc->gop_size = gop;
    w.enc->max_b_frames = b_frames;
    w.enc->thread_count = 1;
    if (codec_id == AV_CODEC_ID_H264) {
        // fixed quantiser and no extra key frames at the cells' changes: the same file every build
        av_opt_set(w.enc->priv_data, "qp", "18", 0);
        av_opt_set(w.enc->priv_data, "x264-params", "scenecut=0", 0);
    } else if (codec_id != AV_CODEC_ID_RAWVIDEO) {
        // fixed quality: the cells stay readable after compression
        w.enc->flags |= AV_CODEC_FLAG_QSCALE;
        w.enc->global_quality = FF_QP2LAMBDA * 3;
    }
    if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.enc, codec, nullptr) < 0) return false;
    avcodec_parameters_from_context(w.st->codecpar, w.enc);
    w.st->time_base = w.enc->time_base;
    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(w.out, nullptr) < 0) return false;
    w.frame = av_frame_alloc();
    w.frame->format = pix;
    w.frame->width = width;
    w.frame->height = height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return false;
    w.pkt = av_packet_alloc();
    w.sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pix, SWS_POINT, nullptr, nullptr, nullptr);
    bool ok = w.sws != nullptr;
    for (int n = 0; ok && n < frames; n++) {
        std::vector<uint8_t> px = count_frame(width, height, n);
        const uint8_t* src[1] = {px.data()};
        int src_stride[1] = {width * 3};
        ok = av_frame_make_writable(w.frame) >= 0;
        if (!ok) break;
        sws_scale(w.sws, src, src_stride, 0, height, w.frame->data, w.frame->linesize);
        w.frame->pts = n;
        ok = avcodec_send_frame(w.enc, w.frame) >= 0 && drain(w, false);
    }
    ok = ok && drain(w, true) && av_write_trailer(w.out) >= 0;
    sws_freeContext(w.sws);
    av_frame_free(&w.frame);
    av_packet_free(&w.pkt);
    avcodec_free_context(&w.enc);
    avio_closep(&w.out->pb);
    avformat_free_context(w.out);
    return ok;
}

// An AVI holding one second of silence and no video stream.
bool write_audio_only(const std::string& path) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    AVStream* st = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    enc->sample_rate = 8000;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->time_base = {1, 8000};
    bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
    st->time_base = enc->time_base;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    std::vector<uint8_t> silence(1600, 0);
    for (int i = 0; ok && i < 10; i++) {
        av_new_packet(pkt, (int)silence.size());
        std::copy(silence.begin(), silence.end(), pkt->data);
        pkt->pts = pkt->dts = i * 800;
        pkt->duration = 800;
        pkt->stream_index = st->index;
        ok = av_interleaved_write_frame(out, pkt) >= 0;
    }
    ok = ok && av_write_trailer(out) >= 0;
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_clips SHOWDAT FIXTURES\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string show = std::string(argv[1]) + "/aviplay/";
    const std::string fixtures = std::string(argv[2]) + "/";
    std::filesystem::create_directories(show);
    std::filesystem::create_directories(fixtures);
    struct Clip {
        std::string path;
        AVCodecID codec;
        AVPixelFormat pix;
        int w, h, frames, gop, b_frames;
        int drop = -1;
    };
    const Clip clips[] = {
        {show + "count_raw.avi", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 320, 240, 50, 1, 0},
        {show + "count_mjpeg.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 1280, 720, 75, 1, 0},
        {show + "count_mpeg4.avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 640, 360, 75, 12, 0},
        {show + "bench_raw.avi", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 1280, 720, 8, 1, 0},
        {fixtures + "one_frame.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 64, 48, 1, 1, 0},
        {fixtures + "too_wide.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 2576, 16, 2, 1, 0},
        {fixtures + "count_mpeg4_b.avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 160, 120, 60, 12, 2},
        {fixtures + "bench_mpeg4_b.avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 1280, 720, 36, 12, 2},
        {fixtures + "count_mjpeg_drop.avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 64, 48, 10, 1, 0, 5},
    };
    for (const Clip& c : clips)
        if (!write_clip(c.path, c.codec, c.pix, c.w, c.h, c.frames, c.gop, c.b_frames, c.drop)) {
            fprintf(stderr, "gen_clips: cannot write %s\n", c.path.c_str());
            return 1;
        }
    // not every build of the encoder library has an H.264 encoder: the tests skip the clip without it
    const std::string h264 = fixtures + "count_h264_b.avi";
    std::filesystem::remove(h264);
    if (avcodec_find_encoder(AV_CODEC_ID_H264) &&
        !write_clip(h264, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 160, 120, 60, 12, 3)) {
        fprintf(stderr, "gen_clips: cannot write %s\n", h264.c_str());
        return 1;
    }
    if (!write_audio_only(fixtures + "audio_only.avi")) {
        fprintf(stderr, "gen_clips: cannot write the sound-only clip\n");
        return 1;
    }
    return 0;
}
