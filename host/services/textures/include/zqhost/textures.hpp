// Procedural textures ("Texture Functions") and the texture editor ("Texture Editor").
//
// A texture is a stack of layers evaluated bottom to top. Each layer makes a pattern value
// t in [0, 1] at the sample point (fractal noise, ripples, a gradient, a checkerboard, or
// a constant), mixes its two colours by t (a scalar texture uses the first component of
// each), blends that over what the layers below made, and lays it on with its opacity.
// A colour texture gives the composited colour and the weight the caller's own colour
// keeps (1 where nothing covers it); a scalar texture gives the composited value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zq_eval.h"
#include "zq_texture.h"
#include "zq_texture_editor.h"
#include "zqhost/host.hpp"

namespace zq {

enum class LayerKind : std::int32_t {
  Constant = 0,
  FractalNoise = 1,  // fBm of gradient noise
  Ripples = 2,       // rings around the centre, moving outward with speed
  Gradient = 3,      // from `start` to `end` along an axis
  Checkerboard = 4,  // cells of `size`
};

enum class BlendMode : std::int32_t {
  Normal = 0,
  Add = 1,
  Subtract = 2,
  Multiply = 3,
  Difference = 4,
};

// Which position of the sample a layer reads.
enum class LayerPosition : std::int32_t { First = 0, Second = 1 };

// The gradient's axis that means "the sample's own coordinate along its axis".
inline constexpr std::int32_t kGradientSampleAxis = -1;
inline constexpr std::int32_t kMaxOctaves = 12;
inline constexpr std::size_t kMaxLayers = 64;

// One layer, as the editor shows it and as it is saved: single-precision numbers, so a
// saved and loaded texture evaluates bit for bit as before.
struct Layer {
  LayerKind kind = LayerKind::Constant;
  BlendMode blend = BlendMode::Normal;
  LayerPosition position = LayerPosition::First;
  float opacity = 1.0f;                             // 0 to 1
  std::array<float, 3> colourA{1.0f, 1.0f, 1.0f};   // at t = 0 (a constant's colour)
  std::array<float, 3> colourB{0.0f, 0.0f, 0.0f};   // at t = 1
  std::array<float, 3> centre{0.0f, 0.0f, 0.0f};    // pattern origin
  std::array<float, 3> size{1.0f, 1.0f, 1.0f};      // pattern scale per axis, non-zero
  std::int32_t octaves = 4;                         // fractal noise: 1 to kMaxOctaves
  float contrast = 1.0f;                            // fractal noise: spread around 0.5
  float speed = 0.0f;                               // ripples: waves per second outward; noise: drift per second
  std::int32_t gradientAxis = kGradientSampleAxis;  // -1, 0, 1 or 2
  float start = 0.0f;                               // gradient: coordinate where t = 0
  float end = 1.0f;                                 // gradient: coordinate where t = 1

  bool operator==(const Layer &) const = default;
};

// Why a layer cannot be used, as one line ("opacity 1.5, expected 0 to 1"), or empty.
std::string checkLayer(const Layer &layer);
// The nearest usable layer: each field out of range or not finite replaced by its
// nearest usable value (or its default). What load does with damaged data.
Layer sanitized(Layer layer);

class Texture;

class TextureServices final : public ServiceSet {
 public:
  TextureServices();
  ~TextureServices() override;
  void install(Host &host) override;

  // The table behind "Texture Functions".
  const TextureFunctions &table() const { return table_; }

  // The same operations as the table's slots, for the host's own use (no trace).
  ZqTextureID create(std::int32_t valueType, const std::string &name, void *userData);
  void destroy(ZqTextureID texture);
  double evaluate(ZqTextureID texture, const SamplePoint &sample, double *output) const;

  // Editing, as the texture editor does. setLayers throws HostError naming the layer and
  // the field when a layer is out of range (checkLayer) or there are more than kMaxLayers.
  bool live(ZqTextureID texture) const { return find(texture) != nullptr; }
  const std::vector<Layer> &layers(ZqTextureID texture) const;
  void setLayers(ZqTextureID texture, std::vector<Layer> layers);
  std::int32_t valueType(ZqTextureID texture) const;
  const std::string &name(ZqTextureID texture) const;
  void *userData(ZqTextureID texture) const;
  double time(ZqTextureID texture) const;
  std::int32_t frame(ZqTextureID texture) const;
  std::size_t liveCount() const;
  // Every live texture, oldest first.
  std::vector<ZqTextureID> handles() const;
  // The newest live texture made with this user data (an instance's own), or null: by
  // hash, as a scene building thousands of instances asks for each one's.
  ZqTextureID newestWithUserData(const void *userData) const;

  // Fault injection: the next `count` creates give null.
  void failCreates(int count) { failCreates_ = count; }

  // Slot functions reach the textures through here; null when no host runs.
  static TextureServices *active() { return Host::exists() ? &Host::current().set<TextureServices>() : nullptr; }
  Texture *find(ZqTextureID texture) const {
    const auto id = reinterpret_cast<std::uintptr_t>(texture);
    if (id == 0 || id > slots_.size()) return nullptr;
    return slots_[id - 1].get();
  }
  Host &host() const { return *host_; }

 private:
  friend struct TextureSlots;
  Texture &need(ZqTextureID texture, const char *what) const;

  TextureFunctions table_{};
  Host *host_ = nullptr;
  // Index id - 1; a destroyed texture leaves its slot empty and its id is never given
  // again, so a dead handle is always recognised.
  std::vector<std::unique_ptr<Texture>> slots_;
  // The live textures of each user data, oldest first.
  std::unordered_map<const void *, std::vector<ZqTextureID>> byUserData_;
  int failCreates_ = 0;
};

// "Texture Editor": the clients subscribed to the editor, each with its event callback.
class TextureEditorServices final : public ServiceSet {
 public:
  TextureEditorServices();
  ~TextureEditorServices() override;
  void install(Host &host) override;

  const TextureEditor &table() const { return table_; }

  struct Entry {
    std::string clientName;
    std::uint32_t flags = 0;
    TextureEditorEvent onEvent = nullptr;
  };
  struct Opening {
    ZqEditorEntryID entry = nullptr;
    ZqTextureID texture = nullptr;
    std::string title;  // empty for the host's own
  };

  // A new client entry, tracked by the accounting until it is released.
  ZqEditorEntryID subscribe(std::string clientName, std::uint32_t flags, TextureEditorEvent onEvent);
  // False, with a violation recorded, when the entry is not live.
  bool release(ZqEditorEntryID entry);
  const Entry *entry(ZqEditorEntryID entry) const;
  std::size_t liveCount() const;
  // The live entry subscribed under that client name, or null.
  ZqEditorEntryID findClient(const std::string &clientName) const;
  const std::vector<Opening> &openings() const { return openings_; }

  // The editor as the user drives it. One parameter of one layer, named as scene files
  // name it ("kind", "opacity", "colour", ...), its value as text ("noise", "0.5",
  // "1 0.5 0").
  struct Parameter {
    std::size_t layer = 0;
    std::string name;
    std::string value;
    bool operator==(const Parameter &) const = default;
  };
  // Every parameter of every layer of a live texture, layer by layer, each layer's in
  // one fixed order. Throws HostError for a texture that is not live.
  std::vector<Parameter> parameters(ZqTextureID texture) const;
  // The words a named parameter takes ("kind": "constant", "noise", ...), in the editor's
  // order; empty for a parameter that takes numbers.
  static std::vector<std::string> choices(std::string_view name);
  // The user changes one parameter of one layer in the editor open on the texture: the
  // texture takes the new layer, then the client the editor was last opened for on that
  // texture hears ZQ_TEXTURE_EDITOR_CHANGED with the texture. Gives the callback's result.
  // Throws HostError, changing nothing, when the editor was not opened on the texture
  // through an entry that is still live, there is no such layer or parameter, or the value
  // does not read as that parameter or is out of its range.
  std::int32_t setParameter(ZqTextureID texture, std::size_t layer, std::string_view name, std::string_view value);
  // The same with a whole new list of layers (layers added or removed).
  std::int32_t setLayers(ZqTextureID texture, std::vector<Layer> layers);

  static TextureEditorServices *active() {
    return Host::exists() ? &Host::current().set<TextureEditorServices>() : nullptr;
  }

 private:
  friend struct EditorSlots;
  // The entry the editor was last opened through on the texture, still live; or throws.
  const Entry &openedFor(ZqTextureID texture, ZqEditorEntryID *entry) const;
  TextureEditor table_{};
  Host *host_ = nullptr;
  std::vector<std::unique_ptr<Entry>> slots_;  // index id - 1, as the textures
  std::vector<Opening> openings_;
};

}  // namespace zq
