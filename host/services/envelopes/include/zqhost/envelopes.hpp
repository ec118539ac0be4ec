// Animation envelopes and channel groups: "Animation Envelopes" and "Channel Info".
//
// Envelopes and groups a module creates are tracked in the host's accounting from
// creation to destruction; groups the host gives items are the host's own. Every call a
// module makes is recorded in the call trace. Before an event callback runs, its user
// data is checked where the host can: data that lay inside a live toolkit block when the
// callback was registered must still lie inside that same block, or the call is
// reported as a violation and not made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zq_channel_info.h"
#include "zq_envelopes.h"
#include "zqhost/host.hpp"
#include "zqhost/saved_items.hpp"

namespace zq {

struct EnvelopeKey {
  double time = 0.0;
  double value = 0.0;
  bool operator==(const EnvelopeKey &) const = default;
};

// The envelope's value at time: constant before the first key and after the last, 0.0
// without keys, exactly the key's value at a key, and between two keys a cubic Hermite
// segment with Steffen's tangents: the curve is smooth (C1) and monotone between keys,
// so it never overshoots the values of the two keys around it. At the first and last
// key the tangent is the slope of the segment that starts or ends there (two keys give
// a straight line). Keys are in increasing time.
double evaluateKeys(const std::vector<EnvelopeKey> &keys, double time);
// The same of `count` keys in place.
double evaluateKeys(const EnvelopeKey *keys, std::size_t count, double time);

struct EnvelopeInfo {
  std::string name;
  std::int32_t type = 0;
  ZqChanGroupID group = nullptr;
  std::vector<EnvelopeKey> keys;
  ZqEnvelopeEventFunc callback = nullptr;
  void *callbackData = nullptr;
  bool madeByModule = false;
};

struct ChannelGroupInfo {
  std::string name;
  ZqChanGroupID parent = nullptr;
  std::vector<ZqChanGroupID> groups;    // in creation order
  std::vector<ZqEnvelopeID> envelopes;  // in creation order
  bool madeByModule = false;
};

// One request of the graph editor (slot 8): the group to show, and the instance that
// asked for it.
struct GraphEditorRequest {
  ZqChanGroupID group = nullptr;
  const void *instance = nullptr;
};

class EnvelopeServices final : public ServiceSet {
 public:
  EnvelopeServices();
  ~EnvelopeServices() override;
  void install(Host &host) override;

  // ---- the host's own side -----------------------------------------------------------
  // The item's own channel group, made on first request (named after the item); the
  // host's, never counted as left behind.
  ZqChanGroupID giveItemGroup(ZqItemID item, std::string name);
  ZqChanGroupID itemGroup(ZqItemID item) const;  // null when the item has none
  void renumber(ZqItemID oldId, ZqItemID newId);

  // What a person does in the host's own editors: each fires the envelope's events as
  // the service calls do.
  void userSetKey(ZqEnvelopeID envelope, double time, double value);
  // The graph editor's: the key at `from` moved to (time, value), keeping its handle, or
  // the key at `time` deleted. Keys never share a time: a move onto another key's time,
  // or a key that is not there, changes nothing and gives false.
  bool userMoveKey(ZqEnvelopeID envelope, double from, double time, double value);
  bool userDeleteKey(ZqEnvelopeID envelope, double time);
  // Every key replaced at once (keys made elsewhere, such as a lip-sync's), with one event:
  // the keys must be finite and in increasing time, or nothing changes and it gives false.
  bool userReplaceKeys(ZqEnvelopeID envelope, std::span<const EnvelopeKey> keys);
  void userDestroyEnvelope(ZqEnvelopeID envelope);
  void userDestroyGroup(ZqChanGroupID group);

  // An envelope is a channel: the channel handlers the host attaches to it (a scene's
  // envelope entry with plug-ins) run on the keyed value every time "Channel Info" gives
  // the envelope's value, in order, as they do on an item's channel. One attachment per
  // envelope; it goes when the envelope goes or when detached.
  using ChannelHandlers = std::function<double(double time, double keyed)>;
  void attachHandlers(ZqEnvelopeID envelope, ChannelHandlers handlers);
  void detachHandlers(ZqEnvelopeID envelope);
  // The envelope's value as "Channel Info" gives it (keys, then the attached handlers),
  // for the host's own outputs: no trace entry, and 0.0 for an envelope that went.
  double channelValue(ZqEnvelopeID envelope, double time);

  // Fault injection: while set, a create (envelope or group) whose name the predicate
  // accepts gives null.
  std::function<bool(std::string_view name)> refuseCreate;

  // ---- inspection ---------------------------------------------------------------------
  std::optional<EnvelopeInfo> envelope(ZqEnvelopeID envelope) const;
  std::optional<ChannelGroupInfo> group(ZqChanGroupID group) const;
  std::vector<ZqEnvelopeID> envelopes() const;  // live, in creation order
  std::vector<ZqChanGroupID> groups() const;    // live, in creation order
  // The top-level groups, and the live envelopes and groups directly in a group, by name.
  std::vector<ZqChanGroupID> topGroups() const;
  std::optional<ZqEnvelopeID> findEnvelope(ZqChanGroupID group, std::string_view name) const;
  std::optional<ZqChanGroupID> findGroup(ZqChanGroupID parent, std::string_view name) const;
  // The envelopes under a group and its groups, in creation order, as "Group/Envelope"
  // paths from it (the form a scene keys them by); none for a null or unknown group.
  std::vector<std::string> envelopePaths(ZqChanGroupID group) const;
  // The envelope at a "Group/Envelope" path from a group (groups below it in turn, then
  // the envelope's name); none when a part of the path is not there.
  std::optional<ZqEnvelopeID> findEnvelopePath(ZqChanGroupID top, std::string_view path) const;
  double value(ZqEnvelopeID envelope, double time) const;
  // What the graph editor was asked to show, oldest first, and the group it shows now
  // (null when none, or when that group went).
  const std::vector<GraphEditorRequest> &graphEditorRequests() const { return graphRequests_; }
  ZqChanGroupID graphEditorGroup() const { return graphShown_; }
  // Called with each request the editor takes and the group's name (the command prints
  // it).
  std::function<void(const GraphEditorRequest &, const std::string &name)> onGraphEditor;
  // Event callbacks made, and those refused because their user data was freed.
  std::uint64_t eventsCalled() const { return eventsCalled_; }
  std::uint64_t eventsRefused() const { return eventsRefused_; }

  // ---- the services' behaviour (the C entry points call these) -----------------------
  ZqEnvelopeID create(ZqChanGroupID group, const char *name, std::int32_t type);
  void destroy(ZqEnvelopeID envelope, const char *by);
  ZqChanGroupID createGroup(ZqChanGroupID parent, const char *name);
  void destroyGroup(ZqChanGroupID group, const char *by, bool byModule);
  const char *load(ZqEnvelopeID envelope, const LoadStream *stream);
  const char *save(ZqEnvelopeID envelope, const SaveStream *stream);
  ZqKeyID setKey(ZqEnvelopeID envelope, double time, double value);
  ZqKeyID keyAt(ZqEnvelopeID envelope, double time);
  ZqKeyID nextKey(ZqEnvelopeID envelope, ZqKeyID key);
  std::int32_t keyParam(ZqEnvelopeID envelope, ZqKeyID key, std::int32_t param, double *out);
  void setEventFunc(ZqEnvelopeID envelope, ZqEnvelopeEventFunc fn, void *data);
  // Shows a live group's channels: 0; a group that is not live is a misuse: 1.
  std::int32_t graphEditor(ZqChanGroupID group, const void *instance);
  double evaluate(ZqEnvelopeID envelope, double time);

 private:
  struct Key {
    double time;
    double value;
    ZqKeyID id;
  };
  struct Envelope;
  struct Group;
  // A live envelope's place among the handles given: its record and where its keys lie.
  struct Slot {
    Envelope *envelope = nullptr;  // null for a group's handle or an envelope that went
    std::size_t firstKey = 0;      // in keys_
    std::size_t keyCount = 0;
    bool handled = false;  // channel handlers are attached
  };
  Envelope *find(ZqEnvelopeID id, const char *call);
  const Slot *slot(ZqEnvelopeID id) const;  // null for an envelope that is not live
  Slot *slot(ZqEnvelopeID id);
  const Envelope *peek(ZqEnvelopeID id) const;
  std::span<Key> keysOf(const Slot &s) { return {keys_.data() + s.firstKey, s.keyCount}; }
  std::span<const Key> keysOf(const Slot &s) const { return {keys_.data() + s.firstKey, s.keyCount}; }
  void replaceKeys(Slot &s, std::span<const Key> keys);
  void insertKey(Slot &s, std::size_t at, const Key &key);
  void compactKeys();
  Group *findGroupState(ZqChanGroupID id, const char *call);
  const Group *peekGroup(ZqChanGroupID id) const;
  void fire(Envelope &env, std::int32_t event);
  void erase(ZqEnvelopeID id);
  ZqKeyID freshKey();
  std::string describe(ZqEnvelopeID id) const;

  Host *host_ = nullptr;
  std::map<ZqEnvelopeID, std::unique_ptr<Envelope>> envelopes_;
  // Each live envelope at its handle's place in the order handles are given (groups take
  // places too, left empty): every frame asks for every envelope's value, so an envelope is
  // found by arithmetic on its handle, not by a search that grows with their number, and
  // its keys are read from one array that holds every envelope's, each envelope's
  // together, rather than from a block of its own.
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
  std::size_t deadKeys_ = 0;  // places in keys_ that no envelope holds any more
  std::map<ZqChanGroupID, std::unique_ptr<Group>> groups_;
  std::map<ZqItemID, ZqChanGroupID> itemGroups_;
  static constexpr std::uintptr_t kFirstHandle = 0x200000, kHandleStep = 0x10;
  std::uintptr_t nextHandle_ = kFirstHandle;
  std::uintptr_t nextKey_ = 0x400000;
  std::uint64_t eventsCalled_ = 0;
  std::uint64_t eventsRefused_ = 0;
  AnimationEnvelopes table_{};
  ChannelInfo channelInfo_{};
  std::string lastError_;
  std::vector<GraphEditorRequest> graphRequests_;
  ZqChanGroupID graphShown_ = nullptr;
};

// Saved form of an envelope (the "Animation Envelopes" save): one ENVL sub-block holding
// the format version and key count as integers, then one text per key, "time value",
// each number written so that it reads back bit for bit.
constexpr std::uint32_t kEnvelopeBlockId = 0x454E564C;  // ENVL

}  // namespace zq
