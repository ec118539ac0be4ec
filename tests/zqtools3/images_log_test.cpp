// Registered images and the debug log.
#include <string>
#include <vector>

#include "toolkit_fixture.hpp"

namespace {

using Images = Toolkit;
using DebugLog = Toolkit;

// The key image a module registers at startup: a key standing upright, 11 x 13.
const std::uint8_t kKeyRows[26] = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x1B, 0x00, 0x11, 0x00, 0x1B, 0x00, 0x0E, 0x00,
                                   0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x1C, 0x00, 0x04, 0x00, 0x0C};
// Decimal 1141899264, the form in which button labels such as "\003(i:1141899264)" name this
// image.
constexpr std::uint32_t kKeyId = 0x44100000;

// Goes through Ink rather than the raw bytes, so comparing the result with a drawn picture also
// checks bit order and row stride.
std::vector<std::string> Art(const zqt::Image &image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) row += image.Ink(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST_F(Images, KeyImageIsKeptAsACopyAndReadBack) {
  std::vector<std::uint8_t> rows(kKeyRows, kKeyRows + 26);
  // The entry with id 0 and null rows ends the list. The 26 bytes are 13 rows of one 16-bit word
  // each, of which 11 bits are used.
  MonoImageDef defs[2] = {{kKeyId, rows.data(), 11, 13}, {0, nullptr, 0, 0}};
  EXPECT_EQ(MonoImageDefsAdd(defs), 1);
  std::fill(rows.begin(), rows.end(), 0xFF);  // the caller's rows may go away
  auto image = zqt::FindImage(kKeyId);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->id, kKeyId);
  EXPECT_EQ(image->width, 11);
  EXPECT_EQ(image->height, 13);
  // Compared with the constant, because the vector handed to the registration now holds only 0xFF.
  EXPECT_EQ(image->rows, std::vector<std::uint8_t>(kKeyRows, kKeyRows + 26));
  EXPECT_EQ(zqt::RegisteredImageIds(), std::vector<std::uint32_t>{kKeyId});
  // Each row is a little-endian word with bit 15 leftmost: the key stands in the middle
  // of its 11 columns, bow on top, bit at the bottom.
  EXPECT_EQ(Art(*image), (std::vector<std::string>{
                             "...........",
                             "....###....",
                             "...##.##...",
                             "...#...#...",
                             "...##.##...",
                             "....###....",
                             ".....#.....",
                             ".....#.....",
                             ".....#.....",
                             ".....#.....",
                             "...###.....",
                             ".....#.....",
                             "....##.....",
                         }));
  EXPECT_EQ(zqt::ViolationCount(), 0u);
}

TEST_F(Images, ToolkitArrowsAreBuiltIn) {
  auto previous = zqt::FindImage(ZQ_IMAGE_PREVIOUS);
  auto next = zqt::FindImage(ZQ_IMAGE_NEXT);
  ASSERT_TRUE(previous && next);
  // The previous arrow points left (its widest row has ink to the right of its tip), the
  // next arrow is its mirror image.
  for (int y = 0; y < previous->height; ++y) {
    // Column x is paired with width - 1 - x: at a width of 9, column 0 meets column 8. The
    // previous arrow's size bounds both loops, so the two images are taken to be equally large.
    for (int x = 0; x < previous->width; ++x) {
      EXPECT_EQ(previous->Ink(x, y), next->Ink(previous->width - 1 - x, y)) << x << "," << y;
    }
  }
  EXPECT_TRUE(previous->Ink(1, 0)) << "the bar";
  EXPECT_TRUE(previous->Ink(4, 4)) << "the tip";
  EXPECT_FALSE(previous->Ink(4, 0));
  // The built-in arrows can be found by id but are not listed among the images a module has
  // registered.
  EXPECT_TRUE(zqt::RegisteredImageIds().empty());
}

TEST_F(Images, BadEntriesAreReportedAndSkippedTheRestRegistered) {
  // As little-endian words the rows are 0x8000 and 0x4000: ink at the left pixel of the first row
  // and at the second pixel of the next.
  static const std::uint8_t rows[4] = {0x00, 0x80, 0x00, 0x40};
  // Ids 1 and 8 are good, and 8 uses the full 16 bits of a row word. The other five fail one rule
  // each: null rows, zero width, width above 16, zero height, and an id that belongs to the
  // toolkit. A bad entry does not end the list, since 8 comes after all of them.
  MonoImageDef defs[] = {
      {1, rows, 2, 2}, {2, nullptr, 2, 2}, {3, rows, 0, 2},  {4, rows, 17, 2},
      {5, rows, 2, 0}, {6, rows, 2, 2},    {8, rows, 16, 2}, {0, nullptr, 0, 0},
  };
  EXPECT_EQ(MonoImageDefsAdd(defs), 2);
  EXPECT_EQ(zqt::RegisteredImageIds(), (std::vector<std::uint32_t>{1, 8}));
  EXPECT_EQ(zqt::ViolationCount(zqt::Rule::BadArgument), 5u);
  EXPECT_EQ(zqt::FindImage(ZQ_IMAGE_PREVIOUS)->width, 9) << "6 stays the toolkit's own";
  EXPECT_EQ(MonoImageDefsAdd(nullptr), 0);
}

TEST_F(Images, RegisteringAnIdAgainReplacesIt) {
  // The replacement is larger than the first image, so a height of 2 and ink at (1, 1), from the
  // second 0x4000 word, can only come from the second registration.
  static const std::uint8_t one[2] = {0x00, 0x80}, two[4] = {0x00, 0x40, 0x00, 0x40};
  MonoImageDef first[] = {{9, one, 1, 1}, {0, nullptr, 0, 0}};
  MonoImageDef second[] = {{9, two, 2, 2}, {0, nullptr, 0, 0}};
  MonoImageDefsAdd(first);
  MonoImageDefsAdd(second);
  auto image = zqt::FindImage(9);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height, 2);
  EXPECT_TRUE(image->Ink(1, 1));
  EXPECT_FALSE(zqt::FindImage(10).has_value());
}

TEST_F(DebugLog, LinesAreFormattedAndKeptInOrder) {
  DBprintf("tab pane1 event : %d(%lx)\n", 2, 0xbeefUL);
  DBprintf("%s=%.2f", "weight", 0.5);
  // The newline stays in the stored line when the format has one, and none is added when it has
  // not.
  EXPECT_EQ(zqt::DebugLog(), (std::vector<std::string>{"tab pane1 event : 2(beef)\n", "weight=0.50"}));
  zqt::ClearDebugLog();
  EXPECT_TRUE(zqt::DebugLog().empty());
}

TEST_F(DebugLog, LongLinesAreCutNotOverrun) {
  std::string big(5000, 'x');
  // The cut at 1023 characters falls inside the first argument, so neither the bar nor the second
  // argument reaches the log.
  DBprintf("%s|%s", big.c_str(), big.c_str());
  ASSERT_EQ(zqt::DebugLog().size(), 1u);
  EXPECT_EQ(zqt::DebugLog()[0], std::string(1023, 'x'));
}

TEST_F(DebugLog, EchoGoesToStderrOnlyWhenAskedFor) {
  ::testing::internal::CaptureStderr();
  DBprintf("quiet\n");
  zqt::SetDebugEcho(true);
  DBprintf("loud %d\n", 7);
  zqt::SetDebugEcho(false);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Skipped when the variable is set, because the environment may then have the echo on before the
  // test asks for it.
  if (!std::getenv("ZQTOOLS3_DEBUG")) {
    EXPECT_EQ(err.find("quiet"), std::string::npos);
  }
  EXPECT_NE(err.find("loud 7\n"), std::string::npos);
  // The log keeps both lines, whether or not they were echoed.
  EXPECT_EQ(zqt::DebugLog().size(), 2u);
}

}  // namespace
