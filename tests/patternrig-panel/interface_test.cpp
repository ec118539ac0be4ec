// The interface activation through the loaded module: versions, missing services, the
// texture-editor entries it subscribes, the options panel it builds, opens and destroys,
// and what it does when the host refuses a part of that panel.
#include <cstring>

#include "panel_fixture.hpp"

namespace zq::test {
namespace {

// The three kinds are activated in turn against one module. The first activation subscribes all
// three editor entries and the next two find them in place, so the trace holds three subscribes in
// all but three panel openings, one for each activation.
TEST_F(PanelTest, EachInterfaceInTurnSubscribesEveryEntryOnceAndWritesNothing) {
  void *instances[3] = {create(KIND_CHANNEL), create(KIND_MOTION), create(KIND_FILTER)};
  for (int k = 0; k < 3; ++k) {
    InterfaceRecord record;
    // The pattern fills the fields and the padding with a value that is not zero, so even a module
    // that only cleared a field would show up in the comparison. Only the instance is then given a
    // usable value.
    std::memset(&record, 0xA5, sizeof record);
    record.instance = instances[k];
    InterfaceRecord before;
    // Copied as bytes because memcmp also compares padding, which a plain assignment need not
    // carry over.
    std::memcpy(&before, &record, sizeof record);
    EXPECT_EQ(openPanelWith(k, &record), ZQ_ACTIVATE_READY) << kInterfaceClasses[k];
    EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0) << kInterfaceClasses[k];
  }
  const auto subscribes = calls(ZQ_TEXTURE_EDITOR, 0);
  ASSERT_EQ(subscribes.size(), 3u);
  // The subscription order differs from the order of the kinds: kind 1 is motion and kind 2 is
  // filter, but the filter's client is subscribed before the motion's.
  const char *order[3] = {"TextureChannel", "TextureFilter", "TextureMotion"};
  for (int i = 0; i < 3; ++i) {
    const auto &args = subscribes[i].args;
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], TraceValue{std::string(order[i])});
    EXPECT_EQ(args[1], TraceValue{std::int64_t{0x1E}});
    EXPECT_EQ(args[2], TraceValue{std::int64_t{0}});
    EXPECT_EQ(addressOf(args[3]), nullptr);
    EXPECT_EQ(addressOf(args[4]), nullptr);
    EXPECT_NE(addressOf(args[5]), nullptr);
    EXPECT_EQ(args[5], subscribes[0].args[5]) << "one event callback serves every client";
  }
  EXPECT_EQ(editor.liveCount(), 3u);
  EXPECT_EQ(calls(ZQ_PANEL_SERVICES, 2).size(), 3u) << "each activation opens its panel";
  EXPECT_TRUE(host.messages().all().empty());
}

// One interface version and the activation status it must give: 0 for version 4, and 1 for 3, 5
// and 0, so a newer version is refused like an older one.
struct VersionCase {
  std::int32_t version;
  std::int32_t expected;
};

class PanelVersionTest : public PanelTest, public ::testing::WithParamInterface<VersionCase> {};

// The version is checked before anything else: a refused one returns without a single service
// lookup or panel call. Version 4 looks up its four services in a fixed order and opens one panel.
TEST_P(PanelVersionTest, OnlyVersionFourRunsThePanel) {
  void *instance = create(KIND_CHANNEL);
  // Cleared after the instance is made, so that the lookups and calls checked below come from the
  // panel's activation alone.
  host.services().clearLookups();
  host.trace().clear();
  EXPECT_EQ(openPanel(KIND_CHANNEL, instance, {}, GetParam().version), GetParam().expected);
  if (GetParam().expected == ZQ_ACTIVATE_BAD_VERSION) {
    EXPECT_TRUE(host.services().lookups().empty());
    EXPECT_TRUE(panelCalls().empty());
  } else {
    EXPECT_EQ(host.services().lookups(),
              (std::vector<std::string>{"Texture Editor", "ZQXPanel", "ZQPanelServices", "Instance Update"}));
    EXPECT_EQ(calls(ZQ_PANEL_SERVICES, 2).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, PanelVersionTest,
                         ::testing::Values(VersionCase{3, 1}, VersionCase{5, 1}, VersionCase{0, 1}, VersionCase{4, 0}));

// The parameter is the index, in the lookup order, of the service taken away.
class PanelMissingTest : public PanelTest, public ::testing::WithParamInterface<int> {};

// The four services in their order; the first missing one ends the activation silently.
TEST_P(PanelMissingTest, MissingServiceGivesTwoAndStopsThere) {
  const std::vector<std::string> all{"Texture Editor", "ZQXPanel", "ZQPanelServices", "Instance Update"};
  const int missing = GetParam();
  void *instance = create(KIND_MOTION);
  host.services().remove(all[missing]);
  host.services().clearLookups();
  host.trace().clear();
  // Zeroed so that the null panel checked at the end shows the module stored nothing there.
  InterfaceRecord record{};
  record.instance = instance;
  EXPECT_EQ(openPanelWith(KIND_MOTION, &record), ZQ_ACTIVATE_MISSING);
  // The lookups end with the missing service itself. With index 2, for example, the list is
  // "Texture Editor", "ZQXPanel" and "ZQPanelServices", and "Instance Update" is never asked for.
  EXPECT_EQ(host.services().lookups(), std::vector<std::string>(all.begin(), all.begin() + missing + 1));
  // This holds for index 3 too, so all four services must be found before the first entry is
  // subscribed. Subscribing as the lookups go would leave entries behind from an activation that
  // failed.
  EXPECT_TRUE(panelCalls().empty()) << "nothing subscribed, no panel made";
  EXPECT_EQ(record.instance, instance);
  EXPECT_EQ(record.panel, nullptr);
  EXPECT_TRUE(host.messages().all().empty());
}

INSTANTIATE_TEST_SUITE_P(Services, PanelMissingTest, ::testing::Values(0, 1, 2, 3));

// The whole road of one activation: entries, the options panel, the value panel with its
// hints, tables and item data, the embedding control, the open and the destroy.
TEST_F(PanelTest, BuildsOpensAndDestroysTheOptionsPanel) {
  void *instance = create(KIND_FILTER);
  host.trace().clear();
  // Filled while the panel is open, because the module destroys it before the activation returns
  // and the host then has no controls to list.
  std::vector<PanelControl> shown;
  std::vector<std::string> duringOpen;
  ASSERT_EQ(openPanel(KIND_FILTER, instance,
                      [&](ZqXPanelID) {
                        // A failed ASSERT inside the lambda leaves only the lambda, not the test.
                        // The size check on the copied controls further down is what stops the
                        // test in that case.
                        ASSERT_EQ(panels.panels().size(), 1u);
                        ZqPanelID panel = panels.panels()[0];
                        EXPECT_TRUE(panels.isOpen(panel));
                        EXPECT_EQ(panels.title(panel), "Texture Mapping options");
                        shown = panels.controls(panel);
                        duringOpen = panelCalls();
                      }),
            ZQ_ACTIVATE_READY);

  // Each string is a service and its slot. The three subscribes come first, then the options panel
  // is created (0). The value panel is made (2), given its hints (5), bound to the instance (10)
  // and given item data twice (7). Last, the control that embeds it is added (8) and the panel
  // opened (2).
  const std::vector<std::string> expected{"Texture Editor 0",  "Texture Editor 0",  "Texture Editor 0",
                                          "ZQPanelServices 0", "ZQXPanel 2",        "ZQXPanel 5",
                                          "ZQXPanel 4",        "ZQXPanel 10",       "ZQXPanel 7",
                                          "ZQXPanel 7",        "ZQPanelServices 8", "ZQPanelServices 2"};
  EXPECT_EQ(duringOpen, expected);
  auto after = expected;
  // The destroy is the one call made after the user's turn in the panel, so the open has to return
  // before the panel is taken down.
  after.push_back("ZQPanelServices 1");
  EXPECT_EQ(panelCalls(), after);

  const auto create = calls(ZQ_PANEL_SERVICES, 0)[0];
  EXPECT_EQ(create.args[0], TraceValue{std::string("Texture Mapping options")});
  EXPECT_EQ(addressOf(create.args[1]), &panels.table()) << "handed the service's own table";
  const void *panel = addressOf(create.result);

  const auto made = calls(ZQ_XPANEL, 2)[0];
  EXPECT_EQ(made.args[0], TraceValue{std::int64_t{1}});
  const void *valuePanel = addressOf(made.result);
  ASSERT_NE(valuePanel, nullptr);
  EXPECT_EQ(calls(ZQ_XPANEL, 5)[0].args[1], TraceValue{std::int64_t{0}});
  EXPECT_EQ(addressOf(calls(ZQ_XPANEL, 10)[0].args[1]), instance);
  const auto items = calls(ZQ_XPANEL, 7);
  // The instance is attached twice: to 0x8004, the id of the "Texture" button, and to 0, the item
  // data the next test reads back from the panel as a whole.
  EXPECT_EQ(items[0].args[1], TraceValue{std::int64_t{0x8004}});
  EXPECT_EQ(addressOf(items[0].args[2]), instance);
  EXPECT_EQ(items[1].args[1], TraceValue{std::int64_t{0}});
  EXPECT_EQ(addressOf(items[1].args[2]), instance);

  const auto add = calls(ZQ_PANEL_SERVICES, 8)[0];
  EXPECT_EQ(addressOf(add.args[0]), panel);
  EXPECT_EQ(add.args[1], TraceValue{std::string("XPanelControl")});
  EXPECT_EQ(add.args[3], TraceValue{std::string("Rozovodude")});
  // The description is a module-wide record, still there after the activation.
  const auto *desc = static_cast<const PanelControlDesc *>(addressOf(add.args[2]));
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->kind, 20);
  // Compared as an address only. The value panel is already gone here, as the last check of this
  // test shows, so the pointer must not be followed.
  EXPECT_EQ(desc->xpanel, valuePanel);
  EXPECT_EQ(desc->reserved1, nullptr);
  EXPECT_EQ(desc->reserved2, nullptr);
  EXPECT_EQ(desc->reserved4, nullptr);

  const auto open = calls(ZQ_PANEL_SERVICES, 2)[0];
  EXPECT_EQ(addressOf(open.args[0]), panel);
  EXPECT_EQ(open.args[1], TraceValue{std::int64_t{6}});
  EXPECT_EQ(addressOf(calls(ZQ_PANEL_SERVICES, 1)[0].args[0]), panel);

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].controlClass, "XPanelControl");
  EXPECT_EQ(shown[0].label, "Rozovodude");
  EXPECT_EQ(shown[0].xpanel, valuePanel);
  EXPECT_TRUE(panels.panels().empty()) << "the options panel is destroyed once closed";
  EXPECT_TRUE(values.panels().empty()) << "and the value panel it embeds with it";
}

// The kinds share one layout and the same starting offset and scale. Only the axis differs: X for
// kind 0, Y for kind 1 and Z for kind 2, which is why the expected text is indexed by the kind.
TEST_F(PanelTest, ValuePanelShowsTheInstanceForEveryKind) {
  const char *axes[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    void *instance = create(k);
    // Copied out during the callback, since the panel no longer exists when the activation
    // returns. If the callback stops early the list stays empty, and the size check below ends the
    // test before any control is indexed.
    std::vector<XControl> controls;
    std::string title;
    openPanel(k, instance, [&](ZqXPanelID vp) {
      ASSERT_NE(vp, nullptr);
      title = values.title(vp);
      controls = values.controls(vp);
      EXPECT_EQ(values.boundInstance(vp), instance);
      EXPECT_EQ(values.itemData(vp, 0), instance);
    });
    EXPECT_EQ(title, "Apply Texture");
    ASSERT_EQ(controls.size(), 4u);
    const char *labels[4] = {"Offset", "Scale", "Axis", "Texture"};
    const char *types[4] = {"distance", "distance", "iChoice", "vButton"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(controls[i].label, labels[i]);
      EXPECT_EQ(controls[i].type, types[i]);
    }
    EXPECT_EQ(controls[0].id, 0x8001u);
    EXPECT_EQ(controls[0].shown(), "0 m");
    EXPECT_EQ(controls[1].shown(), "1 m");
    EXPECT_EQ(controls[2].dataType, "integer");
    EXPECT_EQ(controls[2].choices, (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(controls[2].shown(), axes[k]);
    EXPECT_EQ(controls[3].id, 0x8004u);
    EXPECT_TRUE(controls[3].fromHint);
    EXPECT_TRUE(controls[3].hasButtonCallback);
    EXPECT_TRUE(controls[3].dataType.empty()) << "the button carries no value";
    EXPECT_EQ(controls[3].itemData, instance);
  }
  EXPECT_TRUE(host.accounting().violations().empty());
}

// A record whose instance is null still gets a panel with all four controls. The value fields come
// back empty, and the button gives 0 without opening the editor, where a real instance gives 1.
TEST_F(PanelTest, NullInstanceShowsNoValuesAndStillGivesZero) {
  std::vector<XControl> controls;
  EXPECT_EQ(openPanel(KIND_CHANNEL, nullptr,
                      [&](ZqXPanelID vp) {
                        controls = values.controls(vp);
                        EXPECT_EQ(values.press(vp, "Texture"), 0);
                      }),
            ZQ_ACTIVATE_READY);
  ASSERT_EQ(controls.size(), 4u);
  // The loop stops before the fourth control, the button, which carries no value for any instance.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(controls[i].value, XValue{}) << controls[i].label;
  EXPECT_TRUE(editor.openings().empty());
}

// The entries are subscribed before the record is looked at, so a null record still leaves all
// three live. The module is activated directly here because the null must stand for the record
// itself, not for the instance in it.
TEST_F(PanelTest, NullRecordSubscribesButBuildsNoPanel) {
  EXPECT_EQ(mod.activate(ZQ_CLASS_CHANNEL_INTERFACE, "ZQ_TextureChannel", nullptr), ZQ_ACTIVATE_READY);
  EXPECT_EQ(editor.liveCount(), 3u);
  EXPECT_TRUE(calls(ZQ_PANEL_SERVICES, 0).empty());
}

// A refused panel is not reported as a failed activation: the status is still ready. The trace
// ends at the refused create, so no value panel is made for it and there is nothing to destroy.
TEST_F(PanelTest, RefusedOptionsPanelShowsNothing) {
  void *instance = create(KIND_CHANNEL);
  host.trace().clear();
  panels.refuseNextCreate();
  bool opened = false;
  EXPECT_EQ(openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID) { opened = true; }), ZQ_ACTIVATE_READY);
  EXPECT_FALSE(opened);
  EXPECT_EQ(panelCalls(), (std::vector<std::string>{"Texture Editor 0", "Texture Editor 0", "Texture Editor 0",
                                                    "ZQPanelServices 0"}));
}

// Losing the value panel does not stop the options panel. It is still created, given a control
// that embeds null, opened and destroyed, and the steps that would fill the value panel are
// skipped.
TEST_F(PanelTest, RefusedValuePanelLeavesTheControlEmpty) {
  void *instance = create(KIND_MOTION);
  values.refuseNextCreate();
  bool opened = false;
  // Starts as a non-null marker, so the null checked below can only have come from the callback.
  ZqXPanelID embedded = reinterpret_cast<ZqXPanelID>(1);
  EXPECT_EQ(openPanel(KIND_MOTION, instance,
                      [&](ZqXPanelID vp) {
                        opened = true;
                        embedded = vp;
                      }),
            ZQ_ACTIVATE_READY);
  EXPECT_TRUE(opened);
  EXPECT_EQ(embedded, nullptr);
  EXPECT_EQ(calls(ZQ_XPANEL, 5).size(), 0u) << "no hints for a value panel never made";
  const auto add = calls(ZQ_PANEL_SERVICES, 8);
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(static_cast<const PanelControlDesc *>(addressOf(add[0].args[2]))->xpanel, nullptr);
  EXPECT_TRUE(panels.panels().empty());
}

TEST_F(PanelTest, RefusedControlDestroysTheOptionsPanelUnshown) {
  void *instance = create(KIND_FILTER);
  host.trace().clear();
  panels.refuseNextControl();
  bool opened = false;
  EXPECT_EQ(openPanel(KIND_FILTER, instance, [&](ZqXPanelID) { opened = true; }), ZQ_ACTIVATE_READY);
  EXPECT_FALSE(opened);
  // This local hides the fixture's method of the same name, which is why the later checks go
  // through this->calls.
  const auto calls = panelCalls();
  ASSERT_GE(calls.size(), 2u);
  // The refused add is followed directly by the destroy, with no open between them: a panel
  // without its control is never shown, yet it must still be released.
  EXPECT_EQ(calls[calls.size() - 2], "ZQPanelServices 8");
  EXPECT_EQ(calls.back(), "ZQPanelServices 1");
  EXPECT_EQ(addressOf(this->calls(ZQ_PANEL_SERVICES, 8)[0].result), nullptr);
  EXPECT_TRUE(this->calls(ZQ_PANEL_SERVICES, 2).empty());
  EXPECT_TRUE(panels.panels().empty());
  // The value panel belongs to the host, which closes it before the instance goes.
  ASSERT_EQ(values.panels().size(), 1u);
  EXPECT_EQ(values.boundInstance(values.panels()[0]), instance);
}

// Subscribing belongs to the module, not to a kind. The channel activation has already made the
// motion and filter entries, so activating those kinds later adds no subscribe and the live count
// stays at three.
TEST_F(PanelTest, SecondActivationSubscribesNothing) {
  void *instance = create(KIND_CHANNEL);
  openPanel(KIND_CHANNEL, instance);
  host.trace().clear();
  openPanel(KIND_MOTION, instance);
  openPanel(KIND_FILTER, instance);
  EXPECT_TRUE(calls(ZQ_TEXTURE_EDITOR, 0).empty());
  EXPECT_EQ(editor.liveCount(), 3u);
}

// After the last channel instance goes, only its entry is released and subscribed again;
// the motion and filter entries stay the ones they were.
TEST_F(PanelTest, LastInstanceOfAKindGoneResubscribesOnlyThatKind) {
  // Two channel instances, so that destroying the first shows the entry surviving and destroying
  // the second shows it released. The motion and filter instances stay alive, which leaves channel
  // as the only kind to run out.
  void *channels[2] = {create(KIND_CHANNEL), create(KIND_CHANNEL)};
  void *motion = create(KIND_MOTION);
  create(KIND_FILTER);
  openPanel(KIND_MOTION, motion);
  const ZqEditorEntryID motionEntry = editor.findClient("TextureMotion");
  const ZqEditorEntryID filterEntry = editor.findClient("TextureFilter");
  ASSERT_NE(editor.findClient("TextureChannel"), nullptr);

  destroy(KIND_CHANNEL, channels[0]);
  EXPECT_NE(editor.findClient("TextureChannel"), nullptr) << "one channel instance is left";
  destroy(KIND_CHANNEL, channels[1]);
  EXPECT_EQ(editor.findClient("TextureChannel"), nullptr);
  // One release for two destroyed instances.
  EXPECT_EQ(calls(ZQ_TEXTURE_EDITOR, 1).size(), 1u);

  // Drops the three subscribes of the first activation, so the single one counted below belongs to
  // the second.
  host.trace().clear();
  openPanel(KIND_MOTION, motion);
  const auto subscribes = calls(ZQ_TEXTURE_EDITOR, 0);
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_EQ(subscribes[0].args[0], TraceValue{std::string("TextureChannel")});
  EXPECT_NE(editor.findClient("TextureChannel"), nullptr);
  EXPECT_EQ(editor.findClient("TextureMotion"), motionEntry);
  EXPECT_EQ(editor.findClient("TextureFilter"), filterEntry);
}

// An entry the editor could not make is kept null and subscribed again next time.
TEST_F(PanelTest, EntryTheEditorCouldNotMakeIsAskedForAgain) {
  void *instance = create(KIND_CHANNEL);
  // Static: the module keeps the table it looked up, and its destroys use it at teardown.
  static TextureEditor table;
  // A copy of the editor's table in which only subscribe is replaced, so the other calls still
  // reach the real editor.
  table = editor.table();
  // Static because the replacement must be a plain function pointer: a lambda that captures
  // nothing can still use a static local. The count is set in a separate statement so that running
  // the test again in one process starts from one refusal again.
  static int refusals;
  refusals = 1;
  table.subscribe = [](const char *name, std::uint32_t flags, std::int32_t r, const void *r1, const void *r2,
                       TextureEditorEvent cb) -> ZqEditorEntryID {
    // Only the first call is refused. Entries are subscribed in the order channel, filter, motion,
    // so it is the channel's that fails, and the other two are still asked for and made.
    if (refusals > 0) {
      --refusals;
      return nullptr;
    }
    return TextureEditorServices::active()->table().subscribe(name, flags, r, r1, r2, cb);
  };
  host.services().add(ZQ_TEXTURE_EDITOR, &table);
  std::vector<std::int32_t> pressed;
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) { pressed.push_back(values.press(vp, "Texture")); });
  EXPECT_EQ(pressed, std::vector<std::int32_t>{0}) << "no entry to open the editor through";
  EXPECT_TRUE(calls(ZQ_TEXTURE_EDITOR, 2).empty());
  EXPECT_EQ(editor.findClient("TextureChannel"), nullptr);
  EXPECT_NE(editor.findClient("TextureFilter"), nullptr);
  EXPECT_NE(editor.findClient("TextureMotion"), nullptr);
  pressed.clear();
  // The count is now 0, so the second activation's request for the channel entry reaches the real
  // editor and the button gives 1. The single opening checked below is this press; the first one
  // opened nothing.
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) { pressed.push_back(values.press(vp, "Texture")); });
  EXPECT_NE(editor.findClient("TextureChannel"), nullptr);
  EXPECT_EQ(pressed, std::vector<std::int32_t>{1});
  ASSERT_EQ(editor.openings().size(), 1u);
  EXPECT_EQ(editor.openings()[0].entry, editor.findClient("TextureChannel"));
}

}  // namespace
}  // namespace zq::test
