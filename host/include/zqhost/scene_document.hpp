// A scene file as a person writes it and the host saves it: the frame range and rate,
// items with their meshes, channels and plug-in instances, and the image filters. Reading
// one checks everything before anything is loaded; the first fault throws
// SceneFormatError naming the file, the JSON path (or line and column) and what was
// expected.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zqhost/mesh_data.hpp"
#include "zqhost/saved_items.hpp"
#include "zqhost/scene.hpp"

namespace zq {

struct KeyDoc {
  double time = 0;
  double value = 0;
};

struct EnvelopeDoc;

// A plug-in instance: its server, the data it saved, and what a user did after loading
// it, applied in this order: edits in its panel (control label to value, in order; true
// presses a button), its envelopes as the user keyed them and the channel handlers put
// on them (envelopes the instance made under its item's channel group), and the layers
// of its procedural texture as the texture editor would set them.
// The values a channel or an envelope may take: after its keys and every channel handler
// on it, in order, its value is clamped into [min, max] (the modules never see a limit).
struct ValueRange {
  double min = 0, max = 1;
  double clamp(double v) const { return v < min ? min : v > max ? max : v; }
  bool operator==(const ValueRange &) const = default;
};

struct PluginDoc {
  std::string className;
  std::string server;
  std::optional<SavedItems> data;  // absent: a new instance, nothing loaded
  std::vector<std::pair<std::string, nlohmann::json>> panel;
  std::vector<EnvelopeDoc> envelopes;
  std::optional<nlohmann::json> texture;  // {"layers": [...]}
};

// An envelope an instance made, as a user works on it in the host: keys set in the
// graph editor, and the channel handlers attached to its channel, in order. Written as
// a bare key list when it has no handlers.
struct EnvelopeDoc {
  std::string path;  // "Group/Envelope" under the item's channel group
  std::vector<KeyDoc> keys;
  std::vector<PluginDoc> plugins{};   // ChannelHandlers
  std::optional<ValueRange> range{};  // the value clamped into it after the handlers
};

// A channel of an item: its own value (constant or keyed), then the channel handlers that
// act on it in order. A channel is one its item's type has (itemChannels: Position.X/Y/Z
// and Scale.X/Y/Z move and scale the item, an object's Rotation.H/P/B turn it, in
// degrees, and a light's Intensity is its brightness), or the user's own, marked so.
struct ChannelDoc {
  std::string name;
  double value = 0;
  std::vector<KeyDoc> keys;
  std::vector<PluginDoc> plugins;
  std::optional<ValueRange> range;  // the value clamped into it after the handlers
  bool user = false;                // the user's own channel: acts on nothing, its values are output
};

// The channels an item of that type has, in the order they are listed.
std::vector<std::string> itemChannels(ItemKind kind);

struct MeshSourceDoc {
  std::optional<std::filesystem::path> obj;  // absolute, resolved against the scene file
  std::vector<std::filesystem::path> targets;
  std::optional<std::filesystem::path> gltf;
  std::optional<MeshData> inlineMesh;
};

struct ItemDoc {
  std::string name;
  ItemKind kind = ItemKind::Null;
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 3> scale{1, 1, 1};
  // Objects and nulls: heading, pitch and bank in degrees, turning the item about its Y,
  // X and Z axes (right-handed: counter-clockwise seen from the axis' positive end),
  // bank first, then pitch, then heading.
  std::array<double, 3> rotation{0, 0, 0};
  std::array<float, 3> colour{0.8f, 0.8f, 0.8f};
  std::optional<MeshSourceDoc> mesh;                  // objects only
  std::array<double, 3> target{0, 0, 0};              // cameras: the point looked at
  double fieldOfView = 40;                            // cameras
  std::array<double, 3> direction{-0.4, -0.6, -1.0};  // lights
  double intensity = 1.0;                             // lights
  std::vector<ChannelDoc> channels;
  std::vector<PluginDoc> plugins;  // displacement and motion handlers, in order
};

// A sound the scene plays by itself, not through a SoundRig instance that reads it: the
// speech a mouth was keyed from, heard with its keys in serve and in the movie.
struct SoundtrackEntry {
  std::filesystem::path file;  // absolute, resolved against the scene file
  double timeOffset = 0;       // seconds: at scene time t the file plays from t + timeOffset
  bool operator==(const SoundtrackEntry &) const = default;
};

struct SceneDocument {
  std::filesystem::path file;  // where it was read from; relative paths resolve against it
  double framesPerSecond = 30;
  std::int32_t firstFrame = 0;
  std::int32_t lastFrame = 60;
  int width = 320;
  int height = 240;
  std::optional<std::filesystem::path> background;
  std::vector<ItemDoc> items;
  std::vector<PluginDoc> filters;  // image filters over every rendered frame, in order
  std::vector<SoundtrackEntry> soundtrack;
};

}  // namespace zq
