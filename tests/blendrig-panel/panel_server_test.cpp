// The "DisplacementInterface" server: its place in the module's table, its activation,
// and a panel opened while the toolkit runs out of memory at every possible point.
#include "panel_fixture.hpp"

namespace blendrig::panel::test {
namespace {

using Server = PanelTest;

TEST_F(Server, TheHostSeesTheHandlerAndThenTheInterface) {
  const auto &servers = module->servers();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].className, "DisplacementHandler");
  EXPECT_EQ(servers[1].className, "DisplacementInterface");
  EXPECT_EQ(servers[1].serverName, "ZQ_MorphMixer");
  EXPECT_EQ(servers[1].entry->tagInfo, nullptr);
}

class InterfaceVersion : public PanelTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterfaceVersion, AnotherVersionGivesOneAndLeavesTheRecord) {
  void *sentinel = reinterpret_cast<void *>(0x5A5A);
  InterfaceRecord panel{};
  panel.instance = sentinel;
  panel.panel = static_cast<ZqXPanelID>(sentinel);
  panel.reserved3 = sentinel;
  host.services().clearLookups();
  EXPECT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer", &panel, GetParam()),
            ZQ_ACTIVATE_BAD_VERSION);
  EXPECT_TRUE(host.services().lookups().empty());
  EXPECT_EQ(panel.panel, sentinel);
  EXPECT_EQ(panel.options, nullptr);
  EXPECT_EQ(panel.reserved3, sentinel);
}

INSTANTIATE_TEST_SUITE_P(Panel, InterfaceVersion, ::testing::Values(3, 5, 0, -4));

TEST_F(Server, TheActivationLooksUpOnlyInfoMessagesAndFillsSlotsOneToThree) {
  InterfaceRecord panel{};
  panel.panel = reinterpret_cast<ZqXPanelID>(0x1);
  panel.reserved3 = reinterpret_cast<void *>(0x1);
  host.services().clearLookups();
  ASSERT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer", &panel), ZQ_ACTIVATE_READY);
  EXPECT_EQ(host.services().lookups(), std::vector<std::string>{ZQ_INFO_MESSAGES});
  EXPECT_EQ(panel.panel, nullptr);
  EXPECT_NE(panel.options, nullptr);
  EXPECT_EQ(panel.reserved3, nullptr);
}

TEST_F(Server, WithoutInfoMessagesTheActivationGivesTwoWithoutAReport) {
  host.services().remove(ZQ_INFO_MESSAGES);
  InterfaceRecord panel{};
  EXPECT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer", &panel), ZQ_ACTIVATE_MISSING);
  EXPECT_EQ(panel.options, nullptr);
  EXPECT_TRUE(host.messages().all().empty());
}

TEST_F(Server, OpeningForNoInstanceDoesNothing) {
  InterfaceRecord panel{};
  ASSERT_EQ(module->activate(ZQ_CLASS_DISPLACEMENT_INTERFACE, "ZQ_MorphMixer", &panel), ZQ_ACTIVATE_READY);
  EXPECT_EQ(panel.options(nullptr), nullptr);
  EXPECT_TRUE(zqt::LiveWindows().empty());
}

// What an opening leaves when the toolkit fails at its n-th allocating call, for every
// such call of an opening: no window (the window could not be made), a titled window
// without panes (the build gave up), or the whole panel (a label was lost); never a
// crash, a misuse, a half-made row, an open frame or anything left behind. Afterwards
// the panel opens whole.
TEST_F(Server, AnOpeningThatRunsOutOfMemoryAnywhereLeavesASoundPanel) {
  const std::vector<std::string> maps = {"A.a", "A.b", "B.c"};
  ZqItemID head = addObject("Head", maps);
  std::uint64_t calls = 0;
  {
    MixerInstance *clean = create(head);
    const std::uint64_t before = zqt::WidgetAllocCalls();
    open(clean);
    calls = zqt::WidgetAllocCalls() - before;
    destroy(clean);
  }
  ASSERT_GT(calls, 10u);
  for (std::uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("failing widget call " + std::to_string(n));
    MixerInstance *mixer = create(head);
    const std::uint64_t failuresBefore = zqt::InjectedWidgetFailures();
    zqt::FailNthWidgetAlloc(n);
    open(mixer);
    ASSERT_EQ(zqt::InjectedWidgetFailures(), failuresBefore + 1);
    EXPECT_EQ(zqt::FrameDepth(), 0) << "every frame closed";
    const MixerPanel *p = mixer->panel;
    if (!p->window) {
      EXPECT_TRUE(zqt::LiveWindows().empty()) << "the half-made window was destroyed";
    } else if (!p->rowPane) {
      EXPECT_TRUE(windowInfo(mixer).open);
      EXPECT_EQ(p->tabPane, nullptr);
      EXPECT_TRUE(windowInfo(mixer).panes.empty());
      EXPECT_EQ(p->sliders[0], nullptr);
    } else {
      EXPECT_TRUE(windowInfo(mixer).open);
      EXPECT_EQ(zqt::InspectPane(p->rowPane)->components.size(), 2u * 5 + 2);
      EXPECT_NE(p->resetButton, nullptr);
      EXPECT_NE(p->graphEditorButton, nullptr);
    }
    if (p->window) zqt::CloseWindow(p->window);
    open(mixer);
    auto rows = zqt::InspectPane(mixer->panel->rowPane);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->components.size(), 2u * 5 + 2);
    EXPECT_EQ(tabs(mixer), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(shownMorphs(mixer), (std::vector<std::string>{"a", "b"}));
    destroy(mixer);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(Server, AFrameThatRunsTheBodyAgainStillBuildsOnePanel) {
  MixerInstance *mixer = create(addObject("Head", {"A.a", "B.b"}));
  zqt::SetPropagateAnswer(1);
  zqt::FailNthWidgetAlloc(1);  // the window itself
  open(mixer);
  zqt::FailNthWidgetAlloc(6);  // inside the build
  zqt::CloseWindow(window(mixer));
  open(mixer);
  zqt::SetPropagateAnswer(0);
  EXPECT_EQ(zqt::InjectedWidgetFailures(), 2u);
  EXPECT_EQ(zqt::LiveWindows().size(), 1u);
  EXPECT_EQ(zqt::LivePanes().size(), 2u);
  EXPECT_EQ(zqt::InspectPane(mixer->panel->rowPane)->components.size(), 1u * 5 + 2);
  EXPECT_EQ(zqt::FrameDepth(), 0);
}

}  // namespace
}  // namespace blendrig::panel::test
