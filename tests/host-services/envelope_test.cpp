// Envelopes, keys, interpolation, channel groups, events and the saved form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "zqhost/envelopes.hpp"
#include "zqhost/stream.hpp"
#include "zqtools3_inspect.h"

namespace {

using zq::EnvelopeKey;

// Each test gets a new fixture and so a new host. The tests reach one envelope service by two
// routes: table and channels are the function tables a module looks up by name, and envs() is the
// host's own object behind them. An edit made through one route can therefore be checked through
// the other.
class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zqt::Reset();
    zqt::SetViolationEcho(false);
    table = static_cast<AnimationEnvelopes *>(host.services().lookup(ZQ_ENVELOPES));
    channels = static_cast<ChannelInfo *>(host.services().lookup(ZQ_CHANNEL_INFO));
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use both pointers
    // without checking them again.
    ASSERT_TRUE(table && channels);
  }
  // Gives the service by reference from the fixture's host, so it holds the same envelopes as the
  // looked-up tables.
  zq::EnvelopeServices &envs() { return host.set<zq::EnvelopeServices>(); }
  zq::Host host;
  AnimationEnvelopes *table = nullptr;
  ChannelInfo *channels = nullptr;
};

// The defaulted equality lets a whole vector of events be compared at once, which checks their
// number, order, envelope and code together.
struct Event {
  ZqEnvelopeID envelope;
  int32_t code;
  bool operator==(const Event &) const = default;
};

// The data pointer given to setEventFunc must be a std::vector<Event> that lives as long as events
// can still arrive. That includes the destruction event, not just those for keys.
int32_t recordEvent(void *data, ZqEnvelopeID envelope, int32_t code) {
  static_cast<std::vector<Event> *>(data)->push_back({envelope, code});
  return 0;
}

// The five keys make a rising, a flat, a falling and again a rising stretch, with unequal spacing
// at the end, so the loops below meet each kind of segment.
TEST(Interpolation, ConstantOutsideExactAtKeysAndMonotoneBetween) {
  const std::vector<EnvelopeKey> keys = {{0, 0}, {1, 1}, {2, 1}, {3, 0.2}, {5, 4}};
  // An empty key list has the value 0.0. A single key holds its value on both sides, before and
  // after its time.
  EXPECT_EQ(zq::evaluateKeys({}, 1.0), 0.0);
  EXPECT_EQ(zq::evaluateKeys({{2, 0.7}}, -5.0), 0.7);
  EXPECT_EQ(zq::evaluateKeys({{2, 0.7}}, 9.0), 0.7);
  EXPECT_EQ(zq::evaluateKeys(keys, -1.0), 0.0);
  EXPECT_EQ(zq::evaluateKeys(keys, 6.0), 4.0);
  // Compared without tolerance: at a key's own time the curve must return the stored value itself,
  // not a rounded result of the blend.
  for (const auto &k : keys) EXPECT_EQ(zq::evaluateKeys(keys, k.time), k.value) << k.time;
  // Between two keys the curve stays within their values and moves one way.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const double lo = std::min(keys[i].value, keys[i + 1].value);
    const double hi = std::max(keys[i].value, keys[i + 1].value);
    double previous = keys[i].value;
    // Samples the 99 inner points of a segment. Between the keys at 3 and 5, s = 50 gives t = 4,
    // whose value must lie between 0.2 and 4 and not below the sample before it. The 1e-12 only
    // allows for rounding.
    for (int s = 1; s < 100; ++s) {
      const double t = keys[i].time + (keys[i + 1].time - keys[i].time) * s / 100.0;
      const double v = zq::evaluateKeys(keys, t);
      EXPECT_GE(v, lo - 1e-12);
      EXPECT_LE(v, hi + 1e-12);
      EXPECT_TRUE(keys[i + 1].value >= keys[i].value ? v >= previous - 1e-12 : v <= previous + 1e-12);
      previous = v;
    }
  }
  // A flat stretch stays flat; two keys give a straight line.
  EXPECT_EQ(zq::evaluateKeys(keys, 1.5), 1.0);
  // A quarter of the way from time 0 to time 2, so a quarter of the way from 0 to 1.
  EXPECT_DOUBLE_EQ(zq::evaluateKeys({{0, 0}, {2, 1}}, 0.5), 0.25);
  // Smooth: the slope just left and right of an inner key agrees.
  const double h = 1e-6;
  // The key at 3 is a low point between 1 and 4. Straight segments would have slopes of -0.8 on
  // the left and 1.9 on the right, far outside the 1e-4 allowed below, so a kink here fails the
  // test.
  const double left = (zq::evaluateKeys(keys, 3.0) - zq::evaluateKeys(keys, 3.0 - h)) / h;
  const double right = (zq::evaluateKeys(keys, 3.0 + h) - zq::evaluateKeys(keys, 3.0)) / h;
  EXPECT_NEAR(left, right, 1e-4);
}

TEST_F(EnvelopeTest, KeysAreSetFoundAndWalkedInTimeOrder) {
  ZqEnvelopeID env = table->create(nullptr, "Weight", ZQ_ENVELOPE_TYPE_VALUE);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(channels->envelopeValue(env, 1.0), 0.0) << "no key: 0.0";
  // The later key is set first, so the walk below shows that order comes from the times and not
  // from the order of the calls.
  table->setKey(env, 2.0, 0.5);
  ZqKeyID k0 = table->setKey(env, 0.0, 1.0);
  // Time identifies a key within an envelope. The second call at 0.0 changes the value from 1.0 to
  // 0.25 and adds nothing, which is why the walk finds two keys and not three.
  ZqKeyID again = table->setKey(env, 0.0, 0.25);
  EXPECT_EQ(again, k0) << "a key at the same time takes the new value";
  EXPECT_EQ(table->keyAt(env, 2.0), table->nextKey(env, k0));
  EXPECT_EQ(table->keyAt(env, 1.0), nullptr);
  std::vector<std::pair<double, double>> walked;
  // A null key asks for the first one, and null comes back after the last, which ends the loop.
  for (ZqKeyID k = table->nextKey(env, nullptr); k; k = table->nextKey(env, k)) {
    double t = -1;
    EXPECT_EQ(table->keyParam(env, k, ZQ_KEY_PARAM_TIME, &t), 1);
    walked.push_back({t, channels->envelopeValue(env, t)});
  }
  EXPECT_EQ(walked, (std::vector<std::pair<double, double>>{{0.0, 0.25}, {2.0, 0.5}}));
  for (std::int32_t code : {0, 2, 7}) {
    // The 9 is a marker: a refused parameter code must return 0 and also leave the output
    // untouched.
    double out = 9;
    EXPECT_EQ(table->keyParam(env, k0, code, &out), 0) << "only the time is told: " << code;
    EXPECT_EQ(out, 9.0);
  }
  EXPECT_EQ(channels->envelopeValue(env, 2.0), 0.5);
  // Time 1.0 lies between the keys, so this compares an interpolated value from the module's route
  // with the one from the host's own object.
  EXPECT_EQ(channels->envelopeValue(env, 1.0), envs().value(env, 1.0));
  table->destroy(env);
  EXPECT_EQ(host.accounting().liveCount(zq::ObjectKind::Envelope), 0u);
}

// Envelope a sits in the outer group and b in the inner one, each with the same recorder, so a
// single list shows the order across both levels.
TEST_F(EnvelopeTest, EventsForKeysAndDestructionAlsoThroughGroups) {
  std::vector<Event> events;
  ZqChanGroupID top = table->createGroup(nullptr, "Top");
  ZqChanGroupID inner = table->createGroup(top, "Inner");
  ZqEnvelopeID a = table->create(top, "A", 4);
  ZqEnvelopeID b = table->create(inner, "B", 4);
  table->setEventFunc(a, recordEvent, &events);
  table->setEventFunc(b, recordEvent, &events);
  EXPECT_EQ(host.accounting().liveCount(zq::ObjectKind::ChannelGroup), 2u);
  EXPECT_EQ(host.accounting().liveCount(zq::ObjectKind::Envelope), 2u);
  table->setKey(a, 1.0, 1.0);
  EXPECT_EQ(events, (std::vector<Event>{{a, ZQ_ENVELOPE_EVENT_KEYS}}));
  // Drops the key event, so that the next comparison sees only what destroying the group sends.
  events.clear();
  table->destroyGroup(top);
  // Code 0 is the destruction event. One call on the outer group reaches b through the inner group
  // before it comes to a.
  EXPECT_EQ(events, (std::vector<Event>{{b, 0}, {a, 0}})) << "inner groups first";
  EXPECT_TRUE(host.accounting().leftovers().empty());
  // The group already took a with it, so this handle is stale. The call must be recorded as one
  // violation and do no more.
  table->destroy(a);
  ASSERT_EQ(host.accounting().violations().size(), 1u) << "a second destroy is misuse";
  host.accounting().clear();
}

// The graph editor's own edits: a key moved keeps its handle and its place in time
// order, one deleted goes; each is an event as a key set is. A move onto another key's
// time, or of a key that is not there, changes nothing and calls no callback.
TEST_F(EnvelopeTest, TheGraphEditorMovesAndDeletesKeysWithTheirEvents) {
  std::vector<Event> events;
  ZqEnvelopeID env = table->create(nullptr, "Smile", ZQ_ENVELOPE_TYPE_VALUE);
  ZqKeyID first = table->setKey(env, 0.0, 0.0);
  ZqKeyID middle = table->setKey(env, 1.0, 0.5);
  table->setKey(env, 2.0, 1.0);
  // Registered after the three keys are set, so the list holds only the events of the edits that
  // follow.
  table->setEventFunc(env, recordEvent, &events);
  // Returns a copy of the keys, so each call is a new snapshot of the envelope at that moment.
  auto keys = [&] { return envs().envelope(env)->keys; };

  // Moving 1.0 to 2.5 passes the key at 2.0, so the stored order changes from 0, 1, 2 to 0, 2, 2.5
  // while the handle stays with the moved key.
  EXPECT_TRUE(envs().userMoveKey(env, 1.0, 2.5, 0.25));
  EXPECT_EQ(keys(), (std::vector<EnvelopeKey>{{0.0, 0.0}, {2.0, 1.0}, {2.5, 0.25}})) << "past its neighbour, in order";
  EXPECT_EQ(table->keyAt(env, 2.5), middle) << "the moved key keeps its handle";
  EXPECT_EQ(table->nextKey(env, table->keyAt(env, 2.0)), middle);
  EXPECT_EQ(channels->envelopeValue(env, 2.5), 0.25);
  EXPECT_EQ(events, (std::vector<Event>{{env, ZQ_ENVELOPE_EVENT_KEYS}}));
  // The target time is taken, but by the moved key itself, which must not count as a collision.
  EXPECT_TRUE(envs().userMoveKey(env, 0.0, 0.0, 0.75)) << "a key moved in value alone";
  EXPECT_EQ(table->keyAt(env, 0.0), first);

  // The moves that succeeded have left events behind. Without clearing them the check for no
  // callbacks below would fail.
  events.clear();
  EXPECT_FALSE(envs().userMoveKey(env, 0.0, 2.0, 0.1)) << "onto another key's time";
  EXPECT_FALSE(envs().userMoveKey(env, 1.0, 1.5, 0.1)) << "no key at 1.0 any more";
  EXPECT_FALSE(envs().userDeleteKey(env, 1.0));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(keys(), (std::vector<EnvelopeKey>{{0.0, 0.75}, {2.0, 1.0}, {2.5, 0.25}}));

  // A successful delete sends the same keys event as a move, and exactly one of them.
  EXPECT_TRUE(envs().userDeleteKey(env, 2.0));
  EXPECT_EQ(keys(), (std::vector<EnvelopeKey>{{0.0, 0.75}, {2.5, 0.25}}));
  EXPECT_EQ(events, (std::vector<Event>{{env, ZQ_ENVELOPE_EVENT_KEYS}}));
  EXPECT_EQ(table->keyAt(env, 2.0), nullptr);
  EXPECT_TRUE(envs().userDeleteKey(env, 0.0));
  EXPECT_TRUE(envs().userDeleteKey(env, 2.5));
  EXPECT_EQ(channels->envelopeValue(env, 1.0), 0.0) << "no key left: 0.0";
  table->destroy(env);
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(EnvelopeTest, KeysMadeElsewhereReplaceAllAtOnceWithOneEvent) {
  std::vector<Event> events;
  ZqEnvelopeID env = table->create(nullptr, "Mouth", ZQ_ENVELOPE_TYPE_VALUE);
  table->setKey(env, 0.0, 0.3);
  table->setKey(env, 5.0, 0.9);
  table->setEventFunc(env, recordEvent, &events);
  // A copy, not a reference: it has to keep the old keys to compare with after each refused
  // replacement.
  const std::vector<EnvelopeKey> before = envs().envelope(env)->keys;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each list breaks one rule: falling times, two keys at the same time, a NaN time, a NaN value,
  // an infinite time. Times must be finite and strictly rising, and one bad key refuses the whole
  // list.
  for (const auto &bad :
       std::vector<std::vector<EnvelopeKey>>{{{0.5, 1.0}, {0.2, 0.0}},
                                             {{0.5, 1.0}, {0.5, 0.0}},
                                             {{nan, 1.0}},
                                             {{0.1, nan}},
                                             {{0.1, 1.0}, {std::numeric_limits<double>::infinity(), 0}}}) {
    EXPECT_FALSE(envs().userReplaceKeys(env, bad)) << bad.size() << " keys";
    EXPECT_EQ(envs().envelope(env)->keys, before) << "nothing changed";
  }
  EXPECT_TRUE(events.empty());
  const std::vector<EnvelopeKey> made{{0.1, 0.0}, {0.2, 1.0}, {0.4, 0.5}};
  EXPECT_TRUE(envs().userReplaceKeys(env, made));
  EXPECT_EQ(envs().envelope(env)->keys, made);
  // Three new keys replace two old ones and still give one event, not one for each key.
  EXPECT_EQ(events, (std::vector<Event>{{env, ZQ_ENVELOPE_EVENT_KEYS}}));
  EXPECT_EQ(channels->envelopeValue(env, 0.2), 1.0);
  EXPECT_NE(table->keyAt(env, 0.4), nullptr);
  EXPECT_EQ(table->keyAt(env, 5.0), nullptr) << "the old keys are gone";
  // An empty list is a valid replacement, unlike the malformed ones above, and leaves an envelope
  // that reads 0.0.
  EXPECT_TRUE(envs().userReplaceKeys(env, {})) << "no keys at all";
  EXPECT_EQ(channels->envelopeValue(env, 0.2), 0.0);
  table->destroy(env);
  EXPECT_TRUE(host.accounting().violations().empty());
}

// The recorder's vector is placed in memory from StdAlloc, which the host keeps account of, so the
// service can tell that the callback's data is gone before it calls.
TEST_F(EnvelopeTest, ACallbackWhoseDataWasFreedIsReportedNotCalled) {
  std::vector<Event> *events = nullptr;
  jmp_buf *frame = CkptBeginBuf();
  // setjmp returns 0 when called directly and nonzero when a failed allocation jumps back to it.
  // The checkpoint has to be open before StdAlloc and is closed by CkptEnd.
  if (setjmp(*frame) != 0) FAIL() << "no allocation should fail";
  void *block = StdAlloc(sizeof(std::vector<Event>));
  CkptEnd();
  events = new (block) std::vector<Event>();
  ZqEnvelopeID env = table->create(nullptr, "Weight", 4);
  table->setEventFunc(env, recordEvent, events);
  table->setKey(env, 0.0, 1.0);
  EXPECT_EQ(events->size(), 1u);
  // The block was filled by placement new, so the destructor must be run by hand. It releases the
  // vector's own storage, and FreeHeap then returns only the block that held the vector object.
  events->~vector();
  FreeHeap(block, sizeof(std::vector<Event>));

  // Destroying would normally send code 0 to the recorder, whose data is now freed. The event must
  // be withheld, counted in eventsRefused and reported as one violation.
  table->destroy(env);
  EXPECT_EQ(envs().eventsRefused(), 1u);
  ASSERT_EQ(host.accounting().violations().size(), 1u);
  EXPECT_NE(host.accounting().violations()[0].find("freed"), std::string::npos) << host.accounting().violations()[0];
  host.accounting().clear();
}

TEST_F(EnvelopeTest, OnlyALiveEnvelopesHandleFindsIt) {
  // Envelopes and groups draw their handles from one sequence: each envelope must be found
  // by its own handle and nothing else by any handle near it.
  ZqEnvelopeID first = table->create(nullptr, "First", 4);
  ZqChanGroupID group = table->createGroup(nullptr, "Group");
  ZqEnvelopeID gone = table->create(group, "Gone", 4);
  ZqEnvelopeID last = table->create(group, "Last", 4);
  table->setKey(first, 0.0, 1.0);
  table->setKey(last, 0.0, 3.0);
  table->destroy(gone);
  EXPECT_EQ(channels->envelopeValue(first, 0.0), 1.0);
  EXPECT_EQ(channels->envelopeValue(last, 0.0), 3.0);
  // Shifts a handle by a number of bytes. The result is only passed in as a handle and is not
  // dereferenced here.
  const auto at = [](const void *h, std::intptr_t by) {
    return reinterpret_cast<ZqEnvelopeID>(reinterpret_cast<std::intptr_t>(h) + by);
  };
  // Null, a live group, a destroyed envelope, and addresses just beside, inside and far beyond the
  // live handles. A lookup that rounds an address or skips the range check would find an envelope
  // for one of these.
  const ZqEnvelopeID notEnvelopes[] = {nullptr,        reinterpret_cast<ZqEnvelopeID>(group),
                                       gone,           at(first, -0x10),
                                       at(first, 1),   at(first, 8),
                                       at(last, 0x10), at(last, 0x100000)};
  for (ZqEnvelopeID h : notEnvelopes) {
    EXPECT_FALSE(envs().envelope(h)) << h;
    EXPECT_EQ(channels->envelopeValue(h, 0.0), 0.0) << h;
  }
  // Each handle is tried twice, through envelope() and envelopeValue(), but one violation each is
  // expected: asking the host's own object is not counted as misuse, asking through the module's
  // table is.
  EXPECT_EQ(host.accounting().violations().size(), std::size(notEnvelopes)) << "each asked for as misuse";
  host.accounting().clear();
  // Takes the envelope "Last" with it, so only "First" is left to destroy by itself.
  table->destroyGroup(group);
  table->destroy(first);
}

TEST_F(EnvelopeTest, EnvelopesKeyedInTurnEachKeepTheirOwnKeys) {
  // Keys set envelope after envelope, round after round, out of time order, with some
  // envelopes destroyed halfway: each envelope's keys move about in the service's store
  // as they grow, and every envelope must still give its own keys, in time order.
  constexpr int kEnvelopes = 60;
  // Round r sets a key at times[r], so the keys arrive as 3, 1, 4, 0, 5, 2 and have to be put in
  // among the earlier ones.
  const double times[] = {3, 1, 4, 0, 5, 2};
  std::vector<ZqEnvelopeID> envelopes;
  for (int e = 0; e < kEnvelopes; ++e) {
    envelopes.push_back(table->create(nullptr, ("E" + std::to_string(e)).c_str(), 4));
    // A group made and destroyed at once uses up a handle, so the envelopes' handles do not follow
    // one another without gaps.
    if (e % 7 == 0) table->destroyGroup(table->createGroup(nullptr, "between"));
  }
  // Encodes envelope and round in the value: envelope 12 in round 5 gives 1205. A key that ended
  // up in the wrong envelope or at the wrong time shows at once.
  auto valueOf = [](int e, int round) { return 100.0 * e + round; };
  for (int round = 0; round < 6; ++round) {
    // After three rounds 20 of the 60 envelopes go, each holding three keys. The setKey loop below
    // skips them from then on, since using their handles would be a violation.
    if (round == 3)
      for (int e = 0; e < kEnvelopes; e += 3) table->destroy(envelopes[e]);
    for (int e = 0; e < kEnvelopes; ++e)
      if (round < 3 || e % 3 != 0) table->setKey(envelopes[e], times[round], valueOf(e, round));
  }
  for (int e = 0; e < kEnvelopes; ++e) {
    SCOPED_TRACE("envelope " + std::to_string(e));
    if (e % 3 == 0) {
      EXPECT_FALSE(envs().envelope(envelopes[e]));
      continue;
    }
    std::vector<std::pair<double, double>> walked;
    for (ZqKeyID k = table->nextKey(envelopes[e], nullptr); k; k = table->nextKey(envelopes[e], k)) {
      double t = -1;
      EXPECT_EQ(table->keyParam(envelopes[e], k, ZQ_KEY_PARAM_TIME, &t), 1);
      EXPECT_EQ(table->keyAt(envelopes[e], t), k);
      walked.push_back({t, channels->envelopeValue(envelopes[e], t)});
    }
    std::vector<std::pair<double, double>> want;
    // The rounds listed by rising time: round 3 set time 0, round 1 time 1, round 5 time 2, and so
    // on. Envelope 1 must give 103, 101, 105, 100, 102, 104.
    for (int round : {3, 1, 5, 0, 2, 4}) want.push_back({times[round], valueOf(e, round)});
    EXPECT_EQ(walked, want);
    EXPECT_EQ(envs().envelope(envelopes[e])->keys.size(), 6u);
  }
  for (int e = 0; e < kEnvelopes; ++e)
    if (e % 3 != 0) table->destroy(envelopes[e]);
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(EnvelopeTest, TheHostsOwnGroupsAreNotTheModulesToDestroy) {
  ZqItemID item = host.scene().addItem("Face", zq::ItemKind::Object);
  ZqChanGroupID own = envs().giveItemGroup(item, "Face");
  // Asking again for the same item returns the existing group and makes no second one.
  EXPECT_EQ(envs().giveItemGroup(item, "Face"), own);
  ZqEnvelopeID env = table->create(own, "X", 4);
  // A module may put envelopes into the item's group but not destroy it: the call leaves the group
  // alive and records one violation.
  table->destroyGroup(own);
  EXPECT_TRUE(envs().group(own)) << "kept";
  EXPECT_EQ(host.accounting().violations().size(), 1u);
  table->destroy(env);
  EXPECT_TRUE(host.accounting().liveObjects().empty()) << "the item's group is not a leftover";
  host.accounting().clear();
  // A hook that refuses creation by name. It applies to envelopes and groups alike, and both then
  // return null.
  envs().refuseCreate = [](std::string_view name) { return name == "No"; };
  EXPECT_EQ(table->create(own, "No", 4), nullptr);
  EXPECT_EQ(table->createGroup(own, "No"), nullptr);
}

TEST_F(EnvelopeTest, SavedFormRoundTripsBitForBit) {
  ZqEnvelopeID env = table->create(nullptr, "W", 4);
  // Values that are easily damaged on the way through text: a fraction with no exact short
  // decimal, a very small number and a negative zero.
  table->setKey(env, 0.1, 1.0 / 3.0);
  table->setKey(env, -2.5, 1e-300);
  table->setKey(env, 7.0, -0.0);
  zq::StreamWriter writer;
  EXPECT_EQ(table->save(env, writer.record()), nullptr);
  zq::SavedItems saved = zq::savedItemsFromJson(zq::toJson(writer.take()), "/");
  ZqEnvelopeID other = table->create(nullptr, "V", 4);
  std::vector<Event> events;
  table->setEventFunc(other, recordEvent, &events);
  zq::StreamReader reader(saved);
  EXPECT_EQ(table->load(other, reader.record()), nullptr);
  EXPECT_EQ(envs().envelope(other)->keys, envs().envelope(env)->keys);
  // -0.0 and 0.0 compare equal, so the comparison above cannot see a lost sign. The key at 7.0 is
  // the last in time order, hence back().
  EXPECT_TRUE(std::signbit(envs().envelope(other)->keys.back().value));
  // Loading replaces the keys as a whole, so three loaded keys give one event.
  EXPECT_EQ(events, (std::vector<Event>{{other, ZQ_ENVELOPE_EVENT_KEYS}}));
  EXPECT_TRUE(reader.atEnd());
  // Data that is not an envelope leaves it unchanged.
  zq::SavedItems junk = {zq::SavedItem{std::string("hello")}};
  zq::StreamReader bad(junk);
  // Save and load return null on success, so anything else means the data was refused.
  EXPECT_NE(table->load(other, bad.record()), nullptr);
  EXPECT_EQ(envs().envelope(other)->keys, envs().envelope(env)->keys);
  table->destroy(env);
  table->destroy(other);
}

}  // namespace

namespace {

// Each parameter pairs a path with an index into the array of envelopes the test makes, or with -1
// when nothing should be found.
class EnvelopePaths : public ::testing::TestWithParam<std::pair<const char *, int>> {};

// Under an item's group "Face": Mouth/Open, Mouth/Inner/Open and Blink; -1 for no envelope.
TEST_P(EnvelopePaths, AGroupEnvelopePathFindsTheEnvelopeUnderThoseGroups) {
  zq::Host host;
  auto &envs = host.set<zq::EnvelopeServices>();
  const ZqItemID item = host.scene().addItem("Face", zq::ItemKind::Object);
  const ZqChanGroupID top = envs.giveItemGroup(item, "Face");
  const ZqChanGroupID mouth = envs.createGroup(top, "Mouth");
  const ZqChanGroupID inner = envs.createGroup(mouth, "Inner");
  // Two envelopes are named "Open" in different groups, so a search by the last name alone could
  // return the wrong one.
  const ZqEnvelopeID made[] = {envs.create(mouth, "Open", ZQ_ENVELOPE_TYPE_VALUE),
                               envs.create(inner, "Open", ZQ_ENVELOPE_TYPE_VALUE),
                               envs.create(top, "Blink", ZQ_ENVELOPE_TYPE_VALUE)};
  const auto [path, expected] = GetParam();
  // The search starts below the given group, so paths do not include "Face" itself.
  const auto found = envs.findEnvelopePath(top, path);
  if (expected < 0) {
    EXPECT_FALSE(found.has_value()) << path;
  } else {
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(*found, made[expected]) << path;
  }
}

// "Blink" does exist directly under the top group but is still not found, because a path needs at
// least one group name. "Mouth/Inner" ends at a group and not an envelope, and empty parts,
// leading or in the middle, match nothing.
INSTANTIATE_TEST_SUITE_P(Paths, EnvelopePaths,
                         ::testing::Values(std::pair{"Mouth/Open", 0}, std::pair{"Mouth/Inner/Open", 1},
                                           std::pair{"Blink", -1},  // a path names a group first
                                           std::pair{"Mouth/Shut", -1}, std::pair{"Nose/Open", -1},
                                           std::pair{"Mouth/Inner", -1}, std::pair{"/Open", -1},
                                           std::pair{"Mouth//Open", -1}));

}  // namespace
