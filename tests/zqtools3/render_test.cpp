// Pictures of windows: deterministic PNGs a person can read, and pixels that follow the
// model (knobs at their positions, images in their buttons, hidden components absent).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit_fixture.hpp"

namespace {

const std::uint8_t kKeyRows[26] = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x1B, 0x00, 0x11, 0x00, 0x1B, 0x00, 0x0E, 0x00,
                                   0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x1C, 0x00, 0x04, 0x00, 0x0C};

// Each toolkit unit becomes a 2 x 2 block of picture pixels, so lengths double and pixel counts
// grow fourfold.
constexpr int kScale = 2;

// A panel laid out as the morph mixer lays out its own: three group tabs, three rows of
// slider, value field, previous-key, key marker and next-key, and two buttons below.
struct MixerLike {
  // The handles are plain values that own nothing: the toolkit's Reset destroys the objects behind
  // them and the panel must then be built again.
  ZqWindowID window;
  ZqPaneID tabs, rows;
  ZqCompID sliders[3], fields[3], previous[3], markers[3], next[3], reset, graph;
};

// The box gives x, y, width and height in pane coordinates, then the width of the label part. It
// is read during the call here, so callers can pass a temporary.
ZqCompID Place(ZqPaneID pane, int32_t kind, ZqBox box, const char *label) {
  ZqCompID c = WPaneCompAdd(pane, kind);
  ICompSetBox(c, &box);
  ICompSetLabel(c, label);
  return c;
}

MixerLike BuildMixerLike() {
  // Registered on every build, so the panel does not depend on what an earlier one left behind;
  // registering an id again merely replaces its image.
  static const MonoImageDef key[] = {{0x44100000, kKeyRows, 11, 13}, {0, nullptr, 0, 0}};
  MonoImageDefsAdd(key);
  MixerLike m{};
  const int rows = 3, width = 455;
  m.window = WObjCreate(nullptr);
  WObjSetTitle(m.window, "Shapeset Mixer  v 1.28   Head");
  m.tabs = WPaneCreateTabs(16, 0);
  WPaneSetWindow(m.tabs, m.window);
  // A width of 0 stretches the pane to the window's width, while the height of 22 is fixed. For
  // the row pane below, a height of -24 means the window's height less 24.
  WPaneAutoPosition(m.tabs, 0, 0, 0, 22);
  for (const char *group : {"Brow", "Mouth", "Miscellaneous"}) {
    TabPaneInsertTab(m.tabs, group, nullptr, -1);
  }
  // The first tab inserted is marked by itself, so Mouth has to be chosen explicitly; the final 0
  // asks for no event.
  TabPaneSelectSet(m.tabs, 1, 0);
  m.rows = WPaneCreateComp();
  WPaneSetWindow(m.rows, m.window);
  WPaneSetPosition(m.rows, 0, 24, width, 554);
  WPaneAutoPosition(m.rows, 0, 24, 0, -24);
  const char *names[3] = {"Open", "Smile", "Pucker"};
  const double weights[3] = {0.57, 1.5, 0.0};
  for (int r = 0; r < rows; ++r) {
    // Rows start at 8, 35 and 62. With boxes 19 high that leaves 8 units between them.
    int y = 8 + 27 * r;
    m.sliders[r] = Place(m.rows, ZQ_COMP_SLIDER, {2, y, 320, 19, 120, 2}, names[r]);
    ICompSliderSetRange(m.sliders[r], 0, 100, 1);
    // The slider counts in hundredths. The weight 1.5 gives 150, beyond the range of 0 to 100, so
    // the second row starts with its knob at the end.
    ICompSetSlider(m.sliders[r], static_cast<int32_t>(weights[r] * 100.0));
    m.fields[r] = Place(m.rows, ZQ_COMP_TEXT, {324, y, 64, 19, 0, 2}, "");
    // Type 4 shows three decimals, so 1.5 appears as 1.500.
    ICompTextSetType(m.fields[r], 4);
    // Text fields start out read-only, unlike buttons and sliders.
    ICompSetActive(m.fields[r], 1);
    ICompTextSetFlt(m.fields[r], weights[r]);
    // A label of the form "\003(i:N)" shows image N instead of text; 6 and 7 are the toolkit's own
    // arrows.
    m.previous[r] = Place(m.rows, ZQ_COMP_BUTTON, {392, y, 19, 19, 0, 2}, "\003(i:6)");
    // Only the first row carries a key. The empty labels of the other two let a test check that a
    // marker without an image stays blank.
    m.markers[r] = Place(m.rows, ZQ_COMP_BUTTON, {411, y, 19, 19, 0, 2}, r == 0 ? "\003(i:1141899264)" : "");
    ICompButtonSetType(m.markers[r], ZQ_BUTTON_MARKER);
    m.next[r] = Place(m.rows, ZQ_COMP_BUTTON, {430, y, 19, 19, 0, 2}, "\003(i:7)");
  }
  // Comes to 457 x 140 for three rows. The auto-placed panes follow this size, so the row pane
  // ends up 116 high and has room for the buttons, which end at 108.
  WObjSetSize(m.window, width + 2, 59 + 27 * rows);
  m.reset = Place(m.rows, ZQ_COMP_BUTTON, {122, 8 + 27 * rows, 98, 19, 0, 0}, "Reset");
  ICompButtonSetType(m.reset, 0);
  m.graph = Place(m.rows, ZQ_COMP_BUTTON, {224, 8 + 27 * rows, 98, 19, 0, 0}, "Graph Editor");
  ICompButtonSetType(m.graph, 1);
  WObjOpen(m.window);
  return m;
}

using Render = Toolkit;

// The pixel at window coordinates (x, y of the client area; negative y is the title).
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

// Takes picture pixels, already scaled and counted from the top of the title bar, unlike the boxes
// of components. Pixels are three bytes each, row after row without padding. There is no bounds
// check, so both coordinates must lie inside the picture.
Rgb At(const zqt::Picture &p, int x, int y) {
  std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 3;
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

// Black pixels within a component's box (pane coordinates of the row pane at y 24).
int InkIn(const zqt::Picture &p, ZqBox box) {
  // Only pure black counts, which leaves out faces and edges in other colours. Pane coordinates
  // become picture pixels by adding the pane's offset of 24 and the title bar to y, then scaling:
  // a box at y 8 starts at (24 + title bar + 8) * 2.
  int ink = 0;
  for (int y = (24 + zqt::kTitleBarHeight + box.y) * kScale;
       y < (24 + zqt::kTitleBarHeight + box.y + box.height) * kScale; ++y) {
    for (int x = box.x * kScale; x < (box.x + box.width) * kScale; ++x) {
      ink += At(p, x, y) == Rgb{0, 0, 0};
    }
  }
  return ink;
}

// The id must be registered or built in, since the lookup result is used without a check.
int InkOf(std::uint32_t id) {
  auto image = zqt::FindImage(id);
  int ink = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) ink += image->Ink(x, y);
  }
  return ink;
}

ZqBox BoxOf(ZqCompID c) {
  ZqBox box;
  ICompGetBox(c, &box);
  return box;
}

// A file that cannot be opened gives an empty vector, so a missing picture shows up as a failed
// comparison.
std::vector<std::uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Render, SamePanelGivesTheSameBytes) {
  MixerLike m = BuildMixerLike();
  std::vector<std::uint8_t> first = zqt::RenderWindowPng(m.window, kScale);
  std::vector<std::uint8_t> second = zqt::RenderWindowPng(m.window, kScale);
  // Rendering gives an empty vector on failure, and two empty vectors would compare equal.
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
  // From here the handles in the first panel are dead; only the rebuilt one may be rendered.
  zqt::Reset();
  MixerLike again = BuildMixerLike();
  EXPECT_EQ(zqt::RenderWindowPng(again.window, kScale), first) << "and a rebuilt one too";
}

TEST_F(Render, PngHasTheWindowSizeAndNoTimeChunk) {
  MixerLike m = BuildMixerLike();
  std::vector<std::uint8_t> png = zqt::RenderWindowPng(m.window, kScale);
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13,
  // checksum 4. The reads at offsets 16 and 20 below stay inside it.
  ASSERT_GT(png.size(), 33u);
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
  auto be32 = [&](std::size_t at) {
    // Each byte is widened before shifting, because a plain byte would promote to a signed int and
    // 24 places could reach its sign bit.
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
           png[at + 3];
  };
  // Width and height are the first two big-endian fields of IHDR. The width is 457 * 2 = 914; the
  // height adds the title bar to the client area's 140 before scaling.
  EXPECT_EQ(be32(16), 457u * kScale);
  EXPECT_EQ(be32(20), (59u + 27 * 3 + zqt::kTitleBarHeight) * kScale);
  std::string bytes(png.begin(), png.end());
  // A time stamp or text chunk could make two renderings of the same panel differ.
  EXPECT_EQ(bytes.find("tIME"), std::string::npos);
  EXPECT_EQ(bytes.find("tEXt"), std::string::npos);
}

TEST_F(Render, MatchesTheKeptPicture) {
  MixerLike m = BuildMixerLike();
  std::vector<std::uint8_t> png = zqt::RenderWindowPng(m.window, kScale);
  std::string seen = std::string(ZQT_PICTURE_DIR) + "/mixer_like_panel.png";
  // Written before the comparison with the kept picture, so there is a file to look at when that
  // comparison fails.
  ASSERT_TRUE(zqt::WriteWindowPng(m.window, seen, kScale));
  EXPECT_EQ(ReadFile(seen), png);
  std::string golden = std::string(ZQT_GOLDEN_DIR) + "/mixer_like_panel.png";
  const char *update = std::getenv("ZQTOOLS3_UPDATE_GOLDEN");
  // An empty value or "0" counts as not asking for an update. When the kept picture is rewritten,
  // the comparison below reads the new file back in the same run.
  if (update && *update && std::string(update) != "0") {
    ASSERT_TRUE(zqt::WriteWindowPng(m.window, golden, kScale));
  }
  EXPECT_EQ(ReadFile(golden), png) << "the picture changed; look at " << seen
                                   << " and, if it is right, run again with ZQTOOLS3_UPDATE_GOLDEN=1";
}

TEST_F(Render, ImageLabelsShowTheirImages) {
  MixerLike m = BuildMixerLike();
  auto p = zqt::RenderWindow(m.window, kScale);
  ASSERT_TRUE(p);
  const int perPixel = kScale * kScale;
  // Exact equality shows that the image is drawn whole and that nothing else in the button is pure
  // black. The 11 x 13 key fits inside the 19 x 19 box with room to spare.
  EXPECT_EQ(InkIn(*p, BoxOf(m.markers[0])), InkOf(0x44100000) * perPixel);
  EXPECT_EQ(InkIn(*p, BoxOf(m.markers[1])), 0) << "an empty marker shows nothing";
  EXPECT_EQ(InkIn(*p, BoxOf(m.previous[2])), InkOf(ZQ_IMAGE_PREVIOUS) * perPixel);
  EXPECT_EQ(InkIn(*p, BoxOf(m.next[2])), InkOf(ZQ_IMAGE_NEXT) * perPixel);
  EXPECT_GT(InkIn(*p, BoxOf(m.reset)), 0) << "the label is drawn";
}

TEST_F(Render, TheKnobMovesWithThePositionAndOnlyInsideTheSlider) {
  MixerLike m = BuildMixerLike();
  ICompSetSlider(m.sliders[1], 20);
  // The two pictures differ in one slider position only, so every differing pixel belongs to that
  // knob's move.
  auto low = zqt::RenderWindow(m.window, kScale);
  ICompSetSlider(m.sliders[1], 80);
  auto high = zqt::RenderWindow(m.window, kScale);
  ZqBox box = BoxOf(m.sliders[1]);
  int changed = 0;
  for (int y = 0; y < low->height; ++y) {
    for (int x = 0; x < low->width; ++x) {
      if (At(*low, x, y) == At(*high, x, y)) continue;
      ++changed;
      // Scaling is undone before the title bar and the pane offset of 24 are subtracted, which
      // leaves pane coordinates comparable with the box. Allowed columns run from 2 + 120 = 122 up
      // to but not including 2 + 320 = 322.
      int wx = x / kScale, wy = y / kScale - zqt::kTitleBarHeight - 24;
      ASSERT_GE(wx, box.x + box.labelWidth) << "the label part stays";
      ASSERT_LT(wx, box.x + box.width);
      ASSERT_GE(wy, box.y);
      ASSERT_LT(wy, box.y + box.height);
    }
  }
  // Without a difference the checks in the loop would never have run.
  EXPECT_GT(changed, 0);
  // Beyond the ends the knob sits at the end.
  ICompSetSlider(m.sliders[1], 150);
  auto over = zqt::RenderWindow(m.window, kScale);
  ICompSetSlider(m.sliders[1], 100);
  EXPECT_EQ(zqt::RenderWindow(m.window, kScale)->rgb, over->rgb);
}

TEST_F(Render, HiddenComponentsAreNotDrawn) {
  MixerLike m = BuildMixerLike();
  for (ZqCompID c : {m.sliders[2], m.fields[2], m.previous[2], m.markers[2], m.next[2]}) {
    ICompSetVisible(c, 0);
  }
  auto p = zqt::RenderWindow(m.window, kScale);
  // The sample lies at pane y 6, above the first row at y 8, so it shows the bare pane colour.
  Rgb face = At(*p, 3 * kScale, (zqt::kTitleBarHeight + 30) * kScale);
  ZqBox row = BoxOf(m.sliders[2]);
  for (int y = (zqt::kTitleBarHeight + 24 + row.y) * kScale;
       y < (zqt::kTitleBarHeight + 24 + row.y + row.height) * kScale; ++y) {
    // Spans the whole row, from the slider's left edge at 2 to the end of the next-key button at
    // 430 + 19 = 449.
    for (int x = 2 * kScale; x < 449 * kScale; ++x) ASSERT_EQ(At(*p, x, y), face) << x << "," << y;
  }
}

TEST_F(Render, TextChangesThePicture) {
  MixerLike m = BuildMixerLike();
  auto before = zqt::RenderWindow(m.window, kScale);
  ICompTextSetFlt(m.fields[0], 0.25);
  ICompSetLabel(m.sliders[0], "Wide");
  WObjSetTitle(m.window, "Another title");
  auto after = zqt::RenderWindow(m.window, kScale);
  EXPECT_NE(before->rgb, after->rgb);
  // The marked tab is drawn differently from the others: choosing another changes it.
  TabPaneSelectSet(m.tabs, 0, 0);
  EXPECT_NE(zqt::RenderWindow(m.window, kScale)->rgb, after->rgb);
}

TEST_F(Render, AWindowWithOnlyATitleAndDeadHandles) {
  ZqWindowID w = WObjCreate(nullptr);
  WObjSetTitle(w, "Shapeset Mixer  v 1.28   Empty");
  // The window was never opened and has no panes, yet it can be rendered; only its title and empty
  // client area are there.
  auto p = zqt::RenderWindow(w, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, ZQ_WINDOW_DEFAULT_WIDTH);
  EXPECT_EQ(p->height, ZQ_WINDOW_DEFAULT_HEIGHT + zqt::kTitleBarHeight);
  WObjDestroy(w);
  // A dead handle gives each function's own empty result: no picture, no bytes, or false with
  // nothing to compare.
  EXPECT_FALSE(zqt::RenderWindow(w));
  EXPECT_TRUE(zqt::RenderWindowPng(w).empty());
  EXPECT_FALSE(zqt::WriteWindowPng(w, std::string(ZQT_PICTURE_DIR) + "/none.png"));
  EXPECT_TRUE(zqt::EncodePng(zqt::Picture{}).empty());
}

}  // namespace
