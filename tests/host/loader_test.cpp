// The module loader on small fixture modules, each broken in one way.
#include <gtest/gtest.h>

#include <fstream>

#include "fixture_log.h"
#include "module_fixture.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/module.hpp"

namespace {

// The suffix is added to the name as a string before the join, so "fixture_good" becomes
// fixture_good.so inside ZQ_FIXTURE_DIR.
std::filesystem::path fixture(const std::string &name) {
  return std::filesystem::path(ZQ_FIXTURE_DIR) / (name + ".so");
}

class LoaderTest : public ::testing::Test {
 protected:
  // The log lives outside the test object. Without this reset the startups of an earlier test in
  // the same process would be added to the counts below.
  void SetUp() override { *fixture_log() = {}; }
  // Built before SetUp and destroyed after the test body, so it outlives each module a test holds
  // as a local.
  zq::Host host;
};

TEST_F(LoaderTest, ServerTableStopsAtTheAllZeroEntry) {
  auto m = zq::Module::load(fixture("fixture_good"));
  // An assertion that ends the test, because the next lines index entries 0 and 1.
  ASSERT_EQ(m.servers().size(), 2u);
  EXPECT_EQ(m.servers()[0].className, "ChannelHandler");
  EXPECT_EQ(m.servers()[1].className, "ChannelInterface");
  // A lookup that matches nothing gives null, whereas activate with an unknown name throws
  // HostError.
  EXPECT_EQ(m.find("ChannelHandler", "Fixture_PastTheEnd"), nullptr);
  EXPECT_NE(m.find("ChannelInterface", "Fixture_First"), nullptr);
  EXPECT_EQ(m.record().syncWord, 0x04121994u);
  EXPECT_EQ(m.record().systemVersion, 0x300u);
}

TEST_F(LoaderTest, StartupAndShutdownRunOnceEach) {
  {
    auto m = zq::Module::load(fixture("fixture_good"));
    EXPECT_EQ(fixture_log()->startups, 1);
    EXPECT_EQ(fixture_log()->shutdowns, 0);
    EXPECT_NE(m.startupResult(), nullptr);
    zq::Module moved = std::move(m);  // moving hands over, it does not shut down
    EXPECT_EQ(fixture_log()->shutdowns, 0);
    // After the first unload come a second one and, at the brace below, the destructors of moved
    // and of the emptied m. The count of 1 checked afterwards shows that none of these shuts the
    // module down again.
    moved.unload();
    moved.unload();
  }
  EXPECT_EQ(fixture_log()->startups, 1);
  EXPECT_EQ(fixture_log()->shutdowns, 1);
}

TEST_F(LoaderTest, ActivatesByClassAndName) {
  auto m = zq::Module::load(fixture("fixture_good"));
  int record = 0;
  // The result is the server's own return value passed through. The optional last argument reaches
  // the server as well: leaving it out gives 0 here, and 3 gives 1.
  EXPECT_EQ(m.activate("ChannelHandler", "Fixture_First", &record), 0);
  EXPECT_EQ(m.activate("ChannelHandler", "Fixture_First", &record, 3), 1);
  // The same server name under another class reaches another server, so the class is part of the
  // key.
  EXPECT_EQ(m.activate("ChannelInterface", "Fixture_First", &record), 7);
  EXPECT_THROW(m.activate("ChannelHandler", "Nobody", &record), zq::HostError);
}

// A module whose objects are part of this program: a record of the test's own, with one
// server, counting its startups and shutdowns.
namespace linked {
int startups = 0, shutdowns = 0;
bool startupGivesNull = false;
// The count goes up before the result is chosen, so a startup that fails can be told from one that
// was not called. The address of the counter merely serves as a pointer that is not null.
void *startup() {
  ++startups;
  return startupGivesNull ? nullptr : &startups;
}
void shutdown() { ++shutdowns; }
std::int32_t activate(std::int32_t, ServiceLookup, void *) { return 0; }
// The record carries no server count, so the empty last entry is what ends the table.
const ServerEntry servers[] = {{"ChannelHandler", "Linked_Server", activate, nullptr}, {}};
ModuleRecord record(std::uint32_t syncWord = ZQ_MODULE_SYNC_WORD) {
  return {syncWord, ZQ_MODULE_RECORD_VERSION, ZQ_MODULE_SYSTEM_VERSION, startup, shutdown, servers};
}
}  // namespace linked

TEST_F(LoaderTest, ALinkedModuleIsCheckedAndStartedAsALoadedOne) {
  // These variables are global to the program and keep their values between tests, so the test
  // sets them itself.
  linked::startups = linked::shutdowns = 0;
  linked::startupGivesNull = false;
  // Used again at the end with startupGivesNull set, so that the startup's result is the only
  // difference between the accepted and the refused case.
  const ModuleRecord good = linked::record();
  {
    auto m = zq::Module::linked(good, "Linked");
    EXPECT_TRUE(m.loaded());
    EXPECT_EQ(linked::startups, 1);
    ASSERT_EQ(m.servers().size(), 1u);
    EXPECT_EQ(m.activate("ChannelHandler", "Linked_Server", nullptr), 0);
    zq::Module moved = std::move(m);  // moving hands over, it does not shut down
    EXPECT_EQ(linked::shutdowns, 0);
    moved.unload();
    EXPECT_FALSE(moved.loaded());
    moved.unload();
  }
  EXPECT_EQ(linked::shutdowns, 1);

  const ModuleRecord badSync = linked::record(0x12345678u);
  // Still 1 from the good module above; it must be 0 for the check that a refused record is not
  // started.
  linked::startups = 0;
  try {
    zq::Module::linked(badSync, "Linked");
    FAIL() << "took a record with a wrong sync word";
  } catch (const zq::ModuleError &e) {
    // A linked module has no file, so the error gives the name passed to linked() as its path.
    EXPECT_EQ(e.path(), "Linked");
    EXPECT_NE(e.reason().find("wrong sync word 0x12345678"), std::string::npos) << e.what();
  }
  EXPECT_EQ(linked::startups, 0) << "a refused record is not started";

  linked::startupGivesNull = true;
  linked::shutdowns = 0;
  EXPECT_THROW(zq::Module::linked(good, "Linked"), zq::ModuleError);
  // The count was set to 0 before the wrong sync word was tried and stayed there, so this 1 is the
  // failing startup itself.
  EXPECT_EQ(linked::startups, 1);
  EXPECT_EQ(linked::shutdowns, 0) << "a module whose startup failed is not shut down";
}

// The file is either a keyword that the test turns into a path of its own or the name of a fixture
// module. The reason is a part of the expected message, not all of it.
struct Refusal {
  std::string file;
  std::string reason;
};

class LoaderRefusal : public ::testing::TestWithParam<Refusal> {
 protected:
  zq::Host host;
};

TEST_P(LoaderRefusal, NamesThePathAndTheReason) {
  auto dir = zq::test::scratchDir("loader-refusal");
  // Holds the keyword at first and is replaced by a real path below; a word that no branch knows
  // is taken as a fixture name.
  std::filesystem::path path = GetParam().file;
  if (path == "text") {
    path = dir / "notes.so";
    std::ofstream(path) << "this is not a library\n";
  } else if (path == "fake-elf") {
    path = dir / "fake.so";
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // of ELF is one. The file is 12 bytes long: the right magic, but less than a whole ELF header.
    std::ofstream(path, std::ios::binary) << "\x7f"
                                             "ELF garbage";
  } else if (path == "truncated") {
    // A copy that stopped half-way: its segments end past the file's end.
    path = dir / "half.so";
    std::filesystem::copy_file(fixture("fixture_good"), path, std::filesystem::copy_options::overwrite_existing);
    // Half the file still holds the whole ELF header, so this case gets past the check that stops
    // fake.so and fails on its segments.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  } else if (path == "missing") {
    path = dir / "missing.so";
  } else if (path == "dir") {
    path = dir;
  } else {
    path = fixture(GetParam().file);
  }
  *fixture_log() = {};
  try {
    zq::Module::load(path);
    FAIL() << "loaded " << path;
  } catch (const zq::ModuleError &e) {
    EXPECT_EQ(e.path(), path.string());
    EXPECT_NE(e.reason().find(GetParam().reason), std::string::npos) << e.what();
  }
  // Holds for fixture_startup_fails too: a startup that failed is not followed by a shutdown.
  EXPECT_EQ(fixture_log()->shutdowns, 0);
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderRefusal,
                         ::testing::Values(Refusal{"missing", "no such file"}, Refusal{"dir", "is a directory"},
                                           Refusal{"text", "not a shared library"},
                                           Refusal{"fake-elf", "truncated ELF header"},
                                           Refusal{"truncated", "truncated: a segment ends at byte"},
                                           Refusal{"fixture_no_record", "has no _mod_descrip"},
                                           Refusal{"fixture_bad_sync", "wrong sync word 0x12345678"},
                                           Refusal{"fixture_bad_version", "record version 2"},
                                           Refusal{"fixture_startup_fails", "startup failed"}),
                         [](const auto &info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "fake-elf" becomes "fake_elf".
                           std::string n = info.param.file;
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
