// Drawing an options panel: as lines of text, and as a window a person can read, with a
// title bar, each control's label over it, each embedded value panel drawn as the value
// panel service draws it, and the closing buttons of a panel opened with them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "panel_state.hpp"
#include "text_canvas.hpp"
#include "zqhost/errors.hpp"

namespace zq {

// Turns a live panel into indented text or into an image, reading the same controls in the same
// order for both and throwing for a panel that is not live. Embedded value panels are asked for
// their own text or picture, and one that is null or no longer live shows as "(empty)". The image
// is made in two passes, because the canvas needs its final size first: one renders the bodies and
// adds up the space, the other draws with the same steps.
std::string PanelServices::text(ZqPanelID panel) const {
  const Panel &p = need(panel);
  std::string out = p.title + "\n";
  const auto &values = host_->set<XPanelServices>();
  for (const auto &c : p.controls) {
    out += "  " + c.label + " (" + c.controlClass + ")\n";
    if (!c.xpanel || !values.live(c.xpanel)) {
      out += "    (empty)\n";
      continue;
    }
    const std::string inner = values.text(c.xpanel);
    std::size_t start = 0;
    while (start < inner.size()) {
      const std::size_t end = inner.find('\n', start);
      out += "    " + inner.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return out;
}

namespace {

using Colour = TextCanvas::Colour;

constexpr Colour kWindow{214, 216, 220};
constexpr Colour kWindowEdge{60, 64, 72};
constexpr Colour kTitleBar{28, 36, 52};
constexpr Colour kTitleText{255, 255, 255};
constexpr Colour kCaption{60, 60, 60};
constexpr Colour kEmpty{236, 236, 232};
constexpr Colour kButton{206, 210, 218};
constexpr Colour kButtonEdge{70, 76, 90};

constexpr int kTextHeight = TextCanvas::kTextHeight;
constexpr int kPad = 10;
constexpr int kBarHeight = 34;
constexpr int kCaptionHeight = 24;
constexpr int kButtonWidth = 96;

int textWidth(const std::string &s) { return TextCanvas::textWidth(s); }

}  // namespace

RgbImage PanelServices::render(ZqPanelID panel) const {
  const Panel &p = need(panel);
  const auto &values = host_->set<XPanelServices>();

  // Each control: its caption, then its value panel (or an empty box of one row).
  std::vector<RgbImage> bodies;
  int width = textWidth(p.title) + 2 * kPad;
  int height = kBarHeight + kPad;
  for (const auto &c : p.controls) {
    RgbImage body;
    if (c.xpanel && values.live(c.xpanel)) {
      body = values.render(c.xpanel);
    } else {
      // Only the size is set; the pixel data stays empty, and that is how the drawing pass
      // recognises an empty box.
      body.width = std::max(textWidth("(empty)") + 2 * kPad, 200);
      body.height = kBarHeight;
    }
    // The extra 2 is the frame, one pixel on each side of the body.
    width = std::max({width, body.width + 2 * kPad + 2, textWidth(c.label) + 2 * kPad});
    // Must match the steps y takes when drawing. One empty control without buttons gives 34 + 10,
    // then 24 + 34 + 2 + 10, then 10 at the bottom: 124 in all.
    height += kCaptionHeight + body.height + 2 + kPad;
    bodies.push_back(std::move(body));
  }
  // The flags are those of the latest accepted open call, so the buttons still show after the
  // panel has closed.
  const bool buttons = p.flags & ZQ_PANEL_OPEN_BUTTONS;
  if (buttons) {
    // Two buttons with a gap before, between and after them need 2 * 96 + 3 * 10 = 222 pixels.
    width = std::max(width, 2 * kButtonWidth + 3 * kPad);
    height += kBarHeight;
  }
  height += kPad;

  TextCanvas canvas(width, height, kWindow);
  canvas.frame(0, 0, width, height, kWindowEdge);
  canvas.box(0, 0, width, kBarHeight, kTitleBar);
  canvas.text(kPad, (kBarHeight - kTextHeight) / 2, p.title, kTitleText);
  int y = kBarHeight + kPad;
  for (std::size_t i = 0; i < p.controls.size(); ++i) {
    canvas.text(kPad, y + (kCaptionHeight - kTextHeight) / 2, p.controls[i].label, kCaption);
    y += kCaptionHeight;
    const auto &body = bodies[i];
    canvas.frame(kPad, y, body.width + 2, body.height + 2, kWindowEdge);
    if (body.rgb.empty()) {
      canvas.box(kPad + 1, y + 1, body.width, body.height, kEmpty);
      canvas.text(kPad + 1 + kPad, y + 1 + (body.height - kTextHeight) / 2, "(empty)", kCaption);
    } else {
      canvas.image(kPad + 1, y + 1, body);
    }
    y += body.height + 2 + kPad;
  }
  if (buttons) {
    const char *names[2] = {"OK", "Cancel"};
    for (int b = 0; b < 2; ++b) {
      // Counts back from the right edge: at width 400, OK starts at 188 and Cancel at 294, ending
      // at 390 with one gap left.
      const int x = width - (2 - b) * (kButtonWidth + kPad);
      canvas.box(x, y, kButtonWidth, kBarHeight - 6, kButton);
      canvas.frame(x, y, kButtonWidth, kBarHeight - 6, kButtonEdge);
      canvas.text(x + (kButtonWidth - textWidth(names[b])) / 2, y + (kBarHeight - 6 - kTextHeight) / 2, names[b],
                  kCaption);
    }
  }
  return canvas.take();
}

void PanelServices::writePng(ZqPanelID panel, const std::filesystem::path &path) const {
  zq::writePng(render(panel), path, "the panel's PNG image");
}

}  // namespace zq
