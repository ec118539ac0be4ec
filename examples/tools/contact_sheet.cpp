// Lays frames side by side into one picture, each shrunk by a whole factor (the mean of
// each block of pixels), for a page that shows how a run moves.
//   contact_sheet OUT.png COLUMNS FACTOR FRAME.png...
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "zqhost/image.hpp"

// Loads the frames, sizes every cell from the first one, averages each frame into its cell and
// writes the sheet last, so an exception while loading leaves no new output. Bad usage returns 2;
// an exception, such as std::stoi's on a non-number, returns 1.
int main(int argc, char **argv) try {
  if (argc < 5) {
    std::fprintf(stderr, "usage: contact_sheet OUT.png COLUMNS FACTOR FRAME.png...\n");
    return 2;
  }
  const int columns = std::stoi(argv[2]);
  const int factor = std::stoi(argv[3]);
  if (columns < 1 || factor < 1) {
    std::fprintf(stderr, "contact_sheet: COLUMNS and FACTOR are whole numbers of 1 or more\n");
    return 2;
  }
  std::vector<zq::Image> frames;
  for (int i = 4; i < argc; ++i) frames.push_back(zq::readPng(argv[i]));
  // The argc check ensures a first frame. Division drops leftover pixels: width 1000 at factor 3
  // gives 333.
  const int w = frames.front().width / factor, h = frames.front().height / factor;
  const int gap = 4;
  const int count = static_cast<int>(frames.size());
  // Rounds up to fit a partial last row: 7 frames in 3 columns give 9 / 3 = 3.
  const int rows = (count + columns - 1) / columns;
  zq::Image sheet(columns * w + (columns + 1) * gap, rows * h + (rows + 1) * gap, 1, 1, 1, 1);
  for (int n = 0; n < count; ++n) {
    const zq::Image &f = frames[static_cast<std::size_t>(n)];
    // With 3 columns and w = 100, frame 4 gets left = 4 + 1 * 104 = 108.
    const int left = gap + (n % columns) * (w + gap), top = gap + (n / columns) * (h + gap);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double r = 0, g = 0, b = 0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx) {
            const int sx = x * factor + dx, sy = y * factor + dy;
            // Keeps reads inside frames smaller than the first; skipped samples still count in the
            // divisor, as zero.
            if (sx >= f.width || sy >= f.height) continue;
            const std::size_t i = f.index(sx, sy);
            r += f.red[i];
            g += f.green[i];
            b += f.blue[i];
          }
        const double k = 1.0 / (factor * factor);
        const std::size_t o = sheet.index(left + x, top + y);
        sheet.red[o] = static_cast<float>(r * k);
        sheet.green[o] = static_cast<float>(g * k);
        sheet.blue[o] = static_cast<float>(b * k);
      }
  }
  zq::writePng(sheet, argv[1]);
  return 0;
} catch (const std::exception &e) {
  std::fprintf(stderr, "contact_sheet: %s\n", e.what());
  return 1;
}
