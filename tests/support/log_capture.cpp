/*
 * Points file descriptor 2 at a temporary file for the object's lifetime and reads that file back
 * by path.
 */
#include "tests/support/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "platform/plat.h"

LogCapture::LogCapture() {
    char name[] = "/tmp/vell_log_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    // Text still buffered must leave through the old stderr, or it would land in the capture.
    fflush(stderr);
    saved_fd_ = dup(2);
    dup2(fd, 2);
    close(fd);
    log_set_echo(1);
}

LogCapture::~LogCapture() {
    fflush(stderr);
    dup2(saved_fd_, 2);
    close(saved_fd_);
    log_set_echo(plat_env("VELL_LOG") != nullptr);
    unlink(path_.c_str());
}

std::string LogCapture::text() {
    fflush(stderr);
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool LogCapture::has(const std::string& line) {
    // The leading newline lets the first line match too; only whole lines count.
    std::string all = "\n" + text();
    return all.find("\n" + line + "\n") != std::string::npos;
}
