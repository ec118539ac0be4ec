/*
 * Turns the text address of a plug-in in a scene into a ScenePath and back, and finds the plug-in
 * it names. parse() cuts the text at the first "/envelopes/", has parseEntry() read the part
 * before it, then adds one envelope step per round; text() writes the same form again. pluginAt()
 * follows those steps through a document, outermost first, and gives null where an index or
 * envelope is missing. Parsing checks form alone, so a well-formed path may still lead nowhere.
 */
#include "zqhost/scene_path.hpp"

#include <algorithm>
#include <charconv>

namespace zq {

namespace {

// Reads "<prefix><number>" off the front of `text`; false, `text` untouched, otherwise.
bool take(std::string_view &text, std::string_view prefix, std::size_t &number) {
  if (!text.starts_with(prefix)) return false;
  const char *begin = text.data() + prefix.size(), *end = text.data() + text.size();
  // Digits only: a sign, a space or a number too large for size_t is an error. From
  // "/items/12/plugins/3" with the prefix "/items/", it reads 12 and leaves "/plugins/3".
  const auto [next, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || next == begin) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

// The entry's own part: "/items/I/plugins/P", "/items/I/channels/C/plugins/P", "/filters/P".
std::optional<ScenePath> parseEntry(std::string_view text) {
  std::size_t i = 0, c = 0, p = 0;
  std::string_view rest = text;
  std::optional<ScenePath> out;
  if (take(rest, "/filters/", p)) {
    out = ScenePath::filter(p);
  } else if (take(rest, "/items/", i)) {
    // If the channel is read but no plug-in follows, `rest` is already past the channel; the
    // branch below then tries the same prefix on the same text and fails too, so `out` stays
    // empty.
    if (take(rest, "/channels/", c) && take(rest, "/plugins/", p))
      out = ScenePath::onChannel(i, c, p);
    else if (take(rest, "/plugins/", p))
      out = ScenePath::onItem(i, p);
  }
  // Leftover text refuses the whole entry: "/filters/1x" is not read as filter 1.
  return out && rest.empty() ? out : std::nullopt;
}

}  // namespace

std::string itemPath(std::size_t item) { return "/items/" + std::to_string(item); }

ScenePath ScenePath::onItem(std::size_t item, std::size_t plugin) {
  ScenePath p;
  p.list_ = List::ItemPlugins;
  p.item_ = item;
  p.plugin_ = plugin;
  return p;
}

ScenePath ScenePath::onChannel(std::size_t item, std::size_t channel, std::size_t plugin) {
  ScenePath p = onItem(item, plugin);
  p.list_ = List::ChannelPlugins;
  p.channel_ = channel;
  return p;
}

// Sets no list, so it relies on a default ScenePath standing for List::Filters.
ScenePath ScenePath::filter(std::size_t plugin) {
  ScenePath p;
  p.plugin_ = plugin;
  return p;
}

ScenePath ScenePath::onEnvelope(std::string envelope, std::size_t plugin) const {
  ScenePath p = *this;
  p.envelopes_.emplace_back(std::move(envelope), plugin);
  return p;
}

// Drops the innermost envelope step; a path without envelopes comes back unchanged.
ScenePath ScenePath::owner() const {
  ScenePath p = *this;
  if (!p.envelopes_.empty()) p.envelopes_.pop_back();
  return p;
}

std::optional<ScenePath> ScenePath::parse(std::string_view text) {
  constexpr std::string_view kEnvelopes = "/envelopes/", kPlugins = "/plugins/";
  const auto first = text.find(kEnvelopes);
  auto path = parseEntry(text.substr(0, first));
  if (!path || first == std::string_view::npos) return path;
  // Each envelope's path may hold slashes: it runs up to the "/plugins/Q" that ends the
  // text or comes before the next "/envelopes/".
  for (std::string_view rest = text.substr(first); !rest.empty();) {
    if (!rest.starts_with(kEnvelopes)) return std::nullopt;
    rest.remove_prefix(kEnvelopes.size());
    // In "A/plugins/x/plugins/2" the first "/plugins/" has no number after it, so the search goes
    // on and the envelope becomes "A/plugins/x" with plug-in 2. An empty envelope name (at == 0)
    // is refused.
    for (std::size_t at = rest.find(kPlugins);; at = rest.find(kPlugins, at + 1)) {
      if (at == 0 || at == std::string_view::npos) return std::nullopt;
      std::string_view tail = rest.substr(at);
      std::size_t q = 0;
      if (take(tail, kPlugins, q) && (tail.empty() || tail.starts_with(kEnvelopes))) {
        path = path->onEnvelope(std::string(rest.substr(0, at)), q);
        rest = tail;
        break;
      }
    }
  }
  return path;
}

std::string ScenePath::listText() const {
  switch (list_) {
    case List::ItemPlugins: return itemPath(item_) + "/plugins/";
    case List::ChannelPlugins: return itemPath(item_) + "/channels/" + std::to_string(channel_) + "/plugins/";
    case List::Filters: break;
  }
  return "/filters/";
}

std::string ScenePath::text() const {
  std::string out = listText() + std::to_string(plugin_);
  for (const auto &[envelope, plugin] : envelopes_)
    out += "/envelopes/" + envelope + "/plugins/" + std::to_string(plugin);
  return out;
}

// The result points into `doc`, so adding or removing entries in the list that holds it can leave
// it dangling.
PluginDoc *pluginAt(SceneDocument &doc, const ScenePath &where) {
  auto at = [](auto &list, std::size_t n) { return n < list.size() ? &list[n] : nullptr; };
  PluginDoc *entry = nullptr;
  switch (where.list()) {
    case ScenePath::List::ItemPlugins:
      if (ItemDoc *item = at(doc.items, where.item())) entry = at(item->plugins, where.plugin());
      break;
    case ScenePath::List::ChannelPlugins:
      if (ItemDoc *item = at(doc.items, where.item()))
        if (ChannelDoc *channel = at(item->channels, where.channel())) entry = at(channel->plugins, where.plugin());
      break;
    case ScenePath::List::Filters: entry = at(doc.filters, where.plugin()); break;
  }
  for (std::size_t level = 0; entry && level < where.envelopes_.size(); ++level) {
    // Named, not bound: clang 14 (the fuzz build's) cannot capture a structured binding.
    const auto &step = where.envelopes_[level];
    // The envelope's path must match exactly, case included.
    const auto e = std::find_if(entry->envelopes.begin(), entry->envelopes.end(),
                                [&](const EnvelopeDoc &d) { return d.path == step.first; });
    entry = e == entry->envelopes.end() ? nullptr : at(e->plugins, step.second);
  }
  return entry;
}

PluginDoc *pluginAt(SceneDocument &doc, const std::string &where) {
  const auto path = ScenePath::parse(where);
  return path ? pluginAt(doc, *path) : nullptr;
}

}  // namespace zq
