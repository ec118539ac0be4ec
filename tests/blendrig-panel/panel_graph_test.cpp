// The Graph Editor button: the host's graph editor is asked to show the channel group of
// the group the panel shows.
#include "panel_fixture.hpp"

namespace blendrig::panel::test {
namespace {

using GraphEditor = PanelTest;

TEST_F(GraphEditor, ShowsTheChannelGroupOfTheGroupShown) {
  // Groups are numbered by first appearance, so Brow is tab 0 and Mouth is tab 1, the one chosen
  // below.
  MixerInstance *mixer = create(addObject("Head", {"Brow.Up", "Mouth.Open", "Brow.Down"}));
  open(mixer);
  ASSERT_TRUE(zqt::PressButton(mixer->panel->graphEditorButton).called());
  zqt::ChooseTab(mixer->panel->tabPane, 1);
  ASSERT_TRUE(zqt::PressButton(mixer->panel->graphEditorButton).called());

  const auto &asked = envelopes().graphEditorRequests();
  ASSERT_EQ(asked.size(), 2u);
  // Up is the first entry of Brow and so the one that records the channel group. Down belongs to
  // the same group but would give null here.
  EXPECT_EQ(asked[0].group, entry(mixer, "Up")->chanGroup);
  EXPECT_EQ(envelopes().group(asked[0].group)->name, "Brow");
  EXPECT_EQ(asked[1].group, entry(mixer, "Open")->chanGroup);
  EXPECT_EQ(envelopes().group(asked[1].group)->name, "Mouth");
  EXPECT_EQ(asked[1].instance, mixer);
  EXPECT_EQ(envelopes().graphEditorGroup(), asked[1].group) << "the editor shows the last one";
}

TEST_F(GraphEditor, AGroupWhoseChannelGroupWentAsksForNothing) {
  MixerInstance *mixer = create(addObject("Head", {"Brow.Up"}));
  open(mixer);
  // Destroying the group in the host clears the entry's pointer through the envelope events. The
  // press that follows has no group to hand over and must not ask the editor at all.
  envelopes().userDestroyGroup(entry(mixer, "Up")->chanGroup);
  ASSERT_EQ(entry(mixer, "Up")->chanGroup, nullptr);
  zqt::PressButton(mixer->panel->graphEditorButton);
  EXPECT_TRUE(envelopes().graphEditorRequests().empty());
}

TEST_F(GraphEditor, MiscellaneousShowsItsMorphGroup) {
  // Neither name has a separator, so both fall into Miscellaneous, whose channel group the host
  // knows as MorphGroup.
  MixerInstance *mixer = create(addObject("Head", {"Blink", "Smile"}));
  open(mixer);
  zqt::PressButton(mixer->panel->graphEditorButton);
  ASSERT_EQ(envelopes().graphEditorRequests().size(), 1u);
  EXPECT_EQ(envelopes().group(envelopes().graphEditorRequests()[0].group)->name, "MorphGroup");
}

}  // namespace
}  // namespace blendrig::panel::test
