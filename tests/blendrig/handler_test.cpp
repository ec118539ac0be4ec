// The mixer handler through the loaded module: creation and its messages, describe,
// new time, the per-point displacement, item changes and copies.
#include <cmath>

#include "mixer_fixture.hpp"

namespace blendrig::test {
namespace {

using zq::ItemChangeList;

// One reason for create to refuse, with the single host message expected for it.
struct CreateCase {
  const char *missing;  // service taken away, or null
  bool nullItem;
  zq::Message message;
};

class MixerCreateRefused : public MixerTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(MixerCreateRefused, ReportsAndGivesNull) {
  const CreateCase &c = GetParam();
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1)}));
  if (c.missing) host.services().remove(c.missing);
  // The sentinel is compared by address further down, so even writing an equal text from another
  // buffer would fail the test.
  errorText = "untouched";
  const char *before = errorText;
  // Raw slot call: the host's proxy clears the error text first, and what is checked is
  // that the module leaves it alone.
  void *made = inst.create(nullptr, c.nullItem ? nullptr : face, &errorText);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(errorText, before) << "no error text for these refusals";
  // Exactly one message means that create stops at the first thing it cannot get, without
  // reporting follow-on failures.
  ASSERT_EQ(host.messages().all().size(), 1u);
  EXPECT_EQ(host.messages().all()[0], c.message);
}

// The texts are matched exactly. The object info case removes "ZQ Object Info 2" but the message
// names it without the 2. The null item case keeps every service, so the item alone causes the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerCreateRefused,
    ::testing::Values(
        CreateCase{"ZQ Item Info 2", false, {zq::MessageLevel::Error, "Can't find global", "ZQ Item Info 2"}},
        CreateCase{"ZQ Object Info 2", false, {zq::MessageLevel::Error, "Can't find global", "ZQ Object Info"}},
        CreateCase{"Channel Info", false, {zq::MessageLevel::Error, "Can't get global", "Channel Info"}},
        CreateCase{nullptr, true, {zq::MessageLevel::Error, "Null Item ID!!!", "Impossible event"}}));

TEST_F(MixerTest, AnObjectWithoutUsableMorphsIsRefusedWithItsName) {
  // The map exists and has a name but holds no point values, and such a map does not count as a
  // morph.
  ZqItemID empty = addObject("Face", makeMesh(2, {MapValues{"Blink", {}}}));
  EXPECT_EQ(create(empty), nullptr);
  EXPECT_STREQ(errorText, "There are no MORF type VMAPs in object Face");
  EXPECT_TRUE(host.messages().all().empty());
  // A long object name is cut to the 152-byte message buffer.
  ZqItemID longName = addObject(std::string(400, 'n'), makeMesh(1, {}));
  EXPECT_EQ(create(longName), nullptr);
  ASSERT_NE(errorText, nullptr);
  // The buffer's last byte is the terminator, leaving 151 characters: 39 of fixed text and then
  // 112 of the 400 name characters.
  EXPECT_EQ(std::string(errorText), ("There are no MORF type VMAPs in object " + std::string(400, 'n')).substr(0, 151));
  // An item without a mesh at all.
  ZqItemID light = host.scene().addItem("Lamp", zq::ItemKind::Light);
  EXPECT_EQ(create(light), nullptr);
  EXPECT_STREQ(errorText, "There are no MORF type VMAPs in object Lamp");
}

TEST_F(MixerTest, DescribeCountsMorphsAndGroups) {
  ZqItemID one = addObject("One", makeMesh(1, {everywhere("A", 1), everywhere("B", 1), everywhere("C", 1)}));
  // The part before the dot names the group: M holds A and D, N holds B, C and E, although they
  // are interleaved in the mesh. The names without a dot in the first object all fall into one
  // group.
  ZqItemID two = addObject("Two", makeMesh(1, {everywhere("M.A", 1), everywhere("N.B", 1), everywhere("N.C", 1),
                                               everywhere("M.D", 1), everywhere("N.E", 1)}));
  MixerInstance *a = create(one);
  MixerInstance *b = create(two);
  ASSERT_TRUE(a && b);
  // The singular carries an extra trailing space so that both forms have the same width, "Group  "
  // against "Groups ".
  EXPECT_EQ(describe(a), "Mixing 3 MORFs in 1 Group  ");
  EXPECT_EQ(describe(b), "Mixing 5 MORFs in 2 Groups ");
  EXPECT_EQ(call(a).describe(), a->description) << "the text lives in the instance";
}

TEST_F(MixerTest, DisplacementIsTheWeightedSumOfOffsets) {
  // The maps are sparse: A covers points 0 and 1, B covers points 0 and 2. Point 0 therefore tests
  // the sum, and the other two test each map alone.
  ZqItemID face = addObject("Face", makeMesh(3, {MapValues{"A", {{0, {2, 0, 0}}, {1, {2, 0, 0}}}},
                                                 MapValues{"B", {{0, {0, 1, 0}}, {2, {0, 0, 4}}}}}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "A")->envelope, 0.0, 0.5);
  envelopes().userSetKey(entry(mixer, "B")->envelope, 0.0, 1.0);
  newTime(mixer, 0.0);
  // Point n rests at (n, 0, 0). Here A adds 0.5 * 2 = 1 in x and B adds 1.0 * 1 = 1 in y.
  EXPECT_EQ(displaced(mixer, face, 0), (Position{0 + 1, 1, 0}));
  EXPECT_EQ(displaced(mixer, face, 1), (Position{1 + 1, 0, 0})) << "B has no value here";
  EXPECT_EQ(displaced(mixer, face, 2), (Position{2, 0, 4}));
  // Weights are not clamped: 2.0 doubles, -1.0 reverses.
  envelopes().userSetKey(entry(mixer, "A")->envelope, 0.0, 2.0);
  envelopes().userSetKey(entry(mixer, "B")->envelope, 0.0, -1.0);
  // The time is the same as before, yet the envelopes have to be read again. With the old weight
  // of 0.5 the next check would see x = 1, not 0 + 2.0 * 2 = 4.
  newTime(mixer, 0.0);
  EXPECT_EQ(displaced(mixer, face, 0), (Position{4, -1, 0}));
  EXPECT_EQ(displaced(mixer, face, 2), (Position{2, 0, -4}));
}

TEST_F(MixerTest, WeightsFollowTheEnvelopesAtEachNewTime) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("A", 1, {1, 0, 0})}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  ZqEnvelopeID env = entry(mixer, "A")->envelope;
  envelopes().userSetKey(env, 1.0, 1.0);
  envelopes().userSetKey(env, 2.0, 0.25);
  // The times fall outside, exactly on and between the two keys set above, and they include a
  // negative one.
  for (double t : {-1.0, 0.0, 0.3, 1.0, 1.5, 2.0, 9.0}) {
    newTime(mixer, t);
    EXPECT_EQ(mixer->time, t);
    // The expected weight comes from the envelope service itself, so the test holds whatever
    // interpolation the host applies.
    EXPECT_EQ(entry(mixer, "A")->weight, envelopes().value(env, t)) << t;
    // Point 0 rests at x = 0 and A's offset is 1, so the displaced x equals the weight.
    EXPECT_DOUBLE_EQ(displaced(mixer, face, 0)[0], envelopes().value(env, t)) << t;
  }
}

TEST_F(MixerTest, AMapMissingFromTheEvaluatedMeshAddsNothing) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("A", 1, {1, 0, 0}), everywhere("B", 1, {0, 1, 0})}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "A")->envelope, 0.0, 1.0);
  envelopes().userSetKey(entry(mixer, "B")->envelope, 0.0, 1.0);
  newTime(mixer, 0.0);
  // The map goes after the new time: its handle no longer selects.
  meshes().removeMap(face, zq::kMorfType, "A");
  // B still adds its offset, so a map that cannot be selected is skipped without ending the sum
  // over the other entries.
  EXPECT_EQ(displaced(mixer, face, 0), (Position{0, 1, 0}));
  // At the next new time it is not found by name: handle 0.
  newTime(mixer, 0.0);
  EXPECT_EQ(entry(mixer, "A")->mapHandle, nullptr);
  EXPECT_EQ(displaced(mixer, face, 0), (Position{0, 1, 0}));
  // Without an accessor in the record the point stays.
  PointAccess access{};
  access.pos[0] = 7;
  access.point = zq::MeshServices::pointId(0);
  call(mixer).displace(&access);
  EXPECT_EQ(access.pos[0], 7.0);
  EXPECT_EQ(access.pos[1], 0.0);
}

TEST_F(MixerTest, AMovedSceneListStillSelectsTheEntrysOwnMap) {
  // The spacer has to be added before the face, because a map it gains later must land ahead of A
  // in the scene's list.
  ZqItemID first = host.scene().addItem("Spacer", zq::ItemKind::Object);
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("A", 1, {1, 0, 0})}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "A")->envelope, 0.0, 1.0);
  // An object earlier in the scene gains a map: the scene's list moves under A.
  meshes().setMesh(first, makeMesh(1, {everywhere("B", 1, {0, 5, 0})}));
  newTime(mixer, 0.0);
  // A was the only map at creation, at index 0, and B now takes that place. An index kept from
  // creation would select B and could not give A's offset of 1 in x.
  EXPECT_EQ(entry(mixer, "A")->mapIndex, 1);
  EXPECT_EQ(displaced(mixer, face, 0), (Position{1, 0, 0}));
}

TEST_F(MixerTest, EachWorkerMayEvaluateWithItsOwnAccessor) {
  ZqItemID face = addObject("Face", makeMesh(2, {everywhere("A", 2, {1, 0, 0}), everywhere("B", 2, {0, 2, 0})}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "A")->envelope, 0.0, 1.0);
  envelopes().userSetKey(entry(mixer, "B")->envelope, 0.0, 1.0);
  newTime(mixer, 0.0);
  // The lease stays held while the second call below runs without it, so two accessors on one
  // object are in use together. Both must give 1 + 1 = 2 in x and 2 in y.
  zq::AccessorLease worker = meshes().lease(face);
  EXPECT_EQ(displaced(mixer, face, 1, worker.get()), (Position{2, 2, 0}));
  EXPECT_EQ(displaced(mixer, face, 1), (Position{2, 2, 0}));
}

struct ChangeCase {
  const char *name;
  int which;  // 0 empty, 1 other items only, 2 same id, 3 new id, 4 ours after others
};

class MixerItemChanges : public MixerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MixerItemChanges, RebuildOnlyWhenTheObjectItselfChanged) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1)}));
  ZqItemID other = addObject("Other", makeMesh(1, {}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  // The array's address shows whether a rebuild took place. That works because a rebuild allocates
  // the new catalogue while the old one is still held, so the new address cannot equal the old.
  MorphEntry **before = mixer->entries;
  ZqItemID renumbered = host.scene().freshId();
  ItemChangeList list;
  switch (GetParam().which) {
    // The second pair carries the same new id as case 3 but a different old id, so the mixer has
    // to match on the old id.
    case 1: list.add(other, other).add(other, renumbered); break;
    case 2: list.changed(face); break;
    case 3: list.add(face, renumbered); break;
    // The first pair for the face says "same id", which means rebuild, and the later renumbering
    // pair for it must be ignored.
    case 4: list.add(other, other).add(face, face).add(face, renumbered); break;
    default: break;
  }
  changeIDs(mixer, list);
  const int which = GetParam().which;
  // A new id alone only replaces the stored item. The catalogue is kept, so case 3 expects the old
  // array.
  EXPECT_EQ(mixer->entries != before, which == 2 || which == 4) << "rebuilt";
  EXPECT_EQ(mixer->item, which == 3 ? renumbered : face);
  EXPECT_EQ(mixer->morphCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Lists, MixerItemChanges,
                         ::testing::Values(ChangeCase{"Empty", 0}, ChangeCase{"OtherItems", 1}, ChangeCase{"SameId", 2},
                                           ChangeCase{"NewId", 3}, ChangeCase{"FirstPairOfOursCounts", 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MixerTest, RenumberingThroughTheHostKeepsTheMixerWorking) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1, {0, 0, 3})}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "Blink")->envelope, 0.0, 1.0);
  ZqItemID renumbered = host.scene().freshId();
  // Unlike the hand-made lists above, the host really moves the object to the new id here, so the
  // mixer can be evaluated under it afterwards.
  changeIDs(mixer, host.set<zq::ItemServices>().renumber(face, renumbered));
  EXPECT_EQ(mixer->item, renumbered);
  newTime(mixer, 0.0);
  EXPECT_EQ(displaced(mixer, renumbered, 0), (Position{0, 0, 3}));
}

class MixerCopyOrder : public MixerTest, public ::testing::WithParamInterface<bool> {};

// The parameter chooses which mixer is destroyed first, true meaning the source. The survivor must
// then evaluate and take a key change without using anything of the other's.
TEST_P(MixerCopyOrder, CopiesShareNothingAndEitherMayGoFirst) {
  ZqItemID face =
      addObject("Face", makeMesh(2, {everywhere("Blink", 2, {1, 0, 0}), everywhere("Mouth.Open", 2, {0, 1, 0}),
                                     everywhere("Smile", 2, {0, 0, 1})}));
  ZqItemID other = addObject("Other", makeMesh(1, {everywhere("Frown", 1)}));
  MixerInstance *source = create(face);
  MixerInstance *copy = create(other);
  ASSERT_TRUE(source && copy);
  // The id is saved now because copyFrom releases the entry that holds it.
  ZqEnvelopeID frown = entry(copy, "Frown")->envelope;
  envelopes().userSetKey(entry(source, "Smile")->envelope, 1.0, 0.5);
  envelopes().userSetKey(entry(source, "Open")->envelope, 0.0, 0.25);
  newTime(source, 1.0);
  // This fills the source's text so that the copied description has something to be compared with.
  describe(source);

  EXPECT_EQ(call(copy).copyFrom(call(source)), nullptr);

  EXPECT_FALSE(envelopes().envelope(frown)) << "the copy's earlier catalogue is released";
  EXPECT_EQ(copy->item, face);
  EXPECT_EQ(copy->morphCount, 3);
  EXPECT_EQ(copy->groupCount, 2);
  EXPECT_EQ(copy->time, 1.0);
  EXPECT_STREQ(copy->description, source->description);
  EXPECT_NE(copy->entries, source->entries);
  // The pointer must lead into the copy's own block. Taken over unchanged from the source, it
  // would dangle once the source is destroyed first.
  EXPECT_EQ(copy->panel, &reinterpret_cast<MixerBlock *>(copy)->panel) << "its own panel";
  for (int i = 0; i < 3; ++i) {
    MorphEntry *a = source->entries[i], *b = copy->entries[i];
    SCOPED_TRACE(a->morphName);
    EXPECT_STREQ(a->morphName, b->morphName);
    EXPECT_STREQ(a->groupName, b->groupName);
    EXPECT_EQ(a->groupNumber, b->groupNumber);
    EXPECT_EQ(a->weight, b->weight);
    EXPECT_EQ(b->owner, copy);
    ASSERT_NE(b->envelope, nullptr);
    EXPECT_NE(a->envelope, b->envelope);
    // The envelopes are separate but their keys are equal, so later edits to one mixer do not
    // reach the other.
    EXPECT_EQ(envelopes().envelope(a->envelope)->keys, envelopes().envelope(b->envelope)->keys);
    // The host hands this pointer back when a key changes. It has to be the copy's entry, since
    // the source's may be freed by then.
    EXPECT_EQ(envelopes().envelope(b->envelope)->callbackData, b);
  }
  // No newTime has run on the copy, so copyFrom itself must leave it ready to evaluate.
  EXPECT_EQ(displaced(copy, face, 0), displaced(source, face, 0));

  MixerInstance *first = GetParam() ? source : copy;
  MixerInstance *second = GetParam() ? copy : source;
  destroy(first);
  newTime(second, 1.0);
  // Point 1 rests at x = 1 and Blink adds nothing. Open's key at time 0 still holds at time 1 and
  // gives 0.25 in y, and Smile's key gives 0.5 in z.
  EXPECT_EQ(displaced(second, face, 1), (Position{1, 0.25, 0.5}));
  envelopes().userSetKey(second->entries[0]->envelope, 3.0, 1.0);  // its callback still works
  destroy(second);
}

INSTANTIATE_TEST_SUITE_P(Order, MixerCopyOrder, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "SourceFirst" : "CopyFirst"; });

// The host tells a key's time (code 1) and nothing else of a key: the copy takes each
// key's value as the envelope's value at that time, and asks for no other code.
TEST_F(MixerTest, CopyReadsKeyTimesOnlyAndKeepsEveryKeysValue) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1)}));
  MixerInstance *source = create(face);
  MixerInstance *copy = create(face);
  ASSERT_TRUE(source && copy);
  ZqEnvelopeID blink = entry(source, "Blink")->envelope;
  // Uneven spacing and a negative value make a dropped, shifted or clamped key show up in the
  // final comparison.
  for (auto [time, value] : {std::pair{0.0, 0.0}, {0.4, 1.0}, {1.0, 0.3}, {2.5, -0.75}})
    envelopes().userSetKey(blink, time, value);
  // Tracing covers the copy alone, so requests made by the setup and by the checks below are not
  // counted.
  host.trace().setOn(true);
  EXPECT_EQ(call(copy).copyFrom(call(source)), nullptr);
  host.trace().setOn(false);

  const auto asked = host.trace().of(ZQ_ENVELOPES, 16);
  // Four keys give four requests, one for each key's time.
  EXPECT_EQ(asked.size(), 4u) << host.trace().dump();
  for (const auto &call : asked)
    EXPECT_EQ(std::get<std::int64_t>(call.args.at(2)), ZQ_KEY_PARAM_TIME) << call.toString();
  ZqEnvelopeID copied = entry(copy, "Blink")->envelope;
  // With one envelope shared by both mixers, the key comparison below would pass without proving
  // anything.
  ASSERT_NE(copied, blink);
  EXPECT_EQ(envelopes().envelope(copied)->keys, envelopes().envelope(blink)->keys);
}

}  // namespace
}  // namespace blendrig::test
