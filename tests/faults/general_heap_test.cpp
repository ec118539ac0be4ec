// The general heap (calloc) of one module, linked into this program with the heap hook:
// every calloc of its create, load, evaluation and panel build fails in turn. No crash, no
// block left after destroy, nothing left in the host, and the instance either works or
// create gave null. Built once per module (ZQ_FAULTS_BLENDRIG,
// ZQ_FAULTS_PATTERNRIG or ZQ_FAULTS_SOUNDRIG names which).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "campaign.hpp"
#include "heap_hook.hpp"
#include "loaded_handler.hpp"
#include "zq_texture.h"
#include "zqhost/evaluation.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/stream.hpp"
#include "zqhost/xpanel.hpp"
#include "zqtools3_inspect.h"

extern "C" const ModuleRecord _mod_descrip;  // the module linked into this program

namespace {

namespace heap = zq::faults::heap;

// handlerClass also picks the branch taken in evaluate; name is what the module's server is loaded
// by and what the campaign names carry.
struct Server {
  const char *handlerClass;
  const char *name;
};

#if defined(ZQ_FAULTS_BLENDRIG)
constexpr const char *kModule = "BlendRig";
constexpr Server kServers[] = {{ZQ_CLASS_DISPLACEMENT_HANDLER, "ZQ_MorphMixer"}};
#elif defined(ZQ_FAULTS_PATTERNRIG)
constexpr const char *kModule = "PatternRig";
constexpr Server kServers[] = {{ZQ_CLASS_CHANNEL_HANDLER, "ZQ_TextureChannel"},
                               {ZQ_CLASS_ITEM_MOTION_HANDLER, "ZQ_TextureMotion"},
                               {ZQ_CLASS_IMAGE_FILTER_HANDLER, "ZQ_TextureFilter"}};
#else
constexpr const char *kModule = "SoundRig";
constexpr Server kServers[] = {{ZQ_CLASS_CHANNEL_HANDLER, "ZQ_SoundRig"}};
#endif

class GeneralHeapFaults : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    zqt::Reset();
    zqt::SetViolationEcho(false);
    if (!host.services().has(ZQ_TEXTURE_FUNCTIONS)) host.services().add(ZQ_TEXTURE_FUNCTIONS, textureStandIn);
    handler.load(zq::Module::linked(_mod_descrip, kModule), server().name);
    ASSERT_EQ(handler.activate(), 0);
    object = host.scene().addItem("Face", zq::ItemKind::Object);
    zq::MeshData mesh;
    // Two points, but the map holds an entry for point 0 alone, which is the point evaluate
    // displaces.
    mesh.points = {{0, 0, 0}, {1, 0, 0}};
    zq::VertexMapData map;
    map.type = zq::kMorfType;
    map.name = "Mouth.Open";
    map.resize(2);
    const float v[3] = {0, 1, 0};
    map.set(0, v);
    mesh.maps.push_back(map);
    host.set<zq::MeshServices>().setMesh(object, mesh);
    channel = host.set<zq::ChannelServices>().addChannel("Channel");
  }
  void TearDown() override {
    // Disarms the hook before the unload, so a test that ended early cannot make the unload run
    // into a failing calloc.
    heap::clear();
    handler.unload();
    EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
  }

  const Server &server() const { return kServers[GetParam()]; }
  // Builds the key for pathsRun, such as "BlendRig ZQ_MorphMixer create: general heap"; the
  // overload with two arguments runs the campaign under this key.
  std::string campaign(const char *phase) const {
    return std::string(kModule) + " " + server().name + " " + phase + ": general heap";
  }

  void *create() {
    const char *error = nullptr;
    return handler.create(object, &error);
  }
  void load(void *instance) {
    // Save and load both run inside the counted work, so a module calloc in either one is failed
    // in turn.
    zq::StreamWriter writer;
    handler.call(instance).save(writer.record());
    const zq::SavedItems saved = writer.take();
    zq::StreamReader reader(saved);
    handler.call(instance).load(reader.record());
  }
  void evaluate(void *instance) {
    const std::string cls = server().handlerClass;
    if (cls == ZQ_CLASS_CHANNEL_HANDLER) {
      zq::runChannel(handler.call(instance), channel, 1, 0.1, 0.5);
    } else if (cls == ZQ_CLASS_ITEM_MOTION_HANDLER) {
      zq::runMotion(handler.call(instance), object, 1, 0.1);
    } else if (cls == ZQ_CLASS_IMAGE_FILTER_HANDLER) {
      zq::runFilter(handler.call(instance), zq::Image(2, 2, 0.5f, 0.5f, 0.5f), 1);
    } else {
      handler.call(instance).newTime(1, 0.1);
      PointAccess access{};
      access.point = zq::MeshServices::pointId(0);
      access.mesh = host.set<zq::MeshServices>().accessor(object);
      handler.call(instance).displace(&access);
    }
  }
  void panel(void *instance) {
    InterfaceRecord r{};
    handler.openInterface(instance, r);
    // The record starts zeroed, so when the open fails without filling in options there is no
    // build to run.
    if (r.options) r.options(instance);
  }
  void destroy(void *instance) {
    // Panels bound to the instance go first, while the pointer they are bound to is still valid.
    host.set<zq::XPanelServices>().destroyBoundTo(instance);
    handler.destroy(instance);
  }

  // Counts the phase's callocs on a clean run, then fails each in turn; after each the
  // instance (when there is one) still evaluates, and after destroy no block is left.
  void campaign(const char *phase, const std::function<void(void *&)> &work) {
    // The create phase starts from null because its work makes the instance; the other phases
    // create theirs before the hook is armed, so create's own callocs are neither counted nor
    // failed.
    void *instance = std::string(phase) == "create" ? nullptr : create();
    heap::failNth(0);
    work(instance);
    // Read before clear, which starts the count again from zero.
    const std::uint64_t count = heap::calls();
    heap::clear();
    if (instance) destroy(instance);
    ASSERT_EQ(heap::live(), 0u);
    // With 3 callocs on the clean run, n is 1, 2 and 3, each on a fresh instance; with none, no
    // path runs.
    zq::faults::runEach(campaign(phase), count, [&](std::uint64_t n) {
      void *m = std::string(phase) == "create" ? nullptr : create();
      heap::failNth(n);
      work(m);
      // Disarmed before the checks below, so evaluate and destroy show what the one failure left
      // behind, not a second failure.
      heap::clear();
      if (m) {
        evaluate(m);
        destroy(m);
      }
      EXPECT_EQ(heap::live(), 0u) << "every block freed";
      EXPECT_EQ(zqt::LiveBlockCount(), 0u);
      EXPECT_EQ(host.accounting().leftovers(), std::vector<std::string>{});
    });
  }

  // Declared before host, which refers into it: members are initialized in this order.
  zq::test::LoadedHandler handler{server().handlerClass};
  zq::Host &host = handler.host;
  // Null entries: a lookup finds a table, but no function in it can be called.
  void *textureStandIn[32] = {};
  ZqItemID object = nullptr;
  ZqChannelID channel = nullptr;
};

TEST_P(GeneralHeapFaults, CreateGivesNullOrAWorkingInstance) {
  campaign("create", [&](void *&m) { m = create(); });
  // A phase without callocs leaves no entry, and operator[] then gives 0, so this fails if the
  // create ran no path.
  EXPECT_GE(zq::faults::pathsRun()[campaign("create")], 1u) << "create takes its instance from calloc";
}

TEST_P(GeneralHeapFaults, LoadEvaluateAndPanelBuild) {
  campaign("load", [&](void *&m) { load(m); });
  campaign("evaluation", [&](void *&m) { evaluate(m); });
  campaign("panel build", [&](void *&m) { panel(m); });
}

INSTANTIATE_TEST_SUITE_P(Servers, GeneralHeapFaults, ::testing::Range(0, static_cast<int>(std::size(kServers))));

}  // namespace
