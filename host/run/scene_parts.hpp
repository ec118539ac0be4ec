// The parts a SceneRun is made of, shared by the files that build it (scene_build,
// scene_edits), run its frames (scene_run, displacement, picture) and save it
// (scene_save): what each instance, object and channel holds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zqhost/command.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/handler_instance.hpp"
#include "zqhost/mesh.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/scene_run.hpp"

namespace zq {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The setting of its item that a channel drives, found once when the channel is made.
struct ChannelTarget {
  enum class Setting { None, Position, Scale, Rotation, Intensity };
  Setting setting = Setting::None;
  int axis = 0;
};

// The channels of an item's type named below drive its position, scale, rotation or
// intensity; a user's channel, or any other, drives none.
ChannelTarget channelTarget(const ChannelDoc &doc);

// What the picture needs of an item's settings in a frame besides its position and scale
// (those are the host's item's): its own, as its channels leave them.
struct SceneRun::Pose {
  std::array<double, 3> rotation{};
  double intensity = 0;

  explicit Pose(const ItemDoc &item) : rotation(item.rotation), intensity(item.intensity) {}
};

struct SceneRun::Instance {
  Instance(Host &host, const HandlerServer &server, ScenePath at)
      : handler(host, server), path(std::move(at)), where(path.text()) {}
  HandlerInstance handler;
  ScenePath path;     // of its plug-in entry
  std::string where;  // the same as text, for messages
  // A displacement handler hears the scene's frame changes (a panel's GoToFrame) until
  // it goes.
  CommandServices *commands = nullptr;
  CommandServices::ListenerId listener = 0;
  ~Instance() {
    if (commands) commands->remove(listener);
  }
};

struct SceneRun::Object {
  std::size_t item = 0;  // index into the scene's items
  ZqItemID id = nullptr;
  std::vector<std::unique_ptr<Instance>> handlers;
  // What the per-point loop calls: each handler, in order.
  std::vector<const HandlerInstance *> evaluators;
  bool inlined = false;  // its mesh came inline in the scene document
  std::vector<std::array<double, 3>> rest;
  PolygonList polygons;
  SurfaceData surface;                        // its mesh file's texture coordinates and normals, for the output
  std::vector<std::array<float, 3>> colours;  // per point from the mesh's RGB map; empty without one
  // One accessor per displacement worker, kept from frame to frame: a handler selects a
  // map in the accessor and then reads from it, so one accessor never serves two points
  // at once.
  std::vector<AccessorLease> leases;
};

struct SceneRun::Channel {
  std::size_t item = 0;
  std::size_t index = 0;  // into the item's channels
  ZqChannelID id = nullptr;
  std::vector<std::unique_ptr<Instance>> plugins;
};

// What a frame reads of a channel, in the order the channels are driven: kept apart
// from the rest of the channel, with the keys of every channel in one array, so that a
// frame goes straight through both however many channels there are.
struct SceneRun::ChannelDrive {
  double value = 0;                          // without keys
  std::uint32_t firstKey = 0, keyCount = 0;  // in channelKeys_
  std::uint32_t item = 0;                    // the scene item it drives
  std::uint32_t hostItem = 0;                // that item's index in the host's scene
  ChannelTarget target;
  const Channel *handled = nullptr;  // the channel, when channel handlers act on its value
  std::optional<ValueRange> range;   // clamped into after the handlers
};

// The channel of an envelope an instance made, and the channel handlers attached to it.
struct SceneRun::EnvelopeChannel {
  std::string owner;  // the scene path of the instance that made the envelope
  std::string path;   // the envelope's entry in that instance's envelopes
  ZqEnvelopeID envelope = nullptr;
  ZqChannelID channel = nullptr;
  std::optional<ValueRange> range;        // clamped into after the handlers
  EnvelopeServices *envelopes = nullptr;  // set once the handlers are attached
  std::vector<std::unique_ptr<Instance>> plugins;
  // Detached before the handlers go, so that no evaluation reaches them afterwards.
  ~EnvelopeChannel() {
    if (envelopes) envelopes->detachHandlers(envelope);
  }
};

}  // namespace zq
