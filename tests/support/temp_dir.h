// A scratch folder for tests that touch files: made fresh, made the current directory (so that
// "dat\" names land in its dat/), and removed with everything in it afterwards. TempDir::stay
// leaves the current directory alone, for files handed over by full path (packs, dumps, logs of
// a program the test starts).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    enum Where { enter, stay };
    explicit TempDir(Where where = enter);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // The full path of a name under the folder.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes a file under the folder (relative path, '/' separators), making its folders; false
    // when not every byte was written.
    bool write(const std::string& relative, const std::string& bytes) const;
    bool write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::string path_;
    std::string previous_;  // empty when the folder was not entered
};
