// "Texture Functions": the table modules call, over the host's textures. Every slot is
// traced when the trace is on; evaluate tests that first, so the off case costs one branch.
#include <cstdio>

#include "texture.hpp"
#include "texture_saved.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {

// Records misuse in the host's accounting instead of throwing, because the callers are slots that
// modules call through a plain function table.
void deadUse(TextureServices &set, const char *slot, ZqTextureID texture) {
  set.host().accounting().violation(std::string("Texture Functions ") + slot + " of texture " + handleText(texture) +
                                    ", which is not live");
}

}  // namespace

// The slot functions: each finds the current texture set and the texture behind a handle,
// records a dead handle as misuse and does nothing with it.
struct TextureSlots {
  static TextureServices *set() { return TextureServices::active(); }

  // Gives null for both a null and a dead handle, but records only the dead one: passing null is
  // not counted as misuse. Callers must test the result.
  static Texture *live(TextureServices &s, ZqTextureID texture, const char *slot) {
    Texture *t = s.find(texture);
    if (!t && texture) deadUse(s, slot, texture);
    return t;
  }

  static ZqTextureID create(std::int32_t valueType, const char *name, void *context, void *userData) {
    TextureServices *s = set();
    if (!s) return nullptr;
    ZqTextureID handle = s->create(valueType, name ? name : "", userData);
    // Traced after the call, unlike destroy or copy, so that the record can carry the resulting
    // handle, null included.
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 3,
                             {traced(valueType), traced(name), traced(context), traced(userData)}, traced(handle));
    return handle;
  }

  static void destroy(ZqTextureID texture) {
    TextureServices *s = set();
    if (!s) return;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 4, {traced(texture)});
    // Tested here because the set's own destroy returns silently when it finds no texture. A null
    // handle passes this test and ends there, unrecorded.
    if (texture && !s->find(texture)) {
      deadUse(*s, "destroy", texture);
      return;
    }
    s->destroy(texture);
  }

  static const char *copy(ZqTextureID to, ZqTextureID from) {
    TextureServices *s = set();
    if (!s) return nullptr;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 5, {traced(to), traced(from)});
    Texture *dest = live(*s, to, "copy");
    Texture *src = live(*s, from, "copy");
    // Both handles are looked up before this test, so a copy between two dead textures records two
    // violations.
    if (!dest || !src) return "copy needs two live textures";
    dest->copyFrom(*src);
    return nullptr;
  }

  static void setTime(ZqTextureID texture, double time, std::int32_t frame) {
    TextureServices *s = set();
    if (!s) return;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 6, {traced(texture), traced(time), traced(frame)});
    if (Texture *t = live(*s, texture, "set time")) t->setTime(time, frame);
  }

  static void endUpdate(ZqTextureID texture) {
    TextureServices *s = set();
    if (!s) return;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 7, {traced(texture)});
    Texture *t = live(*s, texture, "end of update");
    if (!t) return;
    // An end without a set time before it is recorded as misuse, yet the texture's endUpdate still
    // runs.
    if (!t->updating())
      s->host().accounting().violation("Texture Functions end of update of texture " + handleText(texture) +
                                       " without a set time before it");
    t->endUpdate();
  }

  static const char *load(ZqTextureID texture, const LoadStream *stream) {
    TextureServices *s = set();
    if (!s) return nullptr;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 8, {traced(texture), traced(stream)});
    Texture *t = live(*s, texture, "load");
    if (!t) return "load of a texture that is not live";
    if (!stream) return "load without a stream";
    return loadTexture(*t, *stream);
  }

  static const char *save(ZqTextureID texture, const SaveStream *stream) {
    TextureServices *s = set();
    if (!s) return nullptr;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 9, {traced(texture), traced(stream)});
    Texture *t = live(*s, texture, "save");
    if (!t) return "save of a texture that is not live";
    if (!stream) return "save without a stream";
    saveTexture(*t, *stream);
    return nullptr;
  }

  static double evaluate(ZqTextureID texture, const SamplePoint *sample, double *output) {
    TextureServices *s = set();
    if (!s) return 1.0;
    const Texture *t = s->find(texture);
    // With no live texture, no sample or no output, the weight is 1.0 and output is left
    // unwritten, so a caller can't take 1.0 as proof that a value was stored.
    const double weight = t && sample && output ? t->evaluate(*sample, output) : 1.0;
    if (!t && texture) [[unlikely]]
      deadUse(*s, "evaluate", texture);
    // The test comes before the call so that the argument list is not built while the trace is
    // off; this slot is the one that checks it itself.
    if (s->host().trace().on()) [[unlikely]]
      s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 10, {traced(texture), traced(sample), traced(output)},
                               traced(weight));
    return weight;
  }

  static void *userData(ZqTextureID texture) {
    TextureServices *s = set();
    if (!s) return nullptr;
    Texture *t = live(*s, texture, "user data");
    void *data = t ? t->userData() : nullptr;
    s->host().trace().record(ZQ_TEXTURE_FUNCTIONS, 19, {traced(texture)}, traced(data));
    return data;
  }
};

TextureServices::TextureServices() {
  table_.create = &TextureSlots::create;
  table_.destroy = &TextureSlots::destroy;
  table_.copy = &TextureSlots::copy;
  table_.setTime = &TextureSlots::setTime;
  table_.endUpdate = &TextureSlots::endUpdate;
  table_.load = &TextureSlots::load;
  table_.save = &TextureSlots::save;
  table_.evaluate = &TextureSlots::evaluate;
  table_.userData = &TextureSlots::userData;
}

TextureServices::~TextureServices() = default;

void TextureServices::install(Host &host) {
  // create and destroy go through host_, so install has to come before them. The host is given the
  // address of table_, a member, so this object must stay in place for as long as modules use the
  // table.
  host_ = &host;
  host.services().add(ZQ_TEXTURE_FUNCTIONS, &table_);
}

ZqTextureID TextureServices::create(std::int32_t valueType, const std::string &name, void *userData) {
  // Counts down injected failures: at 2, the next two creates give null and the third goes on. It
  // is tested before the value type, so a create with a bad type uses one up too.
  if (failCreates_ > 0) {
    --failCreates_;
    return nullptr;
  }
  if (valueType != ZQ_TEXTURE_COLOUR && valueType != ZQ_TEXTURE_SCALAR) return nullptr;
  slots_.push_back(std::make_unique<Texture>(valueType, name, userData));
  // The handle is the slot's index plus one, taken after the push: the first texture gets 1, which
  // keeps null free to mean no texture. Destroying empties a slot without removing it, so after
  // handle 2 is destroyed the next create gives 3, and an old handle does not come to name a newer
  // texture.
  auto handle = reinterpret_cast<ZqTextureID>(static_cast<std::uintptr_t>(slots_.size()));
  byUserData_[userData].push_back(handle);
  host_->accounting().created(ObjectKind::Texture, handle, name);
  return handle;
}

void TextureServices::destroy(ZqTextureID texture) {
  Texture *t = find(texture);
  if (!t) return;
  host_->accounting().released(ObjectKind::Texture, texture, "Texture Functions destroy");
  // Must run before the reset below, since it reads the user data from the texture. A list that
  // becomes empty is erased because newestWithUserData calls back() on whatever list it finds.
  if (auto same = byUserData_.find(t->userData()); same != byUserData_.end()) {
    std::erase(same->second, texture);
    if (same->second.empty()) byUserData_.erase(same);
  }
  slots_[reinterpret_cast<std::uintptr_t>(texture) - 1].reset();
}

// For the host's own use: a dead handle gives 1.0 with output untouched, and is neither traced nor
// recorded as misuse as in the slot of the same name.
double TextureServices::evaluate(ZqTextureID texture, const SamplePoint &sample, double *output) const {
  const Texture *t = find(texture);
  return t ? t->evaluate(sample, output) : 1.0;
}

// The lookup behind the host-side accessors. Where a slot records a dead handle and carries on,
// this throws, with `what` naming the accessor in the message.
Texture &TextureServices::need(ZqTextureID texture, const char *what) const {
  Texture *t = find(texture);
  if (!t) throw HostError(std::string(what) + ": texture " + handleText(texture) + " is not live");
  return *t;
}

const std::vector<Layer> &TextureServices::layers(ZqTextureID texture) const {
  return need(texture, "layers").layers();
}

// Checks the whole list before changing the texture, so one bad layer leaves the old layers in
// place. Layers are refused here rather than adjusted, unlike those loadTexture reads; the index
// in the message counts from 0.
void TextureServices::setLayers(ZqTextureID texture, std::vector<Layer> layers) {
  Texture &t = need(texture, "setLayers");
  if (layers.size() > kMaxLayers)
    throw HostError("texture \"" + t.name() + "\": " + std::to_string(layers.size()) + " layers, expected at most " +
                    std::to_string(kMaxLayers));
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (auto why = checkLayer(layers[i]); !why.empty())
      throw HostError("texture \"" + t.name() + "\" layer " + std::to_string(i) + ": " + why);
  t.setLayers(std::move(layers));
}

std::int32_t TextureServices::valueType(ZqTextureID t) const { return need(t, "valueType").valueType(); }
const std::string &TextureServices::name(ZqTextureID t) const { return need(t, "name").name(); }
void *TextureServices::userData(ZqTextureID t) const { return need(t, "userData").userData(); }
double TextureServices::time(ZqTextureID t) const { return need(t, "time").time(); }
std::int32_t TextureServices::frame(ZqTextureID t) const { return need(t, "frame").frame(); }

std::size_t TextureServices::liveCount() const {
  std::size_t n = 0;
  for (const auto &slot : slots_) n += slot != nullptr;
  return n;
}

std::vector<ZqTextureID> TextureServices::handles() const {
  std::vector<ZqTextureID> out;
  // Turns slot indexes back into handles, oldest first: with the second of three textures
  // destroyed, the result is 1 and 3.
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]) out.push_back(reinterpret_cast<ZqTextureID>(static_cast<std::uintptr_t>(i + 1)));
  return out;
}

ZqTextureID TextureServices::newestWithUserData(const void *userData) const {
  // create appends to the list, so its last entry is the newest texture still live with this user
  // data.
  const auto same = byUserData_.find(userData);
  return same == byUserData_.end() ? nullptr : same->second.back();
}

ZQ_HOST_SERVICE_SET(TextureServices);

}  // namespace zq
