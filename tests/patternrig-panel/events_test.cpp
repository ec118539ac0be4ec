// The options panel's events and the texture editor hookup, through the loaded module:
// the change callback, the "Texture" button and the editor's event callback, driven by
// the host's value panel and texture editor as a user would drive them.
#include "panel_fixture.hpp"

namespace zq::test {
namespace {

const char *kClassOf[3] = {"ChannelHandler", "ItemMotionHandler", "ImageFilterHandler"};

// The calls around a notice, as "service slot" with the texture or class they name.
std::vector<std::string> noticeRoad(const CallTrace &trace) {
  std::vector<std::string> out;
  for (const auto &e : trace.entries()) {
    if (e.service == ZQ_TEXTURE_FUNCTIONS && (e.slot == 6 || e.slot == 7))
      out.push_back("texture " + std::to_string(e.slot));
    else if (e.service == ZQ_INSTANCE_UPDATE)
      out.push_back("update " + std::get<std::string>(e.args[0]));
  }
  return out;
}

class PanelKindTest : public PanelTest, public ::testing::WithParamInterface<int> {};

// An edit (event 2) brings the texture to the latest evaluation's time and frame, tells
// the host under the kind's class name, and closes the update.
TEST_P(PanelKindTest, EditNotifiesAtTheLatestEvaluationTime) {
  const int kind = GetParam();
  void *clock = create(KIND_CHANNEL);
  channel(clock, 1.25, 0.0, 30);  // evalTime 1.25, evalFrame 30
  void *instance = kind == KIND_CHANNEL ? clock : create(kind);
  host.trace().clear();
  host.updates().clear();
  openPanel(kind, instance, [&](ZqXPanelID vp) { values.enter(vp, "Offset", "0.5"); });
  EXPECT_EQ(noticeRoad(host.trace()),
            (std::vector<std::string>{"texture 6", std::string("update ") + kClassOf[kind], "texture 7"}));
  const auto setTime = calls(ZQ_TEXTURE_FUNCTIONS, 6);
  ASSERT_EQ(setTime.size(), 1u);
  EXPECT_EQ(addressOf(setTime[0].args[0]), textureOf(instance));
  EXPECT_EQ(setTime[0].args[1], TraceValue{1.25});
  EXPECT_EQ(setTime[0].args[2], TraceValue{std::int64_t{30}});
  EXPECT_EQ(addressOf(calls(ZQ_TEXTURE_FUNCTIONS, 7)[0].args[0]), textureOf(instance));
  ASSERT_EQ(host.updates().count(), 1u);
  EXPECT_EQ(host.updates().all()[0].className, kClassOf[kind]);
  EXPECT_EQ(host.updates().all()[0].instance, instance);
}

// The editor's callback is one function for every client: a change (event 1) is told
// for the instance whose texture it is.
TEST_P(PanelKindTest, EditorChangeNotifiesTheTexturesInstance) {
  const int kind = GetParam();
  void *clock = create(KIND_CHANNEL);
  channel(clock, 2.5, 0.0, 60);
  void *instance = kind == KIND_CHANNEL ? clock : create(kind);
  openPanel(kind, instance);
  const auto *entry = editor.entry(editor.findClient(kEditorClients[(kind + 1) % 3]));
  ASSERT_NE(entry, nullptr);
  host.trace().clear();
  host.updates().clear();
  EXPECT_EQ(entry->onEvent(textureOf(instance), nullptr, 1), 1);
  EXPECT_EQ(noticeRoad(host.trace()),
            (std::vector<std::string>{"texture 6", std::string("update ") + kClassOf[kind], "texture 7"}));
  EXPECT_EQ(calls(ZQ_TEXTURE_FUNCTIONS, 6)[0].args[1], TraceValue{2.5});
  EXPECT_EQ(calls(ZQ_TEXTURE_FUNCTIONS, 6)[0].args[2], TraceValue{std::int64_t{60}});
  EXPECT_EQ(addressOf(calls(ZQ_TEXTURE_FUNCTIONS, 19)[0].args[0]), textureOf(instance));
  ASSERT_EQ(host.updates().count(), 1u);
  EXPECT_EQ(host.updates().all()[0].instance, instance);
}

// The "Texture" button opens the editor on the instance's texture through its kind's
// client, with the instance's (null) title.
TEST_P(PanelKindTest, TextureButtonOpensTheEditorThroughTheKindsClient) {
  const int kind = GetParam();
  void *instance = create(kind);
  host.trace().clear();
  std::int32_t pressed = -1;
  openPanel(kind, instance, [&](ZqXPanelID vp) { pressed = values.press(vp, "Texture"); });
  EXPECT_EQ(pressed, 1);
  ASSERT_EQ(editor.openings().size(), 1u);
  EXPECT_EQ(editor.openings()[0].entry, editor.findClient(kEditorClients[kind]));
  EXPECT_EQ(editor.entry(editor.openings()[0].entry)->clientName, kEditorClients[kind]);
  EXPECT_EQ(editor.openings()[0].texture, textureOf(instance));
  const auto open = calls(ZQ_TEXTURE_EDITOR, 2);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(addressOf(open[0].args[2]), nullptr) << "the host's own title";
  EXPECT_EQ(host.updates().count(), 0u) << "opening the editor changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PanelKindTest, ::testing::Values(0, 1, 2),
                         [](const auto &info) { return std::string(kClassOf[info.param]); });

// Only an edit acts; the panel's other events reach the module and change nothing.
TEST_F(PanelTest, PanelEventsOtherThanAnEditSendNoNotice) {
  void *instance = create(KIND_MOTION);
  host.trace().clear();
  std::vector<bool> delivered;
  std::size_t noticesBefore = 0, noticesAfter = 0;
  openPanel(KIND_MOTION, instance, [&](ZqXPanelID vp) {
    for (std::int32_t code : {0, 1, 3, 4, -1, 1000}) delivered.push_back(values.notify(vp, 0x8001, code));
    noticesBefore = host.updates().count();
    delivered.push_back(values.notify(vp, 0x8001, 2));
    noticesAfter = host.updates().count();
  });
  EXPECT_EQ(delivered, std::vector<bool>(7, true));
  EXPECT_EQ(noticesBefore, 0u);
  EXPECT_EQ(noticesAfter, 1u);
  EXPECT_EQ(host.updates().all()[0].className, "ItemMotionHandler");
  EXPECT_EQ(calls(ZQ_TEXTURE_FUNCTIONS, 6).size(), 1u) << "only the edit event";
}

struct EditorEventCase {
  std::int32_t code;
  bool notifies;
};

class EditorEventTest : public PanelTest, public ::testing::WithParamInterface<EditorEventCase> {};

TEST_P(EditorEventTest, EveryEventGivesOneAndOnlyAChangeNotifies) {
  void *instance = create(KIND_FILTER);
  openPanel(KIND_FILTER, instance);
  const auto *entry = editor.entry(editor.findClient("TextureFilter"));
  ASSERT_NE(entry, nullptr);
  host.trace().clear();
  EXPECT_EQ(entry->onEvent(textureOf(instance), nullptr, GetParam().code), 1);
  EXPECT_EQ(host.updates().count(), GetParam().notifies ? 1u : 0u);
  EXPECT_EQ(calls(ZQ_TEXTURE_FUNCTIONS, 6).size(), GetParam().notifies ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, EditorEventTest,
                         ::testing::Values(EditorEventCase{0, false}, EditorEventCase{1, true},
                                           EditorEventCase{2, false}, EditorEventCase{3, false},
                                           EditorEventCase{-1, false}, EditorEventCase{0x7FFFFFFF, false}));

// A texture that is none of ours (no instance as its user data) is brought to time and
// closed, but no instance is named to the host.
TEST_F(PanelTest, EditorChangeOfAForeignTextureNamesNoInstance) {
  void *instance = create(KIND_CHANNEL);
  openPanel(KIND_CHANNEL, instance);
  auto &textures = host.set<TextureServices>();
  ZqTextureID foreign = textures.create(ZQ_TEXTURE_SCALAR, "Foreign", nullptr);
  const auto *entry = editor.entry(editor.findClient("TextureChannel"));
  EXPECT_EQ(entry->onEvent(foreign, nullptr, 1), 1);
  EXPECT_EQ(host.updates().count(), 0u);
  textures.destroy(foreign);
}

// A later handler activation that finds "Texture Functions" missing leaves the
// module-wide reference null; edits in the editor, like those in the panel, still reach
// the host through the table that made the instance's texture.
TEST_F(PanelTest, EditorAndPanelChangesGoThroughTheInstancesTableAfterAFailedActivation) {
  void *instance = create(KIND_FILTER);
  openPanel(KIND_FILTER, instance);
  const auto *entry = editor.entry(editor.findClient("TextureFilter"));
  ASSERT_NE(entry, nullptr);
  host.services().remove(ZQ_TEXTURE_FUNCTIONS);
  ASSERT_EQ(mod.activate(kHandlerClasses[KIND_FILTER], kServerNames[KIND_FILTER], &handler(KIND_FILTER).record),
            ZQ_ACTIVATE_MISSING);
  const std::vector<std::string> road{"texture 6", "update ImageFilterHandler", "texture 7"};

  host.trace().clear();
  EXPECT_EQ(entry->onEvent(textureOf(instance), nullptr, 1), 1);
  EXPECT_EQ(noticeRoad(host.trace()), road) << "the editor's change";
  EXPECT_EQ(addressOf(calls(ZQ_TEXTURE_FUNCTIONS, 19).at(0).args[0]), textureOf(instance));

  host.trace().clear();
  openPanel(KIND_FILTER, instance, [&](ZqXPanelID vp) { values.enter(vp, "Offset", "0.5"); });
  EXPECT_EQ(noticeRoad(host.trace()), road) << "the panel's change";
  ASSERT_EQ(host.updates().count(), 2u);
  for (const auto &update : host.updates().all()) EXPECT_EQ(update.instance, instance);
}

// The whole road: the button opens the editor, the user changes a layer's parameter
// there, the instance is told to the host and evaluates with the changed texture.
TEST_F(PanelTest, ParameterChangedInTheEditorReachesTheFilter) {
  void *instance = create(KIND_FILTER);
  auto &textures = host.set<TextureServices>();
  Layer layer = layerOf(LayerKind::Constant);
  layer.colourA = {0.0f, 0.0f, 1.0f};
  layer.opacity = 1.0f;
  textures.setLayers(textureOf(instance), {layer});
  openPanel(KIND_FILTER, instance, [&](ZqXPanelID vp) { values.press(vp, "Texture"); });

  const auto params = editor.parameters(textureOf(instance));
  ASSERT_EQ(params.size(), 14u);
  EXPECT_EQ(params[0], (TextureEditorServices::Parameter{0, "kind", "constant"}));
  EXPECT_EQ(params[3], (TextureEditorServices::Parameter{0, "opacity", "1"}));
  EXPECT_EQ(params[4], (TextureEditorServices::Parameter{0, "colour", "0 0 1"}));

  const Image image(1, 1, 1.0f, 0.0f, 0.0f, 1.0f);
  const auto before = filter(instance, image);
  host.updates().clear();
  EXPECT_EQ(editor.setParameter(textureOf(instance), 0, "opacity", "0.5"), 1);
  ASSERT_EQ(host.updates().count(), 1u);
  EXPECT_EQ(host.updates().all()[0].className, "ImageFilterHandler");
  EXPECT_EQ(host.updates().all()[0].instance, instance);
  EXPECT_EQ(textures.layers(textureOf(instance))[0].opacity, 0.5f);
  EXPECT_EQ(editor.parameters(textureOf(instance))[3].value, "0.5");
  const auto after = filter(instance, image);
  EXPECT_LT(before.image.red[0], after.image.red[0]) << "more of the red shows through now";
}

struct BadEdit {
  const char *name;
  std::size_t layer;
  const char *parameter;
  const char *value;
};

class EditorRefusalTest : public PanelTest, public ::testing::WithParamInterface<BadEdit> {};

TEST_P(EditorRefusalTest, UnusableEditChangesNothingAndTellsNoOne) {
  const BadEdit &c = GetParam();
  void *instance = create(KIND_CHANNEL);
  auto &textures = host.set<TextureServices>();
  textures.setLayers(textureOf(instance), {layerOf(LayerKind::FractalNoise)});
  openPanel(KIND_CHANNEL, instance, [&](ZqXPanelID vp) { values.press(vp, "Texture"); });
  host.updates().clear();
  const auto layersBefore = textures.layers(textureOf(instance));
  EXPECT_THROW(editor.setParameter(textureOf(instance), c.layer, c.parameter, c.value), HostError);
  EXPECT_EQ(textures.layers(textureOf(instance)), layersBefore);
  EXPECT_EQ(host.updates().count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditorRefusalTest,
    ::testing::Values(BadEdit{"NoSuchLayer", 1, "opacity", "0.5"}, BadEdit{"NoSuchParameter", 0, "wobble", "1"},
                      BadEdit{"NotANumber", 0, "opacity", "half"}, BadEdit{"OutOfRange", 0, "opacity", "1.5"},
                      BadEdit{"TwoNumbersForOne", 0, "contrast", "1 2"}, BadEdit{"TwoOfThree", 0, "colour", "1 0"},
                      BadEdit{"NotFinite", 0, "speed", "inf"}, BadEdit{"UnknownKind", 0, "kind", "marble"},
                      BadEdit{"OctavesTooMany", 0, "octaves", "99"}, BadEdit{"ZeroSize", 0, "size", "1 0 1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PanelTest, EditorNotOpenOnTheTextureChangesNothing) {
  void *instance = create(KIND_MOTION);
  auto &textures = host.set<TextureServices>();
  textures.setLayers(textureOf(instance), {layerOf(LayerKind::Ripples)});
  openPanel(KIND_MOTION, instance);  // subscribed, but the button never pressed
  EXPECT_THROW(editor.setParameter(textureOf(instance), 0, "speed", "2"), HostError);
  EXPECT_EQ(textures.layers(textureOf(instance))[0].speed, 0.0f);
  EXPECT_EQ(host.updates().count(), 0u);
}

// Once the kind's last instance is gone its entry is released; the editor no longer
// counts as open through it.
TEST_F(PanelTest, ReleasedEntryNoLongerCarriesEditorChanges) {
  void *first = create(KIND_MOTION);
  auto &textures = host.set<TextureServices>();
  openPanel(KIND_MOTION, first, [&](ZqXPanelID vp) { values.press(vp, "Texture"); });
  ZqTextureID texture = textureOf(first);
  textures.setLayers(texture, {layerOf(LayerKind::Constant)});
  ZqTextureID foreign = textures.create(ZQ_TEXTURE_SCALAR, "Kept", nullptr);
  // Keep a texture the editor was opened on alive past the instance: open it through the
  // same client by hand.
  editor.table().open(editor.findClient("TextureMotion"), foreign, nullptr);
  textures.setLayers(foreign, {layerOf(LayerKind::Constant)});
  destroy(KIND_MOTION, first);
  EXPECT_EQ(editor.findClient("TextureMotion"), nullptr);
  EXPECT_THROW(editor.setParameter(foreign, 0, "opacity", "0.5"), HostError);
  textures.destroy(foreign);
}

}  // namespace
}  // namespace zq::test
