// Frame ranges, from the command line and from the scene: every number a person may give
// is read exactly or refused with a message, up to the last int32 frame. And the words
// around them: the summary's counts and the command's version.
#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The frames text is pasted into the JSON unquoted, so it must itself be a JSON value such as "[0,
// 9]". The scene holds a single mesh item, "Tri", so each exported frame leaves one file, such as
// Tri.0005.obj, and the files on disk tell which frames ran.
std::string scene(const std::string &frames) {
  return R"({"format": "zqscene", "frames": )" + frames + R"(,
    "items": [{"name": "Tri", "type": "object",
               "mesh": {"points": [[-1,-1,0],[1,-1,0],[0,1,0]], "polygons": [[0,1,2]]}}]})";
}

struct FrameCase {
  // Names both the test and its scratch folder, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest asks.
  const char *name;
  std::string sceneFrames;  // the scene's "frames"
  std::string option;       // the --frames option, or "" for the scene's own
  // 0 for a run, 2 for a --frames option that is refused, 1 when the fault is in the scene file.
  int exit;
  // Matched as a substring, so a case may stop before a part it does not pin, such as the rate
  // after "at".
  std::string output;                // in the messages
  // Must be listed in sorted order, since the test sorts what it finds before comparing.
  std::vector<std::string> objects;  // the OBJ files written
};

class FrameRanges : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameRanges, AreReadExactlyOrRefused) {
  const FrameCase &c = GetParam();
  const fs::path dir = zq::test::scratchDir(std::string("frames-") + c.name);
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(dir / "scene.json") << scene(c.sceneFrames);
  // A time limit, so a run that never ends fails the test instead of hanging it.
  const auto r = zq::test::runCommand("timeout 60 " + std::string(ZQ_ZQHOST) + " run " +
                                      zq::test::shellQuoted(dir / "scene.json") + " --no-render --out " +
                                      zq::test::shellQuoted(dir / "out") +
                                      (c.option.empty() ? "" : " --frames " + zq::test::shellQuoted(c.option)));
  // When timeout cuts a run off it exits with 124, which no case expects, so an endless run shows
  // up here.
  EXPECT_EQ(r.exit, c.exit) << r.output;
  EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
  std::vector<std::string> objects;
  // A refused run may leave no such folder, and directory_iterator throws on a missing one; the
  // check turns that into an empty list.
  if (fs::exists(dir / "out" / "objects"))
    for (const auto &e : fs::directory_iterator(dir / "out" / "objects")) objects.push_back(e.path().filename());
  // The iterator gives entries in no fixed order.
  std::sort(objects.begin(), objects.end());
  // Comparing the whole list catches a frame too many as well as a missing one.
  EXPECT_EQ(objects, c.objects);
}

TEST(ZqhostRun, CountsInTheSummaryAgreeWithTheirNouns) {
  const fs::path dir = zq::test::scratchDir("frames-summary");
  // Both ends count, so [0, 0] is one frame, which needs the singular.
  std::ofstream(dir / "scene.json") << scene("[0, 0]");
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir / "scene.json") +
                                      " --threads 1 --no-render --out " + zq::test::shellQuoted(dir / "out"));
  ASSERT_EQ(r.exit, 0) << r.output;
  EXPECT_NE(r.output.find("(1 frame at 30 fps)"), std::string::npos) << r.output;
  // The newline in the pattern matters: without it "1 threads" would pass too.
  EXPECT_NE(r.output.find("), 1 thread\n"), std::string::npos) << r.output;
}

// Without --threads a run takes a worker per core it may run on, not per core of the
// machine: run on one core (or two), it says 1 thread (or 2).
TEST(ZqhostRun, TakesAThreadPerCoreItMayRunOn) {
  cpu_set_t mine;
  // Cores are picked from this process's own mask, because in a container or under a batch system
  // core 0 may not be among those it may use.
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
    if (CPU_ISSET(c, &mine)) cores.push_back(c);
  const fs::path dir = zq::test::scratchDir("frames-cores");
  std::ofstream(dir / "scene.json") << scene("[0, 0]");
  // n is both the number of cores given and the thread count expected: with cores 3 and 5 allowed,
  // it runs on "3" and then on "3,5". Where only one core is allowed, only the first round runs.
  for (std::size_t n = 1; n <= cores.size(); ++n) {
    std::string list = std::to_string(cores[0]);
    if (n == 2) list += "," + std::to_string(cores[1]);
    const auto r = zq::test::runCommand("taskset -c " + list + " " + ZQ_ZQHOST + " run " +
                                        zq::test::shellQuoted(dir / "scene.json") + " --no-render --out " +
                                        zq::test::shellQuoted(dir / ("out" + std::to_string(n))));
    ASSERT_EQ(r.exit, 0) << r.output;
    EXPECT_NE(r.output.find("), " + std::to_string(n) + (n == 1 ? " thread\n" : " threads\n")), std::string::npos)
        << "on cores " << list << ": " << r.output;
  }
}

TEST(Zqhost, SaysItsVersion) {
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " --version");
  EXPECT_EQ(r.exit, 0) << r.output;
  EXPECT_EQ(r.output, std::string("zqhost ") + ZQ_VERSION + "\n");
}

// One message covers both malformed text, such as "1-2x", and numbers past int32. Backwards ranges
// and ranges with too many frames have messages of their own.
const std::string kBadRange = "expected A-B or A, frame numbers from 0 to 2147483647";

// The numbers sit on integer edges. 4294967297 is 2^32 + 1, so cut to 32 bits it would become 1
// and pass as the range 0-1. 0-2147483647 has two valid ends but holds 2147483648 frames, one more
// than an int32 count can. Ranges that end on 2147483647 would overflow a plain int32 loop that
// steps past its last frame.
INSTANTIATE_TEST_SUITE_P(
    Run, FrameRanges,
    ::testing::Values(
        FrameCase{"oneFrame", "[0, 9]", "5", 0, "frames: 5 to 5 (1 frame at", {"Tri.0005.obj"}},
        FrameCase{"range", "[0, 9]", "2-3", 0, "frames: 2 to 3 (2 frames at", {"Tri.0002.obj", "Tri.0003.obj"}},
        FrameCase{
            "lastInt32Frame", "[0, 9]", "2147483647", 0, "frames: 2147483647 to 2147483647", {"Tri.2147483647.obj"}},
        FrameCase{"sceneEndsOnTheLastInt32Frame",
                  "[2147483646, 2147483647]",
                  "",
                  0,
                  "frames: 2147483646 to 2147483647",
                  {"Tri.2147483646.obj", "Tri.2147483647.obj"}},
        FrameCase{"tooManyFrames",
                  "[0, 9]",
                  "0-2147483647",
                  2,
                  "--frames 0-2147483647: expected at most 2147483647 frames, found 2147483648",
                  {}},
        FrameCase{"sceneHasTooManyFrames",
                  "[0, 2147483647]",
                  "",
                  1,
                  "/frames: expected at most 2147483647 frames, found 2147483648",
                  {}},
        FrameCase{"beyondInt32", "[0, 9]", "0-99999999999", 2, kBadRange, {}},
        FrameCase{"beyondUint32", "[0, 9]", "0-4294967297", 2, kBadRange, {}},
        FrameCase{"firstBeyondInt32", "[0, 9]", "2147483648", 2, kBadRange, {}},
        FrameCase{"backwards", "[0, 9]", "5-2", 2, "expected a last frame not before the first", {}},
        FrameCase{"negative", "[0, 9]", "-3", 2, kBadRange, {}},
        FrameCase{"signed", "[0, 9]", "+1-2", 2, kBadRange, {}},
        FrameCase{"openEnded", "[0, 9]", "1-", 2, kBadRange, {}},
        FrameCase{"spaced", "[0, 9]", "1 - 2", 2, kBadRange, {}},
        FrameCase{"trailing", "[0, 9]", "1-2x", 2, kBadRange, {}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
