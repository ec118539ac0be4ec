// The options panel as the host draws it: as text and as a PNG image a person can read.
#include <fstream>

#include "panel_fixture.hpp"

namespace zq::test {
namespace {

TEST_F(PanelTest, OptionsPanelDrawsAsTextAndPicture) {
  void *instance = create(KIND_MOTION);
  // The floats go in as scale, then offset, and the integer is the axis, so the panel should show
  // 0.75 as the offset, 2.5 as the scale and axis 2 as Z.
  load(KIND_MOTION, instance, floatsIntsOf(2.5f, 0.75f, 2));
  const auto png = scratchDir("texture-panel") / "texture-panel.png";
  std::string text;
  zq::RgbImage window, inner;
  // Text and pictures are taken inside the callback, while the panel is open and its value panel
  // is alive; only the copies are looked at afterwards.
  panels.whileOpening(
      [&] {
        InterfaceRecord record{};
        record.instance = instance;
        mod.activate(ZQ_CLASS_ITEM_MOTION_INTERFACE, "ZQ_TextureMotion", &record);
      },
      [&](ZqPanelID panel) {
        text = panels.text(panel);
        window = panels.render(panel);
        inner = values.render(panels.embeddedXPanel(panel));
        panels.writePng(panel, png);
      });
  EXPECT_EQ(text,
            "Texture Mapping options\n"
            "  Rozovodude (XPanelControl)\n"
            "    Apply Texture\n"
            "      Offset: 0.75 m\n"
            "      Scale: 2.5 m\n"
            "      Axis: Z  (X|Y|Z)\n"
            "      [Texture]\n");
  EXPECT_GT(window.width, inner.width);
  EXPECT_GT(window.height, inner.height);
  ASSERT_EQ(window.rgb.size(), static_cast<std::size_t>(window.width) * window.height * 3);

  std::ifstream file(png, std::ios::binary);
  ASSERT_TRUE(file) << png;
  // The first 24 bytes of a PNG are enough: 8 of signature, 4 of chunk length, 4 of chunk type,
  // then width at 16 and height at 20.
  char header[24] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(std::string(header + 1, 3), "PNG");
  // PNG stores numbers with the high byte first. Going through unsigned char keeps a byte of 0x80
  // or more from turning negative: 0, 0, 1, 0x90 gives 400.
  const auto be32 = [&](int at) {
    return static_cast<int>(
        static_cast<unsigned char>(header[at]) << 24 | static_cast<unsigned char>(header[at + 1]) << 16 |
        static_cast<unsigned char>(header[at + 2]) << 8 | static_cast<unsigned char>(header[at + 3]));
  };
  EXPECT_EQ(be32(16), window.width);
  EXPECT_EQ(be32(20), window.height);
}

TEST_F(PanelTest, EmptyControlDrawsAsAnEmptyBox) {
  void *instance = create(KIND_CHANNEL);
  // The module's value panel is refused, yet the options panel still opens, with a control that
  // embeds nothing.
  values.refuseNextCreate();
  std::string text;
  zq::RgbImage window;
  panels.whileOpening(
      [&] {
        InterfaceRecord record{};
        record.instance = instance;
        mod.activate(ZQ_CLASS_CHANNEL_INTERFACE, "ZQ_TextureChannel", &record);
      },
      [&](ZqPanelID panel) {
        text = panels.text(panel);
        window = panels.render(panel);
      });
  EXPECT_EQ(text, "Texture Mapping options\n  Rozovodude (XPanelControl)\n    (empty)\n");
  EXPECT_GT(window.width, 0);
  EXPECT_GT(window.height, 0);
}

}  // namespace
}  // namespace zq::test
