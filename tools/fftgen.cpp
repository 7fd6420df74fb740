// fftgen IN.wav OUT.data: the spectrum track of the music, one spectrum per 20 ms.
// Output (little-endian): count, count time stamps (ms), count x 1024 float32 magnitudes.
// Each spectrum is a 2048-sample Hann window centred on its stamp, bins 0..1023 scaled so that
// a full-scale sine reads about 1.0 in its bin. Values keep 8 significant bits and anything
// below 1e-6 is silence: far finer than the pictures can show, and the pack compresses it well.
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

constexpr int BINS = 1024;
constexpr int WINDOW = 2 * BINS;
constexpr int FRAME_MS = 20;

static uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// 16-bit PCM WAV, any channel count, mixed down to one channel.
static bool read_wav(const std::string& path, std::vector<float>* mono, int* rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) || memcmp(file.data() + 8, "WAVE", 4)) return false;
    int channels = 0, bits = 0;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        uint32_t size = u32(&file[pos + 4]);
        const uint8_t* body = &file[pos + 8];
        if (pos + 8 + size > file.size()) size = (uint32_t)(file.size() - pos - 8);
        if (!memcmp(&file[pos], "fmt ", 4) && size >= 16) {
            if (u16(body) != 1) return false;
            channels = u16(body + 2);
            *rate = (int)u32(body + 4);
            bits = u16(body + 14);
        } else if (!memcmp(&file[pos], "data", 4)) {
            if (channels <= 0 || bits != 16) return false;
            size_t frames = size / (2 * (size_t)channels);
            mono->resize(frames);
            for (size_t i = 0; i < frames; i++) {
                float sum = 0.0f;
                for (int c = 0; c < channels; c++) sum += (int16_t)u16(body + (i * channels + c) * 2) / 32768.0f;
                (*mono)[i] = sum / channels;
            }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

static float keep_8_bits(float v) {
    if (v < 1e-6f) return 0.0f;
    uint32_t bits;
    memcpy(&bits, &v, 4);
    bits = (bits + 0x8000u) & ~0xFFFFu;  // round the mantissa to 8 significant bits
    memcpy(&v, &bits, 4);
    return v;
}

static void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fftgen IN.wav OUT.data\n");
        return 2;
    }
    std::vector<float> audio;
    int rate = 0;
    if (!read_wav(argv[1], &audio, &rate) || rate <= 0) {
        fprintf(stderr, "fftgen: %s is not a 16-bit PCM WAV file\n", argv[1]);
        return 1;
    }
    long count = (long)((double)audio.size() * 1000.0 / rate / FRAME_MS) + 1;

    float* input = fftwf_alloc_real(WINDOW);
    fftwf_complex* output = fftwf_alloc_complex(WINDOW / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(WINDOW, input, output, FFTW_ESTIMATE);
    std::vector<float> window(WINDOW);
    double window_sum = 0.0;
    for (int i = 0; i < WINDOW; i++) {
        window[i] = (float)(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / WINDOW));
        window_sum += window[i];
    }
    const float scale = (float)(2.0 / window_sum);

    std::vector<uint8_t> out;
    put_u32(&out, (uint32_t)count);
    for (long i = 0; i < count; i++) put_u32(&out, (uint32_t)(i * FRAME_MS));
    for (long i = 0; i < count; i++) {
        long centre = (long)((double)i * FRAME_MS * rate / 1000.0);
        for (int k = 0; k < WINDOW; k++) {
            long s = centre - BINS + k;
            input[k] = s >= 0 && s < (long)audio.size() ? audio[s] * window[k] : 0.0f;
        }
        fftwf_execute(plan);
        for (int b = 0; b < BINS; b++) {
            float magnitude = std::hypot(output[b][0], output[b][1]) * scale;
            float v = keep_8_bits(magnitude);
            uint32_t bits;
            memcpy(&bits, &v, 4);
            put_u32(&out, bits);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);

    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "fftgen: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("fftgen: %ld spectra of %d bins\n", count, BINS);
    return 0;
}
