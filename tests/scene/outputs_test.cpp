// The run's output files: complete or absent, and safe whatever the scene's names hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/frame_writer.hpp"
#include "zqhost/image.hpp"
#include "zqhost/output_file.hpp"
#include "zqhost/outputs.hpp"

namespace {

// A file that cannot be opened also reads as an empty string, so comparing with non-empty text
// proves that the file exists as well, while a missing file and an empty one look the same here.
std::string slurp(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Outputs, FilesAreWrittenWholeOrNotAtAll) {
  auto dir = zq::test::scratchDir("outputs");
  zq::writeFileAtomically(dir / "a.txt", "complete\n");
  EXPECT_EQ(slurp(dir / "a.txt"), "complete\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt.part"));
  // Counting the folder's entries catches a leftover temporary under whatever name it was given,
  // which the check for one fixed name above cannot.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  // A missing parent folder is an error for the caller to see: the write throws, and the folder is
  // not created on the way.
  EXPECT_THROW(zq::writeFileAtomically(dir / "missing-folder" / "b.txt", "x"), zq::HostError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST(Outputs, ObjHoldsEveryPointExactlyAndFacesFromOne) {
  // 0.1 has no exact binary form and 1e-300 would become zero in fixed notation with few decimals,
  // so the points only read back equal if the text carries enough significant digits.
  const std::vector<std::array<double, 3>> pts = {{0.1, -2, 3}, {1e-300, 0, 0}, {0, 1, 0}};
  const zq::PolygonList faces = {{0, 1, 2}};
  // The name holds a line break followed by what would parse as a fourth vertex. Turning the break
  // into an underscore keeps it all on the "o" line, and the vertex count checked at the end would
  // also show a stray one.
  const std::string obj = zq::objText("Face\nv 9 9 9", pts, faces);
  EXPECT_NE(obj.find("o Face_v 9 9 9\n"), std::string::npos) << "a name cannot start a line";
  // Every coordinate reads back as the same double.
  std::istringstream lines(obj);
  std::size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    // The space after the letter matters: it keeps lines such as "vt" and "vn" out of the vertex
    // count.
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream v(line.substr(2));
    std::array<double, 3> p{};
    v >> p[0] >> p[1] >> p[2];
    // An assertion rather than an expectation, because the next line indexes pts with n and one
    // vertex too many would read past its end.
    ASSERT_LT(n, pts.size());
    EXPECT_EQ(p, pts[n]) << line;
    ++n;
  }
  // The loop checks just the vertices it finds, so a file with too few would pass without this
  // count.
  EXPECT_EQ(n, pts.size());
  EXPECT_NE(obj.find("f 1 2 3\n"), std::string::npos);
}

// Each face corner names its own texture coordinate and normal, counted from 1 and in
// the order of the corners across all faces; a list the surface lacks is left out.
struct CornerCase {
  // Becomes the last part of the test's name through the lambda at the instantiation, so it may
  // hold letters, digits and underscores but no spaces or dashes.
  const char *name;
  zq::SurfaceData surface;
  std::vector<std::string> faces;  // the "f" lines, in order
};

// Builds a surface for the quad and triangle of the test below. By point, entry i belongs to point
// i and no index lists are needed. By corner, there are 4 + 3 = 7 entries, and the corner lists
// say which entry each corner uses, running through the quad's corners first and then the
// triangle's.
zq::SurfaceData cornerSurface(bool texcoords, bool normals, bool byPoint) {
  zq::SurfaceData s;
  s.byPoint = byPoint;
  const std::size_t count = byPoint ? 4 : 7;  // per point, or per corner of a quad and a triangle
  for (std::size_t i = 0; i < count; ++i) {
    if (texcoords) s.texcoords.push_back({float(i) / 8, 0.5f, 0});
    if (normals) s.normals.push_back({0, 0, float(i + 1)});
  }
  if (!byPoint) {
    // Corners out of order, so that a corner taking its point's index or its face's shows.
    if (texcoords) s.cornerTexcoords = {6, 5, 4, 3, 2, 1, 0};
    // kNone marks the last corner as having no normal, so its face entry must stop early: "1" with
    // normals alone, "1/1" when there is a texture coordinate too, with no trailing slashes.
    if (normals) s.cornerNormals = {1, 0, 3, 2, 5, 4, zq::SurfaceData::kNone};
  }
  return s;
}

class ObjFaceCorners : public ::testing::TestWithParam<CornerCase> {};

// The corner position runs on across faces and does not restart at each one. With cornerTexcoords
// 6, 5, 4, 3, 2, 1, 0 the quad takes the first four, written from one as 7, 6, 5, 4, giving "f 1/7
// 2/6 3/5 4/4". The triangle of points 3, 2, 0 goes on with 2, 1, 0, giving "f 4/3 3/2 1/1".
TEST_P(ObjFaceCorners, EachCornerNamesItsOwnCoordinateAndNormal) {
  const std::vector<std::array<double, 3>> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const zq::PolygonList faces = {{0, 1, 2, 3}, {3, 2, 0}};
  std::istringstream lines(zq::objText("Quad", pts, faces, GetParam().surface));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("f ", 0) == 0) got.push_back(line);
  EXPECT_EQ(got, GetParam().faces);
}

// An empty surface gives bare point numbers, and normals without texture coordinates keep the
// empty middle place, as in "1//2". In the byPoint case all three numbers of a corner agree,
// because the point's index serves for the lists as well.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ObjFaceCorners,
    ::testing::Values(
        CornerCase{"pointsOnly", {}, {"f 1 2 3 4", "f 4 3 1"}},
        CornerCase{"cornerTexcoords", cornerSurface(true, false, false), {"f 1/7 2/6 3/5 4/4", "f 4/3 3/2 1/1"}},
        CornerCase{"cornerNormals", cornerSurface(false, true, false), {"f 1//2 2//1 3//4 4//3", "f 4//6 3//5 1"}},
        CornerCase{"cornerBoth", cornerSurface(true, true, false), {"f 1/7/2 2/6/1 3/5/4 4/4/3", "f 4/3/6 3/2/5 1/1"}},
        CornerCase{"byPoint", cornerSurface(true, true, true), {"f 1/1/1 2/2/2 3/3/3 4/4/4", "f 4/4/4 3/3/3 1/1/1"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The two formats need different quoting. In CSV a name with a comma or a quote is wrapped in
// quotes and its inner quotes are doubled, so a,"b" becomes "a,""b""", while <script> may stand as
// it is. In SVG the angle brackets must become entities, or the name would turn into an element.
TEST(Outputs, CsvAndSvgQuoteWhatTheNamesHold) {
  const std::vector<std::int32_t> frames = {0, 1, 2};
  const std::vector<zq::ChannelSeries> series = {
      {"Key.Intensity", {0.5, 0.75, 1.0}}, {"a,\"b\"", {1, 1, 1}}, {"<script>", {0, 1, 0}}};
  const std::string csv = zq::channelCsv(frames, series);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "frame,Key.Intensity,\"a,\"\"b\"\"\",<script>");
  // The line breaks at both ends make this match one whole row: frame 1, then the second value of
  // each of the three series in header order.
  EXPECT_NE(csv.find("\n1,0.75,1,1\n"), std::string::npos);
  const std::string svg = zq::channelSvg(frames, series);
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
}

// Every step of writing a file can fail (a full disk, a device error): the target keeps
// what it held, no temporary is left, and the message names the target and the reason.
struct WriteFault {
  const char *name;
  zq::OutputStep step;
  // Which occurrence of the step fails, counted from when the fault is set: 1 is the next one, 3
  // lets two pass first. Zero is what the tests pass to clear it.
  int countdown;
  int error;
  // The text expected after the target's path and ": ", including the system's wording for the
  // error in brackets.
  const char *reason;
};

class OutputWriteFaults : public ::testing::TestWithParam<WriteFault> {
 protected:
  // The fault is held outside the fixture, so one that was set but not reached would strike a
  // later test. TearDown runs even when the test body stops early.
  void TearDown() override { zq::injectOutputFault(zq::OutputStep::Write, 0, 0); }
};

// Directory iteration has no defined order, so the names are sorted to let callers compare them
// with a literal list.
std::vector<std::string> entriesOf(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(OutputWriteFaults, LeaveTheTargetAsItWasAndNameIt) {
  const auto &fault = GetParam();
  auto dir = zq::test::scratchDir("output-faults");
  // The stream is a temporary object that closes at the end of the statement, so the old content
  // is on disk before a writer runs.
  std::ofstream(dir / "frame.png") << "old\n";
  std::ofstream(dir / "summary.txt") << "old\n";
  // The image writer and the plain text writer are both driven through the same fault, so each
  // must keep the promise by itself.
  const std::vector<std::pair<std::string, std::function<void()>>> writers = {
      {"frame.png", [&] { zq::writePng(zq::Image(64, 64, 0.5f, 0.2f, 0.1f), dir / "frame.png"); }},
      {"summary.txt", [&] { zq::writeFileAtomically(dir / "summary.txt", std::string(100000, 'x')); }}};
  for (const auto &[file, write] : writers) {
    SCOPED_TRACE(file);
    // Set again for each writer, so that the second meets the fault on its own first such step and
    // not on a count left by the first.
    zq::injectOutputFault(fault.step, fault.countdown, fault.error);
    try {
      write();
      // This records a failure without throwing, so the handler below is not entered and the
      // file's content is still checked.
      ADD_FAILURE() << "the write succeeded";
    } catch (const zq::HostError &e) {
      // The whole message is compared, so the path in it must be the target's; the name of the
      // temporary would mean nothing to the user.
      EXPECT_EQ(std::string(e.what()), (dir / file).string() + ": " + fault.reason);
    }
    EXPECT_EQ(slurp(dir / file), "old\n");
  }
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"frame.png", "summary.txt"})) << "no temporary is left";
}

// The bracketed texts are the Linux C library's wording for these error numbers. A failed close is
// reported like a failed write, since data may be lost at either, while a failed rename has
// wording of its own.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputWriteFaults,
    ::testing::Values(
        WriteFault{"create", zq::OutputStep::Create, 1, EACCES, "cannot be created (Permission denied)"},
        WriteFault{"firstWrite", zq::OutputStep::Write, 1, ENOSPC, "cannot be written (No space left on device)"},
        WriteFault{"close", zq::OutputStep::Close, 1, EIO, "cannot be written (Input/output error)"},
        WriteFault{"rename", zq::OutputStep::Rename, 1, EXDEV, "cannot be put in place (Invalid cross-device link)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Six frames of one file each, made on three workers, the later ones made sooner (frame
// k waits 6 - k steps), the file of `failing` refused as it is made.
std::vector<std::string> writeFrames(const std::filesystem::path &dir, int failing = -1) {
  // Returns the failure's message, or an empty list on success. The writer stands outside the try
  // block, so it still exists while the error is caught, and its tasks refer to dir, which the
  // caller keeps alive.
  zq::FrameWriter writer(3, 6);
  try {
    for (int k = 0; k < 6; ++k)
      writer.add([&dir, k, failing] {
        // Frame 0 waits 60 ms and frame 5 only 10 ms, so among frames being made at the same time
        // the later ones tend to be ready first. Writing in order of completion would then show.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - k)));
        if (k == failing) throw zq::HostError("frame " + std::to_string(k) + " cannot be made");
        return std::vector<zq::FrameFile>{{dir / ("frame." + std::to_string(k)), std::to_string(k) + "\n"}};
      });
    // Inside the try block together with add, so a failure is caught whichever of the two calls
    // reports it.
    writer.finish();
  } catch (const zq::HostError &e) {
    return {e.what()};
  }
  return {};
}

TEST(FrameWriter, WritesEveryFrameWhole) {
  auto dir = zq::test::scratchDir("frame-writer");
  EXPECT_TRUE(writeFrames(dir).empty());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(slurp(dir / ("frame." + std::to_string(k))), std::to_string(k) + "\n");
}

// A write that fails (the third file created) or a frame that cannot be made stops the
// frames after it, however soon they were made: what is written is the frames before it.
TEST(FrameWriter, StopsAtTheFirstFailureInFrameOrder) {
  struct Case {
    // The frame whose task throws, or -1 when all tasks succeed and the creation of a file is made
    // to fail instead.
    int failing;
    std::string message;
  };
  auto dir = zq::test::scratchDir("frame-writer-fault");
  // Both cases fail at frame 2. In the first, a countdown of 3 lets frame.0 and frame.1 be created
  // and strikes the third creation. That is frame.2 only if files are created in frame order,
  // which the expected message therefore checks too.
  for (const Case &c : {Case{-1, (dir / "frame.2").string() + ": cannot be created (Permission denied)"},
                        Case{2, "frame 2 cannot be made"}}) {
    SCOPED_TRACE(c.message);
    // Starts each case with an empty folder, since files left by the first would hide a missing
    // one in the second.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.failing < 0) zq::injectOutputFault(zq::OutputStep::Create, 3, EACCES);
    EXPECT_EQ(writeFrames(dir, c.failing), std::vector<std::string>{c.message});
    zq::injectOutputFault(zq::OutputStep::Create, 0, 0);
    // Frames 3 to 5 have shorter waits than frame 2, yet none of them may appear, nor may a
    // temporary.
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"frame.0", "frame.1"}));
  }
}

// The temporary is made in the target's own folder, so that the rename that puts it in
// place stays on one file system and is atomic; nothing is made anywhere else.
TEST(Outputs, TheTemporaryIsMadeBesideTheTarget) {
  auto dir = zq::test::scratchDir("outputs-beside");
  const auto target = dir / "frames" / "frame.txt";
  std::filesystem::create_directories(target.parent_path());
  const auto cwd = std::filesystem::current_path();
  const auto tmp = std::filesystem::temp_directory_path();
  // The working and temporary folders are shared with other programs, so only names that look like
  // this library's temporaries are compared.
  auto temporariesIn = [](const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
      if (zq::isOutputTemporary(e.path().filename().string())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken before the file is opened, because leftovers of earlier runs may already lie there. The
  // test asks that nothing is added, not that the folders are empty.
  const auto cwdBefore = temporariesIn(cwd), tmpBefore = temporariesIn(tmp);
  {
    zq::OutputFile file(target);
    file.write("half");
    EXPECT_EQ(temporariesIn(target.parent_path()).size(), 1u) << "the temporary lies beside the target";
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"frames"}) << "not in the folder above";
    EXPECT_EQ(temporariesIn(cwd), cwdBefore) << "not in the working folder";
    EXPECT_EQ(temporariesIn(tmp), tmpBefore) << "not in the temporary folder";
    file.write(" and the rest\n");
    // Puts the finished file in place under its real name; the checks above had to run before
    // this, while the temporary still existed.
    file.commit();
  }
  EXPECT_EQ(slurp(target), "half and the rest\n");
  EXPECT_EQ(entriesOf(target.parent_path()), std::vector<std::string>{"frame.txt"});
}

TEST(Outputs, TemporariesFollowNoSymlinkAndReplaceNone) {
  auto dir = zq::test::scratchDir("outputs-symlink");
  std::ofstream(dir / "victim.txt") << "victim\n";
  // Where a fixed temporary name was once used, and at the target itself.
  std::filesystem::create_symlink(dir / "victim.txt", dir / "channels.csv.part");
  // Opening summary.txt for writing would follow the link and overwrite victim.txt. A rename onto
  // it replaces the link itself, so the victim keeps its text and the target becomes an ordinary
  // file.
  std::filesystem::create_symlink(dir / "victim.txt", dir / "summary.txt");
  zq::writeFileAtomically(dir / "channels.csv", "frame\n");
  zq::writeFileAtomically(dir / "summary.txt", "done\n");
  EXPECT_EQ(slurp(dir / "victim.txt"), "victim\n");
  EXPECT_EQ(slurp(dir / "channels.csv"), "frame\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "summary.txt")) << "the link is replaced, not written through";
  EXPECT_EQ(slurp(dir / "summary.txt"), "done\n");
}

// Eight threads replace the same file 50 times each. Writer w writes 20000 + w copies of its own
// letter, so a mix of two writers shows either in the letters or in the length.
TEST(Outputs, ManyWritersOfOneFileLeaveOneWholeVersion) {
  auto dir = zq::test::scratchDir("outputs-race");
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w)
    writers.emplace_back([&, w] {
      for (int round = 0; round < 50; ++round) {
        try {
          zq::writeFileAtomically(dir / "frame.txt", std::string(20000 + w, static_cast<char>('a' + w)));
        } catch (const zq::HostError &) {
          // Counted instead of thrown on, since an exception that leaves a thread's function ends
          // the whole program.
          ++failures;
        }
      }
    });
  for (auto &t : writers) t.join();
  EXPECT_EQ(failures, 0);
  const std::string text = slurp(dir / "frame.txt");
  ASSERT_FALSE(text.empty());
  // The first letter tells which writer came last: a "c" is writer 2, so the file must be exactly
  // 20002 times "c". The assertion above makes sure there is a first letter.
  EXPECT_EQ(text, std::string(20000 + (text[0] - 'a'), text[0])) << "one writer's whole file";
  EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"frame.txt"});
}

TEST(Outputs, ATemporaryIsKnownByItsNameAlone) {
  for (const char *name : {".zqhost-0123abcd.part", ".zqhost-ffffffff.part"})
    EXPECT_TRUE(zq::isOutputTemporary(name)) << name;
  // Each name misses the pattern in one way or is another file altogether: seven digits instead of
  // eight, a "g" that is no hex digit, something before the prefix, something after the suffix.
  for (const char *name : {"frame.0000.png", ".zqhost-0123abc.part", ".zqhost-0123abcg.part", "x.zqhost-0123abcd.part",
                           ".zqhost-0123abcd.partx", ".zqhost.lock"})
    EXPECT_FALSE(zq::isOutputTemporary(name)) << name;
}

// Names that once gave one file to two items, or a file outside its folder.
TEST(Outputs, EveryNameGivesItsOwnSafeFileName) {
  // Escaping the percent sign itself is what keeps names apart: "A/B" gives "A%2FB", so a name
  // already spelled that way must give "A%252FB". Only a leading dot is escaped, which is enough
  // to stop "." and "..". The empty name gives a lone "%", which no other name can, as an escape
  // always has two digits after it. UTF-8 bytes pass unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {{"Head", "Head"},
                                                                  {"A/B", "A%2FB"},
                                                                  {"A_B", "A_B"},
                                                                  {"A\nB", "A%0AB"},
                                                                  {"..", "%2E."},
                                                                  {"_..", "_.."},
                                                                  {".", "%2E"},
                                                                  {".hidden", "%2Ehidden"},
                                                                  {"a\\b", "a%5Cb"},
                                                                  {"100%", "100%25"},
                                                                  {"A%2FB", "A%252FB"},
                                                                  {"", "%"},
                                                                  {"tab\there", "tab%09here"},
                                                                  {"del\x7f", "del%7F"},
                                                                  {"t\xc3\xaate", "t\xc3\xaate"}};
  std::set<std::string> seen;
  for (const auto &[name, file] : cases) {
    EXPECT_EQ(zq::outputName(name), file) << name;
    // Catches two rows of the table that share a file name, which the comparison above would
    // accept.
    EXPECT_TRUE(seen.insert(zq::outputName(name)).second) << name << " shares its file name";
  }
}

TEST(Outputs, NoNonFiniteNumberIsWritten) {
  const zq::PolygonList faces = {{0, 1, 2}};
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    const std::vector<std::array<double, 3>> pts = {{0, 0, 0}, {1, 0, 0}, {0, bad, 0}};
    try {
      (void)zq::objText("Head", pts, faces);
      ADD_FAILURE() << "an OBJ with " << bad << " was written";
    } catch (const zq::HostError &e) {
      // The message counts points from 0, so the bad third point is "point 2", unlike the face
      // lines of the OBJ, which count from 1. The check ends at "is" because what follows depends
      // on the bad value.
      EXPECT_NE(std::string(e.what()).find("object \"Head\": point 2 is"), std::string::npos) << e.what();
    }
    const std::vector<zq::ChannelSeries> series = {{"Key.Intensity", {0.5, bad}}};
    const std::vector<std::int32_t> frames = {0, 1};
    try {
      (void)zq::channelCsv(frames, series);
      ADD_FAILURE() << "a CSV with " << bad << " was written";
    } catch (const zq::HostError &e) {
      EXPECT_NE(std::string(e.what()).find("channel Key.Intensity at frame 1 is"), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

struct PlotLabel {
  double x = 0, y = 0;
  // Both are copied raw from the SVG, with entities left undecoded; anchor is empty when the
  // element has no text-anchor.
  std::string anchor, text;
};

// Every <text> of a plot, with where it stands.
std::vector<PlotLabel> plotLabels(const std::string &svg) {
  std::vector<PlotLabel> labels;
  std::size_t at = 0;
  while ((at = svg.find("<text ", at)) != std::string::npos) {
    // Plain text search, not an XML parser: it relies on no attribute holding a ">" and on each
    // element being closed by its own end tag.
    const std::size_t close = svg.find('>', at), end = svg.find("</text>", close);
    const std::string tag = svg.substr(at, close - at);
    auto attr = [&](const std::string &name) {
      // The leading space keeps "x" from matching the end of a longer attribute name such as "dx".
      // The 3 added below skips that space, the equals sign and the opening quote.
      const std::size_t p = tag.find(" " + name + "=\"");
      if (p == std::string::npos) return std::string();
      const std::size_t from = p + name.size() + 3;
      return tag.substr(from, tag.find('"', from) - from);
    };
    // A label without x or y makes stod throw, which fails the test rather than placing the label
    // at 0.
    labels.push_back(
        {std::stod(attr("x")), std::stod(attr("y")), attr("text-anchor"), svg.substr(close + 1, end - close - 1)});
    at = end;
  }
  return labels;
}

// The plot as a person reads it: every value label whole inside the picture (a label of
// n characters in the 12-pixel font is at most 7n pixels wide), labels between the ends
// of each band and along the frames, and the frame axis named.
TEST(Outputs, ThePlotLabelsItsAxesFully) {
  const std::vector<std::int32_t> frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<zq::ChannelSeries> series = {
      {"Tiny", {-0.0001234, 0.0002, 0, 0.0001, -0.0001, 0, 0, 0, 0, 0, 0, 0, 0.00015}},
      {"Deep", {-12345.5, -200, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Flat", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}};
  const auto labels = plotLabels(zq::channelSvg(frames, series));
  std::vector<std::string> values, frameLabels;
  for (const auto &l : labels) {
    // Labels anchored at their end are the value labels, and x is their right edge. "-0.0002" has
    // 7 characters, so it needs x to be at least 49 to fit.
    if (l.anchor == "end") {
      values.push_back(l.text);
      EXPECT_GE(l.x - 7.0 * static_cast<double>(l.text.size()), 0.0) << "\"" << l.text << "\" is cut at the left edge";
    }
    if (l.anchor == "middle" && l.text != "frame") frameLabels.push_back(l.text);
  }
  // Each band's scale widens to round steps. Tiny, from -0.0001234 to 0.0002, is labelled from
  // -0.0002 in steps of 0.0001; Deep, from -12345.5 to 3, runs from -15000 to 5000 in steps of
  // 5000. Flat has no range at all and gets half a unit on either side of 2.
  for (const char *v : {"-0.0002", "-0.0001", "0.0000", "0.0001", "0.0002", "-15000", "-10000", "-5000", "0", "5000",
                        "1.5", "2.0", "2.5"})
    EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v << " is not labelled";
  // Thirteen frames are labelled at every second one, and the whole list is compared, so an extra
  // or repeated label fails too.
  EXPECT_EQ(frameLabels, (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12"}));
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](auto &l) { return l.text == "frame"; }), 1);
}

}  // namespace

namespace {

// The points of every polyline of a plot, as (x, y).
std::vector<std::vector<std::pair<double, double>>> plotLines(const std::string &svg) {
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (std::size_t at = 0; (at = svg.find("points=\"", at)) != std::string::npos;) {
    // Skips the eight characters of points=" to reach the first number.
    at += 8;
    std::istringstream in(svg.substr(at, svg.find('"', at) - at));
    auto &line = lines.emplace_back();
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) line.emplace_back(x, y);
  }
  return lines;
}

// A long run's plot draws each pixel column's lowest and highest value, not every frame:
// the file stays small whatever the frame count, and a single spike still shows.
TEST(Outputs, ALongPlotDrawsAtMostTwoPointsAPixelColumn) {
  struct Case {
    std::int32_t first;
    std::size_t count;
  };
  // 1600 is the longest run that keeps every frame. The third run starts at a negative frame, and
  // the last ends at frame 2000000000, close to the 32-bit limit, where placing frames with 32-bit
  // sums or products could overflow.
  for (const Case c : {Case{0, 100}, Case{0, 1600}, Case{-50000, 200000}, Case{2000000000 - 99999, 100000}}) {
    SCOPED_TRACE(c.count);
    std::vector<std::int32_t> frames(c.count);
    std::vector<double> values(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      frames[i] = c.first + static_cast<std::int32_t>(i);
      values[i] = std::sin(0.001 * static_cast<double>(i));
    }
    // A single frame a third of the way in, which drawing every nth frame would probably miss.
    values[c.count / 3] = 50;  // one frame's spike
    const std::vector<zq::ChannelSeries> series = {{"Long", values}};
    const auto lines = plotLines(zq::channelSvg(frames, series));
    ASSERT_EQ(lines.size(), 1u);
    // 1600 points are two for each of 800 pixel columns; a run with fewer frames may not gain
    // points either.
    EXPECT_LE(lines[0].size(), std::min<std::size_t>(c.count, 1600));
    if (c.count <= 1600) {
      EXPECT_EQ(lines[0].size(), c.count) << "a short run keeps every frame";
    }
    // SVG's y grows downwards, so the smallest y is the highest value drawn.
    const auto top =
        std::min_element(lines[0].begin(), lines[0].end(), [](auto &a, auto &b) { return a.second < b.second; });
    EXPECT_LT(top->second, 60) << "the spike is drawn (the sine alone stays below y 100)";
    // A column's lowest and highest points may share an x, but the line must never run backwards.
    EXPECT_TRUE(std::is_sorted(lines[0].begin(), lines[0].end(), [](auto &a, auto &b) { return a.first < b.first; }));
  }
}

}  // namespace
