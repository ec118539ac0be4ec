// One procedural texture: its identity, its layers, and the evaluation-ready form of the
// layers that evaluate() runs on without allocating.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zqhost/textures.hpp"

namespace zq {

// A layer in the form evaluation wants: doubles, reciprocal sizes, the time's phase.
struct PreparedLayer {
  LayerKind kind;
  BlendMode blend;
  LayerPosition position;
  std::int32_t octaves;
  std::int32_t gradientAxis;
  double opacity;
  std::array<double, 3> colourA;
  std::array<double, 3> colourDelta;  // colourB - colourA
  std::array<double, 3> centre;
  std::array<double, 3> inverseSize;
  double contrast;
  double phase;  // ripples: waves travelled; noise: drift, both speed x time
  double start;
  double inverseSpan;  // gradient: 1 / (end - start), or 0 for a step at start
};

class Texture {
 public:
  Texture(std::int32_t valueType, std::string name, void *userData);

  std::int32_t valueType() const { return valueType_; }
  const std::string &name() const { return name_; }
  void *userData() const { return userData_; }
  const std::vector<Layer> &layers() const { return layers_; }
  double time() const { return time_; }
  std::int32_t frame() const { return frame_; }
  bool updating() const { return updating_; }

  void setLayers(std::vector<Layer> layers);
  void setTime(double time, std::int32_t frame);
  void endUpdate() { updating_ = false; }
  // Everything but the identity (handle and user data) from another texture.
  void copyFrom(const Texture &other);

  // Writes the value (scalar: output[0]) or colour (output[0..2]) and gives the weight
  // the caller's own value keeps. Never writes more than ZQ_TEXTURE_OUTPUT_DOUBLES.
  double evaluate(const SamplePoint &sample, double *output) const;

  // Number of doubles evaluate writes for this value type.
  int outputCount() const { return valueType_ == ZQ_TEXTURE_COLOUR ? 3 : 1; }

 private:
  void prepare();

  std::int32_t valueType_;
  std::string name_;
  void *userData_;
  std::vector<Layer> layers_;
  std::vector<PreparedLayer> prepared_;
  double time_ = 0.0;
  std::int32_t frame_ = 0;
  bool updating_ = false;
};

// The pattern value t in [0, 1] of one layer at a sample (procedural.cpp).
double layerPattern(const PreparedLayer &layer, const SamplePoint &sample);
// Gradient noise in about [-1, 1], periodic over 256 in each axis.
double gradientNoise(double x, double y, double z);

}  // namespace zq
