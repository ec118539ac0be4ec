/*
 * Drives the module's three handlers for the tests and can put a recording callback in place of
 * the host's texture evaluation. Kinds 0, 1 and 2 select the channel, motion and filter handlers.
 * A test calls useSpy, if it wants the spy, before activate, then creates an instance and hands it
 * to the load, save and run helpers. The callback finds its spy through one static pointer, so one
 * fixture at a time can use it.
 */
#include "pattern_fixture.hpp"

#include <cstring>

namespace zq::test {

TextureSpy *TextureSpy::current = nullptr;

double TextureSpy::evaluate(ZqTextureID, const SamplePoint *sample, double *output) {
  TextureSpy &spy = *current;
  Call call{*sample, {}};
  // Taken before anything is written, so the record keeps the colour the module passed in.
  std::memcpy(call.outputBefore.data(), output, sizeof call.outputBefore);
  if (spy.record) spy.calls.push_back(call);
  // A texture function set by the test replaces both the fixed values and the fixed weight.
  if (spy.texture) return spy.texture(*sample, output);
  for (int i = 0; i < spy.writeCount; ++i) output[i] = spy.values[i];
  return spy.weight;
}

void PatternRigTest::SetUp() {
  channelId = host.set<ChannelServices>().addChannel("Channel");
  itemId = host.scene().addItem("Item", ItemKind::Null);
}

void PatternRigTest::TearDown() {
  // Unloading comes first, so leftovers reports only what remains after the module has gone.
  pattern.unload();
  EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
  TextureSpy::current = nullptr;
}

void PatternRigTest::useSpy() {
  // A copy of the host's table: only evaluate is replaced, and textures are still made and
  // released by the host.
  spy.table = host.set<TextureServices>().table();
  spy.table.evaluate = &TextureSpy::evaluate;
  TextureSpy::current = &spy;
  host.services().add(ZQ_TEXTURE_FUNCTIONS, &spy.table);
}

std::array<int32_t, 3> PatternRigTest::activate() {
  std::array<int32_t, 3> results{};
  for (int k = 0; k < 3; ++k) results[k] = handler(k).activate();
  return results;
}

void *PatternRigTest::create(int kind) {
  const char *error = nullptr;
  return handler(kind).create(itemId, &error);
}

void PatternRigTest::destroy(int kind, void *instance) { handler(kind).destroy(instance); }

SavedItems PatternRigTest::save(int kind, void *instance) {
  StreamWriter writer;
  EXPECT_EQ(handler(kind).call(instance).save(writer.record()), nullptr);
  EXPECT_EQ(writer.openBlocks(), 0);
  return writer.take();
}

void PatternRigTest::load(int kind, void *instance, const SavedItems &items) {
  StreamReader reader(items);
  EXPECT_EQ(handler(kind).call(instance).load(reader.record()), nullptr);
}

const char *PatternRigTest::describe(int kind, void *instance) { return handler(kind).call(instance).describe(); }

// The texture a module instance made is the one whose user data is the instance.
ZqTextureID PatternRigTest::textureOf(void *instance) {
  auto &textures = host.set<TextureServices>();
  for (ZqTextureID handle : textures.handles())
    if (textures.userData(handle) == instance) return handle;
  return nullptr;
}

double PatternRigTest::channel(void *instance, double time, double incoming, std::int32_t frame) {
  return runChannel(handler(0).call(instance), channelId, frame, time, incoming);
}

MotionResult PatternRigTest::motion(void *instance, std::array<double, 3> position, std::array<double, 3> second,
                                    double time) {
  Item *item = host.scene().item(itemId);
  item->position = position;
  item->second = second;
  return runMotion(handler(1).call(instance), itemId, 0, time);
}

FilterResult PatternRigTest::filter(void *instance, const Image &image, std::int32_t frame) {
  return runFilter(handler(2).call(instance), image, frame);
}

}  // namespace zq::test
