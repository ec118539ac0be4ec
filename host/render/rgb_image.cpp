/*
 * Writes an RGB image as a PNG with stb_image_write and turns its zero result into a HostError.
 */
#include "zqhost/rgb_image.hpp"

#include <string>

#include <stb/stb_image_write.h>

#include "zqhost/errors.hpp"

namespace zq {

void writePng(const RgbImage &image, const std::filesystem::path &path, std::string_view what) {
  // Rows are packed without padding, so the stride is width * 3 bytes.
  if (!stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3))
    throw HostError(path.string() + ": cannot write " + std::string(what) + " there");
}

}  // namespace zq
