// Images as the host renders and filters them: one float plane per buffer (red, green,
// blue, alpha), rows from the top, values 0 to 1 for a visible colour.
#pragma once

#include <filesystem>
#include <vector>

namespace zq {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> red, green, blue, alpha;

  Image() = default;
  Image(int w, int h, float r = 0, float g = 0, float b = 0, float a = 1);
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// 8-bit RGBA PNG, written to a temporary name and renamed when complete. Throws HostError.
void writePng(const Image &image, const std::filesystem::path &path);
// Any PNG libpng reads; throws SceneFormatError naming the file.
Image readPng(const std::filesystem::path &path);

}  // namespace zq
