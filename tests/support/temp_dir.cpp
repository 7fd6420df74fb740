/*
 * Makes a uniquely named folder under /tmp with a dat folder in it, and resolves relative names
 * against path_ for reading and writing. previous_, set only on entering, tells the destructor
 * whether to change directory back.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir(Where where) {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vell-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/dat");
    if (where == enter) {
        previous_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Go back first, so the process is not left standing in a removed directory; the error_code
    // forms keep filesystem errors from throwing here.
    if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

bool TempDir::write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so a late write error still shows in fail().
    out.close();
    return !out.fail();
}

bool TempDir::write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    return write(relative, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> TempDir::read(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(path_) / relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::path(path_) / relative);
}
