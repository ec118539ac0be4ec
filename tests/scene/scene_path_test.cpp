// Scene paths: every form read back as it was built, and texts that are no path refused.
#include <gtest/gtest.h>

#include "zqhost/scene_path.hpp"

namespace {

using zq::ScenePath;

// Checks the text form of scene paths in both directions and then their lookup in a document. One
// table pairs each text with a path made by the builder calls, and the test compares text to path
// and path to text, so a mistake in either direction shows. A second table feeds near misses to
// the parser. The last test resolves texts against a small document and compares addresses, so a
// copy of the right entry would not pass.
struct PathCase {
  const char *text;
  ScenePath path;
};

class ScenePathForms : public ::testing::TestWithParam<PathCase> {};

TEST_P(ScenePathForms, ReadsBackAsBuilt) {
  const PathCase &c = GetParam();
  EXPECT_EQ(c.path.text(), c.text);
  const auto read = ScenePath::parse(c.text);
  // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, c.path);
}

// Envelope names may hold slashes, so a name runs up to the "/plugins/" after it: in the last case
// "A/B/C" is one name, followed by plug-in 2, on an envelope nested in Blink's plug-in 0.
INSTANTIATE_TEST_SUITE_P(Forms, ScenePathForms,
                         ::testing::Values(PathCase{"/items/3/plugins/0", ScenePath::onItem(3, 0)},
                                           PathCase{"/items/0/channels/12/plugins/2", ScenePath::onChannel(0, 12, 2)},
                                           PathCase{"/filters/1", ScenePath::filter(1)},
                                           PathCase{"/items/1/plugins/0/envelopes/Mouth/Open/plugins/1",
                                                    ScenePath::onItem(1, 0).onEnvelope("Mouth/Open", 1)},
                                           PathCase{
                                               "/items/1/plugins/0/envelopes/Blink/plugins/0/envelopes/A/B/C/plugins/2",
                                               ScenePath::onItem(1, 0).onEnvelope("Blink", 0).onEnvelope("A/B/C", 2)}));

class ScenePathRefused : public ::testing::TestWithParam<const char *> {};

TEST_P(ScenePathRefused, IsNoPath) { EXPECT_FALSE(ScenePath::parse(GetParam()).has_value()) << GetParam(); }

// Each text breaks one rule, such as a missing or non-numeric index, a negative one, something
// left over after a complete path, or an empty envelope name.
INSTANTIATE_TEST_SUITE_P(Texts, ScenePathRefused,
                         ::testing::Values("", "/items/3", "/items/3/plugins/", "/items/3/plugins/0/extra",
                                           "/items/x/plugins/0", "/items/-1/plugins/0", "/filters/1/",
                                           "/items/1/plugins/0/envelopes/", "/items/1/plugins/0/envelopes/A",
                                           "/items/1/plugins/0/envelopes//plugins/0",
                                           "/items/1/plugins/0/envelopes/A/plugins/x"));

TEST(ScenePath, FindsTheEntryItNames) {
  zq::SceneDocument doc;
  // Item 0 keeps no plug-ins, which makes "/items/0/plugins/0" below well formed but without an
  // entry.
  doc.items.resize(2);
  doc.items[1].plugins.resize(1);
  doc.items[1].plugins[0].envelopes.push_back({});
  doc.items[1].plugins[0].envelopes[0].path = "Mouth/Open";
  // Two plug-ins, so that index 1 in the lookup differs from simply taking the first.
  doc.items[1].plugins[0].envelopes[0].plugins.resize(2);
  doc.filters.resize(1);
  EXPECT_EQ(zq::pluginAt(doc, "/items/1/plugins/0/envelopes/Mouth/Open/plugins/1"),
            &doc.items[1].plugins[0].envelopes[0].plugins[1]);
  EXPECT_EQ(zq::pluginAt(doc, "/filters/0"), &doc.filters[0]);
  EXPECT_EQ(zq::pluginAt(doc, "/items/0/plugins/0"), nullptr);
  // The envelope is matched by its whole name: "Mouth/Shut" shares only its first part with
  // "Mouth/Open", and gives null.
  EXPECT_EQ(zq::pluginAt(doc, "/items/1/plugins/0/envelopes/Mouth/Shut/plugins/0"), nullptr);
}

}  // namespace
