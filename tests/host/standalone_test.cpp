// libzqhost alone, as a host linked against no toolkit or audio library would be: it loads
// neither library, has no adapter registered, and still hosts a module that needs neither.
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zqhost/host.hpp"
#include "zqhost/module.hpp"
#include "zqhost/panel_toolkit.hpp"
#include "zqhost/platform.hpp"

namespace {

std::vector<std::string> loadedObjects() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *out) {
        static_cast<std::vector<std::string> *>(out)->push_back(info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &names);
  return names;
}

TEST(HostAlone, LoadsNoPlatformLibraryAndNoAdapter) {
  const auto names = loadedObjects();
  bool host = false;
  for (const auto &name : names) {
    const std::string file = std::filesystem::path(name).filename().string();
    host = host || file == "libzqhost.so";
    EXPECT_EQ(file.find("libzqtools3"), std::string::npos) << name;
    EXPECT_EQ(file.find("libzqaudio3"), std::string::npos) << name;
    EXPECT_EQ(file.find("libzqhost_adapter"), std::string::npos) << name;
  }
  EXPECT_TRUE(host) << "the test runs in libzqhost";
  EXPECT_FALSE(zq::platformRegistered());
}

TEST(HostAlone, HostsAModuleThatNeedsNoPlatformLibrary) {
  zq::Host host;
  {
    zq::Module module = zq::Module::load(std::filesystem::path(ZQ_TEST_PLUGIN_DIR) / "patternrig.so");
    EXPECT_FALSE(module.servers().empty());
    int x = 0;
    EXPECT_FALSE(zq::toolkitAccounting().blockContaining(&x));
    EXPECT_TRUE(zq::panelToolkit().liveWindows().empty());
  }
  EXPECT_TRUE(host.accounting().leftovers().empty());
}

}  // namespace
