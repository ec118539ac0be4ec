// Drawing a value panel: as lines of text, and as an image a person can read, with a
// title bar, one row per control (or per group of controls), labels beside their value
// fields and buttons drawn as raised boxes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "panel.hpp"
#include "text_canvas.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {

// Groups copies of the controls by their row number, which must not be negative because it is used
// as an index. Order within a row is kept, and an unused number leaves an empty row: controls on
// rows 0 and 2 give three rows, the middle one blank in both the text and the image.
std::vector<std::vector<XControl>> rowsOf(const std::vector<XControl> &controls) {
  std::vector<std::vector<XControl>> rows;
  for (const auto &c : controls) {
    if (static_cast<std::size_t>(c.row) >= rows.size()) rows.resize(c.row + 1);
    rows[c.row].push_back(c);
  }
  return rows;
}

std::string choiceHint(const XControl &c) {
  if (c.choices.empty()) return {};
  std::string out = "  (";
  for (std::size_t i = 0; i < c.choices.size(); ++i) out += (i ? "|" : "") + c.choices[i];
  return out + ")";
}

}  // namespace

std::string XPanelServices::text(ZqXPanelID panel) const {
  const Panel &p = need(panel);
  std::string t = title(panel);
  std::string out = (t.empty() ? p.name() : t) + "\n";
  for (const auto &row : rowsOf(controls(panel))) {
    // This space plus the one added before each control indents the line by two and separates
    // neighbours by one, as in "  Gain: 0.5 [Reset]".
    std::string line = " ";
    for (const auto &c : row) {
      line += " ";
      if (c.type == ZQ_XCTL_BUTTON) {
        line += "[" + c.label + "]";
      } else if (c.dataType.empty()) {
        line += c.label + ": (no value)";
      } else {
        line += c.label + ": " + c.shown() + choiceHint(c);
      }
    }
    out += line + "\n";
  }
  return out;
}

namespace {

using Canvas = TextCanvas;

constexpr Canvas::Colour kBackground{236, 236, 232};
constexpr Canvas::Colour kTitleBar{52, 64, 84};
constexpr Canvas::Colour kTitleText{255, 255, 255};
constexpr Canvas::Colour kLabel{30, 30, 30};
constexpr Canvas::Colour kField{255, 255, 255};
constexpr Canvas::Colour kFieldEdge{120, 120, 120};
constexpr Canvas::Colour kButton{206, 210, 218};
constexpr Canvas::Colour kButtonEdge{70, 76, 90};
constexpr Canvas::Colour kValue{0, 0, 0};

constexpr int kPad = 10;
constexpr int kRowHeight = 34;
constexpr int kFieldWidth = 220;
constexpr int kGap = 14;

// One piece of a row: a label, a value field or a button, with its width.
struct Piece {
  enum Kind { Label, Field, Button } kind;
  std::string text;
  int width;
};

// Gives the pieces of a row from left to right, with widths that render uses both to size the
// image and to place the boxes. Only a control alone in its row has its label widened to
// labelColumn; in shared rows labels keep their own width.
std::vector<Piece> piecesOf(const std::vector<XControl> &row, int labelColumn) {
  std::vector<Piece> out;
  bool firstLabel = true;
  for (const auto &c : row) {
    if (c.type == ZQ_XCTL_BUTTON) {
      out.push_back({Piece::Button, c.label, Canvas::textWidth(c.label) + 2 * kPad});
      continue;
    }
    const int lw = Canvas::textWidth(c.label);
    out.push_back({Piece::Label, c.label, firstLabel && row.size() == 1 ? std::max(lw, labelColumn) : lw});
    firstLabel = false;
    std::string shown = c.dataType.empty() ? "(no value)" : c.shown();
    // Added before the width is measured, so the field has room for the mark that shows a list of
    // choices. A field stays at 220 until its text is wider than 200, then grows with it.
    if (!c.choices.empty()) shown += "  v";
    out.push_back({Piece::Field, shown, std::max(kFieldWidth, Canvas::textWidth(shown) + 2 * kPad)});
  }
  return out;
}

}  // namespace

RgbImage XPanelServices::render(ZqXPanelID panel) const {
  const Panel &p = need(panel);
  const std::string t = title(panel).empty() ? p.name() : title(panel);
  const auto rows = rowsOf(controls(panel));

  // Labels of single-control rows line up in one column.
  int labelColumn = 0;
  // Has to finish before any row is laid out, since each lone label is widened to the widest one
  // found here.
  for (const auto &row : rows)
    if (row.size() == 1 && row[0].type != ZQ_XCTL_BUTTON)
      labelColumn = std::max(labelColumn, Canvas::textWidth(row[0].label));

  std::vector<std::vector<Piece>> laid;
  int width = Canvas::textWidth(t) + 2 * kPad;
  for (const auto &row : rows) {
    laid.push_back(piecesOf(row, labelColumn));
    // Each piece adds a gap after it, so the last gap is swapped for the right margin below.
    // Pieces of 60 and 220 give 10 + 74 + 234 = 318, then 318 - 14 + 10 = 314.
    int w = kPad;
    for (const auto &piece : laid.back()) w += piece.width + kGap;
    width = std::max(width, w - kGap + kPad);
  }
  const int titleHeight = kRowHeight;
  // The extra kPad is split above and below the rows. With three rows the height is 34 + 102 + 10
  // = 146; rows start at 39 and end at 141, leaving 5 under them.
  const int height = titleHeight + static_cast<int>(rows.size()) * kRowHeight + kPad;

  Canvas canvas(width, height, kBackground);
  canvas.box(0, 0, width, titleHeight, kTitleBar);
  canvas.text(kPad, (titleHeight - Canvas::kTextHeight) / 2, t, kTitleText);
  int y = titleHeight + kPad / 2;
  for (const auto &row : laid) {
    int x = kPad;
    // Boxes are inset by 3 at the top and bottom of the row, so those of neighbouring rows stay 6
    // apart.
    const int boxY = y + 3, boxH = kRowHeight - 6;
    const int textY = y + (kRowHeight - Canvas::kTextHeight) / 2;
    for (const auto &piece : row) {
      switch (piece.kind) {
        case Piece::Label: canvas.text(x, textY, piece.text, kLabel); break;
        case Piece::Field:
          canvas.box(x, boxY, piece.width, boxH, kField);
          canvas.frame(x, boxY, piece.width, boxH, kFieldEdge);
          canvas.text(x + kPad, textY, piece.text, kValue);
          break;
        case Piece::Button:
          canvas.box(x, boxY, piece.width, boxH, kButton);
          canvas.frame(x, boxY, piece.width, boxH, kButtonEdge);
          // A strip two pixels high near the bottom edge, which makes the button look raised and
          // sets it apart from a field.
          canvas.box(x + 1, boxY + boxH - 3, piece.width - 2, 2, kButtonEdge);
          canvas.text(x + kPad, textY, piece.text, kLabel);
          break;
      }
      x += piece.width + kGap;
    }
    y += kRowHeight;
  }
  return canvas.take();
}

void XPanelServices::writePng(ZqXPanelID panel, const std::filesystem::path &path) const {
  // The zq:: is needed: inside this member, a plain writePng would find the class's own function
  // and not the free one that takes an image.
  zq::writePng(render(panel), path, "the panel's PNG image");
}

}  // namespace zq
