// The activation protocol as every server of the three modules follows it: a version other
// than 4 gives 1 and touches nothing; a missing service gives 2 after the lookups up to it,
// reported or not as the server's plan says, with the record left as the host gave it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "module_fixture.hpp"
#include "zq_module.h"
#include "zqhost/handler.hpp"
#include "zqtools3_inspect.h"

namespace {

struct Server {
  const char *module;
  const char *className;
  const char *serverName;
};

const Server kServers[] = {
    {"blendrig", ZQ_CLASS_DISPLACEMENT_HANDLER, "ZQ_MorphMixer"},
    {"blendrig", ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer"},
    {"patternrig", ZQ_CLASS_CHANNEL_HANDLER, "ZQ_TextureChannel"},
    {"patternrig", ZQ_CLASS_CHANNEL_INTERFACE, "ZQ_TextureChannel"},
    {"patternrig", ZQ_CLASS_ITEM_MOTION_HANDLER, "ZQ_TextureMotion"},
    {"patternrig", ZQ_CLASS_ITEM_MOTION_INTERFACE, "ZQ_TextureMotion"},
    {"patternrig", ZQ_CLASS_IMAGE_FILTER_HANDLER, "ZQ_TextureFilter"},
    {"patternrig", ZQ_CLASS_IMAGE_FILTER_INTERFACE, "ZQ_TextureFilter"},
    {"soundrig", ZQ_CLASS_CHANNEL_HANDLER, "ZQ_SoundRig"},
    {"soundrig", ZQ_CLASS_CHANNEL_INTERFACE, "ZQ_SoundRig"},
};

std::string caseName(std::string text) {
  std::erase_if(text, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return text;
}

// The handler server of the module an interface belongs to.
const Server &handlerOf(const Server &server) {
  for (const Server &s : kServers)
    if (std::string(s.module) == server.module && std::string(s.serverName) == server.serverName &&
        std::string(s.className).ends_with("Handler"))
      return s;
  return server;
}

// A record as the host hands it over, every byte a pattern no server writes, so that any
// write shows.
struct PatternedRecord {
  unsigned char bytes[64];
  PatternedRecord() { std::memset(bytes, 0xA7, sizeof bytes); }
  bool untouched() const {
    PatternedRecord fresh;
    return std::memcmp(bytes, fresh.bytes, sizeof bytes) == 0;
  }
};

class ActivationTest : public ::testing::Test {
 protected:
  void load(const char *module) {
    zqt::Reset();
    zqt::SetViolationEcho(false);
    module_.emplace(zq::Module::load(zq::test::pluginPath(module)));
  }
  void TearDown() override {
    if (module_) module_->unload();
  }

  // The handler of the server's module activated for real, with tables to fill, so that
  // its module-wide references are what a handler activation leaves.
  std::int32_t activateHandler(const Server &server) {
    handler_.emplace(server.className);
    return handler_->activate(*module_, server.serverName);
  }

  zq::Host host;
  std::optional<zq::Module> module_;

 private:
  std::optional<zq::HandlerTables> handler_;
};

void PrintTo(const Server &s, std::ostream *os) { *os << s.module << " " << s.className << " " << s.serverName; }

// ---- versions ----

struct VersionCase {
  Server server;
  std::int32_t version;
};

void PrintTo(const VersionCase &c, std::ostream *os) {
  PrintTo(c.server, os);
  *os << ", version " << c.version;
}

class ActivationVersion : public ActivationTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ActivationVersion, AnyVersionButFourGivesOneAndTouchesNothing) {
  const VersionCase &c = GetParam();
  load(c.server.module);
  host.services().clearLookups();
  PatternedRecord record;
  EXPECT_EQ(module_->activate(c.server.className, c.server.serverName, record.bytes, c.version),
            ZQ_ACTIVATE_BAD_VERSION);
  EXPECT_TRUE(record.untouched());
  EXPECT_TRUE(host.services().lookups().empty());
  EXPECT_TRUE(host.messages().all().empty());
}

std::vector<VersionCase> versionCases() {
  std::vector<VersionCase> cases;
  for (const Server &s : kServers)
    for (std::int32_t v : {3, 5, 0, -4}) cases.push_back({s, v});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryServer, ActivationVersion, ::testing::ValuesIn(versionCases()), [](const auto &info) {
  const VersionCase &c = info.param;
  return caseName(std::string(c.server.module) + c.server.className + "V" + (c.version < 0 ? "minus" : "") +
                  std::to_string(std::abs(c.version)));
});

// ---- missing services ----

struct MissingCase {
  std::string name;
  Server server;
  std::string missing;               // the service taken away
  bool handlerFirst;                 // the module's handler was activated before
  std::vector<std::string> lookups;  // of the activation under test, in order
  std::string reported;              // the second text of the one report; empty for none
};

void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class ActivationMissing : public ActivationTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ActivationMissing, StopsAtTheFirstMissingServiceAndLeavesTheRecord) {
  const MissingCase &c = GetParam();
  load(c.server.module);
  if (c.handlerFirst) {
    ASSERT_EQ(activateHandler(handlerOf(c.server)), ZQ_ACTIVATE_READY);
  }
  host.services().remove(c.missing);
  host.services().clearLookups();
  PatternedRecord record;
  EXPECT_EQ(module_->activate(c.server.className, c.server.serverName, record.bytes), ZQ_ACTIVATE_MISSING);
  EXPECT_TRUE(record.untouched());
  EXPECT_EQ(host.services().lookups(), c.lookups);
  if (!c.reported.empty()) {
    ASSERT_EQ(host.messages().all().size(), 1u);
    EXPECT_EQ(host.messages().all()[0], (zq::Message{zq::MessageLevel::Error, "Can't get global", c.reported}));
  } else {
    EXPECT_TRUE(host.messages().all().empty());
  }
}

// What each server looks up, in order, and whether a missing one is reported.
struct Plan {
  Server server;
  std::vector<std::string> lookups;
  std::vector<bool> reported;  // per lookup
  bool handlerFirst;           // reports go through a reference the handler activation stored
};

const std::vector<std::string> kMixer = {"Info Messages", "Scene Objects", "Instance Update", "Animation Envelopes"};
const std::vector<std::string> kTextureHandler = {"Info Messages", "Texture Functions"};
const std::vector<std::string> kTexturePanel = {"Texture Editor", "ZQXPanel", "ZQPanelServices", "Instance Update"};
const std::vector<std::string> kAudioPanel = {"Instance Update", "File Request 2"};

std::vector<Plan> plans() {
  const Server *s = kServers;
  return {
      {s[0], kMixer, {false, true, true, true}, false}, {s[1], {"Info Messages"}, {false}, false},
      {s[2], kTextureHandler, {false, false}, false},   {s[3], kTexturePanel, {false, false, false, false}, false},
      {s[4], kTextureHandler, {false, false}, false},   {s[5], kTexturePanel, {false, false, false, false}, false},
      {s[6], kTextureHandler, {false, false}, false},   {s[7], kTexturePanel, {false, false, false, false}, false},
      {s[8], kTextureHandler, {false, false}, false},   {s[9], kAudioPanel, {true, true}, true},
  };
}

std::vector<MissingCase> missingCases() {
  std::vector<MissingCase> cases;
  for (const Plan &plan : plans()) {
    for (std::size_t i = 0; i < plan.lookups.size(); ++i) {
      const std::string &missing = plan.lookups[i];
      const std::vector<std::string> upTo(plan.lookups.begin(), plan.lookups.begin() + i + 1);
      const std::string name = caseName(std::string(plan.server.module) + plan.server.className + "Without" + missing);
      cases.push_back(
          {name, plan.server, missing, plan.handlerFirst, upTo, plan.reported[i] ? missing : std::string()});
      // Without the reference the handler stores, the same failure is only returned.
      if (plan.handlerFirst && plan.reported[i])
        cases.push_back({name + "BeforeAnyHandler", plan.server, missing, false, upTo, std::string()});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryServer, ActivationMissing, ::testing::ValuesIn(missingCases()),
                         [](const auto &info) { return info.param.name; });

// ---- all services there ----

void PrintTo(const Plan &p, std::ostream *os) { PrintTo(p.server, os); }

class ActivationReady : public ActivationTest, public ::testing::WithParamInterface<Plan> {};

// A handler with every service there looks each up once, in its order, and is ready.
TEST_P(ActivationReady, HandlerLooksUpItsPlanInOrder) {
  const Plan &plan = GetParam();
  load(plan.server.module);
  host.services().clearLookups();
  EXPECT_EQ(activateHandler(plan.server), ZQ_ACTIVATE_READY);
  EXPECT_EQ(host.services().lookups(), plan.lookups);
  EXPECT_TRUE(host.messages().all().empty());
}

std::vector<Plan> handlerPlans() {
  std::vector<Plan> out;
  for (const Plan &p : plans())
    if (std::string(p.server.className).ends_with("Handler")) out.push_back(p);
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryHandler, ActivationReady, ::testing::ValuesIn(handlerPlans()), [](const auto &info) {
  return caseName(std::string(info.param.server.module) + info.param.server.className);
});

}  // namespace
