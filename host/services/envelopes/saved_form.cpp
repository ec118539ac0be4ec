// An envelope's own saved form: one ENVL sub-block with the format version and the key
// count as integers, then one text per key, "time value", each number in the shortest
// form that reads back to the same double. Loading reads only what the block holds and
// leaves the envelope unchanged when the block is missing or not of this form.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "envelope_state.hpp"
#include "zq_stream.h"

namespace zq {
namespace {

constexpr std::int32_t kFormatVersion = 1;
constexpr BlockDescriptor kBlock = {kEnvelopeBlockId, "Envelope"};

std::string keyText(double time, double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, time);
  *r.ptr++ = ' ';
  r = std::to_chars(r.ptr, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool parseKey(const char *text, double &time, double &value) {
  const char *end = text + std::char_traits<char>::length(text);
  auto r = std::from_chars(text, end, time);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return false;
  auto r2 = std::from_chars(r.ptr + 1, end, value);
  return r2.ec == std::errc() && r2.ptr == end && std::isfinite(time) && std::isfinite(value);
}

}  // namespace

const char *EnvelopeServices::save(ZqEnvelopeID id, const SaveStream *stream) {
  Envelope *env = find(id, "save");
  if (!env) return "no such envelope";
  if (!stream || !stream->beginBlock || !stream->writeInts || !stream->writeText || !stream->endBlock)
    return "the save stream lacks an operation";
  stream->beginBlock(stream->data, &kBlock, 0);
  const std::span<const Key> keys = keysOf(*slot(id));
  const std::int32_t head[2] = {kFormatVersion, static_cast<std::int32_t>(keys.size())};
  stream->writeInts(stream->data, head, 2);
  for (const Key &k : keys) stream->writeText(stream->data, keyText(k.time, k.value).c_str());
  stream->endBlock(stream->data);
  return nullptr;
}

const char *EnvelopeServices::load(ZqEnvelopeID id, const LoadStream *stream) {
  Envelope *env = find(id, "load");
  if (!env) return "no such envelope";
  if (!stream || !stream->findBlock || !stream->readInts || !stream->readText || !stream->endBlock)
    return "the load stream lacks an operation";
  const BlockDescriptor list[2] = {kBlock, {0, nullptr}};
  if (!stream->findBlock(stream->data, list)) return "no envelope block at this place";
  std::int32_t head[2] = {0, -1};
  const char *error = nullptr;
  std::vector<Key> keys;
  if (stream->readInts(stream->data, head, 2) != 2 || head[0] != kFormatVersion || head[1] < 0) {
    error = "the envelope block is not of format 1 with a key count";
  } else {
    // Read no more keys than the block holds, whatever the count says.
    char text[128];
    for (std::int32_t i = 0; i < head[1]; ++i) {
      if (stream->readText(stream->data, text, sizeof text) < 0) break;
      double t = 0, v = 0;
      if (!parseKey(text, t, v)) continue;
      keys.push_back({t, v, nullptr});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
    // Two keys at one time: the later one in the block stands.
    std::vector<Key> unique;
    for (const Key &k : keys) {
      if (!unique.empty() && unique.back().time == k.time)
        unique.back() = k;
      else
        unique.push_back(k);
    }
    keys = std::move(unique);
  }
  stream->endBlock(stream->data);
  if (error) return error;
  for (Key &k : keys) k.id = freshKey();
  replaceKeys(*slot(id), keys);
  fire(*env, ZQ_ENVELOPE_EVENT_KEYS);
  return nullptr;
}

}  // namespace zq
