// zqhost farm on a real Slurm cluster of one node, started here: munged with a key made for
// the test, slurmctld and slurmd on 127.0.0.1 on free ports, with a slurm.conf written into
// a fresh temporary folder. The demo goes in 4 chunks; the joined outputs must be the bytes
// of one zqhost run; a chunk that fails is told as failed and its merge cancelled; a rerun
// submits only what is missing. Every daemon the test started is stopped by its pid, also
// when the test fails. Where the daemons cannot run (not root, Slurm not installed, a daemon
// that does not come up) the test fails and says why.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

// A daemon in the foreground, its output in `log`; stopped by its pid when this goes.
class Daemon {
 public:
  Daemon(std::string name, const std::vector<std::string> &argv, const fs::path &log) : name_(std::move(name)) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child: it ends with the test even when the test is killed and cannot stop it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY), out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ~Daemon() { stop(); }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

  bool started() const { return pid_ > 0; }
  // Still running (not exited since it started).
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + 15s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    pid_ = -1;
  }
  const std::string &name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that no one listens on now.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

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

class Cluster {
 public:
  ~Cluster() {
    // Nothing of the test's left running: its jobs cancelled, then the daemons stopped,
    // the scheduler's first, then whatever they left.
    if (controller_ && controller_->alive()) zq::test::runCommand("scancel --full --quiet --user=root 2>/dev/null");
    node_.reset();
    controller_.reset();
    munge_.reset();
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
    // The test is the parent of whatever the daemons leave behind, to end it by its pid.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const char *sub : {"munge", "state", "spool", "log"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "munge", fs::perms::owner_all);
    const fs::path key = dir_ / "munge" / "munge.key", socket = dir_ / "munge" / "munge.socket";
    if (auto r = zq::test::runCommand("mungekey --create --keyfile=" + q(key)); r.exit != 0)
      return "mungekey could not make a key: " + r.output;
    munge_ = std::make_unique<Daemon>(
        "munged",
        std::vector<std::string>{"munged", "--foreground", "--force", "--key-file=" + key.string(),
                                 "--socket=" + socket.string(), "--pid-file=" + (dir_ / "munge" / "munged.pid").string(),
                                 "--log-file=" + (dir_ / "log" / "munged.log").string(),
                                 "--seed-file=" + (dir_ / "munge" / "munged.seed").string()},
        dir_ / "log" / "munged.out");
    if (!waitFor([&] { return fs::exists(socket); }, 10s, *munge_)) return "munged did not start" + logs();

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    conf_ = dir_ / "slurm.conf";
    const std::string node = "zqfarm" + std::to_string(::getpid());
    std::ofstream(conf_) << "ClusterName=zqfarm\n"
                         << "SlurmctldHost=" << host << "(127.0.0.1)\n"
                         << "SlurmctldPort=" << freePort() << "\nSlurmdPort=" << freePort() << "\n"
                         << "SlurmUser=root\nSlurmdUser=root\n"
                         << "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" << socket.string() << "\n"
                         << "StateSaveLocation=" << (dir_ / "state").string() << "\n"
                         << "SlurmdSpoolDir=" << (dir_ / "spool").string() << "\n"
                         << "SlurmctldPidFile=" << (dir_ / "slurmctld.pid").string() << "\n"
                         << "SlurmdPidFile=" << (dir_ / "slurmd.pid").string() << "\n"
                         << "SlurmctldLogFile=" << (dir_ / "log" / "slurmctld.log").string() << "\n"
                         << "SlurmdLogFile=" << (dir_ / "log" / "slurmd.log").string() << "\n"
                         << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                         << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
                         << "JobCompType=jobcomp/none\nSelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
                         << "SchedulerType=sched/builtin\nMpiDefault=none\nReturnToService=2\nSwitchType=switch/none\n"
                         << "NodeName=" << node << " NodeAddr=127.0.0.1 NodeHostname=" << host << " CPUs=4 State=UNKNOWN\n"
                         << "PartitionName=farm Nodes=" << node << " Default=YES MaxTime=INFINITE State=UP\n";
    ::setenv("SLURM_CONF", conf_.c_str(), 1);  // for sbatch, squeue and sacct, here and in zqhost farm
    controller_ = std::make_unique<Daemon>(
        "slurmctld", std::vector<std::string>{"slurmctld", "-D", "-f", conf_.string()}, dir_ / "log" / "slurmctld.out");
    node_ = std::make_unique<Daemon>(
        "slurmd", std::vector<std::string>{"slurmd", "-D", "-f", conf_.string(), "-N", node}, dir_ / "log" / "slurmd.out");
    const bool idle = waitFor(
        [] { return zq::test::runCommand("sinfo --noheader --format=%T 2>/dev/null").output == "idle\n"; }, 30s,
        *controller_, node_.get());
    if (!idle) return "slurmctld and slurmd did not bring the node up" + logs();
    return {};
  }

  // The daemons' own words, for a failure's message.
  std::string logs() const {
    std::string text;
    for (const char *f : {"munged.out", "slurmctld.out", "slurmd.out", "slurmctld.log", "slurmd.log"}) {
      std::string t = readFile(dir_ / "log" / f);
      if (t.size() > 2000) t = "..." + t.substr(t.size() - 2000);
      if (!t.empty()) text += std::string("\n--- ") + f + ":\n" + t;
    }
    return text;
  }

 private:
  template <class Ready>
  bool waitFor(Ready ready, std::chrono::seconds limit, Daemon &a, Daemon *b = nullptr) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (ready()) return true;
      if (!a.alive() || (b && !b->alive())) return false;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Removed once the daemons are gone. In /tmp itself: a unix socket's path has at most 107
  // bytes.
  zq::test::TempFolder dir_{"zq-slurm-", "/tmp"};
  fs::path conf_;
  std::unique_ptr<Daemon> munge_, controller_, node_;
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
  auto merged = [](const std::string &s) { return std::regex_search(s, std::regex("\nmerge: done \\(job [0-9]+\\)\n")); };
  status = waitForStatus(out, merged, kLimit);
  ASSERT_TRUE(merged(status)) << status << cluster.logs();
  const auto joined = Clock::now();
  EXPECT_TRUE(has(status, "chunk 0: frames 0 to 22: done\nchunk 1: frames 23 to 45: done\n"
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
  std::printf("cluster up and submitted in %.1f s, 4 chunks run in %.1f s, joined %.1f s later; the one run "
              "beside them done %.1f s after that; all %.1f s\n",
              seconds(submitted - began), seconds(ran - submitted), seconds(joined - ran),
              seconds(firstRound - (joined - began)), seconds(Clock::now() - began));
}

}  // namespace
