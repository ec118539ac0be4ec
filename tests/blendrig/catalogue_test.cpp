// The morph catalogue through the loaded module: which maps make entries, how names
// split into groups, the host objects made per group, rebuilds and envelope events.
#include <cstring>

#include "mixer_fixture.hpp"

namespace blendrig::test {
namespace {

using zq::ItemChangeList;

// Formats one value just as the trace prints it, by wrapping it in an entry with slot 0 and
// cutting off the frame around it. The text "[0](4)" has 6 characters; dropping the four in front
// and the closing bracket leaves 6 - 5 = 1, the "4".
std::string show(const zq::TraceValue &v) {
  zq::TraceEntry e{"", 0, {v}, {}};
  std::string s = e.toString();  // "[0](value)"
  return s.substr(4, s.size() - 5);
}

// Follows one small catalogue from the map names to the calls the host receives. Entries stay in
// map order, while the groups are numbered by first appearance, so Smile goes back to the group
// that Blink opened even though Mouth lies between them.
TEST_F(MixerTest, BlinkMouthOpenSmile) {
  ZqItemID face =
      addObject("Face", makeMesh(4, {everywhere("Blink", 4), everywhere("Mouth.Open", 4), everywhere("Smile", 4)}));
  // The trace is on only while the instance is created, so the calls compared below are those of
  // the first build and nothing else.
  host.trace().setOn(true);
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  host.trace().setOn(false);

  auto e = entries(mixer);
  ASSERT_EQ(e.size(), 3u);
  struct Expect {
    const char *morph, *group;
    int order, number, index;
  };
  // The third column is the entry's place when the catalogue is read group by group: Blink 0,
  // Smile 1, then Open 2. The fourth is the group's number and the last is the place within the
  // group.
  const Expect want[] = {
      {"Blink", "Miscellaneous", 0, 0, 0}, {"Open", "Mouth", 2, 1, 0}, {"Smile", "Miscellaneous", 1, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].morph);
    EXPECT_STREQ(e[i]->morphName, want[i].morph);
    EXPECT_STREQ(e[i]->groupName, want[i].group);
    EXPECT_EQ(e[i]->groupOrder, want[i].order);
    EXPECT_EQ(e[i]->groupNumber, want[i].number);
    EXPECT_EQ(e[i]->indexInGroup, want[i].index);
    EXPECT_EQ(e[i]->mapIndex, i);
    EXPECT_EQ(e[i]->weight, 0.0);
    EXPECT_EQ(e[i]->owner, mixer);
    EXPECT_NE(e[i]->envelope, nullptr);
  }
  EXPECT_EQ(mixer->morphCount, 3);
  EXPECT_EQ(mixer->groupCount, 2);
  EXPECT_EQ(mixer->widestGroup, 2);
  EXPECT_EQ(mixer->currentGroup, 0);
  EXPECT_EQ(mixer->firstIndex, 0);
  EXPECT_EQ(mixer->mesh, meshes().accessor(face));
  EXPECT_STREQ(mixer->description, "Shapeset Mixer");
  // Only the first entry of each group records its channel group.
  EXPECT_NE(e[0]->chanGroup, nullptr);
  EXPECT_NE(e[1]->chanGroup, nullptr);
  EXPECT_EQ(e[2]->chanGroup, nullptr);
  auto misc = envelopes().group(e[0]->chanGroup);
  auto mouth = envelopes().group(e[1]->chanGroup);
  ASSERT_TRUE(misc && mouth);
  // Names without a separator are filed under "Miscellaneous" in the catalogue, but their channel
  // group in the host is called "MorphGroup".
  EXPECT_EQ(misc->name, "MorphGroup");
  EXPECT_EQ(mouth->name, "Mouth");
  // Smile records no group of its own, yet its envelope was made inside Blink's. Code that needs
  // the group of such an entry cannot take it from the entry.
  EXPECT_EQ(envelopes().envelope(e[2]->envelope)->group, e[0]->chanGroup);

  // The item has no channel group: one "Shapeset Mixer" group at the top is the parent.
  ZqChanGroupID parent = misc->parent;
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(envelopes().group(parent)->name, "Shapeset Mixer");
  EXPECT_EQ(envelopes().group(parent)->parent, nullptr);

  // The host sees, group by group: the channel group, then per member its envelope, key
  // at 0.0 with weight 0.0 and event callback.
  std::vector<std::string> calls;
  // Each call becomes its slot number followed by its arguments, so the whole sequence can be
  // compared as text, order included.
  for (const auto &t : host.trace().of(ZQ_ENVELOPES)) {
    std::string line = std::to_string(t.slot);
    for (const auto &a : t.args) line += " " + show(a);
    calls.push_back(line);
  }
  // Handles differ from run to run, so the expected lines are built from the live ones, printed in
  // the same way as the trace prints them.
  auto h = [](const void *p) { return show(zq::traced(p)); };
  const std::string cb = h(reinterpret_cast<const void *>(envelopes().envelope(e[0]->envelope)->callback));
  const std::vector<std::string> expected = {
      "2 null \"Shapeset Mixer\"",
      "2 " + h(parent) + " \"MorphGroup\"",
      "0 " + h(e[0]->chanGroup) + " \"Blink\" 4",
      "10 " + h(e[0]->envelope) + " 0 0",
      "17 " + h(e[0]->envelope) + " " + cb + " " + h(e[0]),
      "0 " + h(e[0]->chanGroup) + " \"Smile\" 4",
      "10 " + h(e[2]->envelope) + " 0 0",
      "17 " + h(e[2]->envelope) + " " + cb + " " + h(e[2]),
      "2 " + h(parent) + " \"Mouth\"",
      "0 " + h(e[1]->chanGroup) + " \"Open\" 4",
      "10 " + h(e[1]->envelope) + " 0 0",
      "17 " + h(e[1]->envelope) + " " + cb + " " + h(e[1]),
  };
  EXPECT_EQ(calls, expected) << host.trace().dump();
  // Maps are found by name and scanned until the first point with a value.
  EXPECT_EQ(host.trace().of("Mesh Accessor", 8).size(), 6u) << "each map selected once per pass";
}

// When the item already has a channel group, the morph groups hang below it and the "Shapeset
// Mixer" group is not made at all.
TEST_F(MixerTest, TheItemsOwnChannelGroupIsTheParent) {
  ZqItemID face = addObject("Face", makeMesh(2, {everywhere("Blink", 2)}));
  ZqChanGroupID own = envelopes().giveItemGroup(face, "Face");
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(envelopes().group(entries(mixer)[0]->chanGroup)->parent, own);
  EXPECT_FALSE(envelopes().findGroup(nullptr, "Shapeset Mixer"));
}

// A map name with the group and the morph name it must split into.
struct SplitCase {
  const char *map, *group, *morph;
};

class MixerNameSplit : public MixerTest, public ::testing::WithParamInterface<SplitCase> {};

// The first colon or dot ends the group name, and later ones stay in the morph name:
// "Brow:Left.Up" gives "Brow" and "Left.Up". A separator at either end leaves an empty name on
// that side, which is accepted as it is.
TEST_P(MixerNameSplit, SplitsAtTheFirstColonOrDot) {
  const SplitCase &c = GetParam();
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere(c.map, 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  MorphEntry *e = entries(mixer).at(0);
  EXPECT_STREQ(e->groupName, c.group);
  EXPECT_STREQ(e->morphName, c.morph);
  // The size covers the full map name and its terminating null, not just one half: "Mouth.Open"
  // has 10 characters and gives 11, "Blink" gives 6.
  EXPECT_EQ(e->nameSize, std::strlen(c.map) + 1);
  EXPECT_EQ(envelopes().envelope(e->envelope)->name, c.morph);
  // The host's name depends on the group's name and not on how it came about, so the map
  // "Miscellaneous.Sad" ends up in "MorphGroup" as well.
  const bool misc = std::strcmp(c.group, "Miscellaneous") == 0;
  EXPECT_EQ(envelopes().group(e->chanGroup)->name, misc ? "MorphGroup" : c.group);
}

INSTANTIATE_TEST_SUITE_P(Names, MixerNameSplit,
                         ::testing::Values(SplitCase{"Mouth.Open", "Mouth", "Open"},
                                           SplitCase{"Brow:Left.Up", "Brow", "Left.Up"},
                                           SplitCase{"Blink", "Miscellaneous", "Blink"},
                                           SplitCase{".Smile", "", "Smile"}, SplitCase{"Jaw.", "Jaw", ""},
                                           SplitCase{"Miscellaneous.Sad", "Miscellaneous", "Sad"},
                                           SplitCase{"a:b:c", "a", "b:c"}));

TEST_F(MixerTest, GroupsAreByExactName) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1), everywhere("Miscellaneous.Sad", 1),
                                                 everywhere("mouth.A", 1), everywhere("Mouth.B", 1),
                                                 everywhere(".Smile", 1), everywhere("A.x", 1), everywhere("A:x", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  auto e = entries(mixer);
  ASSERT_EQ(e.size(), 7u);
  std::vector<int> groups;
  for (MorphEntry *m : e) groups.push_back(m->groupNumber);
  // Blink and Sad share "Miscellaneous"; mouth and Mouth differ; "" is its own group;
  // A.x and A:x are two entries of one group A.
  EXPECT_EQ(groups, (std::vector<int>{0, 0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(mixer->groupCount, 5);
  EXPECT_STREQ(e[5]->morphName, "x");
  EXPECT_STREQ(e[6]->morphName, "x");
  // Equal group and morph names do not merge: each map has an envelope of its own, so the two can
  // be animated apart.
  EXPECT_NE(e[5]->envelope, e[6]->envelope);
}

TEST_F(MixerTest, MapsThisObjectDoesNotUseGetNoEntry) {
  // "Other" is another object's map; "Empty" is this object's but holds no value.
  addObject("Other", makeMesh(2, {everywhere("Other", 2), everywhere("Shared", 2)}));
  // The value in Sparse sits at the last of three points, so the search for one may not stop
  // early. Empty has the name but no value anywhere and is passed over.
  ZqItemID face = addObject(
      "Face", makeMesh(3, {MapValues{"Empty", {}}, everywhere("Shared", 3), MapValues{"Sparse", {{2, {0, 1, 0}}}}}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  std::vector<std::string> names;
  for (MorphEntry *e : entries(mixer)) names.push_back(e->morphName);
  EXPECT_EQ(names, (std::vector<std::string>{"Shared", "Sparse"}));
  // Scene order: Other, Shared (from Other), then Empty, Sparse.
  EXPECT_EQ(entries(mixer)[0]->mapIndex, 1);
  // The index counts the scene's maps, including those without an entry here: Other is 0, Shared
  // 1, Empty 2 and Sparse 3. It is therefore not the entry's place in the catalogue.
  EXPECT_EQ(entries(mixer)[1]->mapIndex, 3);
}

TEST_F(MixerTest, RebuildAfterARenameGivesTheNewNameAFreshEnvelope) {
  ZqItemID face =
      addObject("Face", makeMesh(2, {everywhere("Blink", 2), everywhere("Mouth.Open", 2), everywhere("Smile", 2)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  // The handles are noted before the rename because the rebuild replaces the entries, so pointers
  // to the old ones may not be used afterwards.
  ZqEnvelopeID blink = entry(mixer, "Blink")->envelope;
  ZqEnvelopeID open = entry(mixer, "Open")->envelope;
  ZqEnvelopeID smile = entry(mixer, "Smile")->envelope;
  ZqChanGroupID morphGroup = entry(mixer, "Blink")->chanGroup;
  // With the key made at 0.0 during creation this is the second, which gives the count of two
  // checked after the rebuild.
  envelopes().userSetKey(open, 1.0, 0.75);
  // Moved off 0 by hand so that the rebuild's return to the first group can be seen.
  mixer->currentGroup = 1;

  meshes().renameMap(face, zq::kMorfType, "Smile", "Grin");
  changeIDs(mixer, ItemChangeList().changed(face));

  EXPECT_EQ(mixer->currentGroup, 0);
  ASSERT_EQ(mixer->morphCount, 3);
  EXPECT_EQ(entry(mixer, "Blink")->envelope, blink);
  EXPECT_EQ(entry(mixer, "Blink")->chanGroup, morphGroup);
  EXPECT_EQ(entry(mixer, "Open")->envelope, open);
  EXPECT_EQ(envelopes().envelope(open)->keys.size(), 2u) << "keys carried over";
  // The callback's data is the entry's address, so a kept envelope must be pointed at its new
  // entry or later events would reach freed memory.
  EXPECT_EQ(envelopes().envelope(open)->callbackData, entry(mixer, "Open"));
  // The old Smile entry's envelope went with it; Grin has a fresh one in a group of its own.
  EXPECT_FALSE(envelopes().envelope(smile));
  MorphEntry *grin = entry(mixer, "Grin");
  ASSERT_NE(grin, nullptr);
  auto fresh = envelopes().envelope(grin->envelope);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->keys, (std::vector<zq::EnvelopeKey>{{0.0, 0.0}}));
  EXPECT_EQ(fresh->callbackData, grin);
  EXPECT_EQ(envelopes().group(grin->chanGroup)->name, "MorphGroup");
  // Blink and Grin are both in "Miscellaneous" but now hold different channel groups of the same
  // name. After a rebuild it is thus no longer true that only a group's first entry records one.
  EXPECT_NE(grin->chanGroup, morphGroup);
  // Nothing points at the freed entries: destroying the first group reaches live ones only.
  envelopes().userDestroyGroup(morphGroup);
  EXPECT_EQ(entry(mixer, "Blink")->envelope, nullptr);
  EXPECT_EQ(envelopes().eventsRefused(), 0u);
}

TEST_F(MixerTest, RebuildWithoutChangeKeepsEveryEnvelope) {
  ZqItemID face =
      addObject("Face", makeMesh(2, {everywhere("Blink", 2), everywhere("Mouth.Open", 2), everywhere("Smile", 2)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  std::vector<std::pair<ZqEnvelopeID, ZqChanGroupID>> before;
  for (MorphEntry *e : entries(mixer)) before.push_back({e->envelope, e->chanGroup});
  const auto groupsBefore = envelopes().groups();
  // Kept for comparison alone: the rebuild replaces the array, so this pointer may not be followed
  // afterwards.
  MorphEntry **oldArray = mixer->entries;

  changeIDs(mixer, ItemChangeList().changed(face));

  EXPECT_NE(mixer->entries, oldArray) << "a new catalogue";
  auto e = entries(mixer);
  ASSERT_EQ(e.size(), 3u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i]->envelope, before[i].first);
    // This holds for Smile too, whose group was null before and has to stay null; the rebuild does
    // not fill it in.
    EXPECT_EQ(e[i]->chanGroup, before[i].second);
    EXPECT_EQ(envelopes().envelope(e[i]->envelope)->callbackData, e[i]);
    EXPECT_EQ(e[i]->owner, mixer);
  }
  EXPECT_EQ(envelopes().groups(), groupsBefore) << "no group made or lost";
  EXPECT_EQ(mixer->groupCount, 2);
}

TEST_F(MixerTest, RebuildThatFindsNoMapEmptiesTheCatalogue) {
  ZqItemID face = addObject("Face", makeMesh(2, {everywhere("Blink", 2), everywhere("Smile", 2)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  meshes().removeMap(face, zq::kMorfType, "Blink");
  meshes().removeMap(face, zq::kMorfType, "Smile");
  changeIDs(mixer, ItemChangeList().changed(face));
  EXPECT_EQ(mixer->morphCount, 0);
  EXPECT_EQ(mixer->groupCount, 0);
  EXPECT_EQ(mixer->entries, nullptr);
  // The value is a high mark over the life of the instance, so after shrinking it can be larger
  // than any group present.
  EXPECT_EQ(mixer->widestGroup, 2) << "the widest group is never lowered";
  EXPECT_TRUE(envelopes().envelopes().empty());
  EXPECT_TRUE(envelopes().groups().empty());
  EXPECT_EQ(describe(mixer), "Mixing 0 MORFs in 0 Group  ");
  // With no morph left the displacement adds nothing, and point 1 comes out where it lies in the
  // mesh.
  EXPECT_EQ(displaced(mixer, face, 1), (Position{1, 0, 0}));
  // Maps back: the catalogue comes back with fresh envelopes.
  meshes().addMap(face, makeMesh(2, {everywhere("Blink", 2)}).maps[0]);
  changeIDs(mixer, ItemChangeList().changed(face));
  ASSERT_EQ(mixer->morphCount, 1);
  EXPECT_NE(entries(mixer)[0]->envelope, nullptr);
}

// The host destroys an envelope on its own and tells the entry through event 0. The entry then
// drops both handles but stays in the catalogue with its last weight, and a rebuild gives it a new
// envelope.
TEST_F(MixerTest, EventZeroDropsTheEnvelopeAndTheNextRebuildMakesOne) {
  ZqItemID face = addObject("Face", makeMesh(2, {everywhere("Blink", 2), everywhere("Smile", 2)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  MorphEntry *smile = entry(mixer, "Smile");
  envelopes().userSetKey(smile->envelope, 0.0, 0.4);
  // Evaluating at 0.0 copies the keyed 0.4 into the weight; the key alone does not show that the
  // entry took it.
  newTime(mixer, 0.0);
  EXPECT_EQ(smile->weight, 0.4);
  envelopes().userDestroyEnvelope(smile->envelope);
  EXPECT_EQ(smile->envelope, nullptr);
  EXPECT_EQ(smile->chanGroup, nullptr);
  newTime(mixer, 1.0);
  EXPECT_EQ(smile->weight, 0.4) << "an entry without an envelope keeps its weight";
  // The kept weight still moves the mesh: point 0 starts at the origin and is shifted by 0.4 of
  // the map's offset.
  EXPECT_EQ(displaced(mixer, face, 0), (Position{0.4, 0, 0}));

  changeIDs(mixer, ItemChangeList().changed(face));
  smile = entry(mixer, "Smile");
  ASSERT_NE(smile->envelope, nullptr);
  ASSERT_NE(smile->chanGroup, nullptr);
  // Smile was not the first of its group and had no channel group before. Its new envelope comes
  // with a new group, which the entry now records itself.
  EXPECT_EQ(envelopes().envelope(smile->envelope)->group, smile->chanGroup);
}

TEST_F(MixerTest, DestroyingAGroupInTheHostReachesItsEntries) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Mouth.Open", 1), everywhere("Mouth.Wide", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  envelopes().userDestroyGroup(entry(mixer, "Open")->chanGroup);
  EXPECT_EQ(entry(mixer, "Open")->envelope, nullptr);
  EXPECT_EQ(entry(mixer, "Open")->chanGroup, nullptr);
  EXPECT_EQ(entry(mixer, "Wide")->envelope, nullptr);
  // The host sends one event per envelope in the group, so two here. Wide needs its own, since it
  // holds no handle to the group that was destroyed.
  EXPECT_EQ(envelopes().eventsCalled(), 2u);
}

TEST_F(MixerTest, AKeyChangeAsksTheHostToEvaluateAgain) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  // Cleared after creation so that the single update below is the one the new key causes.
  host.updates().clear();
  envelopes().userSetKey(entry(mixer, "Blink")->envelope, 2.0, 1.0);
  ASSERT_EQ(host.updates().count(), 1u);
  EXPECT_EQ(host.updates().all()[0].className, "DisplacementHandler");
  EXPECT_EQ(host.updates().all()[0].instance, mixer);
}

// Both maps give group A and morph x, so names alone cannot tell the entries apart on a rebuild.
// The old envelopes are handed out in catalogue order, each one once, which keeps first with first
// and second with second.
TEST_F(MixerTest, EqualNamesKeepOneEnvelopeEachAcrossRebuilds) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("A.x", 1), everywhere("A:x", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  // Taken by place and not by name, because a search for "x" would find the first entry both
  // times.
  ZqEnvelopeID first = entries(mixer)[0]->envelope, second = entries(mixer)[1]->envelope;
  changeIDs(mixer, ItemChangeList().changed(face));
  auto e = entries(mixer);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]->envelope, first);
  EXPECT_EQ(e[1]->envelope, second);
  EXPECT_EQ(envelopes().envelope(first)->callbackData, e[0]);
  EXPECT_EQ(envelopes().envelope(second)->callbackData, e[1]);
  // One of the two maps goes: the envelope without an entry is destroyed, not leaked.
  meshes().removeMap(face, zq::kMorfType, "A:x");
  changeIDs(mixer, ItemChangeList().changed(face));
  ASSERT_EQ(mixer->morphCount, 1);
  // Only the map behind the first entry is left, so it takes the first envelope, and the second
  // has nobody to claim it.
  EXPECT_EQ(entries(mixer)[0]->envelope, first);
  EXPECT_FALSE(envelopes().envelope(second));
  EXPECT_EQ(envelopes().envelopes().size(), 1u);
}

// One morph name in two groups: a rebuild after one group's map went matches by group
// and morph name, so the survivor keeps its own envelope and keys, not the other's.
TEST_F(MixerTest, RebuildMatchesByGroupAndMorphName) {
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("L.Smile", 1), everywhere("R.Smile", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  ZqEnvelopeID left = entries(mixer)[0]->envelope, right = entries(mixer)[1]->envelope;
  ASSERT_STREQ(entries(mixer)[1]->groupName, "R");
  envelopes().userSetKey(left, 1.0, 0.25);
  envelopes().userSetKey(right, 2.0, 0.75);
  // Copied after the edits, so it holds the key at 0.0 from creation and the one added at 2.0. The
  // left envelope has its second key at 1.0, which makes a mix-up visible.
  const auto rightKeys = envelopes().envelope(right)->keys;
  meshes().removeMap(face, zq::kMorfType, "L.Smile");
  changeIDs(mixer, ItemChangeList().changed(face));
  ASSERT_EQ(mixer->morphCount, 1);
  // The survivor has moved from place 1 to place 0, so matching by place would have handed it the
  // left envelope, as would matching by the morph name Smile alone.
  MorphEntry *survivor = entries(mixer)[0];
  EXPECT_STREQ(survivor->groupName, "R");
  EXPECT_EQ(survivor->envelope, right);
  ASSERT_TRUE(envelopes().envelope(right));
  EXPECT_EQ(envelopes().envelope(right)->keys, rightKeys);
  EXPECT_EQ(envelopes().envelope(right)->callbackData, survivor);
  EXPECT_FALSE(envelopes().envelope(left)) << "the gone map's envelope goes with it";
}

// Releasing an entry must destroy its envelope even when the entry records no channel group.
// Otherwise the envelope would stay in Blink's group with callback data that points at the freed
// entry.
TEST_F(MixerTest, AMemberWithoutAGroupGivesUpItsEnvelopeWhenReleased) {
  // After a first build Smile holds an envelope in Blink's group but no group itself.
  ZqItemID face = addObject("Face", makeMesh(1, {everywhere("Blink", 1), everywhere("Smile", 1)}));
  MixerInstance *mixer = create(face);
  ASSERT_NE(mixer, nullptr);
  ZqEnvelopeID smile = entry(mixer, "Smile")->envelope;
  ASSERT_EQ(entry(mixer, "Smile")->chanGroup, nullptr);
  meshes().removeMap(face, zq::kMorfType, "Smile");
  changeIDs(mixer, ItemChangeList().changed(face));
  EXPECT_FALSE(envelopes().envelope(smile)) << "released with its entry";
  // Later edits of the group reach only live entries.
  envelopes().userDestroyGroup(entry(mixer, "Blink")->chanGroup);
  EXPECT_EQ(envelopes().eventsRefused(), 0u);
  EXPECT_TRUE(host.accounting().violations().empty());
}

}  // namespace
}  // namespace blendrig::test
