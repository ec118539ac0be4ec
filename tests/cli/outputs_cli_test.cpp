// What zqhost run leaves in its --out folder, as a user meets it: one run at a time, old
// and new runs never mixed, only the outputs asked for, every item its own file, a
// stopped run's outputs complete, and a full disk reported as what it is.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Outcome = zq::test::CommandResult;

// Arguments are pasted into the command line as they stand, so a caller must pass each path
// through quoted(); the result carries the exit code and the printed text that the tests match on.
Outcome zqhost(const std::string &args) { return zq::test::runCommand(std::string(ZQ_ZQHOST) + " " + args); }
std::string quoted(const fs::path &p) { return zq::test::shellQuoted(p); }
// The temporary stream is closed at the end of the statement, so the text is on file before a
// zqhost process starts. Parent folders are not made here, so a test has to create them first.
void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

// Lists what is in a folder as sorted paths relative to it, because directory iteration has no
// fixed order and the tests compare whole lists. Folders are left out, so an empty one does not
// show.
std::vector<std::string> filesUnder(const fs::path &dir) {
  std::vector<std::string> files;
  // A missing folder, or a symlink to nothing, gives an empty list where the iterator would throw;
  // the refusal tests count on this.
  if (!fs::exists(dir)) return files;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Items with the given names, each a one-triangle object.
std::string sceneOf(const std::vector<std::string> &names, int lastFrame = 2) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto &n : names)
    items.push_back({{"name", n},
                     {"type", "object"},
                     {"mesh", {{"points", {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}}, {"polygons", {{0, 1, 2}}}}}});
  // The light adds an animated channel to the scene but no object file, which is why the expected
  // lists hold files for the given names alone.
  items.push_back(
      {{"name", "Key"}, {"type", "light"}, {"channels", {{{"name", "Intensity"}, {"keys", {{0, 0}, {1, 1}}}}}}});
  return nlohmann::json{{"frames", {0, lastFrame}}, {"render", {{"width", 32}, {"height", 24}}}, {"items", items}}
      .dump();
}

fs::path sceneFile(const fs::path &dir, const std::string &text) {
  write(dir / "scene.json", text);
  return dir / "scene.json";
}

// The first run covers frames 0 to 5 and the second 0 to 1, so files of frames 2 to 5 would still
// be there if the second run did not clear them.
TEST(RunOutputs, ALaterRunRemovesWhatTheRunBeforeWrote) {
  auto dir = zq::test::scratchDir("out-manifest");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 5));
  ASSERT_EQ(zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out")).exit, 0);
  Outcome o = zqhost("run " + quoted(scene) + " --frames 0-1 --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  // Comparing the full list also shows that no lock file or temporary stays behind after a normal
  // run.
  EXPECT_EQ(
      filesUnder(dir / "out"),
      (std::vector<std::string>{"channels.csv", "channels.svg", "frames/frame.0000.png", "frames/frame.0001.png",
                                "objects/Tri.0000.obj", "objects/Tri.0001.obj", "summary.txt", "zqhost-manifest.txt"}));
  const std::string csv = zq::test::readFile(dir / "out" / "channels.csv");
  // One header line and one row for each of the two frames make three newlines; rows kept from the
  // first run would raise the count.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
}

// Paths as long as the file system takes are named whole in the summary.
TEST(RunOutputs, TheSummaryNamesALongOutputFolderWhole) {
  auto dir = zq::test::scratchDir("out-long");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 0));
  fs::path out = dir;
  // Each part is 200 characters, within the usual 255-byte limit for one name, and five of them
  // with their separators add 1005 to the scratch path.
  for (char c : std::string("abcde")) out /= std::string(200, c);
  // Stops the test if the scratch path is too short to bring the total past 1024, since a shorter
  // path would prove nothing about long ones.
  ASSERT_GT(out.string().size(), 1024u);
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(out));
  ASSERT_EQ(o.exit, 0) << o.output;
  const std::string summary = zq::test::readFile(out / "summary.txt");
  // The path has to be the last line and end in its newline, so a path cut short anywhere fails.
  EXPECT_TRUE(summary.ends_with("\noutputs: " + out.string() + "\n")) << summary;
}

TEST(RunOutputs, AManifestNamesNothingOutsideItsFolder) {
  auto dir = zq::test::scratchDir("out-hostile-manifest");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}));
  // The objects folder has to exist for the manifest entry that goes through it and back up to
  // resolve to victim.txt.
  fs::create_directories(dir / "out" / "objects");
  write(dir / "victim.txt", "kept\n");
  // Four kinds of entry a run must not act on: a relative path up and out, an absolute path, a
  // path that enters a subfolder before climbing out, and a folder in place of a file. The first
  // three all lead to victim.txt.
  write(dir / "out" / "zqhost-manifest.txt",
        "../victim.txt\n" + (dir / "victim.txt").string() + "\nobjects/../../victim.txt\nobjects\n");
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  EXPECT_EQ(zq::test::readFile(dir / "victim.txt"), "kept\n");
}

TEST(RunOutputs, AFolderOfOtherFilesIsWrittenIntoOnlyWhenForced) {
  auto dir = zq::test::scratchDir("out-foreign");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}));
  fs::create_directories(dir / "out");
  write(dir / "out" / "thesis.tex", "mine\n");
  Outcome refused = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
  EXPECT_EQ(refused.exit, 1) << refused.output;
  // The text is matched up to the file's name and no further, so what follows the name in the
  // message is left open.
  EXPECT_NE(
      refused.output.find("--out " + (dir / "out").string() + ": holds files that no zqhost run wrote (thesis.tex"),
      std::string::npos)
      << refused.output;
  // The refusal has to come before any output, lock file or manifest is left in the folder.
  EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{"thesis.tex"});
  Outcome forced = zqhost("run " + quoted(scene) + " --force --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(forced.exit, 0) << forced.output;
  // Forcing lets the run write beside the other file; it does not permit removing or changing it.
  EXPECT_EQ(zq::test::readFile(dir / "out" / "thesis.tex"), "mine\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "objects" / "Tri.0002.obj"));
}

TEST(RunOutputs, ASecondRunIntoAHeldFolderIsRefused) {
  auto dir = zq::test::scratchDir("out-locked");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}));
  fs::create_directories(dir / "out");
  // The test plays the other run by holding the lock itself. An flock belongs to the open file, so
  // zqhost opening the same path by itself meets a conflict.
  const int lock = ::open((dir / "out" / ".zqhost.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
  ::close(lock);
  // The lock was dropped by the close just above, after the refused run had ended; closing earlier
  // would have let that run in.
  EXPECT_EQ(o.exit, 1) << o.output;
  EXPECT_NE(o.output.find("--out " + (dir / "out").string() + ": another zqhost run is writing into this folder"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(filesUnder(dir / "out"), std::vector<std::string>{".zqhost.lock"}) << "the holder's lock file stays";
  // The lock file still exists here but nobody holds it, so this run shows that the lock decides
  // and not the mere presence of the file.
  Outcome after = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
  EXPECT_EQ(after.exit, 0) << after.output;
  EXPECT_FALSE(fs::exists(dir / "out" / ".zqhost.lock")) << "a run removes its lock file when done";
}

TEST(RunOutputs, TemporariesAStoppedRunLeftAreRemoved) {
  auto dir = zq::test::scratchDir("out-stale");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}));
  ASSERT_EQ(zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out")).exit, 0);
  // Both leftovers are made after the first run has written its manifest, so the second run cannot
  // learn of them from there. One lies in a subfolder and one at the top, so both levels have to
  // be searched.
  write(dir / "out" / "objects" / ".zqhost-0123abcd.part", "half");
  write(dir / "out" / ".zqhost-89abcdef.part", "half");
  ASSERT_EQ(zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out")).exit, 0);
  const auto files = filesUnder(dir / "out");
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto &f) { return f.find(".part") != std::string::npos; }), 0);
}

// Names that once shared one file, or led out of the objects folder.
TEST(RunOutputs, EveryItemWritesItsOwnFile) {
  auto dir = zq::test::scratchDir("out-names");
  // Slash, newline and percent become %2F, %0A and %25, and a leading dot becomes %2E. Because the
  // percent sign is escaped too, "A/B" gives A%2FB while "A%2FB" gives A%252FB, and the two cannot
  // meet in one file.
  const auto scene = sceneFile(dir, sceneOf({"A/B", "A_B", "A\nB", "..", "_..", ".", "A%2FB"}, 0));
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  EXPECT_EQ(filesUnder(dir / "out" / "objects"),
            (std::vector<std::string>{"%2E..0000.obj", "%2E.0000.obj", "A%0AB.0000.obj", "A%252FB.0000.obj",
                                      "A%2FB.0000.obj", "A_B.0000.obj", "_...0000.obj"}));
  // Listing the scratch folder itself would show a file that a name such as ".." had placed above
  // objects or beside out.
  EXPECT_EQ(filesUnder(dir),
            (std::vector<std::string>{"out/channels.csv", "out/channels.svg", "out/objects/%2E..0000.obj",
                                      "out/objects/%2E.0000.obj", "out/objects/A%0AB.0000.obj",
                                      "out/objects/A%252FB.0000.obj", "out/objects/A%2FB.0000.obj",
                                      "out/objects/A_B.0000.obj", "out/objects/_...0000.obj", "out/summary.txt",
                                      "out/zqhost-manifest.txt", "scene.json"}))
      << "nothing is written outside the folder";
}

struct RefusedOut {
  // Becomes part of the test's name, so it has to keep to characters GoogleTest accepts there,
  // without spaces or hyphens.
  const char *name;
  std::vector<std::string> items;
  std::string out;  // relative to the test's folder; a leading '>' makes it a dangling symlink
  // A part of the expected error line, not the whole of it.
  const char *message;
};

class RunRefusesItsOutputs : public ::testing::TestWithParam<RefusedOut> {};

// Each case must fail with exit code 1 and a single line of output, and leave no files behind.
TEST_P(RunRefusesItsOutputs, BeforeWritingAnything) {
  auto dir = zq::test::scratchDir("out-refused");
  const auto scene = sceneFile(dir, sceneOf(GetParam().items, 0));
  std::string out = GetParam().out;
  if (out[0] == '>') {
    out = out.substr(1);
    // The link's target is never created, so the path exists as a link but leads to nothing.
    fs::create_symlink(dir / "nowhere", dir / out);
  }
  Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / out));
  EXPECT_EQ(o.exit, 1) << o.output;
  EXPECT_NE(o.output.find(GetParam().message), std::string::npos) << o.output;
  EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
  // A run that followed the link and created its target would make this folder appear.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(filesUnder(dir / out).empty());
}

// The 250-letter name would fit in a file name by itself, but with ".0000.obj" it comes to 259
// bytes, over the usual limit of 255. The check on the message needs just the first few letters of
// it.
INSTANTIATE_TEST_SUITE_P(Cli, RunRefusesItsOutputs,
                         ::testing::Values(RefusedOut{"overLongName",
                                                      {std::string(250, 'h')},
                                                      "out",
                                                      "/items/0/name: the object's output name objects/hhhh"},
                                           RefusedOut{"danglingSymlink", {"Tri"}, ">out", "is a symlink to "}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RunOutputs, ASymlinkedOutThatLeadsNowhereSaysSo) {
  auto dir = zq::test::scratchDir("out-dangling");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 0));
  fs::create_symlink(dir / "nowhere", dir / "out");
  Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
  EXPECT_EQ(o.exit, 1);
  // The link was made with an absolute target, so the message can be compared with that full path.
  EXPECT_NE(o.output.find("is a symlink to " + (dir / "nowhere").string() + ", which does not exist"),
            std::string::npos)
      << o.output;
}

TEST(ZqhostSaveInto, AFolderIsRefusedAndNothingIsLeftBeside) {
  auto dir = zq::test::scratchDir("save-folder");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 0));
  fs::create_directories(dir / "DIR");
  Outcome o = zqhost("save " + quoted(scene) + " " + quoted(dir / "DIR"));
  EXPECT_EQ(o.exit, 1) << o.output;
  EXPECT_NE(o.output.find((dir / "DIR").string() + ": is a folder; expected a file name there"), std::string::npos)
      << o.output;
  // DIR itself is not listed, being a folder, but a file saved inside it or a temporary beside it
  // would be.
  EXPECT_EQ(filesUnder(dir), std::vector<std::string>{"scene.json"});
}

struct Chosen {
  const char *name;
  // Goes into the shell command without quotes, so it must hold no spaces or shell characters.
  std::string write;
  // The files expected besides the manifest, which is written whatever outputs are chosen.
  std::vector<std::string> files;
};

class RunWrites : public ::testing::TestWithParam<Chosen> {};

TEST_P(RunWrites, OnlyTheOutputsAskedFor) {
  auto dir = zq::test::scratchDir("out-write");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 1));
  Outcome o = zqhost("run " + quoted(scene) + " --write " + GetParam().write + " --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  // A copy, since the parameter is const and the manifest has to be added; sorting then matches
  // the order filesUnder gives.
  auto expected = GetParam().files;
  expected.push_back("zqhost-manifest.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesUnder(dir / "out"), expected);
  // Outputs must be recorded under their final names, not under the temporary names used while
  // writing.
  EXPECT_EQ(zq::test::readFile(dir / "out" / "zqhost-manifest.txt").find(".part"), std::string::npos);
}

// The last case names all four outputs in an order unlike the usage text's, so the order in the
// list must not matter.
INSTANTIATE_TEST_SUITE_P(
    Cli, RunWrites,
    ::testing::Values(Chosen{"objects", "objects", {"objects/Tri.0000.obj", "objects/Tri.0001.obj"}},
                      Chosen{"frames", "frames", {"frames/frame.0000.png", "frames/frame.0001.png"}},
                      Chosen{"channelsAndSummary", "channels,summary", {"channels.csv", "channels.svg", "summary.txt"}},
                      Chosen{"all",
                             "summary,frames,objects,channels",
                             {"channels.csv", "channels.svg", "frames/frame.0000.png", "frames/frame.0001.png",
                              "objects/Tri.0000.obj", "objects/Tri.0001.obj", "summary.txt"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RunOutputs, AnUnknownOutputIsBadUsage) {
  auto dir = zq::test::scratchDir("out-write-bad");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 1));
  // A misspelt word, a trailing comma, an empty list and an empty entry in the middle. The value
  // is quoted in the command so that the empty one still arrives as an argument.
  for (const char *bad : {"objetcs", "objects,", "", "frames,,summary"}) {
    Outcome o = zqhost("run " + quoted(scene) + " --write '" + bad + "' --out " + quoted(dir / "out"));
    // Bad usage exits with 2, apart from the 1 that a refused or failed run gives.
    EXPECT_EQ(o.exit, 2) << bad << ": " << o.output;
    EXPECT_NE(o.output.find("expected a list of frames, objects, channels and summary"), std::string::npos) << o.output;
  }
  // Checked after the loop, so it covers all four calls: the list is rejected before the output
  // folder is made.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(RunReports, QuietPrintsNothingButErrors) {
  auto dir = zq::test::scratchDir("out-quiet");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 3));
  Outcome o = zqhost("run " + quoted(scene) + " --quiet --out " + quoted(dir / "out"));
  EXPECT_EQ(o.exit, 0);
  EXPECT_EQ(o.output, "");
  write(dir / "bad.json", "{\"items\": [}");
  // The same flag must not silence a failure, so the reason still has to be printed.
  Outcome bad = zqhost("run " + quoted(dir / "bad.json") + " --quiet --out " + quoted(dir / "out2"));
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.output.find("not valid JSON"), std::string::npos) << bad.output;
}

TEST(RunReports, ProgressShowsTheShareDoneAndTheTimeLeft) {
  auto dir = zq::test::scratchDir("out-progress");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 9));
  Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0);
  // Frames count from 0, so frame 4 is the fifth of ten, or 50%. The match stops before the time
  // left, which differs from run to run; after the last frame it is a fixed 0.0 s.
  EXPECT_NE(o.output.find("frame 4 (5 of 10, 50%, "), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("frame 9 (10 of 10, 100%, 0.0 s left)"), std::string::npos) << o.output;
}

TEST(RunReports, JsonSummaryOnStandardOutput) {
  auto dir = zq::test::scratchDir("out-json");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 2));
  // The braces tie the dropped standard error to zqhost itself, so a redirection that runCommand
  // puts after the group cannot bring it back. Progress text mixed into the JSON would make the
  // parse fail.
  Outcome o = zq::test::runCommand("{ " + std::string(ZQ_ZQHOST) + " run " + quoted(scene) + " --json --out " +
                                   quoted(dir / "out") + " 2>/dev/null; }");
  ASSERT_EQ(o.exit, 0) << o.output;
  const auto summary = nlohmann::json::parse(o.output);
  EXPECT_EQ(summary["frames"]["first"], 0);
  EXPECT_EQ(summary["frames"]["last"], 2);
  EXPECT_EQ(summary["frames"]["done"], 3);
  EXPECT_EQ(summary["objects"], 1);
  ASSERT_EQ(summary["perFrame"].size(), 3u);
  for (const auto &f : summary["perFrame"]) {
    // A frame's total may exceed its two parts but not fall below their sum; the small allowance
    // covers rounding in the addition.
    EXPECT_GE(f["ms"].get<double>(), f["hostMs"].get<double>() + f["modulesMs"].get<double>() - 1e-6) << f;
    EXPECT_GE(f["modulesMs"].get<double>(), 0.0);
  }
  EXPECT_TRUE(summary["timePerFrame"].contains("hostMs"));
  EXPECT_EQ(summary["outputs"]["folder"], (dir / "out").string());
  // Three images, three object files, and the two channel files with the summary. The manifest is
  // not part of the count.
  EXPECT_EQ(summary["outputs"]["files"].size(), 3u + 3u + 3u);
  EXPECT_TRUE(summary["stopped"].is_null());
}

// A run stopped by Ctrl-C or SIGTERM.
class RunStopped : public ::testing::TestWithParam<int> {};

TEST_P(RunStopped, AfterTheFrameInProgressWithItsOutputsComplete) {
  const int signal = GetParam();
  auto dir = zq::test::scratchDir("out-stopped");
  // Over a million frames, so the run is still busy when the signal arrives.
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 1000000));
  const fs::path out = dir / "out";
  const fs::path log = dir / "log.txt";
  // Started directly and not through a shell, so the process id is that of zqhost: the signal goes
  // to it and waitpid returns its own status.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Both output streams share this one open file, so their lines land in the log in the order
    // written. If the exec fails, _exit ends the child at once without running the rest of the
    // test a second time.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::execl(ZQ_ZQHOST, ZQ_ZQHOST, "run", scene.c_str(), "--out", out.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until the fourth frame has its object file, so there is finished work to check. After 60
  // seconds the loop gives up and the signal is sent anyway, which keeps a stuck run from hanging
  // the test.
  while (!fs::exists(out / "objects" / "Tri.0003.obj") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, signal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The program has to catch the signal and exit by itself; death by the signal would leave its
  // closing work undone.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  // The shell's convention for a signal: 130 for SIGINT, which is 2, and 143 for SIGTERM, which is
  // 15.
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

  const auto files = filesUnder(out);
  const auto objects = std::count_if(files.begin(), files.end(), [](auto &f) { return f.rfind("objects/", 0) == 0; });
  const auto frames = std::count_if(files.begin(), files.end(), [](auto &f) { return f.rfind("frames/", 0) == 0; });
  // Frames 0 to 3 were done before the signal, and more may have followed, so the checks below
  // work from the count found.
  EXPECT_GE(objects, 4);
  EXPECT_EQ(objects, frames) << "the frame in progress was written whole";
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto &f) { return f.find(".part") != std::string::npos; }), 0);
  const std::string csv = zq::test::readFile(out / "channels.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), objects + 1) << "a row for every frame done";
  ASSERT_TRUE(fs::exists(out / "channels.svg"));
  // Frames start at 0, so with 4 objects the last frame is 3; the total is 1000001 because frame
  // 1000000 is included.
  const std::string lastFrame = std::to_string(objects - 1);
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_NE(zq::test::readFile(out / "summary.txt")
                .find("stopped: at frame " + lastFrame + " by " + name + ", " + std::to_string(objects) +
                      " of 1000001 frames done"),
            std::string::npos)
      << zq::test::readFile(out / "summary.txt");
  const std::string said = zq::test::readFile(log);
  // The search starts before the final newline and so finds the one that ends the line before. In
  // "a\nb\n" it starts at index 2, finds index 1 and yields "b\n".
  const auto lastLine = said.substr(said.rfind('\n', said.size() - 2) + 1);
  EXPECT_EQ(lastLine, "zqhost run: stopped at frame " + lastFrame + " by " + name + ", " + std::to_string(objects) +
                          " of 1000001 frames done; the outputs of those frames are in " + out.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cli, RunStopped, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// A real full file system, where the machine lets the test make one.
TEST(RunOutputs, AFullDiskIsReportedAndLeavesNoPartialFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  auto dir = zq::test::scratchDir("out-full");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 400));
  fs::create_directories(dir / "disk");
  // Even root may be refused a mount, for instance in a container, so this skips the test and does
  // not fail it.
  if (::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  Outcome o = zqhost("run " + quoted(scene) + " --out " + quoted(dir / "disk" / "out"));
  // The files are listed before the unmount because a tmpfs loses its contents with it. No check
  // comes between mount and unmount that could end the test early and leave the disk mounted.
  const auto files = filesUnder(dir / "disk" / "out");
  ::umount((dir / "disk").c_str());
  EXPECT_EQ(o.exit, 1) << o.output;
  EXPECT_NE(o.output.find("No space left on device"), std::string::npos) << o.output;
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto &f) { return f.find(".part") != std::string::npos; }), 0);
}

// An OBJ file's lines by their tag, as a reader of the output meets them.
struct ObjLines {
  std::vector<std::array<double, 3>> points;
  // Kept at whatever length the line has, so an extra or missing number shows up when two files
  // are compared.
  std::vector<std::vector<double>> texcoords, normals;
  // Held as text so that an empty slot, as in "4//2", is compared too.
  std::vector<std::string> faces;  // each face's corners, as written
};

ObjLines readObjLines(const fs::path &file) {
  ObjLines obj;
  std::istringstream in(zq::test::readFile(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    std::vector<double> numbers;
    // Faces are taken before any number is read, since "1/1/1" would not parse as one; dropping
    // two characters removes the tag and its space.
    if (tag == "f") {
      obj.faces.push_back(line.substr(2));
      continue;
    }
    for (double v; words >> v;) numbers.push_back(v);
    // A point line with fewer than three numbers throws here and fails the test.
    if (tag == "v") obj.points.push_back({numbers.at(0), numbers.at(1), numbers.at(2)});
    if (tag == "vt") obj.texcoords.push_back(numbers);
    if (tag == "vn") obj.normals.push_back(numbers);
  }
  return obj;
}

// A mesh from a file, its one morph "Lift.Up" mixed in at half weight by BlendRig.
std::string sceneOfMeshFile(const nlohmann::json &mesh) {
  nlohmann::json item = {
      {"name", "Tile"},
      {"type", "object"},
      {"mesh", mesh},
      {"plugins",
       {{{"class", "DisplacementHandler"}, {"server", "ZQ_MorphMixer"}, {"envelopes", {{"Lift/Up", {{0, 0.5}}}}}}}}};
  return nlohmann::json{{"frames", {0, 0}}, {"items", {item}}}.dump();
}

// The output of a mesh from a file is that file with only its points moved: the same
// texture coordinates, normals and faces (quads stay quads, every corner's v/vt/vn).
TEST(RunOutputs, AnObjMeshKeepsItsTextureCoordinatesNormalsAndFaces) {
  auto dir = zq::test::scratchDir("out-obj-surface");
  // The scene refers to these files by bare name, so they are copied to lie beside scene.json.
  for (const char *name : {"tile.obj", "Lift.Up.obj"}) fs::copy_file(fs::path(ZQ_CLI_FIXTURES) / name, dir / name);
  const auto scene = sceneFile(dir, sceneOfMeshFile({{"obj", "tile.obj"}, {"targets", {"Lift.Up.obj"}}}));
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  const ObjLines in = readObjLines(dir / "tile.obj"), target = readObjLines(dir / "Lift.Up.obj");
  const ObjLines out = readObjLines(dir / "out" / "objects" / "Tile.0000.obj");
  EXPECT_EQ(out.texcoords, in.texcoords);
  EXPECT_EQ(out.normals, in.normals);
  // The literal list pins two quads and a triangle without texture coordinates; the comparison
  // with the input below then shows that the fixture has the same faces.
  EXPECT_EQ(out.faces,
            (std::vector<std::string>{"1/1/1 2/2/1 5/5/1 4/4/1", "2/2/1 3/3/1 6/6/1 5/5/1", "4//2 5//2 7//2"}));
  EXPECT_EQ(out.faces, in.faces);
  ASSERT_EQ(out.points.size(), in.points.size());
  for (std::size_t p = 0; p < in.points.size(); ++p)
    for (int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(out.points[p][k], in.points[p][k] + 0.5 * (target.points[p][k] - in.points[p][k]))
          << "point " << p << " axis " << k;
  // Index 6 is the corner written as 7 in the faces, which count from 1. Without this check, a
  // target equal to the base mesh would pass the loop above with nothing moved.
  EXPECT_NE(out.points[6], in.points[6]) << "the morph moved the top point";
}

// A glTF mesh's normals and texture coordinates are written per point, each corner using
// its point's own; v counts from the bottom, as OBJ counts it.
TEST(RunOutputs, AGltfMeshKeepsItsTextureCoordinatesAndNormals) {
  auto dir = zq::test::scratchDir("out-gltf-surface");
  fs::copy_file(fs::path(ZQ_CLI_FIXTURES) / "card.gltf", dir / "card.gltf");
  const auto scene = sceneFile(dir, sceneOfMeshFile({{"gltf", "card.gltf"}}));
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  const ObjLines out = readObjLines(dir / "out" / "objects" / "Tile.0000.obj");
  EXPECT_EQ(out.points, (std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.25}, {0, 1, 0.25}}));
  // glTF counts v from the top, so each value is written as 1 minus the stored one: 0 becomes 1
  // and 0.25 becomes 0.75.
  EXPECT_EQ(out.texcoords, (std::vector<std::vector<double>>{{0, 1}, {1, 1}, {1, 0.75}, {0, 0.75}}));
  ASSERT_EQ(out.normals.size(), 4u);
  EXPECT_EQ(out.normals[0], (std::vector<double>{0, 0, 1}));
  // glTF normals are 32-bit floats, in which 0.6 and 0.8 are not exact, so the values are compared
  // at that precision.
  EXPECT_FLOAT_EQ(static_cast<float>(out.normals[2][1]), 0.6f);
  EXPECT_FLOAT_EQ(static_cast<float>(out.normals[3][2]), 0.8f);
  // The three numbers of a corner are equal because each point has its own texture coordinate and
  // normal. The card is two triangles sharing the edge from point 1 to point 3.
  EXPECT_EQ(out.faces, (std::vector<std::string>{"1/1/1 2/2/2 3/3/3", "1/1/1 3/3/3 4/4/4"}));
}

// A mesh made in the scene has no surface of its own: its output is its points and faces.
TEST(RunOutputs, AnInlineMeshWritesPointsAndFacesOnly) {
  auto dir = zq::test::scratchDir("out-inline-obj");
  const auto scene = sceneFile(dir, sceneOf({"Tri"}, 0));
  Outcome o = zqhost("run " + quoted(scene) + " --no-render --out " + quoted(dir / "out"));
  ASSERT_EQ(o.exit, 0) << o.output;
  // The whole file is compared, so a stray vt or vn line would fail. The scene's corners 0, 1, 2
  // are written as 1, 2, 3 because OBJ counts from 1.
  EXPECT_EQ(zq::test::readFile(dir / "out" / "objects" / "Tri.0000.obj"),
            "# zqhost displaced object\no Tri\nv -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n");
}

}  // namespace
