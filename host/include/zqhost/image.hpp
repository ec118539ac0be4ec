// Images as the host renders and filters them: one float plane per buffer (red, green,
// blue, alpha), rows from the top, values 0 to 1 for a visible colour.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zq {

// An image may lack alpha (alpha empty); a width or height of 0 or less holds no pixels.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> red, green, blue, alpha;

  Image() = default;
  // Every pixel (r, g, b) with alpha a.
  Image(int w, int h, float r = 0, float g = 0, float b = 0, float a = 1);
  // Every pixel zero; with or without an alpha buffer.
  static Image make(int w, int h, bool withAlpha);

  bool hasAlpha() const { return !alpha.empty(); }
  std::size_t pixels() const;
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
  // Every pixel one colour (and alpha, where the image has it).
  void fill(float r, float g, float b, float a = 1.0f);
};

// The image as an 8-bit RGBA PNG, in memory. Throws HostError.
std::string encodePng(const Image &image);
// 8-bit RGBA PNG, written to a temporary name and renamed when complete. Throws HostError.
void writePng(const Image &image, const std::filesystem::path &path);
// Any PNG libpng reads; throws SceneFormatError naming the file.
Image readPng(const std::filesystem::path &path);

}  // namespace zq
