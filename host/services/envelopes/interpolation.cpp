// Envelope interpolation: cubic Hermite segments with Steffen's monotone tangents.
#include "interpolation.hpp"

#include "zqhost/envelopes.hpp"

namespace zq {

double evaluateKeys(const std::vector<EnvelopeKey> &keys, double time) {
  return interpolation::valueAt(std::span<const EnvelopeKey>(keys), time);
}

double evaluateKeys(const EnvelopeKey *keys, std::size_t count, double time) {
  return interpolation::valueAt(std::span<const EnvelopeKey>(keys, count), time);
}

}  // namespace zq
