// zqhost farm and zqhost merge without a scheduler: the batch scripts that farm writes are
// run here by sh as Slurm's tasks would run them, and the joined folder must be what one
// zqhost run of the whole range writes; whatever is not one whole range is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "farm_fixture.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zq::test::differences;
using zq::test::filesUnder;
using zq::test::readFile;
using zq::test::zqhost;

std::string q(const fs::path &p) { return zq::test::shellQuoted(p); }

// The demo's first 7 frames, small, for the bytes; a plain scene of 14 frames for the rest.
constexpr int kDemoLast = 6;
// The last frame's number, counted from 0, so the scene has one frame more than this: 14 chunks
// would hold one frame each, and the 15 asked for in a test below is one too many.
constexpr int kLast = 13;

// Gives each test a folder with the plain scene in it and the path of an output folder that SetUp
// does not create, so a refused command can be checked for leaving none behind. farmByHand plays
// the scheduler from start to end, runTask plays one array task, and single makes the folder to
// compare with.
class Farm : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zq::test::scratchDir("farm");
    scene_ = zq::test::plainScene(dir_, kLast);
    // A folder name a shell or sbatch would misread if it were not quoted: a space, a
    // quote, a percent sign.
    out_ = dir_ / "it's 100% a farm";
  }

  // zqhost farm --dry-run, then every task's script and the merge's script by sh.
  zq::test::CommandResult farmByHand(const fs::path &out, int chunks) {
    // The dry run writes the batch scripts without calling a scheduler. If it fails, its result is
    // returned at once; otherwise the result is the merge's. The tasks run one after another and
    // before the merge, the order that the job dependency gives on a cluster.
    auto o = zqhost("farm " + q(scene_) + " --chunks " + std::to_string(chunks) + " --out " + q(out) + " --dry-run");
    if (o.exit != 0) return o;
    for (int k = 0; k < chunks; ++k) runTask(out, k);
    return zq::test::runCommand("sh " + q(out / "farm" / "merge.sbatch"));
  }
  // The one script serves all chunks and picks its own by the array task number in the
  // environment. A failed ASSERT here leaves just this helper, so the calling test goes on with
  // the failure recorded.
  void runTask(const fs::path &out, int k) {
    auto t =
        zq::test::runCommand("SLURM_ARRAY_TASK_ID=" + std::to_string(k) + " sh " + q(out / "farm" / "chunk.sbatch"));
    ASSERT_EQ(t.exit, 0) << "chunk " << k << ": " << t.output;
  }
  fs::path single() {
    const fs::path ref = dir_ / "single";
    auto o = zqhost("run " + q(scene_) + " --out " + q(ref) + " --quiet");
    // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
    EXPECT_EQ(o.exit, 0) << o.output;
    return ref;
  }

  // Some tests put another scene in scene_; farmByHand and single read it when they are called, so
  // the change has to come first.
  fs::path dir_, scene_, out_;
};

// A chunk record changed by hand and sealed again as its run seals it (its digest is
// FNV-1a, 64 bits, of its text without the digest), so that only the change is seen.
void writeSealed(const fs::path &file, nlohmann::json j) {
  // The digest covers the text without itself, so the old one has to go before hashing. The hashed
  // text has to match the written form to the byte: indent 1, the same handling of invalid UTF-8
  // and the final line end.
  j.erase("recordDigest");
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned, since a negative char would be sign-extended and flip the
  // upper bits of the hash too. The XOR comes before the multiplication, which is what sets FNV-1a
  // apart from FNV-1.
  for (unsigned char c : j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n") {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // 64 bits are 16 hex digits, zeros in front included, and the last place is for the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  j["recordDigest"] = hex;
  std::ofstream(file) << j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Adds up the single frames' seconds and divides once. 7 frames in 3 chunks cannot be split
// evenly, so a mean of the chunks' means would give the frames of a shorter chunk too much weight.
double meanMilliseconds(const fs::path &out, int chunks) {
  double total = 0;
  int frames = 0;
  for (int k = 0; k < chunks; ++k) {
    const auto record = nlohmann::json::parse(readFile(out / "chunks" / std::to_string(k) / "zqhost-chunk.json"));
    for (const auto &t : record.at("times")) {
      total += t.at(1).get<double>();
      ++frames;
    }
  }
  return 1000 * total / frames;
}

TEST_F(Farm, ARangeInOneThreeOrSevenChunksJoinsToTheBytesOfOneRun) {
  // Set before single() runs, so the reference and the chunks come from the same short demo.
  scene_ = zq::test::demoScene(dir_, 0, kDemoLast, 64, 48);
  const fs::path ref = single();
  // From one chunk that holds the whole range to seven chunks of a single frame each, with an
  // uneven split between them.
  for (int chunks : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(chunks) + " chunks");
    // Each count gets its own folder, because farm refuses a folder that holds the chunks of
    // another split.
    const fs::path out = out_.string() + " " + std::to_string(chunks);
    auto o = farmByHand(out, chunks);
    ASSERT_EQ(o.exit, 0) << o.output;
    EXPECT_EQ(differences(ref, out), std::vector<std::string>{});
    // The summary's time is the mean of every frame's, from the chunks' own timings.
    char line[64];
    std::snprintf(line, sizeof line, "time per frame: %.3f ms", meanMilliseconds(out, chunks));
    EXPECT_NE(readFile(out / "summary.txt").find(line), std::string::npos) << readFile(out / "summary.txt");
    // Joined again, the same; the chunks stay whole for it.
    ASSERT_EQ(zqhost("merge " + q(out)).exit, 0);
    EXPECT_EQ(differences(ref, out), std::vector<std::string>{});
  }
}

TEST_F(Farm, MergeRefusesWhatIsNotOneWholeRangeAndWritesNothing) {
  // 3 chunks of 14 frames: 0-4, 5-9, 10-13.
  const fs::path made = dir_ / "made";
  // The chunks are run once and kept in `made`. Each case then spoils a fresh copy of them, which
  // spares running all three again for each case.
  auto o = zqhost("farm " + q(scene_) + " --chunks 3 --out " + q(made) + " --dry-run");
  ASSERT_EQ(o.exit, 0) << o.output;
  for (int k = 0; k < 3; ++k) runTask(made, k);
  // `other` has the same bytes as the scene under another path, so that case differs in the path
  // alone. `pristine` is kept to undo the cases that edit the scene.
  const fs::path other = dir_ / "other" / "plain.json", pristine = dir_ / "pristine.json";
  fs::create_directories(other.parent_path());
  fs::copy_file(scene_, other);
  fs::copy_file(scene_, pristine);

  // These helpers point into out_, the copy that a case may spoil, not into `made`.
  auto chunk = [&](int k) { return out_ / "chunks" / std::to_string(k); };
  // Runs one chunk by hand with frames or outputs that the plan did not give it; --chunk makes the
  // run leave a chunk record as a farm task does.
  auto rerun = [&](int k, const std::string &args) {
    auto r = zqhost("run " + args + " --out " + q(chunk(k)) + " --chunk --quiet");
    ASSERT_EQ(r.exit, 0) << r.output;
  };
  auto record = [&](int k) { return chunk(k) / "zqhost-chunk.json"; };
  // Declared outside the cases so that the lock taken by the last one is still held while merge
  // runs, and can be dropped by the loop after it.
  int heldLock = -1;
  // `spoil` damages the copied folder or the scene in one way, and `message` is the start of the
  // one line that merge must answer with. It may stop before the line's end.
  struct Case {
    const char *what;
    std::function<void()> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a chunk missing", [&] { fs::remove_all(chunk(1)); },
       "zqhost merge: frames 5 to 9 are in no chunk: chunks/1 does not exist"},
      {"a gap between chunks", [&] { rerun(1, q(scene_) + " --frames 5-8"); },
       "zqhost merge: frame 9 is in no chunk: chunks/1 ends at frame 8 and chunks/2 starts at frame 10"},
      {"the last frames in no chunk", [&] { rerun(2, q(scene_) + " --frames 10-12"); },
       "zqhost merge: frame 13 is in no chunk: the last, chunks/2, ends at frame 12"},
      {"overlapping chunks", [&] { rerun(1, q(scene_) + " --frames 3-9"); },
       "zqhost merge: chunks/0 (frames 0 to 4) and chunks/1 (frames 3 to 9) overlap: both have frames 3 to 4"},
      {"a chunk of another scene", [&] { rerun(1, q(other) + " --frames 5-9"); },
       "zqhost merge: chunks/1 is of another scene: " + other.string() + ", where chunks/0 is of " + scene_.string()},
      {"a chunk of the scene as it was before an edit",
       [&] {
         // Chunk 1 runs on the edited scene while chunks 0 and 2 ran before the edit, so the
         // records disagree although the path is the same.
         auto scene = nlohmann::json::parse(readFile(scene_));
         scene["items"][0]["colour"] = {0.5, 0.5, 0.5};
         std::ofstream(scene_) << scene.dump(1);
         rerun(1, q(scene_) + " --frames 5-9");
       },
       "zqhost merge: chunks/1 ran " + scene_.string() + " as it was at another time than chunks/0"},
      {"a chunk of another build",
       [&] {
         // The record is sealed again, so its digest fits and the build id is what merge has to
         // object to. A plain write would be caught as an edited record instead.
         auto j = nlohmann::json::parse(readFile(record(2)));
         j["build"][0]["id"] = "0123";
         writeSealed(record(2), j);
       },
       "zqhost merge: chunks/2 was written by another build of zqhost or its plug-ins than chunks/0"},
      {"a chunk run with other outputs", [&] { rerun(1, q(scene_) + " --frames 5-9 --no-render"); },
       "zqhost merge: chunks/1 was run with other outputs than chunks/0"},
      {"a half-written chunk: no record", [&] { fs::remove(record(1)); },
       "zqhost merge: chunks/1 is half-written: it has no zqhost-chunk.json"},
      {"a half-written chunk: a frame missing", [&] { fs::remove(chunk(1) / "frames" / "frame.0007.png"); },
       "zqhost merge: chunks/1 is half-written: its frames/frame.0007.png is missing"},
      {"a half-written chunk: a record cut short", [&] { fs::resize_file(record(0), fs::file_size(record(0)) / 2); },
       "zqhost merge: chunks/0 is half-written: " + record(0).string() + ": not a readable chunk record"},
      // What a chunk's record lists is checked against the digests it holds, and the record
      // against its own.
      {"a chunk frame cut to 100 bytes", [&] { fs::resize_file(chunk(1) / "frames" / "frame.0007.png", 100); },
       "zqhost merge: chunks/1: its frames/frame.0007.png is not the file its run wrote (cut short, replaced or "
       "edited since); run the chunk again"},
      {"a chunk frame swapped for another",
       [&] {
         // The replacement is a complete image from the same chunk, so being present and readable
         // is not enough: the digest held for frame 7 has to give it away.
         fs::copy_file(chunk(1) / "frames" / "frame.0006.png", chunk(1) / "frames" / "frame.0007.png",
                       fs::copy_options::overwrite_existing);
       },
       "zqhost merge: chunks/1: its frames/frame.0007.png is not the file its run wrote"},
      {"a channel value edited in a chunk record",
       [&] {
         // Written without a new digest on purpose of the case: the JSON is still well formed, and
         // just the digest in the record no longer fits its text.
         auto j = nlohmann::json::parse(readFile(record(0)));
         j["channels"][0]["values"][0] = 42.0;
         std::ofstream(record(0)) << j.dump(1) << "\n";
       },
       "zqhost merge: chunks/0 has been changed since its run: " + record(0).string() +
           " is not as its run wrote it (its digest differs): it was edited since; run the chunk again"},
      // Chunks that farm status calls out of date are not joined.
      {"chunks of the scene before an edit, none run again",
       [&] {
         // Unlike the earlier edit, no chunk is run again here. The three records agree with each
         // other, and merge has to compare them with the scene on disk to notice.
         auto scene = nlohmann::json::parse(readFile(scene_));
         scene["items"][0]["colour"] = {0.5, 0.5, 0.5};
         std::ofstream(scene_) << scene.dump(1);
       },
       "zqhost merge: chunks/0 is out of date: the scene file or a file it reads has changed since it ran; zqhost farm "
       "runs it again"},
      // The folder holds what a merge leaves there, nothing else, and no link to elsewhere.
      {"a frames folder that is a link",
       [&] {
         // The link leads to a real, empty folder, so a merge that followed it would succeed in
         // writing there; the loop looks for a frame in it afterwards.
         fs::create_directories(dir_ / "elsewhere");
         fs::create_directory_symlink(dir_ / "elsewhere", out_ / "frames");
       },
       "zqhost merge: " + out_.string() + ": frames is a symbolic link; the merge writes only into folders of its own"},
      {"a file of someone else's in the folder", [&] { std::ofstream(out_ / "notes.txt") << "mine\n"; },
       "zqhost merge: " + out_.string() +
           " holds files that no merge wrote: notes.txt; move them away, then merge again"},
      {"a frame beyond the range in the frames folder",
       [&] {
         // The name has the form of the merge's own frames, but 50 lies beyond the last frame, 13,
         // so the name's pattern alone must not let it pass.
         fs::create_directories(out_ / "frames");
         std::ofstream(out_ / "frames" / "frame.0050.png") << "old";
       },
       "zqhost merge: " + out_.string() + " holds files that no merge wrote: frames/frame.0050.png"},
      {"a chunk a run is writing now",
       [&] {
         // A flock belongs to this open file, so the merge process, which opens the lock file
         // itself, finds it taken. O_CLOEXEC keeps the descriptor out of the child processes,
         // which would otherwise share the lock.
         heldLock = ::open((chunk(2) / ".zqhost.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
         ASSERT_EQ(::flock(heldLock, LOCK_EX), 0);
       },
       "zqhost merge: chunks/2 is being written by a zqhost run now"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The old copy goes first because fs::copy, without an overwrite option, fails on files that
    // exist. remove_all deletes a link and not what it leads to, so `elsewhere` is removed on its
    // own.
    fs::remove_all(out_);
    fs::remove_all(dir_ / "elsewhere");
    fs::copy(made, out_, fs::copy_options::recursive);
    fs::copy_file(pristine, scene_, fs::copy_options::overwrite_existing);  // undo an edit
    c.spoil();
    // Listed after the damage and before the merge, so a file that the case itself added or
    // removed does not count as the merge's doing.
    const auto before = filesUnder(out_);
    auto r = zqhost("merge " + q(out_));
    EXPECT_EQ(r.exit, 1) << r.output;
    // Position 0 means that nothing is printed ahead of the message, and the single line end
    // checked next means that nothing follows it on a further line.
    EXPECT_EQ(r.output.find(c.message), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(filesUnder(out_), before) << "nothing written";
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "frame.0000.png")) << "nothing written through a link";
    // Closing the descriptor drops the lock.
    if (heldLock >= 0) ::close(heldLock);
    heldLock = -1;
  }
}

TEST_F(Farm, ChecksEveryPathEveryNodeReadsAndNamesTheOneThatIsNot) {
  // The demo scene is used here because it names files of its own, such as the sound that the next
  // lines point at a path where there is none.
  scene_ = zq::test::demoScene(dir_, 0, kLast, 64, 48);
  auto scene = nlohmann::json::parse(readFile(scene_));
  scene["items"][1]["channels"][0]["plugins"][0]["panel"]["Name"] = (dir_ / "gone.wav").string();
  const fs::path noSound = dir_ / "no-sound.json";
  std::ofstream(noSound) << scene.dump(1);
  struct Case {
    std::string args, message;
    bool aPath;  // the message says that every node reads it
  };
  // The messages stop at the opening bracket, so the system's own wording of the reason is not
  // fixed by the test.
  const std::vector<Case> cases = {
      {q(dir_ / "none.json"), "zqhost farm: the scene " + (dir_ / "none.json").string() + " cannot be read (", true},
      {q(noSound), "zqhost farm: the scene's file " + (dir_ / "gone.wav").string() + " cannot be read (", true},
      {q(scene_) + " --plugins " + q(dir_ / "no-plugins"),
       "zqhost farm: the plug-in folder " + (dir_ / "no-plugins").string() + " cannot be read (", true},
      {q(scene_) + " --chunks 15", "zqhost farm: --chunks 15: the scene has 14 frames; expected at most that many",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // The path cases need a valid count to get as far as the path check; the last case brings its
    // own count, the very thing that is refused.
    const std::string args = c.aPath ? c.args + " --chunks 2" : c.args;
    auto r = zqhost("farm " + args + " --out " + q(out_) + " --dry-run");
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.output.find(c.message), 0u) << r.output;
    // Compared as two booleans, so the remark about the nodes has to be there for a path and has
    // to be absent for the chunk count.
    EXPECT_EQ(r.output.find("; every node reads it by this absolute path, on a file system they share\n") !=
                  std::string::npos,
              c.aPath)
        << r.output;
    EXPECT_FALSE(fs::exists(out_));
  }
  // A relative scene path is made absolute for the nodes.
  auto r = zq::test::runCommand("cd " + q(dir_) + " && " + ZQ_ZQHOST +
                                " farm short-demo.json --chunks 2 --out rel --dry-run");
  ASSERT_EQ(r.exit, 0) << r.output;
  // 14 frames in 2 chunks make the first one 0 to 6. The relative name given on the command line
  // has to appear here as the absolute path.
  EXPECT_NE(readFile(dir_ / "rel" / "farm" / "chunk.sbatch").find(" run " + scene_.string() + " --frames 0-6 "),
            std::string::npos);
}

// A stand-in for sbatch that notes its arguments, one per line, and answers with a job id:
// what zqhost farm hands the scheduler, and what a person pasting its dry run would.
fs::path fakeSbatch(const fs::path &dir) {
  // The last id is kept in next-id and starts from 41 when that file does not exist, so the first
  // call answers 42 and the next 43. The arguments of call 42 are left in sbatch-42. The answer
  // has the form "42;cluster", of which zqhost farm must use just the part before the semicolon.
  fs::create_directories(dir / "bin");
  const fs::path sbatch = dir / "bin" / "sbatch";
  std::ofstream(sbatch) << "#!/bin/sh\nn=$(cat " << q(dir / "next-id") << " 2>/dev/null || echo 41)\n"
                        << "n=$((n + 1)); echo $n > " << q(dir / "next-id") << "\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << q(dir / "sbatch-") << "$n\n"
                        << "echo \"$n;cluster\"\n";
  // The stream creates the file without execute permission, and the shell's search through PATH
  // needs it.
  fs::permissions(sbatch, fs::perms::owner_all);
  return dir / "bin";
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST_F(Farm, SubmitsAnArrayAndAMergeAfterItAndAgainOnlyTheMissingChunks) {
  const fs::path bin = fakeSbatch(dir_);
  const std::string path = "PATH=" + q(bin) + ":\"$PATH\" ";
  // The dry run's commands, pasted into a shell.
  auto dry = zq::test::runCommand(std::string(ZQ_ZQHOST) + " farm " + q(scene_) + " --chunks 4 --out " + q(out_) +
                                      " --partition 'big one' --dry-run",
                                  zq::test::Streams::StandardOutput);
  ASSERT_EQ(dry.exit, 0) << dry.output;
  // The dry run was captured from standard output alone, so what sh gets is what a person would
  // copy, without messages sent to standard error.
  auto pasted = zq::test::runCommand(path + "sh -c " + q(dry.output));
  ASSERT_EQ(pasted.exit, 0) << pasted.output;
  // The whole list is compared in order. In --output the folder's percent sign is doubled, because
  // sbatch expands patterns there, and %a stays single for the task number; --chdir takes the
  // folder as it is.
  const std::vector<std::string> array = {"--parsable",
                                          "--job-name=zqhost-chunks",
                                          "--array=0-3",
                                          "--chdir=" + out_.string(),
                                          "--output=" + dir_.string() + "/it's 100%% a farm/farm/logs/chunk-%a.log",
                                          "--open-mode=append",
                                          "--no-requeue",
                                          "--cpus-per-task=1",
                                          "--partition=big one",
                                          (out_ / "farm" / "chunk.sbatch").string()};
  EXPECT_EQ(lines(readFile(dir_ / "sbatch-42")), array);
  const auto merge = lines(readFile(dir_ / "sbatch-43"));
  // The id that the first call answered with has to reach the second: the merge waits for job 42
  // and starts after all its tasks have succeeded.
  EXPECT_NE(std::find(merge.begin(), merge.end(), "--dependency=afterok:42"), merge.end())
      << readFile(dir_ / "sbatch-43");
  EXPECT_EQ(merge.back(), (out_ / "farm" / "merge.sbatch").string());

  // Submitted: the ids printed; two chunks done, and a rerun submits the other two only.
  fs::remove_all(out_);
  auto sent =
      zq::test::runCommand(path + ZQ_ZQHOST + " farm " + q(scene_) + " --chunks 4 --out " + q(out_) + " --requeue");
  ASSERT_EQ(sent.exit, 0) << sent.output;
  // The id file lies beside out_ and not in it, so removing out_ does not reset the count: the
  // array is now 44 and the merge 45.
  EXPECT_NE(sent.output.find("zqhost farm: chunks 0-3 (frames 0 to 13 in 4 chunks) submitted as job array 44\n"),
            std::string::npos)
      << sent.output;
  EXPECT_NE(
      sent.output.find("the merge into " + out_.string() + " submitted as job 45, after every task of job array 44"),
      std::string::npos)
      << sent.output;
  // Index 6 is the place where the dry run above had --no-requeue.
  EXPECT_EQ(lines(readFile(dir_ / "sbatch-44"))[6], "--requeue");
  // Chunks 0 and 2 are done after this, so the next farm has 1 and 3 left, and its array must name
  // them as a list and not as a range.
  runTask(out_, 0);
  runTask(out_, 2);
  auto again = zq::test::runCommand(path + ZQ_ZQHOST + " farm " + q(scene_) + " --chunks 4 --out " + q(out_));
  ASSERT_EQ(again.exit, 0) << again.output;
  EXPECT_NE(again.output.find("chunks 1,3 (frames 0 to 13 in 4 chunks) submitted as job array 46"), std::string::npos)
      << again.output;
  EXPECT_EQ(lines(readFile(dir_ / "sbatch-46"))[2], "--array=1,3");

  // Another scene or split into the same folder is refused.
  auto other = zqhost("farm " + q(scene_) + " --chunks 3 --out " + q(out_) + " --dry-run");
  // The folder was planned for 4 chunks, so 3 is another split and is refused even for a dry run.
  EXPECT_EQ(other.exit, 1);
  EXPECT_NE(other.output.find("holds the chunks of another sequence"), std::string::npos) << other.output;
}

TEST_F(Farm, StatusTellsEachChunkFromItsFolder) {
  auto dry = zqhost("farm " + q(scene_) + " --chunks 3 --out " + q(out_) + " --dry-run");
  ASSERT_EQ(dry.exit, 0) << dry.output;
  runTask(out_, 1);
  auto s = zqhost("farm status " + q(out_));
  ASSERT_EQ(s.exit, 0) << s.output;
  // The whole text is compared. A dry run counts as no submission, so chunks 0 and 2 are not taken
  // for waiting ones, and the chunk run by hand is told from its folder alone.
  EXPECT_EQ(s.output,
            "chunk 0: frames 0 to 4: not submitted\n"
            "chunk 1: frames 5 to 9: done\n"
            "chunk 2: frames 10 to 13: not submitted\n"
            "merge: not submitted\n"
            "1 of 3 chunks done\n");
}

// The merge's record names the chunks it joined: chunks run again since, or a merge that
// was stopped or is running, are told apart from a merge that is done.
TEST_F(Farm, StatusTellsAMergeOfChunksRunAgainSinceFromOneThatIsDone) {
  auto o = farmByHand(out_, 2);
  ASSERT_EQ(o.exit, 0) << o.output;
  // Runs the command anew at each call, so each check sees the folder as it is at that moment.
  auto status = [&] { return zqhost("farm status " + q(out_)).output; };
  EXPECT_NE(status().find("merge: done\n2 of 2 chunks done\n"), std::string::npos) << status();

  // The scene edited and both chunks run again by hand, not the merge.
  auto scene = nlohmann::json::parse(readFile(scene_));
  // The tasks read the scene by its path, so running them after the edit makes both chunks current
  // again, while the merge's record still names the chunks from before.
  scene["items"][0]["colour"] = {0.5, 0.5, 0.5};
  std::ofstream(scene_) << scene.dump(1);
  runTask(out_, 0);
  runTask(out_, 1);
  EXPECT_NE(status().find("merge: out of date (chunks/0 has changed since the merge; zqhost merge " +
                          zq::test::shellQuoted(out_) + " joins the chunks again)\n2 of 2 chunks done\n"),
            std::string::npos)
      << status();
  // With both chunks current there is just the merge left: farm must neither say that nothing is
  // to be done nor leave the merge script out.
  auto dry = zqhost("farm " + q(scene_) + " --chunks 2 --out " + q(out_) + " --dry-run");
  ASSERT_EQ(dry.exit, 0) << dry.output;
  EXPECT_EQ(dry.output.find("nothing to submit"), std::string::npos) << dry.output;
  EXPECT_NE(dry.output.find("merge.sbatch"), std::string::npos) << "the merge alone is submitted: " << dry.output;

  // A merge killed halfway leaves its lock file, held by no one; one running holds it.
  std::ofstream(out_ / ".zqhost.lock");
  // The lock file made here is not locked by anyone, which is how status tells a merge that was
  // stopped from one at work.
  EXPECT_NE(status().find("merge: stopped before it ended (zqhost merge " + zq::test::shellQuoted(out_) +
                          " joins the chunks again)"),
            std::string::npos)
      << status();
  // The same file, now really locked by the test, has to turn the answer into a running merge and
  // hold back a second one.
  const int held = ::open((out_ / ".zqhost.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_NE(status().find("merge: running (a zqhost merge is writing " + out_.string() + ")"), std::string::npos)
      << status();
  auto blocked = zqhost("merge " + q(out_));
  EXPECT_EQ(blocked.exit, 1);
  EXPECT_EQ(blocked.output, "zqhost merge: " + out_.string() +
                                ": another zqhost merge is writing into this folder now; wait for it to end\n");
  ::close(held);
  // The lock was released by the close above; removing the file also takes away the sign of a
  // stopped merge before the last one runs.
  fs::remove(out_ / ".zqhost.lock");
  ASSERT_EQ(zqhost("merge " + q(out_)).exit, 0);
  EXPECT_NE(status().find("merge: done\n"), std::string::npos) << status();
}

TEST_F(Farm, AChunkCountThatIsNotOneOrMoreIsOneMessage) {
  // Zero, a negative number, a fraction and a word: each has to end in the same message, with the
  // text that was typed quoted back.
  for (const std::string count : {"0", "-3", "1.5", "x"}) {
    auto o = zqhost("farm " + q(scene_) + " --chunks " + count + " --out " + q(out_) + " --dry-run");
    // A malformed option ends with 2, where the refusals of a folder or a chunk in the tests above
    // end with 1.
    EXPECT_EQ(o.exit, 2) << o.output;
    EXPECT_NE(o.output.find("--chunks: expected a whole number of chunks, 1 or more, got \"" + count + "\""),
              std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find("1797693"), std::string::npos) << o.output;
  }
}

// What a rebuild of the plug-in `file` (a copy) is to zqhost: its build id, `id` in hex,
// changed by one bit. The loader does not read the id, so the module loads and runs as before.
void rebuild(const fs::path &file, const std::string &id) {
  // Two hex digits make one byte: the id "0123" is searched for as the bytes 0x01 and 0x23. An odd
  // digit at the end would be left out.
  std::string bytes = readFile(file), idBytes;
  for (std::size_t i = 0; i + 1 < id.size(); i += 2)
    idBytes += static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16));
  const auto at = bytes.find(idBytes);
  ASSERT_NE(at, std::string::npos) << "the build id " << id << " is not in " << file;
  // One bit is flipped in place, so the file keeps its length and nothing else in it moves.
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives the first entry of kind module. Without one it records a failure and returns empty
// strings, so the callers can still read both keys without an exception.
nlohmann::json moduleOf(const fs::path &record) {
  const auto j = nlohmann::json::parse(readFile(record));
  for (const auto &f : j.at("build"))
    if (f.at("kind") == "module") return f;
  ADD_FAILURE() << record << " names no module: " << readFile(record);
  return {{"file", ""}, {"id", ""}};
}

TEST_F(Farm, ARerunRunsAgainTheChunksThatAnEditOrARebuildHasMadeOutOfDate) {
  const std::string path = "PATH=" + q(fakeSbatch(dir_)) + ":\"$PATH\" ";
  const fs::path plugins = dir_ / "plugins", otherPlugins = dir_ / "other plugins";
  // Both folders get the same plug-in file, so choosing the other one changes its path and not its
  // contents.
  for (const auto &folder : {plugins, otherPlugins}) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(ZQ_TEST_PLUGIN_DIR) / "patternrig.so", folder / "patternrig.so");
  }
  auto farm = [&](const fs::path &with) {
    return zq::test::runCommand(path + ZQ_ZQHOST + " farm " + q(scene_) + " --chunks 2 --out " + q(out_) +
                                " --plugins " + q(with));
  };
  auto record = [&](int k) { return out_ / "chunks" / std::to_string(k) / "zqhost-chunk.json"; };
  // `change` is called after the scene and the plug-in have been restored. It makes one edit and
  // returns the reason that both status and farm must then print for the chunks.
  struct Case {
    const char *what;
    std::function<std::string()> change;  // gives why the chunks are out of date ("" when they are not)
    fs::path rerunPlugins;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] { return std::string(); }, plugins},
      {"a buffer file that the glTF file reads",
       [&] {
         // The scene and the glTF file come out with the same text as before; just the points in
         // tri.bin move, so the change lies two files away from the scene.
         zq::test::gltfScene(dir_, 5, 2.5f);
         return std::string("the scene file or a file it reads has changed since it ran");
       },
       plugins},
      {"the scene file",
       [&] {
         auto scene = nlohmann::json::parse(readFile(scene_));
         scene["items"][0]["colour"] = {0.5, 0.5, 0.5};
         std::ofstream(scene_) << scene.dump(1);
         return std::string("the scene file or a file it reads has changed since it ran");
       },
       plugins},
      {"the plug-in, rebuilt",
       [&] {
         // The record tells which file the chunk loaded and under which id, so the edit is made to
         // that very copy in `plugins`.
         const auto module = moduleOf(record(0));
         rebuild(module.at("file").get<std::string>(), module.at("id").get<std::string>());
         return "the plug-in " + module.at("file").get<std::string>() + " has changed since it ran";
       },
       plugins},
      {"another plug-in folder",
       [&] {
         // Nothing is edited on disk: the rerun with the other folder is the change, and this just
         // builds the expected reason from the path in the record.
         return "it ran the plug-in " + moduleOf(record(0)).at("file").get<std::string>() + ", not one from " +
                otherPlugins.string();
       },
       otherPlugins},
      {"a plan and records of an older zqhost",
       [&] {
         // The digests are not renewed, yet the reason expected is the other version: a record's
         // format has to be judged before its digest. The plan also loses a key, so farm has to
         // cope with a plan that lacks it.
         for (int k : {0, 1}) {
           auto j = nlohmann::json::parse(readFile(record(k)));
           j["format"] = "zqhost chunk 1";
           std::ofstream(record(k)) << j.dump();
         }
         auto plan = nlohmann::json::parse(readFile(out_ / "farm" / "plan.json"));
         plan["format"] = "zqhost farm 1";
         plan.erase("cpusPerTask");
         std::ofstream(out_ / "farm" / "plan.json") << plan.dump();
         return std::string("it was written by another version of zqhost");
       },
       plugins},
  };
  // The chunks run and joined once, kept in `made`; each case starts from a copy, the
  // scene and the plug-in as they were.
  auto restore = [&] {
    // The same height of 1.0 gives the same bytes as when the chunks ran, so a restored scene
    // counts as unchanged. Its frames 0 to 5 make two chunks of three.
    scene_ = zq::test::gltfScene(dir_, 5, 1.0f);
    fs::copy_file(fs::path(ZQ_TEST_PLUGIN_DIR) / "patternrig.so", plugins / "patternrig.so",
                  fs::copy_options::overwrite_existing);
  };
  // Also the first writing of the glTF scene: from here on scene_ is that one and no longer the
  // plain scene from SetUp.
  restore();
  auto sent = farm(plugins);
  ASSERT_EQ(sent.exit, 0) << sent.output;
  runTask(out_, 0);
  runTask(out_, 1);
  auto joined = zq::test::runCommand("sh " + q(out_ / "farm" / "merge.sbatch"));
  ASSERT_EQ(joined.exit, 0) << joined.output;
  const fs::path made = dir_ / "made";
  // Copied after the merge, so each case starts from a folder that is both run and joined.
  fs::copy(out_, made, fs::copy_options::recursive);

  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::copy(made, out_, fs::copy_options::recursive);
    restore();
    const std::string why = c.change();
    // Asked before the rerun, so the answer describes the folder as the change left it.
    auto status = zqhost("farm status " + q(out_));
    auto again = farm(c.rerunPlugins);
    ASSERT_EQ(again.exit, 0) << again.output;
    if (why.empty()) {
      EXPECT_NE(status.output.find("2 of 2 chunks done"), std::string::npos) << status.output;
      // The whole output is compared, which shows that nothing was submitted: a submission would
      // have added its own lines.
      EXPECT_EQ(again.output,
                "zqhost farm: every chunk of " + out_.string() + " is done and joined; nothing to submit\n");
      continue;
    }
    if (c.rerunPlugins == plugins) {  // otherwise the plan's own plug-ins are still those the chunks ran
      EXPECT_NE(status.output.find("chunk 0: frames 0 to 2: out of date (" + why + "; zqhost farm runs it again)\n"),
                std::string::npos)
          << status.output;
      EXPECT_NE(status.output.find("0 of 2 chunks done"), std::string::npos) << status.output;
    }
    // Both chunks have to be named with the reason ahead of the submission, and the array has to
    // cover 0-1, so neither is passed over.
    EXPECT_NE(again.output.find("zqhost farm: chunk 0 (frames 0 to 2) is out of date: " + why +
                                "; it runs again\n"
                                "zqhost farm: chunk 1 (frames 3 to 5) is out of date: " +
                                why +
                                "; it runs again\n"
                                "zqhost farm: chunks 0-1 (frames 0 to 5 in 2 chunks) submitted as job array"),
              std::string::npos)
        << again.output;
  }
  // The last case's chunks run again are current.
  runTask(out_, 0);
  runTask(out_, 1);
  // out_ is cleared at the start of a round and not at its end, so it still holds the last case.
  // Its records of the older format have now been replaced by the two tasks.
  auto status = zqhost("farm status " + q(out_));
  EXPECT_NE(status.output.find("2 of 2 chunks done"), std::string::npos) << status.output;
}

TEST_F(Farm, ASecondFarmIntoAFolderThatOneIsSubmittingIntoIsRefused) {
  // An sbatch that, once called, waits until the test lets it answer: the first farm is
  // then in the middle of submitting.
  fs::create_directories(dir_ / "bin");
  // Each call adds a line to `calls` and then waits for the file `go`, for at most 300 rounds of
  // 0.1 seconds. The limit ends the wait after some 30 seconds even when the test stops early and
  // does not create the file.
  std::ofstream(dir_ / "bin" / "sbatch") << "#!/bin/sh\necho called >> " << q(dir_ / "calls") << "\n"
                                         << "i=0; while [ ! -e " << q(dir_ / "go")
                                         << " ] && [ $i -lt 300 ]; do sleep 0.1; "
                                         << "i=$((i + 1)); done\necho 42\n";
  fs::permissions(dir_ / "bin" / "sbatch", fs::perms::owner_all);
  const std::string farm =
      "PATH=" + q(dir_ / "bin") + ":\"$PATH\" " + ZQ_ZQHOST + " farm " + q(scene_) + " --chunks 2 --out " + q(out_);
  // Runs in a thread of its own, as the command does not return while its sbatch waits. If the
  // test leaves early, the future's destructor waits for that command to end.
  auto first = std::async(std::launch::async, [&] { return zq::test::runCommand(farm); });
  for (int i = 0; i < 300 && !fs::exists(dir_ / "calls"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(dir_ / "calls")) << "the first zqhost farm never called sbatch";
  // Read while the first farm is held inside sbatch, which shows that the plan is on disk before
  // the jobs are submitted, and kept to compare with after the second farm.
  const auto plan = readFile(out_ / "farm" / "plan.json");

  auto second = zq::test::runCommand(farm);
  // Created after the second farm has returned, so the two really overlapped, and before the
  // checks, so the first one can go on whatever they find.
  std::ofstream(dir_ / "go") << "";
  EXPECT_EQ(second.exit, 1) << second.output;
  EXPECT_EQ(second.output, "zqhost farm: --out " + out_.string() +
                               ": another zqhost farm is submitting into this folder now; wait for it to end, then run "
                               "zqhost farm again\n");
  EXPECT_EQ(readFile(out_ / "farm" / "plan.json"), plan) << "the second farm wrote nothing";
  auto one = first.get();
  EXPECT_EQ(one.exit, 0) << one.output;
  // The second call of the first farm, for the merge, finds `go` in place and does not wait. A
  // third line here would have come from the second farm.
  EXPECT_EQ(readFile(dir_ / "calls"), "called\ncalled\n") << "one array and one merge, of the first farm only";
}

TEST_F(Farm, APathThatIsNotUtf8IsRefusedWithItsBytesShown) {
  // A lone \xE9 followed by a plain letter is an unfinished UTF-8 sequence, and \xFF occurs in no
  // UTF-8 text. Each escape ends where it should because the next letter is not a hex digit.
  const fs::path scene = dir_ / "sc\xE9ne.json", plugins = dir_ / "plug\xFFins";
  fs::copy_file(scene_, scene);
  fs::create_directories(plugins);
  const std::string out = " --out " + q(out_);
  struct Case {
    std::string args, message;
  };
  // The doubled backslash expects the four characters \xE9 in the message, so the output itself
  // stays plain text. A run with --chunk is checked like farm, as it writes a chunk record as
  // well.
  const std::vector<Case> cases = {
      {"farm " + q(scene) + " --chunks 2" + out,
       "zqhost farm: the scene \"" + dir_.string() + "/sc\\xE9ne.json\" is not UTF-8 text"},
      {"farm " + q(scene_) + " --chunks 2 --plugins " + q(plugins) + out,
       "zqhost farm: the plug-in folder \"" + dir_.string() + "/plug\\xFFins\" is not UTF-8 text"},
      {"farm " + q(scene_) + " --chunks 2 --partition " + q("gr\xE9s") + out,
       "zqhost farm: --partition \"gr\\xE9s\" is not UTF-8 text"},
      {"run " + q(scene) + " --chunk" + out,
       "zqhost run: the scene \"" + dir_.string() + "/sc\\xE9ne.json\" is not UTF-8 text"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    auto r = zqhost(c.args);
    EXPECT_EQ(r.exit, 1) << r.output;
    EXPECT_EQ(r.output.find(c.message +
                            ", which the farm's plan and chunk records (JSON) must hold; give it a name in UTF-8\n"),
              0u)
        << r.output;
    // The refusal has to come before the output folder is made, for farm and for run alike.
    EXPECT_FALSE(fs::exists(out_));
  }
}

TEST_F(Farm, EachChunkAsksForItsCoresAndRunsThatManyThreads) {
  auto dry = zqhost("farm " + q(scene_) + " --chunks 2 --cpus-per-task 3 --out " + q(out_) + " --dry-run");
  ASSERT_EQ(dry.exit, 0) << dry.output;
  // The spaces on both sides belong to the match: they make it a whole argument, so a value such
  // as 30 would not pass.
  EXPECT_NE(dry.output.find(" --no-requeue --cpus-per-task=3 "), std::string::npos) << dry.output;
  runTask(out_, 1);
  const auto record = nlohmann::json::parse(readFile(out_ / "chunks" / "1" / "zqhost-chunk.json"));
  // runTask sets the task number and no core count, so the 3 threads must come from what farm
  // wrote and not from the scheduler's environment.
  EXPECT_EQ(record.at("threads"), 3);
}

}  // namespace
