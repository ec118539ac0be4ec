// Envelopes, keys, channel groups and events: the behaviour behind "Animation
// Envelopes" and "Channel Info".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "envelope_state.hpp"
#include "interpolation.hpp"
#include "zqhost/platform.hpp"

namespace zq {
namespace {

// The live toolkit block that holds data, if a toolkit is there to ask.
std::optional<std::pair<const void *, std::uint64_t>> toolkitBlock(const void *data) {
  // Gives nothing for null data and for data outside the toolkit's live blocks. The serial goes
  // with the address so that a later block at the same address is told apart from the one first
  // seen.
  if (data)
    if (auto b = toolkitAccounting().blockContaining(data)) return std::make_pair(b->address, b->serial);
  return std::nullopt;
}

}  // namespace

EnvelopeServices::EnvelopeServices() = default;
EnvelopeServices::~EnvelopeServices() = default;

// Text for violation messages. It uses peek, so a dead handle gives just its number and reports
// nothing itself.
std::string EnvelopeServices::describe(ZqEnvelopeID id) const {
  const Envelope *e = peek(id);
  return "envelope " + handleText(id) + (e ? " \"" + e->name + "\"" : std::string());
}

// Maps a handle to its place by arithmetic, without a search: kFirstHandle + kHandleStep is place
// 0, kFirstHandle + 3 * kHandleStep is place 2. Channel groups draw from the same counter, so a
// group's handle lands on an empty place or past the end and gives null, as does a destroyed
// envelope's. A handle off the step is turned away before the division.
const EnvelopeServices::Slot *EnvelopeServices::slot(ZqEnvelopeID id) const {
  const auto handle = reinterpret_cast<std::uintptr_t>(id);
  if (handle <= kFirstHandle || (handle - kFirstHandle) % kHandleStep != 0) return nullptr;
  const std::size_t place = (handle - kFirstHandle) / kHandleStep - 1;
  return place < slots_.size() && slots_[place].envelope ? &slots_[place] : nullptr;
}

EnvelopeServices::Slot *EnvelopeServices::slot(ZqEnvelopeID id) {
  // as_const picks the const overload; without it this would call itself without end.
  return const_cast<Slot *>(std::as_const(*this).slot(id));
}

const EnvelopeServices::Envelope *EnvelopeServices::peek(ZqEnvelopeID id) const {
  const Slot *s = slot(id);
  return s ? s->envelope : nullptr;
}

// The lookup for calls that name a handle: a dead one is put in the accounting under the name of
// the call. Code that only wants to know whether an envelope exists uses peek or slot, which stay
// silent.
EnvelopeServices::Envelope *EnvelopeServices::find(ZqEnvelopeID id, const char *call) {
  if (Slot *s = slot(id)) return s->envelope;
  host_->accounting().violation(std::string("Animation Envelopes ") + call + " of envelope " + handleText(id) +
                                ", which is not live");
  return nullptr;
}

const EnvelopeServices::Group *EnvelopeServices::peekGroup(ZqChanGroupID id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second.get();
}

EnvelopeServices::Group *EnvelopeServices::findGroupState(ZqChanGroupID id, const char *call) {
  auto it = groups_.find(id);
  if (it != groups_.end()) return it->second.get();
  host_->accounting().violation(std::string("Animation Envelopes ") + call + " of channel group " + handleText(id) +
                                ", which is not live");
  return nullptr;
}

// The counter only goes up and is shared by all envelopes, so a key ID is not given twice and
// stays valid when its key moves within keys_.
ZqKeyID EnvelopeServices::freshKey() {
  nextKey_ += 0x10;
  return reinterpret_cast<ZqKeyID>(nextKey_);
}

// ---- events --------------------------------------------------------------------------

void EnvelopeServices::fire(Envelope &env, std::int32_t event) {
  // The callback may destroy this very envelope, so env must not be touched after the call.
  if (!env.callback) return;
  if (env.dataBlock) {
    // Data that lay in a toolkit block at registration must still lie in that same block. If the
    // block was freed and its address given out again, the serial differs and the event is
    // refused. Data that was in no toolkit block has no dataBlock and skips this check.
    auto now = toolkitBlock(env.data);
    if (!now || *now != *env.dataBlock) {
      ++eventsRefused_;
      host_->accounting().violation("event " + std::to_string(event) + " of " + describe(env.id) +
                                    ": its callback's user data " + handleText(env.data) +
                                    " lies in a toolkit block that was freed; the callback was not called");
      return;
    }
  }
  ++eventsCalled_;
  env.callback(env.data, env.id, event);
}

void EnvelopeServices::setEventFunc(ZqEnvelopeID id, ZqEnvelopeEventFunc fn, void *data) {
  Envelope *env = find(id, "setEventFunc");
  if (!env) return;
  env->callback = fn;
  env->data = fn ? data : nullptr;
  // The block is noted now, while the data is expected to be live, since fire compares against it
  // later. Clearing the function clears the data and the block too.
  env->dataBlock = fn ? toolkitBlock(data) : std::nullopt;
}

// ---- envelopes -----------------------------------------------------------------------

ZqEnvelopeID EnvelopeServices::create(ZqChanGroupID group, const char *name, std::int32_t type) {
  Group *g = nullptr;
  if (group) {
    g = findGroupState(group, "create");
    // A dying group takes no new members: destroyGroup walks copies of its lists, so an envelope
    // added by a callback meanwhile would be left behind with a dead group.
    if (!g || g->dying) return nullptr;
  }
  const std::string text = name ? name : "";
  if (refuseCreate && refuseCreate(text)) return nullptr;
  nextHandle_ += kHandleStep;
  auto id = reinterpret_cast<ZqEnvelopeID>(nextHandle_);
  auto env = std::make_unique<Envelope>();
  env->id = id;
  env->name = text;
  env->type = type;
  env->group = group;
  env->madeByModule = true;
  const std::size_t place = (nextHandle_ - kFirstHandle) / kHandleStep - 1;
  // Groups made since the last envelope used up handles, so the place may lie several beyond the
  // end; the resize fills the gap with empty slots.
  if (slots_.size() <= place) slots_.resize(place + 1);
  // An empty run starting at the end of keys_: the first key goes in without a move if no other
  // envelope has added keys by then.
  slots_[place] = Slot{env.get(), keys_.size(), 0, false};
  envelopes_.emplace(id, std::move(env));
  if (g) g->envelopes.push_back(id);
  host_->accounting().created(ObjectKind::Envelope, id, text);
  return id;
}

void EnvelopeServices::erase(ZqEnvelopeID id) {
  auto it = envelopes_.find(id);
  if (it == envelopes_.end()) return;
  // The group may already be gone: a callback of the dying envelope can destroy it, and that skips
  // this envelope because it is marked dying. Hence the check before its list is touched.
  if (it->second->group)
    if (auto g = groups_.find(it->second->group); g != groups_.end()) std::erase(g->second->envelopes, id);
  if (it->second->madeByModule) host_->accounting().released(ObjectKind::Envelope, id, "destroy");
  // The slot must be fetched while it still points to the envelope, since slot gives null for an
  // empty one. Its keys stay in keys_ as dead places until the next packing.
  Slot &s = *slot(id);
  deadKeys_ += s.keyCount;
  s = Slot{};
  envelopes_.erase(it);
}

void EnvelopeServices::destroy(ZqEnvelopeID id, const char *by) {
  Envelope *env = find(id, by);
  if (!env || env->dying) return;  // a callback destroying its own dying envelope
  // Marked before the event, so that a callback that destroys the envelope again returns early and
  // one that sets a key is refused. The envelope can still be looked up and evaluated during the
  // event; it is erased only afterwards.
  env->dying = true;
  fire(*env, ZQ_ENVELOPE_EVENT_DESTROYED);
  erase(id);
}

// ---- keys ---------------------------------------------------------------------------
//
// An envelope's keys lie together in keys_, in increasing time. One that gains a key
// grows in place when its keys are the last there; otherwise they move to the end, and
// once most of the array is places left behind, it is packed again in envelope order.

void EnvelopeServices::insertKey(Slot &s, std::size_t at, const Key &key) {
  // True when other keys lie behind this run. The run is copied to the end and its old places
  // count as dead. With 3 keys at 10 and 20 places in all, the copies take 20 to 22, deadKeys_
  // grows by 3 and firstKey becomes 20.
  if (s.firstKey + s.keyCount != keys_.size()) {
    const std::size_t moved = keys_.size();
    // Room for the copies and the new key at once, so neither the loop nor the insert below
    // reallocates.
    keys_.reserve(moved + s.keyCount + 1);
    for (std::size_t k = 0; k < s.keyCount; ++k) keys_.push_back(keys_[s.firstKey + k]);
    deadKeys_ += s.keyCount;
    s.firstKey = moved;
  }
  // "at" counts from the envelope's own first key, not from the start of keys_. Spans and
  // iterators into keys_ taken before this call are no longer valid.
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(s.firstKey + at), key);
  ++s.keyCount;
  // Packs only when more than 64 places are dead and they are over half of the array: 66 dead of
  // 130 packs down to 64, while 64 dead of 100 is left alone.
  if (deadKeys_ > 64 && deadKeys_ > keys_.size() / 2) compactKeys();
}

// The new run always goes to the end, and the old one becomes dead places. The keys passed in must
// be in increasing time and must not lie in keys_ itself, because the insert may reallocate it;
// callers pass a vector of their own.
void EnvelopeServices::replaceKeys(Slot &s, std::span<const Key> keys) {
  deadKeys_ += s.keyCount;
  s.firstKey = keys_.size();
  s.keyCount = keys.size();
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  if (deadKeys_ > 64 && deadKeys_ > keys_.size() / 2) compactKeys();
}

void EnvelopeServices::compactKeys() {
  std::vector<Key> packed;
  packed.reserve(keys_.size() - deadKeys_);
  for (Slot &s : slots_) {
    if (!s.envelope) continue;
    const std::size_t first = packed.size();
    // Copies out of the old array with the old firstKey, which is why firstKey is changed only
    // after this. Dead places belong to no slot, so they are left out.
    packed.insert(packed.end(), keys_.begin() + static_cast<std::ptrdiff_t>(s.firstKey),
                  keys_.begin() + static_cast<std::ptrdiff_t>(s.firstKey + s.keyCount));
    s.firstKey = first;
  }
  keys_ = std::move(packed);
  deadKeys_ = 0;
}

ZqKeyID EnvelopeServices::setKey(ZqEnvelopeID id, double time, double value) {
  Envelope *env = find(id, "setKey");
  if (!env || env->dying) return nullptr;
  Slot &s = *slot(id);
  const std::span<Key> keys = keysOf(s);
  // Finds the first key not earlier than time. It is either the key at exactly that time, whose
  // value changes while its ID stays, or the place that keeps the times increasing.
  auto at = std::lower_bound(keys.begin(), keys.end(), time, [](const Key &k, double t) { return k.time < t; });
  ZqKeyID key;
  if (at != keys.end() && at->time == time) {
    at->value = value;
    key = at->id;
  } else {
    key = freshKey();
    // The iterator becomes an offset before the call, as insertKey may move the keys it points to.
    insertKey(s, static_cast<std::size_t>(at - keys.begin()), Key{time, value, key});
  }
  // The event also fires when only the value was set. The callback may destroy the envelope, so
  // the result is already held in a local.
  fire(*env, ZQ_ENVELOPE_EVENT_KEYS);
  return key;
}

ZqKeyID EnvelopeServices::keyAt(ZqEnvelopeID id, double time) {
  if (!find(id, "keyAt")) return nullptr;
  // Times are compared exactly, without a tolerance.
  for (const Key &k : keysOf(*slot(id)))
    if (k.time == time) return k.id;
  return nullptr;
}

ZqKeyID EnvelopeServices::nextKey(ZqEnvelopeID id, ZqKeyID key) {
  if (!find(id, "nextKey")) return nullptr;
  const std::span<const Key> keys = keysOf(*slot(id));
  if (keys.empty()) return nullptr;
  // A null key starts the walk. With keys A, B, C: null gives A, A gives B, and C or an unknown ID
  // gives null.
  if (!key) return keys.front().id;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i)
    if (keys[i].id == key) return keys[i + 1].id;
  return nullptr;
}

std::int32_t EnvelopeServices::keyParam(ZqEnvelopeID id, ZqKeyID key, std::int32_t param, double *out) {
  // Gives 1 only when *out was written; on each 0 the caller's value is left as it was.
  if (!find(id, "keyParam") || !out) return 0;
  for (const Key &k : keysOf(*slot(id))) {
    if (k.id != key) continue;
    // The time is the one parameter the contract gives; any other code is unknown.
    if (param != ZQ_KEY_PARAM_TIME) return 0;
    *out = k.time;
    return 1;
  }
  return 0;
}

// The module's way in: a dead envelope is reported and gives 0. channelValue does the work and is
// silent about a dead handle.
double EnvelopeServices::evaluate(ZqEnvelopeID id, double time) {
  Envelope *env = find(id, "envelopeValue");
  return env ? channelValue(id, time) : 0.0;
}

double EnvelopeServices::channelValue(ZqEnvelopeID id, double time) {
  const Slot *s = slot(id);
  if (!s) return 0.0;
  const double keyed = interpolation::valueAt<Key>(keysOf(*s), time);
  // The handlers receive the keyed value and their result replaces it. The flag in the slot saves
  // a visit to the envelope when a channel has none.
  return s->handled ? s->envelope->handlers(time, keyed) : keyed;
}

void EnvelopeServices::attachHandlers(ZqEnvelopeID id, ChannelHandlers handlers) {
  if (Slot *s = slot(id)) {
    // Read before the move below, which may leave handlers empty. The flag and the handlers must
    // change together, since channelValue trusts the flag alone.
    s->handled = static_cast<bool>(handlers);
    s->envelope->handlers = std::move(handlers);
  }
}

void EnvelopeServices::detachHandlers(ZqEnvelopeID id) {
  if (Slot *s = slot(id)) {
    s->handled = false;
    s->envelope->handlers = nullptr;
  }
}

// The value from the keys alone: attached handlers are not called, unlike in channelValue.
double EnvelopeServices::value(ZqEnvelopeID id, double time) const {
  const Slot *s = slot(id);
  return s ? interpolation::valueAt(keysOf(*s), time) : 0.0;
}

// ---- channel groups ------------------------------------------------------------------

ZqChanGroupID EnvelopeServices::createGroup(ZqChanGroupID parent, const char *name) {
  Group *p = nullptr;
  if (parent) {
    p = findGroupState(parent, "createGroup");
    if (!p || p->dying) return nullptr;
  }
  const std::string text = name ? name : "";
  if (refuseCreate && refuseCreate(text)) return nullptr;
  // The same counter as for envelopes, so a group and an envelope never share a handle.
  nextHandle_ += kHandleStep;
  auto id = reinterpret_cast<ZqChanGroupID>(nextHandle_);
  auto g = std::make_unique<Group>();
  g->id = id;
  g->name = text;
  g->parent = parent;
  g->madeByModule = true;
  groups_.emplace(id, std::move(g));
  if (p) p->groups.push_back(id);
  host_->accounting().created(ObjectKind::ChannelGroup, id, text);
  return id;
}

void EnvelopeServices::destroyGroup(ZqChanGroupID id, const char *by, bool byModule) {
  Group *g = findGroupState(id, by);
  if (!g || g->dying) return;
  // Only a direct request from a module is held to this. Inner groups are destroyed with byModule
  // false, so they go with their parent whoever made them.
  if (byModule && !g->madeByModule) {
    host_->accounting().violation(std::string("Animation Envelopes ") + by + " of channel group " + handleText(id) +
                                  " \"" + g->name + "\", which is the host's own; it was kept");
    return;
  }
  // Keeps g valid through the callbacks below: a nested call for this group returns early and does
  // not erase it.
  g->dying = true;
  // Inner groups first, then the envelopes; each list is copied since callbacks may
  // destroy more while it is walked.
  for (ZqChanGroupID inner : std::vector<ZqChanGroupID>(g->groups))
    if (peekGroup(inner)) destroyGroup(inner, by, false);
  for (ZqEnvelopeID env : std::vector<ZqEnvelopeID>(g->envelopes))
    if (peek(env)) destroy(env, by);
  if (g->parent)
    if (auto p = groups_.find(g->parent); p != groups_.end()) std::erase(p->second->groups, id);
  if (g->madeByModule) host_->accounting().released(ObjectKind::ChannelGroup, id, by);
  // Only the host makes an item's group: a module's groups are none of them, and a walk of
  // every item for each would take the square of a big scene's items to tear it down.
  if (!g->madeByModule)
    for (auto it = itemGroups_.begin(); it != itemGroups_.end();)
      it = it->second == id ? itemGroups_.erase(it) : std::next(it);
  if (graphShown_ == id) graphShown_ = nullptr;
  groups_.erase(id);
}

std::int32_t EnvelopeServices::graphEditor(ZqChanGroupID id, const void *instance) {
  Group *g = findGroupState(id, "graphEditor");
  // Here 0 means success and 1 a dead or dying group, the reverse of keyParam.
  if (!g || g->dying) return 1;
  GraphEditorRequest request{id, instance};
  graphRequests_.push_back(request);
  graphShown_ = id;
  if (onGraphEditor) onGraphEditor(request, g->name);
  return 0;
}

// ---- the host's side -----------------------------------------------------------------

ZqChanGroupID EnvelopeServices::giveItemGroup(ZqItemID item, std::string name) {
  // Asking again for the same item gives the group it has, and the new name is ignored. Groups
  // made here are not entered in the accounting as created.
  if (auto it = itemGroups_.find(item); it != itemGroups_.end()) return it->second;
  nextHandle_ += kHandleStep;
  auto id = reinterpret_cast<ZqChanGroupID>(nextHandle_);
  auto g = std::make_unique<Group>();
  g->id = id;
  g->name = std::move(name);
  groups_.emplace(id, std::move(g));
  itemGroups_[item] = id;
  return id;
}

ZqChanGroupID EnvelopeServices::itemGroup(ZqItemID item) const {
  auto it = itemGroups_.find(item);
  return it == itemGroups_.end() ? nullptr : it->second;
}

void EnvelopeServices::renumber(ZqItemID oldId, ZqItemID newId) {
  // Moves the entry to the new key and leaves the group, its handle and its envelopes as they are.
  // An item without a group is ignored.
  auto node = itemGroups_.extract(oldId);
  if (node.empty()) return;
  node.key() = newId;
  itemGroups_.insert(std::move(node));
}

void EnvelopeServices::userSetKey(ZqEnvelopeID id, double time, double value) { setKey(id, time, value); }

bool EnvelopeServices::userMoveKey(ZqEnvelopeID id, double from, double time, double value) {
  Envelope *env = find(id, "user's key move");
  if (!env || env->dying) return false;
  Slot &s = *slot(id);
  // Works on a copy, so a refused move changes nothing and replaceKeys gets keys from outside
  // keys_.
  std::vector<Key> keys(keysOf(s).begin(), keysOf(s).end());
  const auto moved = std::find_if(keys.begin(), keys.end(), [&](const Key &k) { return k.time == from; });
  if (moved == keys.end()) return false;
  // Two keys may not share a time. With keys at 0, 1 and 2, moving 1 to 2 is refused, while moving
  // 1 to 3 gives 0, 2, 3. With time equal to from, only the value changes.
  if (time != from && std::any_of(keys.begin(), keys.end(), [&](const Key &k) { return k.time == time; })) return false;
  // Takes over the ID before the erase, so a module that holds it still finds the moved key.
  const Key key{time, value, moved->id};
  keys.erase(moved);
  keys.insert(std::lower_bound(keys.begin(), keys.end(), time, [](const Key &k, double t) { return k.time < t; }), key);
  replaceKeys(s, keys);
  fire(*env, ZQ_ENVELOPE_EVENT_KEYS);
  return true;
}

bool EnvelopeServices::userDeleteKey(ZqEnvelopeID id, double time) {
  Envelope *env = find(id, "user's key delete");
  if (!env || env->dying) return false;
  Slot &s = *slot(id);
  std::vector<Key> keys(keysOf(s).begin(), keysOf(s).end());
  // No key at exactly this time: nothing is rewritten and no event fires.
  if (std::erase_if(keys, [&](const Key &k) { return k.time == time; }) == 0) return false;
  replaceKeys(s, keys);
  fire(*env, ZQ_ENVELOPE_EVENT_KEYS);
  return true;
}

bool EnvelopeServices::userReplaceKeys(ZqEnvelopeID id, std::span<const EnvelopeKey> keys) {
  Envelope *env = find(id, "user's key replace");
  if (!env || env->dying) return false;
  // The whole list is checked before anything changes: finite numbers and strictly increasing
  // times, so two equal times are refused. An empty list passes and clears the envelope.
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (!std::isfinite(keys[k].time) || !std::isfinite(keys[k].value) || (k > 0 && !(keys[k - 1].time < keys[k].time)))
      return false;
  std::vector<Key> made;
  made.reserve(keys.size());
  // Each key gets a new ID, so IDs a module kept from before no longer match, even at unchanged
  // times.
  for (const EnvelopeKey &k : keys) made.push_back(Key{k.time, k.value, freshKey()});
  replaceKeys(*slot(id), made);
  fire(*env, ZQ_ENVELOPE_EVENT_KEYS);
  return true;
}

void EnvelopeServices::userDestroyEnvelope(ZqEnvelopeID id) { destroy(id, "user's destroy"); }

void EnvelopeServices::userDestroyGroup(ZqChanGroupID id) { destroyGroup(id, "user's destroy", false); }

// ---- inspection ----------------------------------------------------------------------

std::optional<EnvelopeInfo> EnvelopeServices::envelope(ZqEnvelopeID id) const {
  const Envelope *e = peek(id);
  if (!e) return std::nullopt;
  EnvelopeInfo info{e->name, e->type, e->group, {}, e->callback, e->data, e->madeByModule};
  // The keys are copied, so the result stays as it is when the envelope later changes or dies.
  for (const Key &k : keysOf(*slot(id))) info.keys.push_back({k.time, k.value});
  return info;
}

std::optional<ChannelGroupInfo> EnvelopeServices::group(ZqChanGroupID id) const {
  const Group *g = peekGroup(id);
  if (!g) return std::nullopt;
  return ChannelGroupInfo{g->name, g->parent, g->groups, g->envelopes, g->madeByModule};
}

std::vector<ZqEnvelopeID> EnvelopeServices::envelopes() const {
  std::vector<ZqEnvelopeID> out;
  for (const auto &[id, e] : envelopes_) out.push_back(id);
  return out;
}

std::vector<ZqChanGroupID> EnvelopeServices::groups() const {
  std::vector<ZqChanGroupID> out;
  for (const auto &[id, g] : groups_) out.push_back(id);
  return out;
}

std::vector<ZqChanGroupID> EnvelopeServices::topGroups() const {
  std::vector<ZqChanGroupID> out;
  for (const auto &[id, g] : groups_)
    if (!g->parent) out.push_back(id);
  return out;
}

std::optional<ZqEnvelopeID> EnvelopeServices::findEnvelope(ZqChanGroupID group, std::string_view name) const {
  // A group's own list, in the order they were made, rather than a walk of every envelope:
  // a scene looks up an envelope of every item it keys.
  if (const Group *g = peekGroup(group)) {
    for (ZqEnvelopeID id : g->envelopes)
      if (const Envelope *e = peek(id); e && e->group == group && e->name == name) return id;
    return std::nullopt;
  }
  // Reached with a null group, to find envelopes that belong to none.
  for (const auto &[id, e] : envelopes_)
    if (e->group == group && e->name == name) return id;
  return std::nullopt;
}

std::vector<std::string> EnvelopeServices::envelopePaths(ZqChanGroupID group) const {
  std::vector<std::string> out;
  // Takes itself as its first argument, since a lambda cannot name itself to recurse. The starting
  // group's own name is left out: a group with envelope "Gain" and inner group "Rotation" holding
  // "H" gives "Gain" and "Rotation/H".
  auto walk = [&](auto &self, ZqChanGroupID g, const std::string &prefix) -> void {
    const auto info = this->group(g);
    if (!info) return;
    for (ZqEnvelopeID e : info->envelopes)
      if (auto ei = envelope(e)) out.push_back(prefix + ei->name);
    for (ZqChanGroupID child : info->groups)
      if (auto ci = this->group(child)) self(self, child, prefix + ci->name + "/");
  };
  if (group) walk(walk, group, "");
  return out;
}

std::optional<ZqEnvelopeID> EnvelopeServices::findEnvelopePath(ZqChanGroupID top, std::string_view path) const {
  const auto slash = path.rfind('/');
  // A path needs at least one group name; an envelope directly in top is looked up with
  // findEnvelope instead.
  if (slash == std::string_view::npos) return std::nullopt;
  ZqChanGroupID group = top;
  const std::string_view groups = path.substr(0, slash);
  // Goes down one group per name. "Motion/Rotation/H" looks up "Motion" in top, then "Rotation" in
  // that, and leaves "H" for findEnvelope. A name that is not found makes group null, which ends
  // the loop.
  for (std::size_t start = 0; group;) {
    const auto next = groups.find('/', start);
    const auto g = findGroup(group, groups.substr(start, next == std::string_view::npos ? next : next - start));
    group = g ? *g : nullptr;
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  if (!group) return std::nullopt;
  return findEnvelope(group, path.substr(slash + 1));
}

std::optional<ZqChanGroupID> EnvelopeServices::findGroup(ZqChanGroupID parent, std::string_view name) const {
  if (const Group *p = peekGroup(parent)) {
    for (ZqChanGroupID id : p->groups)
      if (const Group *g = peekGroup(id); g && g->parent == parent && g->name == name) return id;
    return std::nullopt;
  }
  // Reached with a null parent, to search the top groups.
  for (const auto &[id, g] : groups_)
    if (g->parent == parent && g->name == name) return id;
  return std::nullopt;
}

}  // namespace zq
