// zqhost farm on a real Slurm cluster of one node, started here by scripts/slurm-local.sh:
// munged with a key made for the test, slurmctld and slurmd on 127.0.0.1 on free ports,
// with a slurm.conf written into a fresh temporary folder. The demo goes in 4 chunks; the joined outputs must be the bytes
// of one zqhost run; a chunk that fails is told as failed and its merge cancelled; a rerun
// submits only what is missing. Every daemon the test started is stopped by its pid, also
// when the test fails. Where the daemons cannot run (not root, Slurm not installed, a daemon
// that does not come up) the test fails and says why.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "farm_fixture.hpp"
#include "module_fixture.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zq::test::differences;
using zq::test::readFile;

std::string q(const fs::path &p) { return zq::test::shellQuoted(p); }

bool onPath(const std::string &program) {
  return zq::test::runCommand("command -v " + program + " >/dev/null").exit == 0;
}

// The processes whose parent is this one: what the daemons left (the test is their
// subreaper), ended by their pids after the daemons.
std::vector<pid_t> ownChildren() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) pids.push_back(std::stoi(name));
  }
  return pids;
}

// The cluster scripts/slurm-local.sh starts, in a temporary folder of the test's own;
// stopped by the same script, by the daemons' pids.
class Cluster {
 public:
  ~Cluster() {
    if (started_) zq::test::runCommand(q(ZQ_SLURM_LOCAL) + " stop " + q(dir_.path()) + " >/dev/null 2>&1");
    // Whatever the daemons left (the test is their subreaper), ended by its pid.
    for (pid_t pid : ownChildren()) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(200ms);
    for (pid_t pid : ownChildren()) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // Empty when the cluster is up; otherwise why not.
  std::string start() {
    if (::geteuid() != 0)
      return "this test starts munged, slurmctld and slurmd, which needs root; run it as root (CI does)";
    for (const char *p : {"munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo", "scancel"})
      if (!onPath(p)) return std::string(p) + " is not installed: scripts/setup.sh installs munge and slurm-wlm";
    // The daemons leave the script as they start: the test is their parent then.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    started_ = true;
    const auto r = zq::test::runCommand("SLURM_LOCAL_CPUS=4 " + q(ZQ_SLURM_LOCAL) + " start " + q(dir_.path()));
    if (r.exit != 0) return "scripts/slurm-local.sh start failed: " + r.output + logs();
    const fs::path conf = dir_ / "slurm.conf";
    if (r.output.find("export SLURM_CONF=" + conf.string() + "\n") == std::string::npos)
      return "scripts/slurm-local.sh start did not say its configuration: " + r.output;
    ::setenv("SLURM_CONF", conf.c_str(), 1);  // for sbatch, squeue and sacct, here and in zqhost farm
    return {};
  }

  // The daemons' own words, for a failure's message.
  std::string logs() const {
    std::string text;
    for (const char *f : {"munged.log", "slurmctld.log", "slurmd.log"}) {
      std::string t = readFile(dir_ / "log" / f);
      if (t.size() > 2000) t = "..." + t.substr(t.size() - 2000);
      if (!t.empty()) text += std::string("\n--- ") + f + ":\n" + t;
    }
    return text;
  }

 private:
  // Removed once the daemons are gone. In /tmp itself: a unix socket's path has at most 107
  // bytes.
  zq::test::TempFolder dir_{"zq-slurm-", "/tmp"};
  bool started_ = false;
};

// zqhost farm status until `done` holds of its output, something failed that should not
// have (unless `failing`), or the time runs out; gives the last.
std::string waitForStatus(const fs::path &out, const std::function<bool(const std::string &)> &done,
                          std::chrono::seconds limit, bool failing = false) {
  const auto until = Clock::now() + limit;
  std::string last;
  while (Clock::now() < until) {
    last = zq::test::zqhost("farm status " + q(out)).output;
    if (done(last) || (!failing && last.find(": failed") != std::string::npos)) return last;
    std::this_thread::sleep_for(250ms);
  }
  return last;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Each wait: the demo's chunks take about 10 s here on a loaded machine; the three waits
// stay within ctest's limit for the test.
constexpr auto kLimit = 150s;

TEST(Slurm, TheDemoInFourChunksJoinsToTheBytesOfOneRun) {
  const auto began = Clock::now();
  Cluster cluster;
  const std::string why = cluster.start();
  ASSERT_EQ(why, "") << "the one-node Slurm cluster could not be started";

  const fs::path dir = zq::test::scratchDir("slurm"), demo = fs::path(ZQ_DEMO_DIR) / "demo.json";
  const fs::path out = dir / "on the cluster", single = dir / "single";
  // The one run to compare with, beside the cluster's.
  auto reference = std::async(std::launch::async,
                              [&] { return zq::test::zqhost("run " + q(demo) + " --out " + q(single) + " --quiet"); });

  auto sent = zq::test::zqhost("farm " + q(demo) + " --chunks 4 --out " + q(out));
  ASSERT_EQ(sent.exit, 0) << sent.output << cluster.logs();
  EXPECT_TRUE(std::regex_search(sent.output, std::regex("chunks 0-3 \\(frames 0 to 90 in 4 chunks\\) submitted as "
                                                        "job array [0-9]+\n")))
      << sent.output;
  const auto submitted = Clock::now();
  std::string status;
  auto chunksDone = [](const std::string &s) { return has(s, "4 of 4 chunks done"); };
  ASSERT_TRUE(chunksDone(status = waitForStatus(out, chunksDone, kLimit))) << status << cluster.logs();
  const auto ran = Clock::now();
  auto merged = [](const std::string &s) {
    return std::regex_search(s, std::regex("\nmerge: done \\(job [0-9]+\\)\n"));
  };
  status = waitForStatus(out, merged, kLimit);
  ASSERT_TRUE(merged(status)) << status << cluster.logs();
  const auto joined = Clock::now();
  EXPECT_TRUE(has(status,
                  "chunk 0: frames 0 to 22: done\nchunk 1: frames 23 to 45: done\n"
                  "chunk 2: frames 46 to 68: done\nchunk 3: frames 69 to 90: done\n"))
      << status;
  const auto one = reference.get();
  ASSERT_EQ(one.exit, 0) << one.output;
  EXPECT_EQ(differences(single, out), std::vector<std::string>{});
  const auto firstRound = Clock::now() - began;  // the reference run included

  // Chunk 2 gone and chunk 3 unable to run (a file where its folder goes): the rerun
  // submits those two; chunk 3 fails, and with it the merge is cancelled.
  fs::remove_all(out / "chunks" / "2");
  fs::remove_all(out / "chunks" / "3");
  std::ofstream(out / "chunks" / "3") << "in the way\n";
  auto again = zq::test::zqhost("farm " + q(demo) + " --chunks 4 --out " + q(out));
  ASSERT_EQ(again.exit, 0) << again.output;
  EXPECT_TRUE(has(again.output, "chunks 2-3 (frames 0 to 90 in 4 chunks) submitted as job array")) << again.output;
  auto settled = [](const std::string &s) {
    return has(s, "chunk 2: frames 46 to 68: done\n") && has(s, "chunk 3: frames 69 to 90: failed") &&
           std::regex_search(s, std::regex("merge: failed \\(job [0-9]+\\)"));
  };
  status = waitForStatus(out, settled, kLimit, /*failing=*/true);
  ASSERT_TRUE(settled(status)) << status << cluster.logs();

  // Cleared, the last rerun submits chunk 3 alone, on two cores, and the whole is joined
  // again.
  fs::remove(out / "chunks" / "3");
  auto last = zq::test::zqhost("farm " + q(demo) + " --chunks 4 --out " + q(out) + " --cpus-per-task 2");
  ASSERT_EQ(last.exit, 0) << last.output;
  EXPECT_TRUE(has(last.output, "chunks 3 (frames 0 to 90 in 4 chunks) submitted as job array")) << last.output;
  status = waitForStatus(out, merged, kLimit);
  ASSERT_TRUE(merged(status)) << status << cluster.logs();
  EXPECT_EQ(differences(single, out), std::vector<std::string>{});
  EXPECT_NE(readFile(out / "chunks" / "3" / "zqhost-chunk.json").find("\"threads\": 2,"), std::string::npos);
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "cluster up and submitted in %.1f s, 4 chunks run in %.1f s, joined %.1f s later; the one run "
      "beside them done %.1f s after that; all %.1f s\n",
      seconds(submitted - began), seconds(ran - submitted), seconds(joined - ran),
      seconds(firstRound - (joined - began)), seconds(Clock::now() - began));
}

}  // namespace
