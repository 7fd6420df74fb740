// Collects the real text of the log lines written while it lives (the log's stderr echo, caught
// on a file), so a test can look for a message.
#pragma once
#include <string>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Everything echoed so far; the capture goes on.
    std::string text();
    bool has(const std::string& line);

private:
    int saved_fd_;
    std::string path_;
};
