// The layer patterns: gradient noise and its fractal sum, ripples, gradients and the
// checkerboard. Every pattern is finite and in [0, 1] for any sample, NaN and infinities
// included, and allocates nothing: it runs once per pixel.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "texture.hpp"

namespace zq {
namespace {

// A fixed permutation of 0..255, twice over, so saved scenes evaluate the same on every
// machine. Made by a Fisher-Yates shuffle driven by a xorshift generator.
constexpr std::array<std::uint8_t, 512> makePermutation() {
  std::array<std::uint8_t, 256> p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
  std::uint32_t state = 0x9E3779B9u;
  for (int i = 255; i > 0; --i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const int j = static_cast<int>(state % static_cast<std::uint32_t>(i + 1));
    const std::uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  std::array<std::uint8_t, 512> twice{};
  for (int i = 0; i < 512; ++i) twice[i] = p[i & 255];
  return twice;
}
constexpr std::array<std::uint8_t, 512> kPerm = makePermutation();

// Brings a coordinate into the range where the lattice index fits an int. The noise has
// period 256, so far coordinates keep their value; NaN and infinities sample the origin.
inline double tame(double x) {
  if (std::fabs(x) < 1.0e9) return x;
  return std::isfinite(x) ? std::fmod(x, 256.0) : 0.0;
}

inline double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
inline double lerp(double t, double a, double b) { return a + t * (b - a); }

// The gradient of one of twelve edge directions, dotted with the offset.
inline double grad(int hash, double x, double y, double z) {
  const int h = hash & 15;
  const double u = h < 8 ? x : y;
  const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

inline double clamp01(double t) { return t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0; }  // NaN -> 0

inline std::array<double, 3> patternSpace(const PreparedLayer &layer, const double *p) {
  return {(p[0] - layer.centre[0]) * layer.inverseSize[0], (p[1] - layer.centre[1]) * layer.inverseSize[1],
          (p[2] - layer.centre[2]) * layer.inverseSize[2]};
}

double fractalNoise(const PreparedLayer &layer, const std::array<double, 3> &q) {
  double sum = 0.0, amplitude = 1.0, norm = 0.0, frequency = 1.0;
  for (int i = 0; i < layer.octaves; ++i) {
    sum += amplitude * gradientNoise(q[0] * frequency, q[1] * frequency, q[2] * frequency);
    norm += amplitude;
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  return clamp01(0.5 + 0.5 * layer.contrast * (sum / norm));
}

double checkerboard(const std::array<double, 3> &q) {
  std::int64_t cells = 0;
  for (double c : q) cells += static_cast<std::int64_t>(std::floor(tame(c)));
  return (cells & 1) ? 1.0 : 0.0;
}

double ripples(const PreparedLayer &layer, const std::array<double, 3> &q) {
  const double d = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  return clamp01(0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * (d - layer.phase)));
}

double gradient(const PreparedLayer &layer, const SamplePoint &sample, const double *p) {
  const double c = layer.gradientAxis == kGradientSampleAxis ? sample.axisCoord : p[layer.gradientAxis];
  if (layer.inverseSpan == 0.0) return c >= layer.start ? 1.0 : 0.0;
  return clamp01((c - layer.start) * layer.inverseSpan);
}

}  // namespace

double gradientNoise(double x, double y, double z) {
  x = tame(x);
  y = tame(y);
  z = tame(z);
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const int X = static_cast<int>(fx) & 255, Y = static_cast<int>(fy) & 255, Z = static_cast<int>(fz) & 255;
  x -= fx;
  y -= fy;
  z -= fz;
  const double u = fade(x), v = fade(y), w = fade(z);
  const int A = kPerm[X] + Y, AA = kPerm[A] + Z, AB = kPerm[A + 1] + Z;
  const int B = kPerm[X + 1] + Y, BA = kPerm[B] + Z, BB = kPerm[B + 1] + Z;
  return lerp(w,
              lerp(v, lerp(u, grad(kPerm[AA], x, y, z), grad(kPerm[BA], x - 1, y, z)),
                   lerp(u, grad(kPerm[AB], x, y - 1, z), grad(kPerm[BB], x - 1, y - 1, z))),
              lerp(v, lerp(u, grad(kPerm[AA + 1], x, y, z - 1), grad(kPerm[BA + 1], x - 1, y, z - 1)),
                   lerp(u, grad(kPerm[AB + 1], x, y - 1, z - 1), grad(kPerm[BB + 1], x - 1, y - 1, z - 1))));
}

double layerPattern(const PreparedLayer &layer, const SamplePoint &sample) {
  const double *p = layer.position == LayerPosition::Second ? sample.oPos : sample.wPos;
  switch (layer.kind) {
    case LayerKind::Constant: return 0.0;
    case LayerKind::FractalNoise: {
      auto q = patternSpace(layer, p);
      for (double &c : q) c += layer.phase;
      return fractalNoise(layer, q);
    }
    case LayerKind::Ripples: return ripples(layer, patternSpace(layer, p));
    case LayerKind::Gradient: return gradient(layer, sample, p);
    case LayerKind::Checkerboard: return checkerboard(patternSpace(layer, p));
  }
  return 0.0;
}

}  // namespace zq
