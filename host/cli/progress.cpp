/*
 * Reports a run's progress on standard error and words durations for people. Each step works out
 * the share done and the time left, then redraws one line in place on a terminal or, elsewhere,
 * prints a new line about every tenth of the way. The two modes keep different things in
 * lastLine_: the frames done, or the last tenth printed.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "commands.hpp"

namespace zq::cli {

std::string shortDuration(double seconds) {
  char buf[48];
  // Negated so that NaN, which fails every comparison, becomes 0 along with the negatives.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  } else if (seconds < 3600) {
    // Rounded before it is split, so the seconds stay below 60: 119.6 gives 2 min 0 s, not 1 min
    // 60 s.
    const long s = std::lround(seconds);
    std::snprintf(buf, sizeof buf, "%ld min %ld s", s / 60, s % 60);
  } else {
    const long m = std::lround(seconds / 60);
    std::snprintf(buf, sizeof buf, "%ld h %ld min", m / 60, m % 60);
  }
  return buf;
}

Progress::Progress(std::int64_t total, bool quiet)
    : total_(total), quiet_(quiet), terminal_(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { finish(); }

void Progress::finish() {
  // Ends the line being redrawn. The reset below makes a second call, such as the destructor's,
  // print nothing.
  if (!quiet_ && terminal_ && lastLine_ >= 0) std::fputc('\n', stderr);
  lastLine_ = -1;
}

void Progress::step(std::int64_t done, std::int32_t frame, double elapsed) {
  if (quiet_) return;
  // A total of zero counts as all done, which avoids dividing by it.
  const double share = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
  const int percent = static_cast<int>(share * 100);
  // The frames so far at their mean speed: a plain estimate that settles as the run goes.
  const std::string left =
      shortDuration(done > 0 ? elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) : 0);
  const long long shownDone = done, shownTotal = total_;
  if (terminal_) {
    const int width = 40;
    // The bar is this many marks, cut from the string by precision, then padding: 3 of 8 gives 15
    // marks and 25 blanks.
    const int filled = static_cast<int>(share * width);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% %lld/%lld frame%s (frame %d), %s left  ", filled,
                 "########################################", width - filled, "", percent, shownDone, shownTotal,
                 shownTotal == 1 ? "" : "s", static_cast<int>(frame), left.c_str());
    std::fflush(stderr);
    lastLine_ = done;
    return;
  }
  // Without a terminal, a line at every tenth of the way and at the end.
  const std::int64_t line = static_cast<std::int64_t>(share * 10);
  // Of 25 frames, the 3rd and 4th both give tenth 1, so the 4th prints nothing.
  if (line != lastLine_ || done == total_) {
    std::fprintf(stderr, "frame %d (%lld of %lld, %d%%, %s left)\n", static_cast<int>(frame), shownDone, shownTotal,
                 percent, left.c_str());
    lastLine_ = line;
  }
}

}  // namespace zq::cli
