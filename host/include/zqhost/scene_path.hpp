// Where a plug-in entry lies in a scene document, as messages, the page and the command
// name it: built and read here alone.
//   /items/I/plugins/P                 on an item (a displacement or item-motion handler)
//   /items/I/channels/C/plugins/P      on one of an item's channels (a channel handler)
//   /filters/P                         an image filter
//   OWNER/envelopes/Group/Envelope/plugins/Q
//                                      a channel handler on an envelope the entry OWNER
//                                      made (OWNER may be such a handler itself)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zqhost/scene_document.hpp"

namespace zq {

// "/items/I": the scene path of an item.
std::string itemPath(std::size_t item);

class ScenePath {
 public:
  enum class List { ItemPlugins, ChannelPlugins, Filters };

  static ScenePath onItem(std::size_t item, std::size_t plugin);
  static ScenePath onChannel(std::size_t item, std::size_t channel, std::size_t plugin);
  static ScenePath filter(std::size_t plugin);
  // The `plugin`th channel handler on the envelope at `envelope` ("Group/Envelope") that
  // this entry made.
  ScenePath onEnvelope(std::string envelope, std::size_t plugin) const;
  // The path a text names, or none for any other text.
  static std::optional<ScenePath> parse(std::string_view text);

  std::string text() const;
  // The list that holds the entry, with a slash after it ("/items/3/plugins/"): the
  // first owner's list for a handler on an envelope.
  std::string listText() const;

  List list() const { return list_; }
  std::size_t item() const { return item_; }
  std::size_t channel() const { return channel_; }
  // Of the first owner (the entry in a list) for a handler on an envelope.
  std::size_t plugin() const { return plugin_; }
  bool onEnvelope() const { return !envelopes_.empty(); }
  // For a handler on an envelope: the envelope's path and the handler's place on it.
  const std::string &envelope() const { return envelopes_.back().first; }
  std::size_t envelopePlugin() const { return envelopes_.back().second; }
  // The entry that made the envelope, for a handler on one; the path itself otherwise.
  ScenePath owner() const;

  bool operator==(const ScenePath &) const = default;

  friend PluginDoc *pluginAt(SceneDocument &scene, const ScenePath &where);

 private:
  List list_ = List::Filters;
  std::size_t item_ = 0, channel_ = 0, plugin_ = 0;
  std::vector<std::pair<std::string, std::size_t>> envelopes_;  // from the first owner on
};

// The plug-in entry at a scene path, or null when there is none.
PluginDoc *pluginAt(SceneDocument &scene, const ScenePath &where);
PluginDoc *pluginAt(SceneDocument &scene, const std::string &where);

}  // namespace zq
