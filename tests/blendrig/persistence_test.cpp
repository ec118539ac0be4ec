// The mixer's saved form through real scene streams: what is written, what loads back,
// what is passed over, and saved data that is truncated or corrupt.
#include <nlohmann/json.hpp>

#include "foreign_load_stream.hpp"
#include "mixer_fixture.hpp"
#include "zqhost/stream.hpp"

namespace blendrig::test {
namespace {

using zq::SavedBlock;
using zq::SavedItem;
using zq::SavedItems;

class MixerPersistence : public MixerTest {
 protected:
  // Saves through the handler and hands back the items after a trip through JSON, so a value that
  // the scene file's form could not carry would show up in the tests that compare or reload them.
  SavedItems save(MixerInstance *instance) {
    zq::StreamWriter writer;
    EXPECT_EQ(call(instance).save(writer.record()), nullptr);
    EXPECT_EQ(writer.openBlocks(), 0) << "every block opened is closed";
    // Through the scene file's form and back, as a saved scene would go.
    return zq::savedItemsFromJson(zq::toJson(writer.take()), "/data");
  }
  // Expects no error text from the load, whatever the items hold. The truncated and corrupt cases
  // lean on this: bad data has to be passed over, not reported.
  void load(MixerInstance *instance, const SavedItems &items) {
    zq::StreamReader reader(items);
    EXPECT_EQ(call(instance).load(reader.record()), nullptr);
  }
  static SavedItem ints(std::int32_t v) { return SavedItem{std::vector<std::int32_t>{v}}; }
  static SavedItem text(std::string s) { return SavedItem{std::move(s)}; }
  // A record with a name and a weight but no envelope block. Loading it can change an entry's
  // weight while its envelope keeps the keys it was created with.
  static SavedItem morph(std::string name, float weight) {
    SavedBlock b{0x4D46524D, "MorfForm", {text(std::move(name)), SavedItem{std::vector<float>{weight}}}};
    return SavedItem{std::move(b)};
  }
  // One point is enough here, since these tests look at entries and not at positions. Blink and
  // Smile have no dot in their names and fall into "Miscellaneous"; "Mouth.Open" becomes the morph
  // Open of the group Mouth.
  ZqItemID face() {
    return addObject("Face",
                     makeMesh(1, {everywhere("Blink", 1), everywhere("Mouth.Open", 1), everywhere("Smile", 1)}));
  }
};

// The map order is Blink, Mouth.Open, Smile, yet a section is written whole before the next one
// starts, so Smile comes ahead of Open in the saved items.
TEST_F(MixerPersistence, SavesGroupSectionsWithAllTheirMembers) {
  MixerInstance *mixer = create(face());
  ASSERT_NE(mixer, nullptr);
  SavedItems saved = save(mixer);
  // morph count, group count, then "Miscellaneous" with Blink and Smile, Mouth with Open.
  ASSERT_EQ(saved.size(), 2u + 2 + 2 + 2 + 1);
  EXPECT_EQ(saved[0], ints(3));
  EXPECT_EQ(saved[1], ints(2));
  EXPECT_EQ(saved[2], ints(2));
  EXPECT_EQ(saved[3], text("Miscellaneous"));
  std::vector<std::string> names;
  // The first section's count and name are items 2 and 3, so its two records are 4 and 5. The
  // second section's count and name take 6 and 7, which leaves Open at 8.
  for (int i : {4, 5, 8}) {
    const auto &block = std::get<SavedBlock>(saved[i].value);
    EXPECT_EQ(block.id, 0x4D46524Du);
    EXPECT_EQ(block.token, "MorfForm");
    // Stops the test here on a short block, because the lines below index items 0 and 2.
    ASSERT_EQ(block.items.size(), 3u) << "name, weight, envelope";
    names.push_back(std::get<std::string>(block.items[0].value));
    EXPECT_EQ(std::get<SavedBlock>(block.items[2].value).id, zq::kEnvelopeBlockId);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Blink", "Smile", "Open"}));
  EXPECT_EQ(saved[6], ints(1));
  EXPECT_EQ(saved[7], text("Mouth"));
}

TEST_F(MixerPersistence, RoundTripRestoresWeightsThroughFloatAndEnvelopes) {
  ZqItemID object = face();
  MixerInstance *mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "Smile")->envelope, 0.0, 0.1);
  envelopes().userSetKey(entry(mixer, "Smile")->envelope, 2.0, 0.9);
  envelopes().userSetKey(entry(mixer, "Open")->envelope, 0.0, 1.0 / 3.0);
  // Setting a key changes the envelope alone; this step brings the entries' weights up to date at
  // time 0, so that the save writes 0.1 and a third rather than the weights from before the keys.
  newTime(mixer, 0.0);
  SavedItems saved = save(mixer);
  // A copy, taken before destroy, since the envelope belongs to the instance that is about to go.
  const auto smileKeys = envelopes().envelope(entry(mixer, "Smile")->envelope)->keys;
  destroy(mixer);

  MixerInstance *loaded = create(object);
  ASSERT_NE(loaded, nullptr);
  load(loaded, saved);
  // The weight is saved as a float, so 0.1 comes back as double(0.1f), which is not equal to 0.1.
  // The envelope's keys do not take that path and are compared exactly further down.
  EXPECT_EQ(entry(loaded, "Smile")->weight, double(0.1f));
  EXPECT_EQ(entry(loaded, "Open")->weight, double(float(1.0 / 3.0)));
  EXPECT_EQ(entry(loaded, "Blink")->weight, 0.0);
  EXPECT_EQ(envelopes().envelope(entry(loaded, "Smile")->envelope)->keys, smileKeys) << "keys come back bit for bit";
  // Time 1.0 lies between the keys at 0 and 2, so the weight must now come from the restored
  // envelope; the saved weight of 0.1f would not match.
  newTime(loaded, 1.0);
  EXPECT_EQ(entry(loaded, "Smile")->weight, envelopes().value(entry(loaded, "Smile")->envelope, 1.0));
}

TEST_F(MixerPersistence, SectionsAndRecordsThatNoLongerMatchArePassedOver) {
  // Saved: Brow (gone now), then Miscellaneous with Blink, a vanished morph and Smile,
  // then Mouth with Smile (the map was renamed to Face.Smile since).
  SavedItems saved = {ints(5),
                      ints(3),
                      ints(2),
                      text("Brow"),
                      morph("Up", 0.5f),
                      morph("Down", 0.5f),
                      ints(3),
                      text("Miscellaneous"),
                      morph("Blink", 0.25f),
                      morph("Gone", 1.0f),
                      morph("Smile", 0.75f),
                      ints(1),
                      text("Mouth"),
                      morph("Open", 0.5f)};
  // Blink and New form "Miscellaneous" here, Smile belongs to Face and Open to Mouth. To reach
  // Blink, the loader has to step over Brow's two records along with its header.
  ZqItemID object = addObject("Face", makeMesh(1, {everywhere("Blink", 1), everywhere("Face.Smile", 1),
                                                   everywhere("Mouth.Open", 1), everywhere("New", 1)}));
  MixerInstance *mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  load(mixer, saved);
  EXPECT_EQ(entry(mixer, "Blink")->weight, 0.25);
  EXPECT_EQ(entry(mixer, "Open")->weight, 0.5);
  EXPECT_EQ(entry(mixer, "Smile")->weight, 0.0) << "moved to another group: not applied";
  EXPECT_EQ(entry(mixer, "New")->weight, 0.0);
  // A single key of value 0 at time 0 is what an entry's envelope holds when nothing was loaded
  // into it.
  EXPECT_EQ(envelopes().envelope(entry(mixer, "Smile")->envelope)->keys, (std::vector<zq::EnvelopeKey>{{0.0, 0.0}}));
}

// The groups alternate in the mesh (A, B, A, B) while the saved form gathers each group into one
// section, so a record's place in the data differs from its map's place in the mesh.
TEST_F(MixerPersistence, NonAdjacentGroupMembersLoadBack) {
  ZqItemID object = addObject(
      "Face", makeMesh(1, {everywhere("A.a", 1), everywhere("B.b", 1), everywhere("A.c", 1), everywhere("B.d", 1)}));
  MixerInstance *mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  // Each of these is exact as a float, so the comparison after loading needs no rounding.
  const double weights[] = {0.5, -1.0, 2.0, 0.125};
  // Weights are tied to table positions, not names. That holds across the two instances because
  // both are created from the same object and so list their entries in the same order.
  for (int i = 0; i < 4; ++i) envelopes().userSetKey(mixer->entries[i]->envelope, 0.0, weights[i]);
  newTime(mixer, 0.0);
  SavedItems saved = save(mixer);
  destroy(mixer);
  MixerInstance *loaded = create(object);
  ASSERT_NE(loaded, nullptr);
  load(loaded, saved);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded->entries[i]->weight, weights[i]) << i;
}

TEST_F(MixerPersistence, ANameLongerThanTheBufferMatchesNothing) {
  // The cut name has 199 characters and the entry's name 250, so the comparison on loading fails
  // and the record is passed over.
  const std::string longName(250, 'm');
  ZqItemID object = addObject("Face", makeMesh(1, {everywhere(longName, 1), everywhere("Blink", 1)}));
  MixerInstance *mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  // Saved by this very instance, the long name is cut to 199 bytes on reading.
  envelopes().userSetKey(entry(mixer, longName)->envelope, 0.0, 0.5);
  envelopes().userSetKey(entry(mixer, "Blink")->envelope, 0.0, 0.25);
  newTime(mixer, 0.0);
  SavedItems saved = save(mixer);
  // Item 4 is the first record: two counts, then the section's own count and name, come before it.
  EXPECT_EQ(std::get<std::string>(std::get<SavedBlock>(saved[4].value).items[0].value), longName) << "written in full";
  destroy(mixer);
  mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  load(mixer, saved);
  EXPECT_EQ(entry(mixer, longName)->weight, 0.0);
  EXPECT_EQ(entry(mixer, "Blink")->weight, 0.25) << "the records after it still load";
}

TEST_F(MixerPersistence, TruncatedSavedDataNeverCrashesOrHangs) {
  ZqItemID object = face();
  MixerInstance *mixer = create(object);
  ASSERT_NE(mixer, nullptr);
  envelopes().userSetKey(entry(mixer, "Smile")->envelope, 0.0, 0.5);
  newTime(mixer, 0.0);
  const SavedItems full = save(mixer);
  // Runs from no items at all up to and including the full list. The loads go into one instance,
  // so a load cut short also has to leave it fit for the next one.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SavedItems part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    load(mixer, part);
  }
  // Every block cut short as well.
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (!std::holds_alternative<SavedBlock>(full[i].value)) continue;
    const auto &block = std::get<SavedBlock>(full[i].value);
    // Leaves out the full length, which the loop above has covered. A record of name, weight and
    // envelope is thus tried empty, with its name alone, and with name and weight.
    for (std::size_t n = 0; n < block.items.size(); ++n) {
      SavedItems copy = full;
      // Refers into the copy, so the full data stays whole for the next cut.
      auto &items = std::get<SavedBlock>(copy[i].value).items;
      items.resize(n);
      load(mixer, copy);
    }
  }
  // A load either passes Smile over or gives it the saved 0.5, which is exact as a float, so the
  // weight is the same after any number of partial loads.
  EXPECT_EQ(entry(mixer, "Smile")->weight, float(0.5));
}

struct CorruptCase {
  const char *name;
  SavedItems items;
};

// The parameter is an index into the case list, because the items are built with the fixture's
// protected helpers and so are put together inside the test body.
class MixerCorruptLoad : public MixerPersistence, public ::testing::WithParamInterface<int> {};

// The error text is expected to stay null for each case, and the test must come to an end even
// where a count claims 0x7FFFFFFF groups or records.
TEST_P(MixerCorruptLoad, LoadingStopsAtTheEndOfTheData) {
  const SavedItem blink = morph("Blink", 0.25f);
  const std::vector<CorruptCase> cases = {
      {"HugeGroupCount", {ints(3), ints(0x7FFFFFFF), ints(1), text("Miscellaneous"), blink}},
      {"HugeRecordCount", {ints(3), ints(1), ints(0x7FFFFFFF), text("Miscellaneous"), blink}},
      {"NegativeCounts", {ints(-5), ints(-1), ints(-7), text("Miscellaneous"), blink}},
      {"NegativeRecords", {ints(3), ints(1), ints(-7), text("Miscellaneous"), blink}},
      {"BlocksMissing", {ints(3), ints(2), ints(2), text("Miscellaneous"), ints(9), text("x")}},
      {"WrongTypes", {text("3"), ints(1)}},
      {"TextWhereCountIs", {ints(3), ints(1), text("Miscellaneous"), blink}},
      {"EmptyRecord",
       {ints(3), ints(1), ints(1), text("Miscellaneous"), SavedItem{SavedBlock{0x4D46524D, "MorfForm", {}}}}},
      {"WeightMissing",
       {ints(3), ints(1), ints(1), text("Miscellaneous"),
        SavedItem{SavedBlock{0x4D46524D, "MorfForm", {text("Blink")}}}}},
      {"ForeignBlock",
       {ints(3), ints(1), ints(1), text("Miscellaneous"), SavedItem{SavedBlock{0x41424344, "Other", {text("Blink")}}}}},
      {"CorruptEnvelope",
       {ints(3), ints(1), ints(1), text("Miscellaneous"),
        SavedItem{SavedBlock{0x4D46524D,
                             "MorfForm",
                             {text("Blink"), SavedItem{std::vector<float>{0.25f}},
                              SavedItem{SavedBlock{zq::kEnvelopeBlockId,
                                                   "Envelope",
                                                   {SavedItem{std::vector<std::int32_t>{1, 1000000}}, text("nonsense"),
                                                    text("1 2 3"), text("0 0.5")}}}}}}}},
  };
  // An index past the list throws and fails the test instead of reading beyond it.
  const CorruptCase &c = cases.at(static_cast<std::size_t>(GetParam()));
  // The generated test names carry a number only, so this puts the case's name into any failure
  // message.
  SCOPED_TRACE(c.name);
  MixerInstance *mixer = create(face());
  ASSERT_NE(mixer, nullptr);
  load(mixer, c.items);
  const double blinkWeight = entry(mixer, "Blink")->weight;
  // A weight is taken whole or not at all: 0.0 when Blink's record was not reached or not usable,
  // 0.25 when it was. Anything else would mean that a wrong item was read as the weight.
  EXPECT_TRUE(blinkWeight == 0.0 || blinkWeight == 0.25) << blinkWeight;
  auto keys = envelopes().envelope(entry(mixer, "Blink")->envelope)->keys;
  // Compared as a string, since comparing the two character pointers would not compare the text.
  // Of this envelope's three texts, "0 0.5" gives a key at time 0 with value 0.5, and "nonsense"
  // and "1 2 3" give none.
  if (std::string(c.name) == "CorruptEnvelope")
    EXPECT_EQ(keys, (std::vector<zq::EnvelopeKey>{{0.0, 0.5}})) << "only the readable key";
  else
    EXPECT_EQ(keys, (std::vector<zq::EnvelopeKey>{{0.0, 0.0}}));
}

// The end is exclusive, so this runs indices 0 to 10 for the eleven cases. A case added to the
// list needs a higher end here or it is not run.
INSTANTIATE_TEST_SUITE_P(Cases, MixerCorruptLoad, ::testing::Range(0, 11));

// Another host's load stream: what its reads give back, and what its find-block does when
// it finds no record.
using ForeignStream = std::tuple<std::int32_t, zq::test::FindMiss>;

// Test names may not hold a minus sign, so it is spelled out: 4 gives "reads4" and -1 gives
// "readsMinus1".
std::string ReadsName(std::int32_t result) {
  return "reads" + (result < 0 ? "Minus" + std::to_string(-result) : std::to_string(result));
}

class MixerForeignLoad : public MixerPersistence, public ::testing::WithParamInterface<ForeignStream> {
 protected:
  // The reads' result comes from the test's parameter, but what a failed find does is passed in,
  // so a test can fix it for itself.
  void loadForeign(MixerInstance *instance, const SavedItems &items, zq::test::FindMiss miss) {
    zq::test::ForeignLoadStream stream(items, std::get<0>(GetParam()), miss);
    EXPECT_EQ(call(instance).load(stream.record()), nullptr);
  }
  // The order is that of the names here, not of the instance's table, and the expected lists below
  // follow it. Each name must exist in the instance, as it does for the face mesh.
  std::vector<double> weights(MixerInstance *instance) {
    std::vector<double> out;
    for (const char *name : {"Blink", "Smile", "Open"}) out.push_back(entry(instance, name)->weight);
    return out;
  }
};

// A group that is gone, a morph that is gone and the three that are there: the same
// weights load whatever the reads give back.
TEST_P(MixerForeignLoad, LoadsTheSameWeightsWhateverTheReadsGive) {
  // The first count is the sum of the sections' records, 2 + 3 + 1. Brow matches no group and Gone
  // no morph, so a loader that lost its place on either would give Smile or Open a wrong weight.
  const SavedItems saved = {ints(6),
                            ints(3),
                            ints(2),
                            text("Brow"),
                            morph("Up", 0.5f),
                            morph("Down", 0.5f),
                            ints(3),
                            text("Miscellaneous"),
                            morph("Blink", 0.25f),
                            morph("Gone", 1.0f),
                            morph("Smile", 0.75f),
                            ints(1),
                            text("Mouth"),
                            morph("Open", -0.5f)};
  MixerInstance *mixer = create(face());
  ASSERT_NE(mixer, nullptr);
  loadForeign(mixer, saved, std::get<1>(GetParam()));
  EXPECT_EQ(weights(mixer), (std::vector<double>{0.25, 0.75, -0.5}));
}

// Three read results with two ways to miss make six runs.
INSTANTIATE_TEST_SUITE_P(Hosts, MixerForeignLoad,
                         ::testing::Combine(::testing::Values(4, 0, -1),
                                            ::testing::Values(zq::test::FindMiss::PassesOver,
                                                              zq::test::FindMiss::StaysPut)),
                         [](const auto &info) {
                           // Both halves are needed in the name, as GoogleTest refuses two equal
                           // names in one suite: 0 with a find that stays put becomes
                           // "reads0FindStaysPut".
                           return ReadsName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == zq::test::FindMiss::StaysPut ? "FindStaysPut"
                                                                                           : "FindPassesOver");
                         });

// A suite of its own, because a TEST_P runs for all the parameters its suite is given and this
// test is meant for a find that stays put.
class MixerForeignMiss : public MixerForeignLoad {};

// A section that counts three records but holds two, before another group's section: a
// find-block that stays put misses the third, and loading goes on with the next section.
TEST_P(MixerForeignMiss, GoesOnPastARecordItCannotFind) {
  // The first section claims three records and two follow. The search for the third meets Mouth's
  // count, and since the stream has not moved, that count is still there to be read as the start
  // of the next section.
  const SavedItems saved = {ints(3),
                            ints(2),
                            ints(3),
                            text("Miscellaneous"),
                            morph("Blink", 0.25f),
                            morph("Smile", 0.75f),
                            ints(1),
                            text("Mouth"),
                            morph("Open", -0.5f)};
  MixerInstance *mixer = create(face());
  ASSERT_NE(mixer, nullptr);
  loadForeign(mixer, saved, zq::test::FindMiss::StaysPut);
  EXPECT_EQ(weights(mixer), (std::vector<double>{0.25, 0.75, -0.5}));
}

// The second parameter has a single value, so the read result alone keeps the three names apart.
INSTANTIATE_TEST_SUITE_P(Hosts, MixerForeignMiss,
                         ::testing::Combine(::testing::Values(4, 0, -1),
                                            ::testing::Values(zq::test::FindMiss::StaysPut)),
                         [](const auto &info) { return ReadsName(std::get<0>(info.param)); });

}  // namespace
}  // namespace blendrig::test
