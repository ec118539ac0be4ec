// Envelope interpolation over keys of any record with a time and a value, so that the
// service evaluates its own keys where they lie, without a copy per call.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace zq::interpolation {

template <class Key>
double slope(const Key &a, const Key &b) {
  return (b.value - a.value) / (b.time - a.time);
}

// Steffen (1990): the tangent at an inner key, from the slopes of the segments on
// either side; zero where the curve turns, and never so steep that a segment overshoots.
template <class Key>
double innerTangent(const Key &prev, const Key &key, const Key &next) {
  const double h0 = key.time - prev.time, h1 = next.time - key.time;
  const double d0 = slope(prev, key), d1 = slope(key, next);
  if (d0 * d1 <= 0.0) return 0.0;
  const double p = (d0 * h1 + d1 * h0) / (h0 + h1);
  const double sign = d0 > 0.0 ? 1.0 : -1.0;
  return 2.0 * sign * std::min({std::fabs(d0), std::fabs(d1), 0.5 * std::fabs(p)});
}

template <class Key>
double tangent(std::span<const Key> keys, std::size_t i) {
  if (i == 0) return slope(keys[0], keys[1]);
  if (i + 1 == keys.size()) return slope(keys[i - 1], keys[i]);
  return innerTangent(keys[i - 1], keys[i], keys[i + 1]);
}

// What evaluateKeys (zqhost/envelopes.hpp) says.
template <class Key>
double valueAt(std::span<const Key> keys, double time) {
  if (keys.empty()) return 0.0;
  if (!(time > keys.front().time)) return keys.front().value;  // before the first (or NaN)
  if (time >= keys.back().time) return keys.back().value;
  // The segment [keys[i], keys[i + 1]) that holds time.
  auto after = std::upper_bound(keys.begin(), keys.end(), time, [](double t, const Key &k) { return t < k.time; });
  const std::size_t i = static_cast<std::size_t>(after - keys.begin()) - 1;
  const Key &a = keys[i], &b = keys[i + 1];
  if (time == a.time) return a.value;
  const double h = b.time - a.time;
  const double s = (time - a.time) / h;
  const double s2 = s * s, s3 = s2 * s;
  const double m0 = tangent(keys, i), m1 = tangent(keys, i + 1);
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * h * m0 + (-2 * s3 + 3 * s2) * b.value +
         (s3 - s2) * h * m1;
}

}  // namespace zq::interpolation
