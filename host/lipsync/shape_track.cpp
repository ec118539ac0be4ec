#include "shape_track.hpp"

#include <algorithm>
#include <cmath>

namespace zq::lipsync {

namespace {

void joinAlike(std::vector<ShapeSpan> &spans) {
  std::vector<ShapeSpan> joined;
  for (const auto &span : spans) {
    if (span.end <= span.start) continue;
    if (!joined.empty() && joined.back().shape == span.shape)
      joined.back().end = span.end;
    else
      joined.push_back(span);
  }
  spans = std::move(joined);
}

// Gives the time of each span shorter than `shortest` (closures apart) to its
// neighbours, half to each, shortest first, until none is left.
void mergeShort(std::vector<ShapeSpan> &spans, double shortest) {
  for (;;) {
    std::size_t pick = spans.size();
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const double length = spans[i].end - spans[i].start;
      if (isClosure(spans[i].shape) || length >= shortest || spans.size() == 1) continue;
      if (pick == spans.size() || length < spans[pick].end - spans[pick].start) pick = i;
    }
    if (pick == spans.size()) return;
    const double middle = (spans[pick].start + spans[pick].end) / 2;
    const bool before = pick > 0, after = pick + 1 < spans.size();
    if (before) spans[pick - 1].end = after ? middle : spans[pick].end;
    if (after) spans[pick + 1].start = before ? middle : spans[pick].start;
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(pick));
    joinAlike(spans);
  }
}

// A silence too short to be a pause (the hold before a stop's release, a breath between
// words) is not the mouth at rest: the lips hold the sound before it until the next one
// forms, which the lead already starts a little early. So too at the ends of the
// recording: a last sound's quiet tail, which the recogniser calls silence, still has the
// lips in that sound's shape, and before a first sound that starts at once they are
// already in its shape.
void foldShortSilences(std::vector<ShapeSpan> &spans, double shortest) {
  for (std::size_t i = 0; i < spans.size() && spans.size() > 1; ++i) {
    if (spans[i].shape != Shape::X || spans[i].end - spans[i].start >= shortest) continue;
    if (i == 0)
      spans[1].start = spans[0].start;
    else
      spans[i - 1].end = spans[i].end;
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
  }
  joinAlike(spans);
}

}  // namespace

std::vector<ShapeSpan> shapeSpans(const std::vector<TimedPhone> &phones, double seconds) {
  std::vector<ShapeSpan> spans;
  double at = 0;
  for (const auto &phone : phones) {
    const double start = std::clamp(phone.start, at, seconds);
    const double end = std::clamp(phone.end, start, seconds);
    if (start > at) spans.push_back({Shape::X, at, start});
    spans.push_back({shapeOfPhone(phone.phone), start, end});
    at = end;
  }
  if (at < seconds) spans.push_back({Shape::X, at, seconds});
  joinAlike(spans);
  foldShortSilences(spans, kShortestPause);
  return spans;
}

std::vector<Shape> frameShapes(std::vector<ShapeSpan> spans, double fps, std::size_t frames, double lead) {
  std::vector<Shape> shapes(frames, Shape::X);
  if (spans.empty() || frames == 0) return shapes;
  // Every change of shape comes `lead` early; the first shape still starts at 0.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const double moved = std::max(spans[i - 1].start, spans[i].start - lead);
    spans[i].start = moved;
    spans[i - 1].end = moved;
  }
  mergeShort(spans, 1.0 / fps);
  std::size_t s = 0;
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / fps;
    while (s + 1 < spans.size() && spans[s].end <= t) ++s;
    shapes[k] = spans[s].shape;
  }
  // A closure between two frames' times is seen on the frame nearest its middle.
  for (const auto &span : spans) {
    if (!isClosure(span.shape)) continue;
    const auto k = static_cast<std::size_t>(std::lround((span.start + span.end) / 2 * fps));
    if (k < frames) shapes[k] = span.shape;
  }
  return shapes;
}

void restInSilences(std::vector<Shape> &frames, const std::vector<double> &levels, double loud, double fps) {
  const std::size_t count = std::min(frames.size(), levels.size());
  std::size_t k = 0;
  while (k < count) {
    if (levels[k] >= kSilentShare * loud) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < count && levels[end] < kSilentShare * loud) ++end;
    if (static_cast<double>(end - k) / fps > kShortestPause)
      for (std::size_t j = k + 1; j + 1 < end; ++j)
        if (!isClosure(frames[j])) frames[j] = Shape::X;
    k = end;
  }
}

}  // namespace zq::lipsync
