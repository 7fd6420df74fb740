// The loader splash: a pulsing picture with the last log lines, drawn by its own thread while the
// engine starts. The desktop cannot be captured here, so the splash has its own centred borderless
// window over black (in memory when headless).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gfx/picture.h"

constexpr int SPLASH_WIDTH = 384;
constexpr int SPLASH_HEIGHT = 256;
constexpr int SPLASH_LOG_LINES = 7;

struct SplashState {
    Picture picture;     // "vellantrope\splash.tga"
    Picture mask;        // "vellantrope\splash_mask.tga", 8 bits
    Picture capture;     // what lies under the splash, darkened by the mask (black here)
    Picture accumulation;  // the background the splash is added to; zeroed on a clear request
    Picture composed;    // the picture shown
    int window;
    std::atomic<uint8_t> clear_request;
    std::atomic<uint8_t> stop;
    std::atomic<uint8_t> done;
    std::atomic<uint8_t> running;
    std::atomic<int> frames;  // pictures composed so far
    std::thread thread;
    std::mutex lock;  // start and stop may come from the engine thread and the keyboard hook
};
extern SplashState splash;

void splash_start();
void splash_stop();
void splash_clear_request();
void splash_thread();
void splash_compose(int brightness);
void splash_blit();
void splash_restore_desktop();
