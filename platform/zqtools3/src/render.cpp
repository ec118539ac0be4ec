// Pictures of windows: a software drawing of the widget model, for people reading test
// output and for golden-image tests. Everything here is deterministic: the same model
// gives the same pixels and the same PNG bytes.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "state.h"

// The font: axis-aligned one-pixel segments on a small grid, ASCII 32 to 126.
#include <stb/stb_easy_font.h>

using namespace zqt::detail;

namespace zqt {

namespace {

// Held in the order red, green, blue, as Put writes the bytes.
struct Color {
  std::uint8_t r, g, b;
};

// The drawing gets its depth from pairs of these colours: light at the top left with dark at the
// bottom right looks raised, and the reverse looks sunken. Changing any of them changes the pixels
// that golden images are compared with.
constexpr Color kFace{212, 208, 200};
constexpr Color kLight{255, 255, 255};
constexpr Color kShadow{128, 128, 128};
constexpr Color kDark{64, 64, 64};
constexpr Color kBlack{0, 0, 0};
constexpr Color kField{255, 255, 255};
constexpr Color kFieldInactive{236, 236, 232};
constexpr Color kTitleOpen{10, 36, 106};
constexpr Color kTitleClosed{128, 128, 128};
constexpr Color kTabIdle{190, 186, 178};
constexpr Color kTabMarked{236, 234, 228};
constexpr Color kGroove{96, 96, 96};
constexpr Color kKnob{240, 240, 240};
constexpr Color kInk{0, 0, 0};

// Height of a line of text in font pixels, for centring.
constexpr int kTextHeight = 8;

// Rectangles that do not meet give a size of zero, never a negative one, so loops over the result
// simply do not run. For example, x 0 to 10 against x 20 to 25 gives width 10 - 20, raised to 0. A
// rectangle of negative width is treated alike.
Rect Intersect(Rect a, Rect b) {
  int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Printable ASCII only; the font has nothing else.
std::string Printable(std::string_view text) {
  // Works byte by byte, so a character of several bytes in UTF-8 becomes several question marks. A
  // newline becomes one as well, which keeps all text on one line.
  std::string out;
  for (char c : text) out.push_back(c >= 32 && c < 127 ? c : '?');
  return out;
}

int TextWidth(std::string_view text) {
  // Measures the same replaced text that Canvas::Text draws; measuring the raw label could put
  // centred text off centre.
  std::string t = Printable(text);
  return stb_easy_font_width(t.data());
}

// A grid of RGB pixels, row by row from the top left, starting out black. All drawing ends in
// Fill, which cuts to the clip rectangle, and the clip never reaches outside the canvas. Together
// these keep Put within the pixel buffer.
class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width),
        height_(height),
        clip_{0, 0, width, height},
        rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {}

  // Replaces the clip instead of narrowing it. A caller that must stay inside the current clip
  // intersects with it first, as DrawLabel does.
  void SetClip(Rect r) { clip_ = Intersect(r, Rect{0, 0, width_, height_}); }
  void ClearClip() { clip_ = Rect{0, 0, width_, height_}; }
  Rect Clip() const { return clip_; }

  // Every shape, letter and image pixel passes through here, so clipping is done in this one
  // place.
  void Fill(Rect r, Color c) {
    Rect f = Intersect(r, clip_);
    for (int y = f.y; y < f.y + f.height; ++y) {
      for (int x = f.x; x < f.x + f.width; ++x) Put(x, y, c);
    }
  }

  // A one-pixel border: top and left in one colour, bottom and right in the other.
  void Bevel(Rect r, Color topLeft, Color bottomRight) {
    // An empty rectangle would otherwise still get lines, since each side is filled with a fixed
    // thickness of one.
    if (r.width <= 0 || r.height <= 0) return;
    Fill({r.x, r.y, r.width, 1}, topLeft);
    Fill({r.x, r.y, 1, r.height}, topLeft);
    // Drawn after the top and left sides, so the top right and bottom left corners take the second
    // colour.
    Fill({r.x, r.y + r.height - 1, r.width, 1}, bottomRight);
    Fill({r.x + r.width - 1, r.y, 1, r.height}, bottomRight);
  }

  void Border(Rect r, Color c) { Bevel(r, c, c); }

  // Text with its top left corner at x, y, clipped to the clip rectangle.
  void Text(int x, int y, std::string_view text, Color c) {
    std::string t = Printable(text);
    if (t.empty()) return;
    // Each quad takes 4 vertices of 16 bytes; a glyph has at most about 20 segments.
    std::vector<float> vertices(t.size() * 24 * 16);
    // The font fills in quads and returns how many, stopping when the given byte size is used up.
    // The null colour leaves its default in the vertices, which is ignored here in favour of c.
    int quads =
        stb_easy_font_print(static_cast<float>(x), static_cast<float>(y), t.data(), nullptr,
                            vertices.data(), static_cast<int>(vertices.size() * sizeof(float)));
    for (int q = 0; q < quads; ++q) {
      const float *v = &vertices[static_cast<std::size_t>(q) * 16];
      // Vertices 0 and 2 are opposite corners (x, y at floats 0, 1 of each 4-float vertex).
      int x0 = static_cast<int>(v[0]), y0 = static_cast<int>(v[1]);
      // Each vertex has 4 floats, so vertex 2 starts at float 8.
      int x1 = static_cast<int>(v[8]), y1 = static_cast<int>(v[9]);
      Fill({std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)}, c);
    }
  }

  // Each ink pixel becomes a square of scale by scale; paper pixels are left alone, so the
  // background shows through.
  void Image(const zqt::Image &image, int x, int y, int scale, Color c) {
    for (int row = 0; row < image.height; ++row) {
      for (int col = 0; col < image.width; ++col) {
        if (image.Ink(col, row)) Fill({x + col * scale, y + row * scale, scale, scale}, c);
      }
    }
  }

  // Enlarges by repeating whole pixels, which keeps edges sharp. The scale must be at least 1.
  Picture Scaled(int scale) const {
    Picture p;
    p.width = width_ * scale;
    p.height = height_ * scale;
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        // Integer division finds the source pixel: at scale 3, output columns 6, 7 and 8 all read
        // column 2.
        std::size_t from = (static_cast<std::size_t>(y / scale) * width_ + x / scale) * 3;
        std::size_t to = (static_cast<std::size_t>(y) * p.width + x) * 3;
        std::memcpy(&p.rgb[to], &rgb_[from], 3);
      }
    }
    return p;
  }

 private:
  // Makes no range check; the caller must stay inside the canvas, as Fill does by clipping.
  void Put(int x, int y, Color c) {
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
    rgb_[at] = c.r;
    rgb_[at + 1] = c.g;
    rgb_[at + 2] = c.b;
  }

  int width_, height_;
  // Kept within the canvas by the constructor, SetClip and ClearClip.
  Rect clip_;
  std::vector<std::uint8_t> rgb_;
};

// A label in r: an image label shows its image centred, a text label its text; text is
// centred when centre is set, else left-aligned with a small margin.
void DrawLabel(Canvas &canvas, Rect r, const std::string &label, bool centre) {
  // The label may narrow the clip but not widen it, and the old clip is put back at the end so the
  // caller's later drawing is not cut.
  Rect saved = canvas.Clip();
  canvas.SetClip(Intersect(r, saved));
  if (auto id = LabelImage(label)) {
    if (auto image = FindImage(*id)) {
      // The largest whole scale that leaves a pixel free on each side, but at least 1. A 9 x 9
      // image in a 40 x 24 button allows 38 / 9 = 4 across and 22 / 9 = 2 down, so it is drawn at
      // 2, starting 11 pixels in and 3 down.
      int scale = std::max(1, std::min((r.width - 2) / std::max<int>(1, image->width),
                                       (r.height - 2) / std::max<int>(1, image->height)));
      int x = r.x + (r.width - image->width * scale) / 2;
      int y = r.y + (r.height - image->height * scale) / 2;
      canvas.Image(*image, x, y, scale, kInk);
    } else {
      // An image label whose id is not registered shows a question mark, so the missing image is
      // visible in the picture.
      canvas.Text(r.x + 2, r.y + (r.height - kTextHeight) / 2 + 1, "?", kInk);
    }
  } else if (!label.empty()) {
    int width = TextWidth(label);
    // Centred text that is too wide starts at the margin, so its beginning stays readable: 60
    // pixels of text in 40 would start at -10 and starts at 2 instead.
    int x = centre ? r.x + std::max(2, (r.width - width) / 2) : r.x + 3;
    canvas.Text(x, r.y + (r.height - kTextHeight) / 2 + 1, label, kInk);
  }
  canvas.SetClip(saved);
}

void DrawSlider(Canvas &canvas, Rect r, const Comp &c) {
  // The label cannot take more than the whole width. When it takes nothing, the width passed on is
  // -2, and the clip in DrawLabel becomes empty.
  int labelWidth = std::clamp(c.box.labelWidth, 0, r.width);
  DrawLabel(canvas, {r.x, r.y, labelWidth - 2, r.height}, c.label, false);
  // The margins leave room for the knob, which reaches 3 pixels to either side of its centre. If
  // no track is left after the label, only the label is drawn.
  int left = r.x + labelWidth + 4, right = r.x + r.width - 5;
  if (right <= left) return;
  int mid = r.y + r.height / 2;
  canvas.Bevel({left, mid - 2, right - left, 4}, kGroove, kLight);
  // Ticks every tenth of the range.
  for (int t = 0; t <= 10; ++t) {
    // Multiplying before dividing keeps the rounding from adding up, and tick 10 falls exactly on
    // the right end.
    int x = left + (right - left) * t / 10;
    canvas.Fill({x, r.y + r.height - 3, 1, 2}, kShadow);
  }
  // Taken in 64 bits, since the distance between two 32-bit limits may not fit in 32.
  std::int64_t span = std::int64_t{c.sliderMax} - c.sliderMin;
  std::int64_t at =
      std::clamp<std::int64_t>(c.sliderPosition, c.sliderMin, c.sliderMax) - c.sliderMin;
  // The knob is placed in proportion: range 0 to 200, position 50 and a track of 100 pixels put it
  // 25 from the left. A position outside the range was clamped to an end above, and an empty range
  // puts the knob at the left instead of dividing by zero.
  int knobX = span > 0 ? left + static_cast<int>((right - left) * at / span) : left;
  Rect knob{knobX - 3, r.y + 2, 7, r.height - 6};
  canvas.Fill(knob, kKnob);
  canvas.Bevel(knob, kLight, kDark);
}

void DrawTextField(Canvas &canvas, Rect r, const Comp &c) {
  // The label takes the left part of the box and the field gets whatever remains.
  int labelWidth = std::clamp(c.box.labelWidth, 0, r.width);
  if (labelWidth > 0) DrawLabel(canvas, {r.x, r.y, labelWidth - 2, r.height}, c.label, false);
  Rect field{r.x + labelWidth, r.y, r.width - labelWidth, r.height};
  canvas.Fill(field, c.active ? kField : kFieldInactive);
  // Two nested borders, dark at the top left, make the field look sunken.
  canvas.Bevel(field, kShadow, kLight);
  canvas.Bevel({field.x + 1, field.y + 1, field.width - 2, field.height - 2}, kDark, kFace);
  DrawLabel(canvas, {field.x + 1, field.y, field.width - 3, field.height}, c.text, false);
}

void DrawButton(Canvas &canvas, Rect r, const Comp &c) {
  // A marker is drawn sunken with a single border, so it does not look like something to press.
  if (c.buttonType == ZQ_BUTTON_MARKER) {
    canvas.Fill(r, kFieldInactive);
    canvas.Bevel(r, kShadow, kLight);
  } else {
    canvas.Fill(r, kFace);
    canvas.Bevel(r, kLight, kDark);
    canvas.Bevel({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, kFace, kShadow);
    // The default button's extra border lies one pixel outside its box, so it is cut off where the
    // box touches the edge of the clip.
    if (c.buttonType == ZQ_BUTTON_DEFAULT)
      canvas.Border({r.x - 1, r.y - 1, r.width + 2, r.height + 2}, kBlack);
  }
  DrawLabel(canvas, r, c.label, true);
}

void DrawTabs(Canvas &canvas, Rect r, const Pane &pane) {
  // The base line is drawn first so that the marked tab can cover it. Idle tabs end one pixel
  // above it, while the marked tab runs to the bottom row and seems joined to the area below.
  canvas.Fill({r.x, r.y + r.height - 1, r.width, 1}, kLight);
  if (pane.tabs.empty()) return;
  int n = static_cast<int>(pane.tabs.size());
  std::vector<int> widths;
  int total = 0;
  for (const Tab &tab : pane.tabs) {
    widths.push_back(TextWidth(tab.label) + 12);
    total += widths.back();
  }
  // When the tabs do not fit, all get the same width whatever their labels: 8 tabs in 300 pixels
  // get 37 each. The early return for an empty list keeps n from being zero here.
  if (total > r.width) std::fill(widths.begin(), widths.end(), std::max(4, r.width / n));
  int x = r.x + 2;
  for (int i = 0; i < n; ++i) {
    bool marked = i == pane.selectedTab;
    Rect tab{x, r.y + (marked ? 1 : 4), widths[i], r.height - (marked ? 1 : 5)};
    canvas.Fill(tab, marked ? kTabMarked : kTabIdle);
    canvas.Fill({tab.x, tab.y, tab.width, 1}, kLight);
    canvas.Fill({tab.x, tab.y, 1, tab.height}, kLight);
    canvas.Fill({tab.x + tab.width - 1, tab.y, 1, tab.height}, kDark);
    if (marked) {
      // Hides the ends of the side lines in the bottom row, then adds a coloured strip at the top
      // as a second sign of the selected tab.
      canvas.Fill({tab.x + 1, tab.y + tab.height - 1, tab.width - 2, 1}, kTabMarked);
      canvas.Fill({tab.x + 1, tab.y + 1, tab.width - 2, 2}, kTitleOpen);
    }
    DrawLabel(canvas, {tab.x + 1, tab.y + (marked ? 2 : 0), tab.width - 2, tab.height - 2},
              pane.tabs[static_cast<std::size_t>(i)].label, true);
    x += widths[i];
  }
}

void DrawComps(Canvas &canvas, Rect r, const Pane &pane) {
  const ToolkitState &s = State();
  for (std::uint32_t handle : pane.comps) {
    const Comp *c = s.comps.Find(handle);
    // The pane's list may name a component that is no longer live; it is passed over like a hidden
    // one.
    if (!c || !c->visible) continue;
    // Component boxes are relative to the pane, so the pane's corner is added.
    Rect box{r.x + c->box.x, r.y + c->box.y, c->box.width, c->box.height};
    canvas.SetClip(r);
    switch (c->kind) {
      case ZQ_COMP_SLIDER: DrawSlider(canvas, box, *c); break;
      case ZQ_COMP_TEXT: DrawTextField(canvas, box, *c); break;
      case ZQ_COMP_BUTTON: DrawButton(canvas, box, *c); break;
      // Other kinds draw nothing. Components are drawn in list order, so a later one covers an
      // earlier one where they overlap.
      default: break;
    }
  }
  canvas.ClearClip();
}

// libpng calls this for each piece of output; the vector is the pointer that EncodeRows registered
// with png_set_write_fn.
void WritePng(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush.
void FlushPng(png_structp) {}

} // namespace

std::optional<Picture> RenderWindow(ZqWindowID handle, int scale) {
  const ToolkitState &s = State();
  const Window *w = s.windows.Find(Raw(handle));
  if (!w) return std::nullopt;
  scale = std::clamp(scale, 1, 8);
  // Bounded so that a window of absurd size cannot exhaust memory.
  int width = std::clamp(w->width, 1, 4096);
  // The model's height is that of the client area alone; the title bar is added above it.
  int height = std::clamp(w->height, 0, 4096) + kTitleBarHeight;
  // Everything is drawn at one pixel per unit and enlarged only at the end, so the drawing
  // functions need not know the scale.
  Canvas canvas(width, height);
  canvas.Fill({0, 0, width, height}, kFace);
  // A closed window is still drawn, told apart by its grey title bar.
  canvas.Fill({0, 0, width, kTitleBarHeight}, w->open ? kTitleOpen : kTitleClosed);
  canvas.SetClip({0, 0, width - 4, kTitleBarHeight});
  canvas.Text(4, (kTitleBarHeight - kTextHeight) / 2 + 1, w->title, kLight);
  canvas.ClearClip();
  for (std::uint32_t paneHandle : w->panes) {
    const Pane *pane = s.panes.Find(paneHandle);
    if (!pane) continue;
    Rect at = PanePosition(*pane);
    // Pane positions count from the top of the client area, so they move down by the title bar.
    at.y += kTitleBarHeight;
    Rect client{0, kTitleBarHeight, width, height - kTitleBarHeight};
    Rect visible = Intersect(at, client);
    canvas.SetClip(visible);
    if (pane->kind == PaneKind::Tabs) {
      DrawTabs(canvas, at, *pane);
    } else {
      DrawComps(canvas, at, *pane);
    }
    canvas.ClearClip();
  }
  // Drawn last so that no pane covers the window's frame.
  canvas.Border({0, 0, width, height}, kDark);
  return canvas.Scaled(scale);
}

namespace {

// libpng reports errors by longjmp, so this function holds nothing with a destructor.
bool EncodeRows(png_bytep *rows, int width, int height, std::vector<std::uint8_t> *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error in any libpng call below jumps back here with a nonzero value, and both structures
  // are freed. Neither pointer is changed between setjmp and such a jump, so both can still be
  // used.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, WritePng, FlushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_set_rows(png, info, rows);
  // Writes header, rows and end in one call, from the row pointers set just before; these must
  // stay valid until it returns.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Picture &picture) {
  std::vector<std::uint8_t> out;
  // The row pointers below are worked out from width and height, so a buffer of any other size
  // would be read out of bounds or cut short. An empty result means failure.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) {
    return out;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    // libpng takes rows as non-const pointers, but writing with the identity transform only reads
    // them.
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(
        &picture.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) * 3]);
  }
  // Room for the whole picture up front, so the writer never reallocates mid-stream.
  out.reserve(picture.rgb.size() + 1024);
  // A failure midway leaves part of a file in the vector; clearing it lets callers test for empty
  // alone.
  if (!EncodeRows(rows.data(), picture.width, picture.height, &out)) out.clear();
  return out;
}

std::vector<std::uint8_t> RenderWindowPng(ZqWindowID window, int scale) {
  auto picture = RenderWindow(window, scale);
  if (!picture) return {};
  return EncodePng(*picture);
}

// Encoding comes first, so an unknown window leaves an existing file at the path untouched.
bool WriteWindowPng(ZqWindowID window, const std::string &path, int scale) {
  std::vector<std::uint8_t> png = RenderWindowPng(window, scale);
  if (png.empty()) return false;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // result matters because buffered bytes may only fail to reach the disk at that point. A failed
  // write leaves the partial file in place.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

} // namespace zqt
