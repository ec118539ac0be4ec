// A module that crashes under zqhost run: the host says which module, server, class and
// callback was running and at which frame, then ends by the same signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "module_fixture.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ZqhostRunCrash, NamesTheModuleItsCallAndTheFrameThenEndsByTheSignal) {
  auto dir = zq::test::scratchDir("run-crash");
  const nlohmann::json scene = {
      {"frames", {0, 5}},
      {"items",
       {{{"name", "N"},
         {"type", "null"},
         {"channels",
          {{{"name", "Position.X"},
            {"plugins", {{{"class", "ChannelHandler"}, {"server", "ZQ_ValidateFixture"}}}}}}}}}}};
  std::ofstream(dir / "scene.json") << scene.dump();
  const fs::path log = dir / "log.txt";
  const std::string scenePath = (dir / "scene.json").string(), out = (dir / "out").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    // The report is the host's: a sanitizer's own report would stand in its place.
    ::setenv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0", 1);
    ::execl(ZQ_ZQHOST, ZQ_ZQHOST, "run", scenePath.c_str(), "--plugins", ZQ_CRASH_PLUGIN_DIR, "--out", out.c_str(),
            static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string said = zq::test::readFile(log);
  ASSERT_TRUE(WIFSIGNALED(status)) << said;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_NE(
      said.find("zqhost: " + (fs::path(ZQ_CRASH_PLUGIN_DIR) / "crashes_at_frame_2.so").string() +
                " crashed (SIGSEGV) in ZQ_ValidateFixture (ChannelHandler), in its evaluate callback, at frame 2\n"),
      std::string::npos)
      << said;
}

}  // namespace
