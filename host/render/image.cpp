#include "zqhost/image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/output_file.hpp"

namespace zq {

// The size is kept as given, also when it is 0 or negative (a filter must be shown such
// an image as it is); such an image holds no pixels.
Image::Image(int w, int h, float r, float g, float b, float a) : width(w), height(h) {
  const std::size_t n = pixels();
  red.assign(n, r);
  green.assign(n, g);
  blue.assign(n, b);
  alpha.assign(n, a);
}

// A side of 0 or below counts as no pixels; cast straight to size_t, a negative side would become
// a huge count. Both sides are widened before the product, which could overflow an int.
std::size_t Image::pixels() const {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

Image Image::make(int w, int h, bool withAlpha) {
  Image image(w, h, 0, 0, 0, 0);
  if (!withAlpha) image.alpha.clear();
  return image;
}

// assign also resizes, so the planes fit width and height again if those were changed since; an
// image without alpha stays without.
void Image::fill(float r, float g, float b, float a) {
  red.assign(pixels(), r);
  green.assign(pixels(), g);
  blue.assign(pixels(), b);
  if (hasAlpha()) alpha.assign(pixels(), a);
}

namespace {

// v × 255 rounded half away from zero, as lround does, without its call: the whole part
// and the fraction of a float below 256 are both exact.
std::uint8_t toByte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  const float x = v * 255.0f;
  const auto whole = static_cast<std::uint8_t>(x);
  return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

png_image pngHeader(const Image &image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  return png;
}

}  // namespace

std::string encodePng(const Image &image) {
  if (image.width <= 0 || image.height <= 0)
    throw HostError("an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels cannot be written");
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0; i < image.red.size(); ++i) {
    rgba[4 * i] = toByte(image.red[i]);
    rgba[4 * i + 1] = toByte(image.green[i]);
    rgba[4 * i + 2] = toByte(image.blue[i]);
    rgba[4 * i + 3] = image.hasAlpha() ? toByte(image.alpha[i]) : 255;
  }
  // Compressed once, into a buffer of the largest size the image can take (asking libpng
  // for the size first compresses the whole image to find it out). On a 32-bit build that
  // bound can wrap around: the write then fails and gives the size it needs.
  png_image png = pngHeader(image);
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::string encoded(size, '\0');
  if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, rgba.data(), 0, nullptr)) {
    if (size <= encoded.size()) throw HostError(png.message);
    encoded.assign(size, '\0');
    png = pngHeader(image);
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, rgba.data(), 0, nullptr))
      throw HostError(png.message);
  }
  encoded.resize(size);
  return encoded;
}

void writePng(const Image &image, const std::filesystem::path &path) {
  // Encoded in memory first, so that the file layer sees, and checks, every byte written.
  std::string encoded;
  try {
    encoded = encodePng(image);
  } catch (const HostError &e) {
    throw HostError(path.string() + ": " + e.what());
  }
  writeFileAtomically(path, encoded);
}

Image readPng(const std::filesystem::path &path) {
  // A PNG of the largest size read below, as raw pixels and then some.
  constexpr std::uintmax_t kMaxPngBytes = std::uintmax_t{1} << 30;
  std::string bytes;
  if (const std::string fault = readRegularFile(path, kMaxPngBytes, "an image", bytes); !fault.empty())
    throw SceneFormatError(path.string(), fault);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    throw SceneFormatError(path.string(), std::string("not a readable PNG image: ") + png.message);
  png.format = PNG_FORMAT_RGBA;
  // Checked before the pixel buffer is sized from the header's claims: at four bytes a pixel the
  // largest image accepted already takes 16384 x 16384 x 4 = 2^30 bytes. Leaving before the read
  // is finished means libpng's read state has to be freed here.
  if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
    png_image_free(&png);
    throw SceneFormatError(path.string(), "expected an image of 1 to 16384 pixels each way");
  }
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    throw SceneFormatError(path.string(), std::string("cannot decode the PNG image: ") + png.message);
  }
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  for (std::size_t i = 0; i < image.red.size(); ++i) {
    image.red[i] = rgba[4 * i] / 255.0f;
    image.green[i] = rgba[4 * i + 1] / 255.0f;
    image.blue[i] = rgba[4 * i + 2] / 255.0f;
    image.alpha[i] = rgba[4 * i + 3] / 255.0f;
  }
  return image;
}

}  // namespace zq
