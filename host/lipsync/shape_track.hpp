// From timed phones to the mouth's shape at each frame: the phones' shapes in runs, moved
// a little ahead of the sound (lips form before the sound is heard), runs too short to be
// seen merged into their neighbours, and closures kept however short.
#pragma once

#include <cstddef>
#include <vector>

#include "phone_recogniser.hpp"
#include "visemes.hpp"

namespace zq::lipsync {

struct ShapeSpan {
  Shape shape = Shape::X;
  double start = 0, end = 0;  // seconds
};

// The shortest silence inside speech that rests the mouth; a shorter one goes to the sound
// before it.
inline constexpr double kShortestPause = 0.15;

// Each phone's shape, neighbours of one shape joined, and X wherever no phone is, so that
// the spans cover 0 to `seconds` without a gap; silences inside speech shorter than
// kShortestPause are given to the sound before them.
std::vector<ShapeSpan> shapeSpans(const std::vector<TimedPhone> &phones, double seconds);

// How far ahead of its sound a shape starts.
inline constexpr double kShapeLead = 0.03;

// The shape at each of `frames` frames of `fps` (frame k at k / fps seconds).
std::vector<Shape> frameShapes(std::vector<ShapeSpan> spans, double fps, std::size_t frames, double lead = kShapeLead);

// Below this share of the speech's loudest level a frame is silent.
inline constexpr double kSilentShare = 0.01;

// The mouth at rest (X) inside every silence longer than kShortestPause, by the level of
// each frame (one per frame, `loud` the loudest): the recogniser often holds
// a last consonant on into the silence after it. The silence's first and last frames keep
// their shapes (the lips still moving out of one sound and ahead into the next), and so
// does a closure.
void restInSilences(std::vector<Shape> &frames, const std::vector<double> &levels, double loud, double fps);

}  // namespace zq::lipsync
