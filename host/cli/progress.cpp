#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "commands.hpp"

namespace zq::cli {

Progress::Progress(int total) : total_(total), terminal_(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  if (terminal_ && lastLine_ >= 0) std::fputc('\n', stderr);
}

void Progress::step(int done, std::int32_t frame) {
  if (terminal_) {
    const int width = 40;
    const int filled = total_ > 0 ? static_cast<int>(std::int64_t{done} * width / total_) : width;
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d frame%s (frame %d)", filled,
                 "########################################", width - filled, "", done, total_, total_ == 1 ? "" : "s",
                 static_cast<int>(frame));
    std::fflush(stderr);
    lastLine_ = done;
    return;
  }
  // Without a terminal, a line at every tenth of the way and at the end.
  const int line = total_ > 0 ? static_cast<int>(std::int64_t{done} * 10 / total_) : 10;
  if (line != lastLine_ || done == total_) {
    std::fprintf(stderr, "frame %d (%d of %d)\n", static_cast<int>(frame), done, total_);
    lastLine_ = line;
  }
}

}  // namespace zq::cli
