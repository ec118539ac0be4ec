// A scene brought to life: its items, meshes and channels in the host, the modules its
// plug-ins come from, every instance created and loaded, and the frame loop that
// evaluates them as the host does: channels, item motion, displacement, a rendered image
// and the image filters over it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zq_module.h"
#include "zqhost/envelopes.hpp"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"
#include "zqhost/image.hpp"
#include "zqhost/module.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/server_set.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {

class WorkerPool;

// One frame's outcome.
struct FrameResult {
  std::int32_t frame = 0;
  double time = 0;
  std::vector<double> channels;                             // one per driven channel, in order
  std::vector<std::vector<std::array<double, 3>>> objects;  // displaced points per object
  Image image;                                              // after the filters; empty unless rendered
  double hostSeconds = 0;                                   // time spent in the host's own work
  double moduleSeconds = 0;                                 // time spent inside module calls
  double renderSeconds = 0;                                 // of the two: drawing the picture (host)
  double filterSeconds = 0;                                 // and the image filters over it (modules)
};

// The cores this process may run on (its CPU affinity, as taskset sets it), at least 1:
// the displacement's workers for "every core", so that none waits for a core another
// worker holds.
int usableCores();

struct RunSettings {
  std::filesystem::path pluginDir;
  int threads = 1;                                  // displacement workers
  bool render = true;                               // render and filter an image per frame
  std::size_t gltfMaxElements = kGltfElementLimit;  // what one glTF file may declare in all
};

class SceneRun {
 public:
  // Loads the modules the scene names from settings.pluginDir, builds the scene in the
  // host, creates every instance, loads its saved data and applies the scene's edits.
  // Throws ModuleError, SceneFormatError or HostError naming what failed; nothing is
  // left loaded or created then.
  SceneRun(Host &host, SceneDocument scene, RunSettings settings);
  ~SceneRun();
  SceneRun(const SceneRun &) = delete;
  SceneRun &operator=(const SceneRun &) = delete;

  FrameResult evaluate(std::int32_t frame);
  // The same into a result kept from an earlier frame, reusing its buffers.
  void evaluate(std::int32_t frame, FrameResult &into);
  // The displacement workers from the next frame on.
  void setThreads(int threads);
  // Whether the next frames render an image (and run the image filters over it).
  void setRender(bool render);

  // Names of the driven channels (item.channel), then of every envelope the instances
  // made (Item/Group/Envelope), in the order FrameResult gives them.
  const std::vector<std::string> &channelNames() const { return channelNames_; }
  // Names and polygons of the objects, in the order FrameResult gives them.
  std::vector<std::string> objectNames() const;
  // The scene item (index into document().items) of each object.
  std::size_t objectItem(std::size_t object) const;
  // A scene item's heading, pitch and bank (degrees) and a light's intensity in the frame
  // evaluated last, as the picture is drawn with them.
  std::array<double, 3> itemRotation(std::size_t item) const;
  double itemIntensity(std::size_t item) const;
  // The object's colour at each point (its item's colour where its mesh has no RGB map).
  const std::vector<std::array<float, 3>> &pointColours(std::size_t object) const;
  const PolygonList &polygons(std::size_t object) const;
  // The object's texture coordinates and normals as its mesh file gave them (empty for an
  // inline mesh).
  const SurfaceData &surface(std::size_t object) const;
  std::size_t instanceCount() const;

  // Where an item stands in the frame last evaluated (its document's settings before the
  // first): position, heading/pitch/bank in degrees, scale, and a light's intensity.
  struct ItemPose {
    std::array<double, 3> position{}, rotation{}, scale{1, 1, 1};
    double intensity = 0;
  };
  ItemPose itemPose(std::size_t item) const;
  // The object's mesh as the mesh service holds it: its rest points and vertex maps.
  MeshData objectMesh(std::size_t object) const;
  // The server names of the object's displacement handlers, in order.
  std::vector<std::string> displacementServers(std::size_t object) const;

  // A plug-in instance of the scene, for tools that open its panel.
  struct InstanceView {
    std::string where;  // its plug-in entry: "/items/I/plugins/P", "/items/I/channels/C/plugins/P",
                        // "/items/I/plugins/P/envelopes/Group/Envelope/plugins/Q", "/filters/P"
    ScenePath path;     // the same, read
    std::string className;
    std::string serverName;
    const Module *module = nullptr;
    void *instance = nullptr;                  // for opening its interface
    const HandlerInstance *handler = nullptr;  // for every call on the instance
  };
  // Every instance, in the order the scene lists them.
  std::vector<InstanceView> instances() const;
  // The host's item of the scene's item `index` (in the order the scene lists them).
  ZqItemID itemId(std::size_t index) const { return itemIds_.at(index); }

  // The scene as it stands now, every instance's data as it saves it now.
  SceneDocument save() const;
  // The scene as read, but for the points and maps of inline meshes: those are the mesh
  // service's now (an inline mesh here is empty; save() gives it whole).
  const SceneDocument &document() const { return scene_; }

  struct Instance;

 private:
  struct Object;
  struct Channel;
  struct ChannelDrive;
  struct Displacement;
  struct EnvelopeChannel;
  struct Pose;
  void buildItems();
  void addItem(std::size_t item);
  void addMesh(std::size_t item, ZqItemID id);
  void addChannels(std::size_t item);
  void addItemPlugins(std::size_t item);
  void addDisplacement(std::size_t item, const PluginDoc &doc, const ScenePath &path);
  void addFilters();
  void readBackground();
  std::unique_ptr<Instance> makeInstance(const PluginDoc &doc, ZqItemID item, const ScenePath &path);
  void applyEdits(Instance &inst, const PluginDoc &doc, ZqItemID item);
  void editPanel(Instance &inst, const PluginDoc &doc, const std::string &at);
  void attachEnvelopeHandlers(const EnvelopeDoc &doc, ZqEnvelopeID envelope, ZqItemID item, const ScenePath &owner);
  void nameEnvelopes();
  void driveChannels(std::int32_t frame, FrameResult &out);
  void moveItems(std::int32_t frame, double time);
  void displace(Object &object, std::int32_t frame, double time, std::vector<std::array<double, 3>> &into);
  double render(std::int32_t frame, FrameResult &out);
  void teardown();

  Host &host_;
  SceneDocument scene_;
  RunSettings settings_;
  ServerSet servers_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<ChannelDrive> drives_;      // per channel, in channels_' order
  std::vector<EnvelopeKey> channelKeys_;  // every channel's keys, channel after channel
  std::vector<std::unique_ptr<EnvelopeChannel>> envelopeChannels_;
  std::vector<ZqEnvelopeID> envelopeOutputs_;       // every envelope, as channelNames_ lists them
  std::vector<std::unique_ptr<Instance>> motions_;  // item motion handlers
  std::vector<std::unique_ptr<Instance>> filters_;  // image filters
  std::vector<std::size_t> motionItems_;            // the item of each motion handler
  std::vector<std::string> channelNames_;
  std::vector<ZqItemID> itemIds_;       // per scene item
  std::vector<std::size_t> hostItems_;  // per scene item: its index in the host's scene
  // Per scene item: its rotation and intensity in this frame, kept from frame to frame (a
  // motion handler's item starts each frame from its position in the scene document).
  std::vector<Pose> poses_;
  std::optional<Image> background_;
  std::unique_ptr<WorkerPool> pool_;  // started at the first frame shared by workers
};

}  // namespace zq
