// The activation protocol every server follows, as a table of cases.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "zq_activation.h"
#include "zq_instance_update.h"
#include "zqhost/host.hpp"

namespace {

// Module-wide references as a module keeps them.
InfoMessages *gInfo;
// Activation writes through the addresses of these globals. They outlive a single test, so the
// fixture resets them before each case.
void *gFirst;
void *gSecond;
ServiceLookup gKeptLookup;

// Version 4 is the one accepted. The expected result is 0 when all services were found, 1 for
// another version and 2 for a missing service.
struct Case {
  const char *name;
  int version;
  std::optional<int> missing;  // index into the plan's requests, or none
  bool report;                 // the missing one is reported
  int expected;
};

class ActivationTest : public ::testing::TestWithParam<Case> {
 protected:
  // The references start with a value that is neither null nor a real table, so a test can tell
  // "left alone" from "set to null" and from "filled in".
  void SetUp() override {
    gInfo = nullptr;
    gFirst = gSecond = reinterpret_cast<void *>(0x1);  // stale values the lookup overwrites
    gKeptLookup = nullptr;
    host.services().add("First Service", &first);
    host.services().add("Second Service", &second);
    host.trace().setOn(true);
  }
  zq::Host host;
  int first = 1, second = 2;
};

TEST_P(ActivationTest, FollowsTheProtocol) {
  const Case &c = GetParam();
  // The order must match the requests and the refs array below, since c.missing indexes all three.
  const std::array<const char *, 3> names = {ZQ_INFO_MESSAGES, "First Service", "Second Service"};
  if (c.missing) host.services().remove(names[*c.missing]);
  // The message service is requested first, because later failures are reported through it. Its
  // own request has reporting off, as there would be nothing to report with.
  const ServiceRequest requests[] = {
      {ZQ_INFO_MESSAGES, &gInfo, 0},
      {"First Service", &gFirst, c.report},
      {"Second Service", &gSecond, c.report},
  };
  // The third member is where the message table is found when a failure is to be reported; the
  // fourth receives the lookup function.
  const ActivationPlan plan = {requests, 3, &gInfo, &gKeptLookup};

  EXPECT_EQ(ActivateServices(c.version, zq::Host::lookupFunction(), &plan), c.expected);

  const auto &lookups = host.services().lookups();
  // The version is checked before anything else, so a wrong one leaves the lookup, the references
  // and the messages untouched, even with a service missing.
  if (c.version != 4) {
    EXPECT_TRUE(lookups.empty());
    EXPECT_EQ(gKeptLookup, nullptr);
    EXPECT_EQ(gFirst, reinterpret_cast<void *>(0x1));
    EXPECT_TRUE(host.messages().all().empty());
    return;
  }
  // The lookup function is kept even when a service turns out to be missing.
  EXPECT_EQ(gKeptLookup, zq::Host::lookupFunction());
  // With index 1 missing, two lookups are made: the one that succeeds and the one that fails.
  const std::size_t looked = c.missing ? *c.missing + 1 : 3;
  ASSERT_EQ(lookups.size(), looked) << "lookups stop at the first missing service";
  for (std::size_t i = 0; i < looked; ++i) EXPECT_EQ(lookups[i], names[i]);
  for (const auto &e : host.trace().of("ServiceLookup"))
    EXPECT_EQ(std::get<std::int64_t>(e.args.at(1)), 0) << "every lookup passes mode 0";
  if (c.missing) {
    // The missing service's reference holds null; the ones before it hold their tables.
    void *refs[] = {gInfo, gFirst, gSecond};
    EXPECT_EQ(refs[*c.missing], nullptr);
    for (int i = 0; i < *c.missing; ++i) EXPECT_NE(refs[i], nullptr);
  }
  // Index 0 is left out, since a missing message service cannot be reported whatever the case asks
  // for.
  const bool reported = c.missing && *c.missing > 0 && c.report;
  if (reported) {
    ASSERT_EQ(host.messages().all().size(), 1u);
    const auto &m = host.messages().all()[0];
    EXPECT_EQ(m.level, zq::MessageLevel::Error);
    EXPECT_EQ(m.first, "Can't get global");
    EXPECT_EQ(m.second, names[*c.missing]);
  } else {
    EXPECT_TRUE(host.messages().all().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, ActivationTest,
    ::testing::Values(Case{"version3", 3, std::nullopt, true, 1}, Case{"version5", 5, std::nullopt, true, 1},
                      Case{"version3WithMissing", 3, 1, true, 1}, Case{"ready", 4, std::nullopt, true, 0},
                      Case{"infoMissing", 4, 0, true, 2}, Case{"firstMissingReported", 4, 1, true, 2},
                      Case{"secondMissingReported", 4, 2, true, 2}, Case{"firstMissingSilent", 4, 1, false, 2},
                      Case{"secondMissingSilent", 4, 2, false, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Activation, ReportsThroughAReferenceSetElsewhere) {
  // An interface activation may report through the "Info Messages" reference that its
  // handler activation stored, without looking it up itself.
  zq::Host host;
  gInfo = static_cast<InfoMessages *>(host.services().peek(ZQ_INFO_MESSAGES));
  const ServiceRequest requests[] = {{"Not There", &gFirst, 1}};
  // The null last member means that the lookup function is not to be kept.
  const ActivationPlan plan = {requests, 1, &gInfo, nullptr};
  EXPECT_EQ(ActivateServices(4, zq::Host::lookupFunction(), &plan), 2);
  ASSERT_EQ(host.messages().all().size(), 1u);
  EXPECT_EQ(host.messages().all()[0].second, "Not There");

  // Without a stored reference the failure is only returned.
  gInfo = nullptr;
  host.messages().clear();
  // The same plan runs again: it holds the address of gInfo, so it sees the null just stored
  // there.
  EXPECT_EQ(ActivateServices(4, zq::Host::lookupFunction(), &plan), 2);
  EXPECT_TRUE(host.messages().all().empty());
}

// The reference may also be a function pointer, and the call through it reaches this host's update
// counter.
TEST(Activation, StoresFunctionServicesToo) {
  zq::Host host;
  InstanceUpdateFunc update = nullptr;
  const ServiceRequest requests[] = {{ZQ_INSTANCE_UPDATE, &update, 1}};
  const ActivationPlan plan = {requests, 1, nullptr, nullptr};
  ASSERT_EQ(ActivateServices(4, zq::Host::lookupFunction(), &plan), 0);
  ASSERT_NE(update, nullptr);
  int instance = 0;
  EXPECT_EQ(update("ChannelHandler", &instance), 0);
  EXPECT_EQ(host.updates().countFor(&instance), 1u);
}

}  // namespace
