// A host with BlendRig loaded and its handler activated, objects with meshes, and the
// check after every test that nothing is left behind: no envelope, channel group or
// toolkit block, no misuse of the host or the toolkit.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "blendrig_fixture.hpp"
#include "mixer.h"
#include "module_fixture.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/items.hpp"
#include "zqhost/mesh.hpp"

namespace blendrig::test {

using Offset = std::array<float, 3>;
using Position = std::array<double, 3>;

// A map of a test mesh: its name and its values at some points.
struct MapValues {
  std::string name;
  std::vector<std::pair<std::size_t, Offset>> values;
};

// A mesh of `points` points along x (point i at (i, 0, 0)) with MORF maps.
zq::MeshData makeMesh(std::size_t points, const std::vector<MapValues> &maps);
// A MORF map with the same value at every point.
MapValues everywhere(std::string name, std::size_t points, Offset value = {1, 0, 0});

class MixerTest : public zq::test::BlendRigFixture {
 protected:
  void TearDown() override;

  zq::EnvelopeServices &envelopes() { return host.set<zq::EnvelopeServices>(); }

  // Creates a mixer instance; null (and the error text kept) when refused. Instances
  // made here are destroyed at the end of the test unless destroyed before.
  MixerInstance *create(ZqItemID item);
  void newTime(MixerInstance *instance, double time);
  // The point's position after the mixer moved it, evaluated with the object's own
  // accessor (or the one given).
  Position displaced(MixerInstance *instance, ZqItemID item, std::size_t point, const MeshAccessor *accessor = nullptr);
  void changeIDs(MixerInstance *instance, const zq::ItemChangeList &list);
  std::string describe(MixerInstance *instance);
  // The entries as the catalogue holds them.
  std::vector<MorphEntry *> entries(MixerInstance *instance);
  MorphEntry *entry(MixerInstance *instance, const std::string &morph);

  const char *errorText = nullptr;
};

}  // namespace blendrig::test
