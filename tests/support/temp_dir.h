// A scratch folder for tests that touch files: made fresh, made the current directory (so that
// "dat\" names land in its dat/), and removed with everything in it afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    // Writes a file under the folder (relative path, '/' separators), making its folders.
    void write(const std::string& relative, const std::string& bytes) const;
    void write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
    std::string previous_;
};
