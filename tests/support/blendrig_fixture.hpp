// The start of every BlendRig suite: the toolkit's records cleared, the built module
// loaded and its displacement handler activated. For the programs that link zqtools3.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "loaded_handler.hpp"
#include "toolkit_leftovers.hpp"
#include "zqhost/mesh.hpp"

namespace zq::test {

class BlendRigFixture : public ::testing::Test, protected LoadedHandler {
 protected:
  BlendRigFixture() : LoadedHandler(ZQ_CLASS_DISPLACEMENT_HANDLER) {}
  void SetUp() override {
    zqt::Reset();
    zqt::SetViolationEcho(false);
    load(pluginPath("blendrig"), "ZQ_MorphMixer");
    ASSERT_EQ(activate(), ZQ_ACTIVATE_READY);
  }
  void TearDown() override { unload(); }

  zq::MeshServices &meshes() { return host.set<zq::MeshServices>(); }
  // A new object item with that mesh.
  ZqItemID addObject(const std::string &name, zq::MeshData mesh) {
    ZqItemID id = host.scene().addItem(name, zq::ItemKind::Object);
    meshes().setMesh(id, std::move(mesh));
    return id;
  }

  // Everything left behind in the host and the toolkit, one line each.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out = host.accounting().leftovers();
    for (std::string &line : toolkitLeftovers()) out.push_back(std::move(line));
    return out;
  }
};

}  // namespace zq::test
