// One-bit images (MonoImageDefsAdd, the toolkit's own arrows 6 and 7, image labels) and
// the debug log (DBprintf).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state.h"

using namespace zqt;
using namespace zqt::detail;

namespace {

// Enough for any test run; older lines go first.
constexpr std::size_t kMaxLogLines = 100000;

// Builds an image from rows of '#' (ink) and '.' (paper), at most 16 wide.
zqt::Image FromArt(std::uint32_t id, std::initializer_list<const char *> art) {
  // Each row becomes one 16-bit word with the leftmost column in bit 15, the layout that
  // Image::Ink reads back. The row "##.....#." sets bits 15, 14 and 8, giving 0xC100, stored as
  // the bytes 0x00 and 0xC1.
  zqt::Image image;
  image.id = id;
  image.height = static_cast<std::uint16_t>(art.size());
  for (const char *row : art) {
    std::uint16_t word = 0;
    std::size_t width = std::strlen(row);
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x] == '#') word = static_cast<std::uint16_t>(word | 0x8000u >> x);
    }
    // The last row decides the width, so the rows of one picture must all be equally long.
    image.width = static_cast<std::uint16_t>(width);
    image.rows.push_back(static_cast<std::uint8_t>(word & 0xFF));
    image.rows.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return image;
}

// Go to the previous key: a bar and an arrow pointing left.
const zqt::Image kPrevious = FromArt(ZQ_IMAGE_PREVIOUS, {
                                                            ".#......#",
                                                            ".#.....##",
                                                            ".#....###",
                                                            ".#...####",
                                                            ".#..#####",
                                                            ".#...####",
                                                            ".#....###",
                                                            ".#.....##",
                                                            ".#......#",
                                                        });

// Go to the next key: an arrow pointing right and a bar.
const zqt::Image kNext = FromArt(ZQ_IMAGE_NEXT, {
                                                    "#......#.",
                                                    "##.....#.",
                                                    "###....#.",
                                                    "####...#.",
                                                    "#####..#.",
                                                    "####...#.",
                                                    "###....#.",
                                                    "##.....#.",
                                                    "#......#.",
                                                });

// Unset, empty and exactly "0" mean off; any other value, even "false", turns the echo on.
bool EchoFromEnvironment() {
  const char *value = std::getenv("ZQTOOLS3_DEBUG");
  return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

namespace zqt {

// Coordinates outside the image count as paper, so a caller need not check them first.
bool Image::Ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height || x >= 16) return false;
  std::size_t at = static_cast<std::size_t>(y) * 2;
  // The row bytes are checked too, because an Image whose rows are shorter than its height must
  // not be read past its end.
  if (at + 1 >= rows.size()) return false;
  unsigned word = rows[at] | unsigned{rows[at + 1]} << 8;
  return (word & (0x8000u >> x)) != 0;
}

// Built-in images are looked up before registered ones. The result is a copy, so it stays valid
// after Reset or a new registration changes the table.
std::optional<Image> FindImage(std::uint32_t id) {
  if (const Image *own = BuiltinImage(id)) return *own;
  auto &images = State().images;
  auto it = images.find(id);
  if (it == images.end()) return std::nullopt;
  return it->second;
}

// Lists what MonoImageDefsAdd stored; the two built-in arrows live outside that table and do not
// appear.
std::vector<std::uint32_t> RegisteredImageIds() {
  std::vector<std::uint32_t> ids;
  for (auto &entry : State().images) ids.push_back(entry.first);
  return ids;
}

// Oldest line first, as a copy that later DBprintf calls cannot change.
std::vector<std::string> DebugLog() {
  auto &log = State().debugLog;
  return {log.begin(), log.end()};
}

void ClearDebugLog() { State().debugLog.clear(); }

// Passing false does not silence an echo asked for through the environment, since DBprintf accepts
// either switch.
void SetDebugEcho(bool on) { State().debugEcho = on; }

} // namespace zqt

namespace zqt::detail {

const Image *BuiltinImage(std::uint32_t id) {
  if (id == ZQ_IMAGE_PREVIOUS) return &kPrevious;
  if (id == ZQ_IMAGE_NEXT) return &kNext;
  return nullptr;
}

// An image label is the marker character followed by exactly "(i:N)". Anything else gives nullopt,
// and DrawLabel then draws it as text.
std::optional<std::uint32_t> LabelImage(const std::string &label) {
  if (label.size() < 2 || label[0] != ZQ_LABEL_IMAGE) return std::nullopt;
  int id = 0;
  int used = -1;
  // The %n is stored only once the closing parenthesis has matched. Without it sscanf would still
  // return 1 for "(i:12", so used staying at -1 is what rejects that label.
  if (std::sscanf(label.c_str() + 1, "(i:%d)%n", &id, &used) != 1 || used < 0) {
    return std::nullopt;
  }
  // The count starts after the marker, hence the extra one: "(i:12)" uses 6 characters and the
  // whole label must have 7. Trailing characters make the label plain text.
  if (static_cast<std::size_t>(used) + 1 != label.size()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

} // namespace zqt::detail

extern "C" {

// The array ends at the first entry with id 0, so it must have one. The result counts the images
// stored, not those skipped, and a null array stores none.
int32_t MonoImageDefsAdd(const MonoImageDef *defs) {
  if (!defs) return 0;
  int32_t added = 0;
  for (const MonoImageDef *def = defs; def->id != 0; ++def) {
    // A built-in id is refused because FindImage would go on returning the built-in picture.
    if (!def->rows || def->width == 0 || def->width > 16 || def->height == 0 ||
        BuiltinImage(def->id)) {
      Report(Rule::BadArgument, "MonoImageDefsAdd",
             "MonoImageDefsAdd: image " + std::to_string(def->id) + " (" +
                 std::to_string(def->width) + " x " + std::to_string(def->height) +
                 (def->rows ? "" : ", no rows") + ") cannot be registered; skipped");
      continue;
    }
    Image image;
    image.id = def->id;
    image.width = def->width;
    image.height = def->height;
    // Two entries are read for each row whatever the width, so an image 9 rows high needs 18.
    image.rows.assign(def->rows, def->rows + std::size_t{def->height} * 2);
    // Registering an id again replaces the earlier image, and still counts as added.
    State().images[def->id] = std::move(image);
    ++added;
  }
  return added;
}

void DBprintf(const char *format, ...) {
  if (!format) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters and a terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ToolkitState &s = State();
  // Dropping the oldest line before adding keeps the log at kMaxLogLines at most.
  if (s.debugLog.size() >= kMaxLogLines) s.debugLog.pop_front();
  s.debugLog.emplace_back(line);
  // The environment is read once, on the first call that gets here; changing the variable later
  // has no effect. The line is echoed as formatted, with no newline added.
  static const bool echoEnv = EchoFromEnvironment();
  if (s.debugEcho || echoEnv) std::fputs(line, stderr);
}

} // extern "C"
