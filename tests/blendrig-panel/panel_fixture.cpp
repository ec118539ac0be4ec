/*
 * Drives the mixer through its loaded module much as the host would, and reads back what the panel
 * shows. Tests create an instance for an object made of named maps, open its panel and then act on
 * it; the helpers look up entries by name and rows by index, and return plain copies of the
 * toolkit's state. Instances that follow the scene's frames also have a listener and a proxy here,
 * and both must go before the instance does.
 */
#include "panel_fixture.hpp"

#include <algorithm>

namespace blendrig::panel::test {

// The listeners go first because they call into instances that destroyAll is about to free.
// Leftovers are counted after that and before the module is unloaded.
void PanelTest::TearDown() {
  for (auto &[instance, listener] : following) commands().remove(listener);
  following.clear();
  destroyAll();
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "left behind after the test";
  unload();
}

ZqItemID PanelTest::addObject(const std::string &name, const std::vector<std::string> &maps) {
  zq::MeshData mesh;
  for (int i = 0; i < 4; ++i) mesh.points.push_back({double(i), 0.0, 0.0});
  for (const std::string &mapName : maps) {
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = mapName;
    map.dimension = 3;
    map.resize(4);
    // A value at a single point is enough for the object to count as using the map, so the
    // catalogue makes an entry for it.
    const float offset[3] = {1.0f, 0.0f, 0.0f};
    map.set(0, offset);
    mesh.maps.push_back(std::move(map));
  }
  return BlendRigFixture::addObject(name, std::move(mesh));
}

MixerInstance *PanelTest::create(ZqItemID id) {
  const char *error = nullptr;
  auto *instance = static_cast<MixerInstance *>(LoadedHandler::create(id, &error));
  EXPECT_NE(instance, nullptr) << (error ? error : "");
  return instance;
}

// The listener holds a reference to the proxy, so it is removed before the proxy, and the instance
// itself goes last.
void PanelTest::destroy(MixerInstance *instance) {
  if (auto it = following.find(instance); it != following.end()) {
    commands().remove(it->second);
    following.erase(it);
    proxies.remove_if([&](const zq::HandlerInstance &p) { return p.get() == instance; });
  }
  LoadedHandler::destroy(instance);
}

void PanelTest::open(MixerInstance *instance) {
  InterfaceRecord panel{};
  ASSERT_EQ(openInterface(instance, panel), ZQ_ACTIVATE_READY);
  ASSERT_NE(panel.options, nullptr);
  EXPECT_EQ(panel.options(instance), nullptr);
}

// The frame is cut to a whole number but the time is passed on unchanged, so keys can later be
// looked up at exactly that time.
void PanelTest::newTime(MixerInstance *instance, double time) {
  const double fps = host.scene().framesPerSecond;
  call(instance).newTime(static_cast<std::int32_t>(time * fps), time);
}

void PanelTest::followFrames(MixerInstance *instance) {
  // The list never moves its elements, so the reference given to the listener stays good as more
  // proxies are added.
  following[instance] = commands().newTimeFor(proxies.emplace_back(call(instance)));
}

MorphEntry *PanelTest::entry(MixerInstance *instance, const std::string &morph) {
  // The first match in catalogue order wins, so a morph name used in two groups finds the earlier
  // one.
  for (std::int32_t i = 0; instance->entries && i < instance->morphCount; ++i)
    if (instance->entries[i] && morph == instance->entries[i]->morphName) return instance->entries[i];
  ADD_FAILURE() << "no morph " << morph;
  return nullptr;
}

std::int32_t PanelTest::firstOfGroup(const MixerInstance *instance, std::int32_t group) {
  for (std::int32_t i = 0; instance->entries && i < instance->morphCount; ++i)
    if (instance->entries[i] && instance->entries[i]->groupNumber == group) return i;
  ADD_FAILURE() << "no group " << group;
  return -1;
}

void PanelTest::key(MixerInstance *instance, const std::string &morph, double time, double value) {
  envelopes().userSetKey(entry(instance, morph)->envelope, time, value);
}

zqt::WindowInfo PanelTest::windowInfo(MixerInstance *instance) {
  auto info = zqt::InspectWindow(window(instance));
  EXPECT_TRUE(info) << "the panel has a window";
  return info.value_or(zqt::WindowInfo{});
}

std::vector<std::string> PanelTest::tabs(MixerInstance *instance) {
  std::vector<std::string> out;
  if (auto pane = zqt::InspectPane(instance->panel->tabPane))
    for (const auto &t : pane->tabs) out.push_back(t.label);
  return out;
}

Row PanelTest::row(MixerInstance *instance, int r) {
  const MixerPanel *p = instance->panel;
  auto get = [](ZqCompID c) {
    auto info = zqt::InspectComp(c);
    EXPECT_TRUE(info) << "a live component";
    return info.value_or(zqt::CompInfo{});
  };
  return {get(p->sliders[r]), get(p->valueFields[r]), get(p->previousKeyButtons[r]), get(p->keyMarkers[r]),
          get(p->nextKeyButtons[r])};
}

std::vector<std::string> PanelTest::shownMorphs(MixerInstance *instance) {
  std::vector<std::string> out;
  // Rows are filled from the top, so the first null slider ends the search. Rows made for a wider
  // group may exist but be hidden, and those are skipped.
  for (int r = 0; r < MIXER_PANEL_ROWS && instance->panel->sliders[r]; ++r) {
    auto slider = zqt::InspectComp(instance->panel->sliders[r]);
    if (slider && slider->visible) out.push_back(slider->label);
  }
  return out;
}

std::vector<std::string> PanelTest::commandTexts() {
  std::vector<std::string> out;
  for (const auto &c : commands().commands()) out.push_back(c.text);
  return out;
}

}  // namespace blendrig::panel::test
