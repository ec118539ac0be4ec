// "Texture Editor": client entries of the host's texture editor, tracked by the
// accounting from subscribe to release, and the openings of the editor on a texture.
#include <cstdio>

#include "zqhost/textures.hpp"

namespace zq {

// The functions behind the table's slots. They have no object of their own, so each finds the
// service through active() and does nothing, or gives null, when no host runs.
struct EditorSlots {
  static ZqEditorEntryID subscribe(const char *clientName, std::uint32_t flags, std::int32_t reserved,
                                   const void *reserved1, const void *reserved2, TextureEditorEvent onEvent) {
    TextureEditorServices *s = TextureEditorServices::active();
    if (!s) return nullptr;
    ZqEditorEntryID entry = s->subscribe(clientName ? clientName : "", flags, onEvent);
    // Recorded after the call because the trace includes the new handle. It keeps the name as the
    // client passed it, null included, while the entry stores "".
    s->host_->trace().record(ZQ_TEXTURE_EDITOR, 0,
                             {traced(clientName), traced(flags), traced(reserved), traced(reserved1), traced(reserved2),
                              traced(reinterpret_cast<const void *>(onEvent))},
                             traced(entry));
    return entry;
  }

  static void release(ZqEditorEntryID entry) {
    TextureEditorServices *s = TextureEditorServices::active();
    if (!s) return;
    s->host_->trace().record(ZQ_TEXTURE_EDITOR, 1, {traced(entry)});
    // A null entry is traced and otherwise ignored; a dead non-null one goes on to the accounting.
    if (entry) s->release(entry);
  }

  static void open(ZqEditorEntryID entry, ZqTextureID texture, const char *title) {
    TextureEditorServices *s = TextureEditorServices::active();
    if (!s) return;
    s->host_->trace().record(ZQ_TEXTURE_EDITOR, 2, {traced(entry), traced(texture), traced(title)});
    // Only the entry is checked here; the texture handle is stored as given.
    if (!s->entry(entry)) {
      s->host_->accounting().violation("Texture Editor open through entry " + handleText(entry) +
                                       ", which is not live");
      return;
    }
    // Appended in order, since openedFor() searches from the back for the latest opening.
    s->openings_.push_back({entry, texture, title ? title : ""});
  }
};

TextureEditorServices::TextureEditorServices() {
  table_.subscribe = &EditorSlots::subscribe;
  table_.release = &EditorSlots::release;
  table_.open = &EditorSlots::open;
}

TextureEditorServices::~TextureEditorServices() = default;

// Must run before any subscribe or release, which use host_ unchecked.
void TextureEditorServices::install(Host &host) {
  host_ = &host;
  host.services().add(ZQ_TEXTURE_EDITOR, &table_);
}

ZqEditorEntryID TextureEditorServices::subscribe(std::string clientName, std::uint32_t flags,
                                                 TextureEditorEvent onEvent) {
  // The name is copied here because the accounting takes the original by move below.
  slots_.push_back(std::make_unique<Entry>(Entry{clientName, flags, onEvent}));
  // The handle is the slot's index plus one, so the first client gets 1 and null never names an
  // entry.
  auto handle = reinterpret_cast<ZqEditorEntryID>(static_cast<std::uintptr_t>(slots_.size()));
  host_->accounting().created(ObjectKind::EditorEntry, handle, std::move(clientName));
  return handle;
}

// Both outcomes are reported to the accounting, but only a live entry is destroyed. The slot is
// emptied, not erased: erasing it would shift later entries under other clients' handles.
bool TextureEditorServices::release(ZqEditorEntryID entry) {
  const auto id = reinterpret_cast<std::uintptr_t>(entry);
  if (!this->entry(entry)) {
    host_->accounting().released(ObjectKind::EditorEntry, entry, "Texture Editor release");
    return false;
  }
  host_->accounting().released(ObjectKind::EditorEntry, entry, "Texture Editor release");
  slots_[id - 1].reset();
  return true;
}

// Gives null for a null handle, one beyond the slots, or one already released. The pointer is good
// until the entry is released.
const TextureEditorServices::Entry *TextureEditorServices::entry(ZqEditorEntryID entry) const {
  const auto id = reinterpret_cast<std::uintptr_t>(entry);
  if (id == 0 || id > slots_.size()) return nullptr;
  return slots_[id - 1].get();
}

std::size_t TextureEditorServices::liveCount() const {
  std::size_t n = 0;
  for (const auto &slot : slots_) n += slot != nullptr;
  return n;
}

// When several live clients share a name, the earliest subscribed is found.
ZqEditorEntryID TextureEditorServices::findClient(const std::string &clientName) const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] && slots_[i]->clientName == clientName)
      return reinterpret_cast<ZqEditorEntryID>(static_cast<std::uintptr_t>(i + 1));
  return nullptr;
}

ZQ_HOST_SERVICE_SET(TextureEditorServices);

}  // namespace zq
