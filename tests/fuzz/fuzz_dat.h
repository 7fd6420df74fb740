// A data folder for the fuzz targets whose readers take their input from files: each process works
// in a folder of its own (in memory under /dev/shm when there is one) holding "dat/", and an input
// is written there as one or more files before the reader runs.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/tga_write.h"

inline void fuzz_dat_enter() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    namespace fs = std::filesystem;
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = base / ("vell_fuzz_" + std::to_string(getpid()));
    fs::create_directories(dir / "dat");
    fs::current_path(dir);
    // the folder goes when the run ends, so that fuzzing leaves no folders in memory behind
    static std::string made = dir.string();
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
}

// Writes dat/<name> ('/' separates folders).
inline void fuzz_dat_write(const std::string& name, const void* data, size_t size) {
    std::filesystem::path p = std::filesystem::path("dat") / name;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    FILE* f = fopen(p.c_str(), "wb");
    if (!f) return;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

inline void fuzz_dat_write(const std::string& name, const std::string& text) {
    fuzz_dat_write(name, text.data(), text.size());
}

// A small picture of the given bits at dat/<name>, written once.
inline void fuzz_dat_picture(const std::string& name, int width, int height, int bits) {
    std::filesystem::path p = std::filesystem::path("dat") / name;
    if (std::filesystem::exists(p)) return;
    std::vector<uint8_t> pixels((size_t)width * height * (bits / 8));
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)(i * 29 + 7);
    tga_write_file(p.string(), width, height, bits, pixels);
}

// The input cut at its zero bytes: part 0 is the main file, the rest the files it may name.
inline std::vector<std::string> fuzz_parts(const uint8_t* data, size_t size, size_t most) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && parts.size() < most) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back((char)data[i]);
    }
    parts.resize(most);
    return parts;
}
