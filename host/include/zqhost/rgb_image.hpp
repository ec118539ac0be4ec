// The host's 8-bit drawings (panels as a person would see them): width, height and rows
// of 3 bytes per pixel, top down. The panel services draw into one with a TextCanvas.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zq {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Writes the image as a PNG file; throws HostError naming the file and `what` it was to
// hold when it cannot.
void writePng(const RgbImage &image, const std::filesystem::path &path, std::string_view what);

}  // namespace zq
