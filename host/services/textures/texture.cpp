// A texture's layers, their checks, and the layer stack's evaluation.
#include "texture.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zq {
namespace {

bool finite3(const std::array<float, 3> &v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The result is not clamped: Subtract with 0.2 below and a value of 0.5 gives -0.3, and later
// layers go on from there. A mode outside the enum acts as Normal.
inline double blend(BlendMode mode, double below, double value) {
  switch (mode) {
    case BlendMode::Normal: return value;
    case BlendMode::Add: return below + value;
    case BlendMode::Subtract: return below - value;
    case BlendMode::Multiply: return below * value;
    case BlendMode::Difference: return std::fabs(below - value);
  }
  return value;
}

}  // namespace

// Tests the fields in a fixed order and reports the first failure, so a layer with two bad fields
// names one of them. The enums are compared as integers because a cast or loaded value can lie
// outside the enumerators.
std::string checkLayer(const Layer &l) {
  const auto kind = static_cast<std::int32_t>(l.kind);
  const auto mode = static_cast<std::int32_t>(l.blend);
  const auto position = static_cast<std::int32_t>(l.position);
  if (kind < 0 || kind > 4) return "kind " + std::to_string(kind) + ", expected 0 to 4";
  if (mode < 0 || mode > 4) return "blend " + std::to_string(mode) + ", expected 0 to 4";
  if (position < 0 || position > 1)
    return "position " + std::to_string(position) + ", expected 0 (first) or 1 (second)";
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(l.opacity >= 0.0f && l.opacity <= 1.0f)) return "opacity " + number(l.opacity) + ", expected 0 to 1";
  if (!finite3(l.colourA)) return "colourA not finite";
  if (!finite3(l.colourB)) return "colourB not finite";
  if (!finite3(l.centre)) return "centre not finite";
  // prepare() divides by each size, so zero is refused; a negative size passes and mirrors the
  // pattern on that axis.
  for (float s : l.size)
    if (!std::isfinite(s) || s == 0.0f) return "size " + number(s) + ", expected a finite non-zero number";
  if (l.octaves < 1 || l.octaves > kMaxOctaves)
    return "octaves " + std::to_string(l.octaves) + ", expected 1 to " + std::to_string(kMaxOctaves);
  if (!std::isfinite(l.contrast)) return "contrast not finite";
  if (!std::isfinite(l.speed)) return "speed not finite";
  if (l.gradientAxis < kGradientSampleAxis || l.gradientAxis > 2)
    return "gradientAxis " + std::to_string(l.gradientAxis) + ", expected -1 (the sample's axis), 0, 1 or 2";
  // Equal start and end pass, since prepare() turns them into a step.
  if (!std::isfinite(l.start) || !std::isfinite(l.end)) return "start or end not finite";
  return {};
}

// Repairs the same fields checkLayer tests, so the result passes that check. A new rule there
// needs its repair here.
Layer sanitized(Layer l) {
  const Layer d;
  const auto kind = static_cast<std::int32_t>(l.kind);
  const auto mode = static_cast<std::int32_t>(l.blend);
  const auto position = static_cast<std::int32_t>(l.position);
  if (kind < 0 || kind > 4) l.kind = d.kind;
  if (mode < 0 || mode > 4) l.blend = d.blend;
  if (position < 0 || position > 1) l.position = d.position;
  // NaN has to go before the clamp: fmax would drop it for 0 and make the layer invisible instead
  // of giving the default. Infinities are left to the clamp, which makes them 1 or 0.
  if (std::isnan(l.opacity)) l.opacity = d.opacity;
  l.opacity = std::fmin(std::fmax(l.opacity, 0.0f), 1.0f);
  auto fix3 = [](std::array<float, 3> &v, const std::array<float, 3> &def) {
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(v[i])) v[i] = def[i];
  };
  fix3(l.colourA, d.colourA);
  fix3(l.colourB, d.colourB);
  fix3(l.centre, d.centre);
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(l.size[i]) || l.size[i] == 0.0f) l.size[i] = d.size[i];
  // A count goes to the nearer end of its range, so 20 becomes 12 and -3 becomes 1.
  if (l.octaves < 1) l.octaves = 1;
  if (l.octaves > kMaxOctaves) l.octaves = kMaxOctaves;
  if (!std::isfinite(l.contrast)) l.contrast = d.contrast;
  if (!std::isfinite(l.speed)) l.speed = d.speed;
  if (l.gradientAxis < kGradientSampleAxis || l.gradientAxis > 2) l.gradientAxis = d.gradientAxis;
  if (!std::isfinite(l.start)) l.start = d.start;
  if (!std::isfinite(l.end)) l.end = d.end;
  return l;
}

Texture::Texture(std::int32_t valueType, std::string name, void *userData)
    : valueType_(valueType), name_(std::move(name)), userData_(userData) {}

// Stores the list without checking it, so the caller must have passed it through checkLayer or
// sanitized.
void Texture::setLayers(std::vector<Layer> layers) {
  layers_ = std::move(layers);
  prepare();
}

// Of the prepared fields only the phase depends on time, so it is rewritten in place: speed 0.5 at
// time 4 gives phase 2. This needs prepared_ to match layers_ index for index, which prepare()
// establishes.
void Texture::setTime(double time, std::int32_t frame) {
  time_ = time;
  frame_ = frame;
  updating_ = true;
  for (std::size_t i = 0; i < prepared_.size(); ++i) prepared_[i].phase = static_cast<double>(layers_[i].speed) * time_;
}

// The updating mark stays as it was, like the user data. prepare() comes last because it reads
// both the copied layers and the copied time.
void Texture::copyFrom(const Texture &other) {
  if (&other == this) return;
  valueType_ = other.valueType_;
  name_ = other.name_;
  layers_ = other.layers_;
  time_ = other.time_;
  frame_ = other.frame_;
  prepare();
}

// Must run after each change to layers_, as evaluate() reads only prepared_.
void Texture::prepare() {
  prepared_.clear();
  prepared_.reserve(layers_.size());
  for (const Layer &l : layers_) {
    PreparedLayer p{};
    p.kind = l.kind;
    p.blend = l.blend;
    p.position = l.position;
    p.octaves = l.octaves;
    p.gradientAxis = l.gradientAxis;
    p.opacity = l.opacity;
    for (int i = 0; i < 3; ++i) {
      p.colourA[i] = l.colourA[i];
      // Storing the difference leaves one multiply and one add per sample: from 1 to 0 the delta
      // is -1, and t = 0.25 gives 0.75.
      p.colourDelta[i] = static_cast<double>(l.colourB[i]) - l.colourA[i];
      p.centre[i] = l.centre[i];
      p.inverseSize[i] = 1.0 / static_cast<double>(l.size[i]);
    }
    p.contrast = l.contrast;
    p.phase = static_cast<double>(l.speed) * time_;
    p.start = l.start;
    const double span = static_cast<double>(l.end) - l.start;
    // From 2 to 6 this is 0.25, so coordinate 3 gives t = 0.25. An end below the start gives a
    // negative value and a falling ramp.
    p.inverseSpan = span != 0.0 && std::isfinite(1.0 / span) ? 1.0 / span : 0.0;
    prepared_.push_back(p);
  }
}

double Texture::evaluate(const SamplePoint &sample, double *output) const {
  static_assert(3 <= ZQ_TEXTURE_OUTPUT_DOUBLES, "a colour fits the output buffer");
  const int n = outputCount();
  double acc[3] = {0.0, 0.0, 0.0};
  double keep = 1.0;
  for (const PreparedLayer &l : prepared_) {
    const double t = layerPattern(l, sample);
    for (int c = 0; c < n; ++c) {
      const double value = l.colourA[c] + l.colourDelta[c] * t;
      // Moves the running value towards the blended one by the opacity. From 0, a Normal layer of
      // value 1 at opacity 0.5 gives 0.5; another of value 0 at 0.5 gives 0.25.
      acc[c] += (blend(l.blend, acc[c], value) - acc[c]) * l.opacity;
    }
    // The uncovered shares multiply: two layers at 0.5 leave 0.25, and one opaque layer leaves 0
    // whatever lies above it.
    keep *= 1.0 - l.opacity;
  }
  // A scalar is returned without dividing by its coverage, unlike a colour.
  if (n == 1) {
    output[0] = acc[0];
    return keep;
  }
  // The stack is laid over nothing, so its colour is carried by its coverage: divided out
  // here, the caller's blend by the weight lays it on once.
  // The three written with one memcpy from registers (a 16-byte and an 8-byte store), so
  // that PatternRig's filter, which loads red and green in one 16-byte load, takes them
  // from one store: from three 8-byte stores that load waited for them to reach the cache.
  // (Worked out into an array first, the memcpy itself would wait so.)
  const double cover = 1.0 - keep;
  // No layers, or only layers of opacity 0, leave no coverage; the test then gives black instead
  // of NaN from 0 / 0. With 0.25 accumulated and 0.25 kept, the colour is 0.25 / 0.75, about
  // 0.333.
  const double red = cover > 0.0 ? acc[0] / cover : 0.0;
  const double green = cover > 0.0 ? acc[1] / cover : 0.0;
  const double blue = cover > 0.0 ? acc[2] / cover : 0.0;
  const double colour[3] = {red, green, blue};
  std::memcpy(output, colour, sizeof colour);
  return keep;
}

}  // namespace zq
