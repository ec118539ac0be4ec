// The start of every BlendRig suite: the toolkit's records cleared, the built module
// loaded and its displacement handler activated. For the programs that link zqtools3.
#pragma once

#include <gtest/gtest.h>

#include "loaded_handler.hpp"
#include "zqtools3_inspect.h"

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
};

}  // namespace zq::test
