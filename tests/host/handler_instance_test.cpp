// The host's proxy for a handler instance: what it does when a slot it needs is missing,
// as the host's misbehaviour policy says, and what it leaves in the trace.
#include <gtest/gtest.h>

#include "zqhost/errors.hpp"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"

namespace {

// Runs a HandlerInstance against a small server table whose hooks only count their calls or return
// null. The tests change that table between calls and then read what the host recorded:
// violations, messages and traced slots. The counters are shared by all hooks and reset before
// each test.
int made = 0, destroyed = 0;
// Counts the call, then returns the counter's address, which serves as a non-null instance.
void *makeOne(void *, ZqItemID, const char **) { return ++made, &made; }
void destroyOne(void *) { ++destroyed; }
// An installed describe that returns null is misbehaviour, unlike one that was left out.
const char *noDescription(void *) { return nullptr; }

class HandlerInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    made = destroyed = 0;
    server.inst.create = &makeOne;
    server.inst.destroy = &destroyOne;
  }
  zq::Host host;
  zq::HandlerServer server{ZQ_CLASS_CHANNEL_HANDLER};
};

TEST_F(HandlerInstanceTest, OwnsItsInstanceFromCreateToItsEnd) {
  {
    zq::HandlerInstance a(host, server);
    ASSERT_TRUE(a.create(nullptr));
    // The move empties a, so the end of the scope destroys the instance through moved alone.
    zq::HandlerInstance moved = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1) << "destroyed once, by the proxy it moved to";
  { const auto borrowed = zq::HandlerInstance::borrowing(host, server, &made); }
  EXPECT_EQ(destroyed, 1) << "a borrowed instance is its owner's to destroy";
}

struct PolicyCase {
  zq::MisbehaviourPolicy policy;
  std::size_t violations;
  std::size_t messages;
  bool throws;
};

class Misbehaviour : public HandlerInstanceTest, public ::testing::WithParamInterface<PolicyCase> {};

// Two faults are provoked, the null description and the missing destroy, so Log records two
// violations and two messages. Abort throws instead and has recorded nothing by the time the
// counts are read.
TEST_P(Misbehaviour, AMissingDestroyAndANullDescriptionGoAsThePolicySays) {
  const PolicyCase &c = GetParam();
  host.setMisbehaviourPolicy(c.policy);
  server.inst.describe = &noDescription;
  zq::HandlerInstance h(host, server);
  ASSERT_TRUE(h.create(nullptr));
  if (c.throws) {
    EXPECT_THROW(h.describe(), zq::ModuleError);
  } else {
    EXPECT_EQ(h.describe(), nullptr);
  }
  // Removed only after create succeeded, so there is a live instance that cannot be destroyed.
  server.inst.destroy = nullptr;
  if (c.throws)
    EXPECT_THROW(h.destroy(), zq::ModuleError);
  else
    h.destroy();
  EXPECT_EQ(host.accounting().violations().size(), c.violations);
  EXPECT_EQ(host.messages().all().size(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Policies, Misbehaviour,
                         ::testing::Values(PolicyCase{zq::MisbehaviourPolicy::Ignore, 0, 0, false},
                                           PolicyCase{zq::MisbehaviourPolicy::Log, 2, 2, false},
                                           PolicyCase{zq::MisbehaviourPolicy::Abort, 0, 0, true}));

// An explicit destroy throws under this policy, but the destructor must not, so the same fault
// ends up as a violation.
TEST_F(HandlerInstanceTest, AStrictHostsProxyThatGoesRecordsWhatItCannotThrow) {
  host.setMisbehaviourPolicy(zq::MisbehaviourPolicy::Abort);
  {
    zq::HandlerInstance h(host, server);
    ASSERT_TRUE(h.create(nullptr));
    server.inst.destroy = nullptr;
  }  // a destructor that threw would end the process here
  ASSERT_EQ(host.accounting().violations().size(), 1u);
  EXPECT_NE(host.accounting().violations()[0].find("installed no destroy"), std::string::npos);
}

TEST_F(HandlerInstanceTest, CallsAreTracedAsTheTableAndSlotTheyWentThrough) {
  host.trace().setOn(true);
  zq::HandlerInstance h(host, server);
  ASSERT_TRUE(h.create(nullptr));
  EXPECT_EQ(h.describe(), nullptr) << "no describe installed: nothing called";
  h.destroy();
  const auto calls = host.trace().of("InstanceHooks");
  // Create went through slot 1 and destroy through slot 2. The describe in between left no entry,
  // because the slot was empty.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].slot, 1);
  EXPECT_EQ(calls[1].slot, 2);
  EXPECT_TRUE(host.accounting().violations().empty()) << "a slot left out is no misbehaviour";
}

}  // namespace
