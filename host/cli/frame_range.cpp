/*
 * Turns a typed frame range into two checked numbers, or into nullopt and a reason: the text is
 * split at its first dash, each half must be a plain number, and only then are order and length
 * checked.
 */
#include "frame_range.hpp"

#include <charconv>

namespace zq::cli {

namespace {

// A frame number: decimal digits only (no sign, no spaces) and within int32.
bool frameNumber(std::string_view text, std::int32_t &out) {
  // from_chars would take a leading minus, so the first character is checked here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Text left over fails too: "1-2-3" splits into "1" and "2-3", and the second stops at its dash.
  if (ec != std::errc() || end != text.data() + text.size() || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

std::optional<FrameRange> parseFrameRange(const std::string &text, std::string &why) {
  const std::string_view all = text;
  const auto dash = all.find('-');
  FrameRange r;
  bool ok = false;
  if (dash == std::string_view::npos) {
    ok = frameNumber(all, r.first);
    r.last = r.first;
  } else {
    ok = frameNumber(all.substr(0, dash), r.first) && frameNumber(all.substr(dash + 1), r.last);
  }
  if (!ok) {
    why = "expected A-B or A, frame numbers from 0 to 2147483647";
    return std::nullopt;
  }
  if (r.last < r.first) {
    why = "expected a last frame not before the first";
    return std::nullopt;
  }
  // 0-2147483647 passes the checks above but counts 2147483648 frames, one over the limit.
  if (r.count() > kMostFrames) {
    why = "expected at most " + std::to_string(kMostFrames) + " frames, found " + std::to_string(r.count());
    return std::nullopt;
  }
  return r;
}

}  // namespace zq::cli
