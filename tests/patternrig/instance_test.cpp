// Texture driver instances through the loaded module: the server table, the handler
// activations, create, describe, copy, save and load.
#include <climits>
#include <cmath>
#include <cstring>

#include "foreign_load_stream.hpp"
#include "pattern_fixture.hpp"
#include "texture_driver.h"

namespace zq::test {
namespace {

// The cast holds only for a pointer that a handler's create returned. The reference is a view of
// the live instance, so a later load or copy shows through it.
const TextureDriver &driverOf(void *instance) { return *static_cast<TextureDriver *>(instance); }

// Each handler followed by its interface; the three interfaces share one activation.
TEST_F(PatternRigTest, ServerTableHoldsEachHandlerThenItsInterface) {
  const char *interfaces[3] = {ZQ_CLASS_CHANNEL_INTERFACE, ZQ_CLASS_ITEM_MOTION_INTERFACE,
                               ZQ_CLASS_IMAGE_FILTER_INTERFACE};
  // Stops here on a wrong size, since the loop reads entries 0 to 5: handler k at 2k and its
  // interface at 2k + 1.
  ASSERT_EQ(mod.servers().size(), 6u);
  for (int k = 0; k < 3; ++k) {
    const auto &handler = mod.servers()[2 * k];
    const auto &iface = mod.servers()[2 * k + 1];
    EXPECT_EQ(handler.className, kHandlerClasses[k]);
    EXPECT_EQ(handler.serverName, kServerNames[k]);
    EXPECT_EQ(iface.className, interfaces[k]);
    EXPECT_EQ(iface.serverName, kServerNames[k]);
    EXPECT_EQ(handler.entry->tagInfo, nullptr);
    EXPECT_EQ(iface.entry->tagInfo, nullptr);
    // Entry 1 is the channel interface; matching each interface against it shows that all three
    // share one function.
    EXPECT_EQ(iface.activate, mod.servers()[1].activate);
    EXPECT_NE(handler.activate, iface.activate);
  }
  EXPECT_NE(mod.servers()[0].activate, mod.servers()[2].activate);
  EXPECT_NE(mod.servers()[2].activate, mod.servers()[4].activate);
  EXPECT_EQ(mod.startupResult(), reinterpret_cast<void *>(4));
}

TEST_F(PatternRigTest, ActivationFillsInstanceSlotsOneToSixAndSlotsTwoAndThree) {
  void *const sentinel = reinterpret_cast<void *>(0x5EED);
  for (int k = 0; k < 3; ++k) {
    // Planted before activation, so a slot that still holds the sentinel afterwards was left alone
    // by the module. The pointer is only compared, never followed. The channel member serves for
    // all three kinds, which relies on these slots lying at the same place in each kind's record.
    handler(k).inst.reserved0 = sentinel;
    handler(k).record.channel.item = static_cast<ItemHooks *>(sentinel);
  }
  EXPECT_EQ(activate(), (std::array<int32_t, 3>{0, 0, 0}));
  for (int k = 0; k < 3; ++k) {
    const InstanceHooks &inst = handler(k).inst;
    EXPECT_EQ(inst.reserved0, sentinel);
    EXPECT_EQ(handler(k).record.channel.item, sentinel);
    EXPECT_NE(inst.create, nullptr);
    EXPECT_NE(inst.destroy, nullptr);
    EXPECT_NE(handler(k).record.channel.evaluate, nullptr);
    ASSERT_NE(handler(k).record.channel.flags, nullptr);
    // Raw slot call with no instance, deliberately: the flags do not depend on one.
    EXPECT_EQ(handler(k).record.channel.flags(nullptr), 0u);
    // copy, load, save and describe are shared; create and destroy are per kind.
    EXPECT_EQ(inst.copy, handler(0).inst.copy);
    EXPECT_EQ(inst.load, handler(0).inst.load);
    EXPECT_EQ(inst.save, handler(0).inst.save);
    EXPECT_EQ(inst.describe, handler(0).inst.describe);
    // Compares with earlier kinds only, which meets each pair once: nothing for 0, then 1 with 0,
    // then 2 with 0 and 1.
    for (int other = 0; other < k; ++other) {
      EXPECT_NE(inst.create, handler(other).inst.create);
      EXPECT_NE(inst.destroy, handler(other).inst.destroy);
    }
  }
  // The motion and filter handlers share one flags operation.
  EXPECT_EQ(handler(1).record.motion.flags, handler(2).record.filter.flags);
}

// One handler kind with what its create must produce: the default axis, and the value type and
// name handed to the texture service.
struct KindCase {
  int kind;
  int axis;
  int valueType;
  const char *textureName;
};

class PatternKindTest : public PatternRigTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PatternKindTest, NewInstanceHasTheKindsDefaults) {
  const auto c = GetParam();
  activate();
  // Switched on after activation, so the texture calls found below come from making the instance.
  host.trace().setOn(true);
  const char *error = nullptr;
  // The marker passed third is expected in hostArg1, while the item passed first is expected in
  // hostArg2.
  void *instance = handler(c.kind).create(itemId, &error, reinterpret_cast<void *>(0xC0));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(error, nullptr);
  const TextureDriver &d = driverOf(instance);
  EXPECT_EQ(d.offset, 0.0);
  EXPECT_EQ(d.scale, 1.0);
  EXPECT_EQ(d.axis, c.axis);
  EXPECT_EQ(d.kind, c.kind);
  EXPECT_EQ(d.hostArg1, reinterpret_cast<void *>(0xC0));
  EXPECT_EQ(d.hostArg2, static_cast<void *>(itemId));
  EXPECT_EQ(d.editorTitle, nullptr);
  EXPECT_STREQ(describe(c.kind, instance), " Scale: 1.00");

  // The texture: made once, with the kind's value type and name, null context, and the
  // instance as its user data.
  auto creates = host.trace().of(ZQ_TEXTURE_FUNCTIONS, 3);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].args[0], traced(c.valueType));
  EXPECT_EQ(creates[0].args[1], traced(c.textureName));
  EXPECT_EQ(creates[0].args[2], traced(static_cast<void *>(nullptr)));
  EXPECT_EQ(creates[0].args[3], traced(instance));
  auto &textures = host.set<TextureServices>();
  ASSERT_TRUE(textures.live(d.texture));
  EXPECT_EQ(textures.valueType(d.texture), c.valueType);
  EXPECT_EQ(textures.name(d.texture), c.textureName);
  EXPECT_EQ(textures.userData(d.texture), instance);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PatternKindTest,
                         ::testing::Values(KindCase{0, 0, ZQ_TEXTURE_SCALAR, "Texture Channel"},
                                           KindCase{1, 1, ZQ_TEXTURE_SCALAR, "Texture Motion"},
                                           KindCase{2, 2, ZQ_TEXTURE_COLOUR, "Texture Filter"}));

TEST_F(PatternRigTest, DestroyReleasesTheTextureAndIgnoresNull) {
  activate();
  for (int k = 0; k < 3; ++k) {
    void *instance = create(k);
    ZqTextureID texture = driverOf(instance).texture;
    destroy(k, instance);
    EXPECT_FALSE(host.set<TextureServices>().live(texture));
    handler(k).inst.destroy(nullptr);  // raw, deliberately malformed: no instance
  }
  EXPECT_EQ(host.set<TextureServices>().liveCount(), 0u);
  EXPECT_TRUE(host.accounting().violations().empty());
}

TEST_F(PatternRigTest, DescribeFollowsTheScale) {
  activate();
  void *instance = create(0);
  load(0, instance, floatsIntsOf(2.5f, 0.0f, 0));
  EXPECT_STREQ(describe(0, instance), " Scale: 2.50");
  // -0.125 is exact in binary and lies midway between -0.12 and -0.13; the expected text takes the
  // even last digit.
  load(0, instance, floatsIntsOf(-0.125f, 0.0f, 0));
  EXPECT_STREQ(describe(0, instance), " Scale: -0.12");
  // A scale too wide for the buffer is cut to fit, terminated.
  load(0, instance, floatsIntsOf(3.0e38f, 0.0f, 0));
  const char *text = describe(0, instance);
  // Strictly less leaves room for the terminator. Uncut, the text would need 50 characters: 8 for
  // the label, 39 digits before the point, then the point and two decimals.
  EXPECT_LT(std::strlen(text), sizeof(TextureDriver{}.description));
  EXPECT_EQ(std::strncmp(text, " Scale: 3", 9), 0);
}

TEST_F(PatternRigTest, SaveWritesScaleOffsetAxisThenTheTexture) {
  activate();
  void *instance = create(2);
  load(2, instance, floatsIntsOf(0.1f, -2.0f, 1));
  host.set<TextureServices>().setLayers(driverOf(instance).texture, {layerOf(LayerKind::Checkerboard)});
  const SavedItems items = save(2, instance);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::get<std::vector<float>>(items[0].value), std::vector<float>{0.1f});
  EXPECT_EQ(std::get<std::vector<float>>(items[1].value), std::vector<float>{-2.0f});
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(items[2].value), std::vector<std::int32_t>{1});
  const auto &block = std::get<SavedBlock>(items[3].value);
  EXPECT_EQ(block.token, "ProcTexture");

  // Loaded into a fresh instance: the float nearest to 0.1, not 0.1, and the texture back.
  void *other = create(2);
  load(2, other, items);
  EXPECT_EQ(driverOf(other).scale, static_cast<double>(0.1f));
  EXPECT_NE(driverOf(other).scale, 0.1);
  EXPECT_EQ(driverOf(other).offset, -2.0);
  EXPECT_EQ(driverOf(other).axis, 1);
  EXPECT_EQ(host.set<TextureServices>().layers(driverOf(other).texture),
            std::vector<Layer>{layerOf(LayerKind::Checkerboard)});
  EXPECT_EQ(save(2, other), items);
}

// An axis as the stream holds it, and the axis the instance must have after loading it.
struct AxisCase {
  int kind;
  std::int32_t saved;
  std::int32_t loaded;
};

class PatternAxisLoadTest : public PatternRigTest, public ::testing::WithParamInterface<AxisCase> {};

// An axis outside 0 to 2 in a file falls back to the kind's default, so evaluations never
// index past a three-component vector.
TEST_P(PatternAxisLoadTest, AxisOutsideRangeFallsBackToTheKindsDefault) {
  const auto c = GetParam();
  activate();
  void *instance = create(c.kind);
  load(c.kind, instance, floatsIntsOf(1.0f, 0.0f, c.saved));
  EXPECT_EQ(driverOf(instance).axis, c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Axes, PatternAxisLoadTest,
                         ::testing::Values(AxisCase{0, 2, 2}, AxisCase{1, 0, 0}, AxisCase{2, 1, 1}, AxisCase{0, 3, 0},
                                           AxisCase{1, -1, 1}, AxisCase{2, 100, 2}, AxisCase{0, INT_MIN, 0},
                                           AxisCase{1, INT_MAX, 1}, AxisCase{2, 3, 2}));

TEST_F(PatternRigTest, ShortStreamKeepsWhatItDoesNotHold) {
  activate();
  void *instance = create(1);
  // Sets every number away from the motion defaults, so the checks below can tell a kept value
  // from one reset to its default.
  load(1, instance, floatsIntsOf(3.0f, 4.0f, 2));
  SavedItems truncated;
  truncated.push_back({std::vector<float>{0.5f}});
  load(1, instance, truncated);
  // Only the scale was in the stream: it goes from 3.0 to 0.5, while offset 4.0 and axis 2 stay
  // from the earlier load.
  EXPECT_EQ(driverOf(instance).scale, 0.5);
  EXPECT_EQ(driverOf(instance).offset, 4.0);
  EXPECT_EQ(driverOf(instance).axis, 2);
  load(1, instance, {});
  EXPECT_EQ(driverOf(instance).scale, 0.5);
  // Items of the wrong type are not taken for numbers.
  SavedItems wrong;
  wrong.push_back({std::string("scale")});
  load(1, instance, wrong);
  EXPECT_EQ(driverOf(instance).scale, 0.5);
  EXPECT_EQ(driverOf(instance).axis, 2);
}

// Another host's load stream, whose reads give back a value of its own (a count, 0 for
// success, -1): the same values load, a stream cut short keeps what it does not hold, and
// an axis out of range still falls back to the kind's default.
class PatternForeignLoadTest : public PatternRigTest,
                               public ::testing::WithParamInterface<std::tuple<std::int32_t, int>> {
 protected:
  void loadForeign(void *instance, const SavedItems &items) {
    ForeignLoadStream stream(items, std::get<0>(GetParam()), FindMiss::PassesOver);
    EXPECT_EQ(handler(std::get<1>(GetParam())).call(instance).load(stream.record()), nullptr);
  }
};

TEST_P(PatternForeignLoadTest, LoadsTheSameValuesWhateverTheReadsGive) {
  const int kind = std::get<1>(GetParam());
  activate();
  void *instance = create(kind);
  loadForeign(instance, floatsIntsOf(2.5f, -0.75f, (kind + 1) % 3));
  EXPECT_EQ(driverOf(instance).scale, 2.5);
  EXPECT_EQ(driverOf(instance).offset, -0.75);
  EXPECT_EQ(driverOf(instance).axis, (kind + 1) % 3);
  SavedItems truncated;
  truncated.push_back({std::vector<float>{0.5f}});
  loadForeign(instance, truncated);
  EXPECT_EQ(driverOf(instance).scale, 0.5);
  EXPECT_EQ(driverOf(instance).offset, -0.75) << "not in the stream: kept";
  EXPECT_EQ(driverOf(instance).axis, (kind + 1) % 3) << "not in the stream: kept";
  loadForeign(instance, floatsIntsOf(1.0f, 0.0f, 7));
  EXPECT_EQ(driverOf(instance).axis, kind) << "out of range: the kind's default";
}

INSTANTIATE_TEST_SUITE_P(Hosts, PatternForeignLoadTest,
                         ::testing::Combine(::testing::Values(4, 0, -1), ::testing::Values(0, 1, 2)));

TEST_F(PatternRigTest, CopyKeepsTheDestinationsTextureAndTakesEverythingElse) {
  activate();
  host.trace().setOn(true);
  void *from = create(2);
  void *to = create(0);
  load(2, from, floatsIntsOf(2.0f, 0.75f, 0));
  auto &textures = host.set<TextureServices>();
  Layer ripple = layerOf(LayerKind::Ripples);
  ripple.opacity = 0.5f;
  textures.setLayers(driverOf(from).texture, {ripple});

  const TextureDriver fromBefore = driverOf(from);
  const ZqTextureID ownTexture = driverOf(to).texture;
  host.trace().clear();
  EXPECT_EQ(handler(0).call(to).copyFrom(handler(0).call(from)), nullptr);

  const auto copies = host.trace().of(ZQ_TEXTURE_FUNCTIONS, 5);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[0], traced(ownTexture));
  EXPECT_EQ(copies[0].args[1], traced(fromBefore.texture));
  const TextureDriver &d = driverOf(to);
  EXPECT_EQ(d.texture, ownTexture);
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.axis, 0);
  EXPECT_EQ(d.scale, 2.0);
  EXPECT_EQ(d.offset, 0.75);
  EXPECT_EQ(d.hostArg1, fromBefore.hostArg1);
  EXPECT_EQ(d.hostArg2, fromBefore.hostArg2);
  EXPECT_STREQ(d.description, fromBefore.description);
  EXPECT_EQ(textures.layers(ownTexture), std::vector<Layer>{ripple});
  // The source is untouched and still owns its own texture.
  EXPECT_EQ(std::memcmp(&fromBefore, from, sizeof(TextureDriver)), 0);
  EXPECT_EQ(textures.userData(ownTexture), to);
}

TEST_F(PatternRigTest, TextureTheHostCannotMakeLeavesAWorkingInstance) {
  activate();
  // Makes the next texture creation fail. The instance must still be returned, with a null texture
  // that evaluation and save have to cope with.
  host.set<TextureServices>().failCreates(1);
  void *instance = create(0);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(driverOf(instance).texture, nullptr);
  load(0, instance, floatsIntsOf(2.0f, 1.0f, 0));
  // Offset 1.0 plus incoming 3.0 gives 4.0; the scale of 2.0 has no effect without a texture
  // value.
  EXPECT_EQ(channel(instance, 0.5, 3.0), 4.0);  // the texture gives nothing: offset + incoming
  // Scale, offset and axis are still written; only the texture block is left out.
  EXPECT_EQ(save(0, instance).size(), 3u);
  EXPECT_TRUE(host.accounting().violations().empty());
}

// A later activation that finds "Texture Functions" missing leaves the module's reference
// null; the live instances still reach the service that made their textures.
TEST_F(PatternRigTest, InstancesOutliveAFailedActivation) {
  activate();
  void *instance = create(1);
  const ZqTextureID texture = driverOf(instance).texture;
  host.services().remove(ZQ_TEXTURE_FUNCTIONS);
  EXPECT_EQ(mod.activate(kHandlerClasses[1], kServerNames[1], &handler(1).record), ZQ_ACTIVATE_MISSING);
  EXPECT_EQ(save(1, instance).size(), 4u);
  destroy(1, instance);
  EXPECT_FALSE(host.set<TextureServices>().live(texture));
}

}  // namespace
}  // namespace zq::test
