/*
 * Loads a generated WAV into numbered sound slots on the silent driver and checks play, stop,
 * position, release and failed loads. Audio has to be started and the slots cleared before a load;
 * the load then fills an entry of sound_slots, whose control the platform calls use to tell state
 * and position. The sound runs in real time, so positions are checked as ranges. The last test
 * starts audio by itself with a driver that does not exist, to reach the fallback.
 */
#include "core/sound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_audio.h"
#include "tests/support/temp_dir.h"

namespace {

// A 16-bit stereo PCM WAV of a sine tone at `path`, written by the test.
static std::string write_wav(const std::string& path, int ms) {
    const int rate = 44100, channels = 2;
    // 400 ms make 17640 frames, which at 4 bytes a frame are 70560 bytes of data.
    int frames = rate * ms / 1000;
    std::vector<int16_t> samples((size_t)frames * channels);
    for (int i = 0; i < frames; i++) {
        int16_t v = (int16_t)(8000 * sin(2 * 3.141592653 * 440.0 * i / rate));
        samples[(size_t)i * 2] = samples[(size_t)i * 2 + 1] = v;
    }
    uint32_t data_bytes = (uint32_t)(samples.size() * 2);
    FILE* f = fopen(path.c_str(), "wb");
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 36 is 4 for WAVE, 24 for the format chunk
    // and 8 for the data header. The numbers go out in the host's byte order, which matches WAV on
    // a little-endian machine.
    u32(36 + data_bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data_bytes);
    fwrite(samples.data(), 2, samples.size(), f);
    fclose(f);
    return path;
}

// ctest runs with VELL_AUDIO=silent: SDL's dummy driver consumes the sound at the playing rate.
class SoundTest : public ::testing::Test {
protected:
    TempDir scratch{TempDir::stay};
    std::string wav;
    void SetUp() override {
        setenv("VELL_AUDIO", "silent", 1);
        ASSERT_EQ(plat_audio_init(), PLAT_AUDIO_SILENT);
        sound_clear_slots();
        wav = write_wav(scratch.file("vell_tone.wav"), 400);
    }
    void TearDown() override {
        sound_release_all();
    }
};

TEST_F(SoundTest, SampleSlotPlaysAGeneratedWav) {
    ASSERT_EQ(sound_load(4, wav.c_str()), 0);
    EXPECT_EQ(sound_slots[4].active, 1);
    EXPECT_FALSE(plat_sound_playing(sound_slots[4].control));
    sound_play(4);
    EXPECT_TRUE(plat_sound_playing(sound_slots[4].control));
    plat_sleep_ms(120);
    int at = plat_sound_position_ms(sound_slots[4].control);
    // The lower bound lies 20 ms under the sleep, since an audio driver takes the sound in blocks;
    // the upper one is the length of the tone.
    EXPECT_GE(at, 100);
    EXPECT_LE(at, 400);
    sound_stop(4);
    EXPECT_FALSE(plat_sound_playing(sound_slots[4].control));
    int stopped_at = plat_sound_position_ms(sound_slots[4].control);
    plat_sleep_ms(50);
    EXPECT_EQ(plat_sound_position_ms(sound_slots[4].control), stopped_at);  // stop keeps the place
    sound_play(4);
    EXPECT_TRUE(plat_sound_playing(sound_slots[4].control));
    // it plays to its end and stays there
    for (int i = 0; i < 200 && plat_sound_playing(sound_slots[4].control); i++) plat_sleep_ms(10);
    EXPECT_FALSE(plat_sound_playing(sound_slots[4].control));
    EXPECT_NEAR(plat_sound_position_ms(sound_slots[4].control), 400, 20);  // the device's rate rounds
}

TEST_F(SoundTest, MusicSlotFollowsTheClockAsIfItPlayed) {
    ASSERT_EQ(sound_load(0, wav.c_str()), 0);
    sound_play(0);
    plat_sleep_ms(150);
    EXPECT_TRUE(plat_sound_playing(sound_slots[0].control));
    int at = plat_sound_position_ms(sound_slots[0].control);
    EXPECT_GE(at, 140);
    EXPECT_LE(at, 400);
}

TEST_F(SoundTest, FailedLoadLeavesTheSlotInactiveAndSilent) {
    EXPECT_EQ(sound_load(5, "no_such_file.wav"), 1);
    EXPECT_EQ(sound_slots[5].active, 0);
    sound_play(5);  // does nothing
    sound_stop(5);
    // The file is good here, so the slot numbers 68 and -1 alone make the load fail.
    EXPECT_EQ(sound_load(68, wav.c_str()), 1);
    EXPECT_EQ(sound_load(-1, wav.c_str()), 1);
    // a file that is no sound at all
    scratch.write("junk.wav", "not a sound");
    EXPECT_EQ(sound_load(6, scratch.file("junk.wav").c_str()), 1);
}

TEST_F(SoundTest, LoadingIntoAnActiveSlotReleasesTheOldSound) {
    ASSERT_EQ(sound_load(7, wav.c_str()), 0);
    sound_play(7);
    ASSERT_EQ(sound_load(7, wav.c_str()), 0);
    EXPECT_EQ(sound_slots[7].active, 1);
    EXPECT_FALSE(plat_sound_playing(sound_slots[7].control));  // the new one has not run yet
    sound_release(7);
    EXPECT_EQ(sound_slots[7].active, 0);
    EXPECT_EQ(sound_slots[7].graph, nullptr);
}

TEST_F(SoundTest, NamesUseBackslashesRelativeToTheRunFolder) {
    std::string dir = scratch.file("vell_snd");
    mkdir(dir.c_str(), 0755);
    std::string target = dir + "/tone.wav";
    rename(wav.c_str(), target.c_str());
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    // EXPECT lets a failed load go on to the chdir below; stopping here would leave the later
    // tests in the scratch folder.
    EXPECT_EQ(sound_load(8, "vell_snd\\tone.wav"), 0);
    ASSERT_EQ(chdir(cwd), 0);
    sound_release(8);
}

}  // namespace

namespace {

// Without a working audio device the slots run on the silent driver, and the reason is told.
TEST(SoundFallback, NoAudioDeviceRunsSilent) {
    sound_release_all();
    plat_audio_shutdown();
    // VELL_AUDIO would choose silence outright; without it, start-up has to try the driver named
    // next and fail.
    unsetenv("VELL_AUDIO");
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    int state = plat_audio_init();
    // plat_audio_init has made its choice by now, so the environment can go back to the silent
    // setting that the other tests run under.
    unsetenv("SDL_AUDIODRIVER");
    setenv("VELL_AUDIO", "silent", 1);
    EXPECT_EQ(state, PLAT_AUDIO_SILENT);
    EXPECT_NE(std::string(plat_audio_reason()).find("no audio device"), std::string::npos);
    plat_audio_shutdown();
}

}  // namespace
