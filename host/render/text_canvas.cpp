/*
 * Draws into one packed array of RGB bytes, row after row. Frames and text both come down to
 * filled boxes, so box() does the clipping for them, while image() checks each pixel itself. Text
 * arrives from stb_easy_font as quads, which are scaled by kScale before they are filled.
 */
#include "text_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

// stb_easy_font is a header of static functions that turn text into quads.
#include <stb/stb_easy_font.h>

namespace zq {

// A negative size counts as 0. rgb_ is sized from w_ and h_, so it must stay declared after them.
TextCanvas::TextCanvas(int w, int h, Colour fill)
    : w_(std::max(w, 0)), h_(std::max(h, 0)), rgb_(static_cast<std::size_t>(w_) * h_ * 3) {
  box(0, 0, w_, h_, fill);
}

void TextCanvas::box(int x, int y, int w, int h, Colour c) {
  // Clipped to the canvas: x = -3 with w = 10 fills columns 0 to 6. A box wholly outside leaves an
  // empty range, and the loops do nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, w_), y1 = std::min(y + h, h_);
  for (int yy = y0; yy < y1; ++yy)
    for (int xx = x0; xx < x1; ++xx) std::memcpy(&rgb_[(static_cast<std::size_t>(yy) * w_ + xx) * 3], c.data(), 3);
}

void TextCanvas::frame(int x, int y, int w, int h, Colour c) {
  box(x, y, w, 1, c);
  box(x, y + h - 1, w, 1, c);
  box(x, y, 1, h, c);
  box(x + w - 1, y, 1, h, c);
}

void TextCanvas::text(int x, int y, const std::string &s, Colour c) {
  std::string copy = s;
  std::vector<char> quads(copy.size() * 300 + 1024);
  const int n = stb_easy_font_print(0, 0, copy.data(), nullptr, quads.data(), static_cast<int>(quads.size()));
  // Matches stb_easy_font's vertex layout of 16 bytes, so a quad takes 64.
  struct Vertex {
    float x, y, z;
    std::uint8_t colour[4];
  };
  for (int q = 0; q < n; ++q) {
    Vertex v[4];
    std::memcpy(v, quads.data() + static_cast<std::size_t>(q) * sizeof v, sizeof v);
    // Vertices 0 and 2 are opposite corners of the quad, which is enough for an upright rectangle.
    const int x0 = x + static_cast<int>(std::floor(v[0].x * kScale));
    const int y0 = y + static_cast<int>(std::floor(v[0].y * kScale));
    const int x1 = x + static_cast<int>(std::ceil(v[2].x * kScale));
    const int y1 = y + static_cast<int>(std::ceil(v[2].y * kScale));
    box(x0, y0, x1 - x0, y1 - y0, c);
  }
}

void TextCanvas::image(int x, int y, const RgbImage &img) {
  for (int yy = 0; yy < img.height; ++yy)
    for (int xx = 0; xx < img.width; ++xx) {
      const int cx = x + xx, cy = y + yy;
      if (cx < 0 || cy < 0 || cx >= w_ || cy >= h_) continue;
      std::memcpy(&rgb_[(static_cast<std::size_t>(cy) * w_ + cx) * 3],
                  &img.rgb[(static_cast<std::size_t>(yy) * img.width + xx) * 3], 3);
    }
}

int TextCanvas::textWidth(const std::string &s) {
  std::string copy = s;
  return stb_easy_font_width(copy.data()) * kScale;
}

}  // namespace zq
