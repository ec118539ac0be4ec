// A host with BlendRig loaded, its handler and its interface activated, objects made of
// named MORF maps, and the mixer panel as the host opens it. After every test: nothing
// left behind (envelopes, channel groups, toolkit blocks, windows) and no misuse of the
// toolkit.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "blendrig_fixture.hpp"
#include "mixer.h"
#include "module_fixture.hpp"
#include "zqhost/command.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"
#include "zqtools3_inspect.h"

namespace blendrig::panel::test {

// One row of the panel as the toolkit holds it.
struct Row {
  zqt::CompInfo slider, field, previous, marker, next;
};

class PanelTest : public zq::test::BlendRigFixture {
 protected:
  void TearDown() override;

  zq::EnvelopeServices &envelopes() { return host.set<zq::EnvelopeServices>(); }
  zq::CommandServices &commands() { return host.set<zq::CommandServices>(); }

  // An object of four points whose MORF maps, in this order, all hold a value at point 0.
  ZqItemID addObject(const std::string &name, const std::vector<std::string> &maps);
  // A mixer instance for the object, destroyed at the end of the test.
  MixerInstance *create(ZqItemID item);
  void destroy(MixerInstance *instance);
  // What the host does when the user asks for the mixer's panel: activate the interface
  // server for the instance and call the options function it installed.
  void open(MixerInstance *instance);
  // The handler's new-time notice, as the host gives it at frame = time x fps.
  void newTime(MixerInstance *instance, double time);
  // The host's new-time notice reaches the instance when a command moves the scene (until
  // the instance is destroyed).
  void followFrames(MixerInstance *instance);

  MorphEntry *entry(MixerInstance *instance, const std::string &morph);
  // The catalogue index of the group's first entry.
  static std::int32_t firstOfGroup(const MixerInstance *instance, std::int32_t group);
  // Keys the morph's envelope as a person in the host's editors would.
  void key(MixerInstance *instance, const std::string &morph, double time, double value);

  ZqWindowID window(MixerInstance *instance) { return instance->panel->window; }
  zqt::WindowInfo windowInfo(MixerInstance *instance);
  std::vector<std::string> tabs(MixerInstance *instance);
  Row row(MixerInstance *instance, int r);
  // The morph names of the visible rows, top down.
  std::vector<std::string> shownMorphs(MixerInstance *instance);
  std::vector<std::string> commandTexts();

  std::map<MixerInstance *, zq::CommandServices::ListenerId> following;
  std::list<zq::HandlerInstance> proxies;  // of the instances that follow the frames; never moved
};

// The value of the envelope's key at exactly `time`, if it has one there.
inline std::optional<double> keyValueAt(const zq::EnvelopeInfo &info, double time) {
  for (const auto &k : info.keys)
    if (k.time == time) return k.value;
  return std::nullopt;
}

// The key-marker label and the arrow labels, as the panel writes them.
inline const std::string kKeyLabel = "\003(i:1141899264)";
inline const std::string kPreviousLabel = "\003(i:6)";
inline const std::string kNextLabel = "\003(i:7)";

}  // namespace blendrig::panel::test
