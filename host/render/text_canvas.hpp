// An RGB canvas with boxes, frames and text, for the host's drawings of panels. Text is
// stb_easy_font's, drawn at a whole-number scale, so the same panel gives the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zqhost/rgb_image.hpp"

namespace zq {

class TextCanvas {
 public:
  using Colour = std::array<std::uint8_t, 3>;
  static constexpr int kScale = 2;                // image pixels per font pixel
  static constexpr int kTextHeight = 7 * kScale;  // capital height of the font

  TextCanvas(int w, int h, Colour fill);
  void box(int x, int y, int w, int h, Colour c);
  void frame(int x, int y, int w, int h, Colour c);
  void text(int x, int y, const std::string &s, Colour c);
  // Another drawing laid in at (x, y), cut at the canvas's edges.
  void image(int x, int y, const RgbImage &img);
  static int textWidth(const std::string &s);
  RgbImage take() { return {w_, h_, std::move(rgb_)}; }

 private:
  int w_, h_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace zq
