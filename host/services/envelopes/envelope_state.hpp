// The envelope service's records of envelopes and groups.
#pragma once

#include <optional>

#include "zqhost/envelopes.hpp"

namespace zq {

struct EnvelopeServices::Envelope {
  ZqEnvelopeID id = nullptr;
  std::string name;
  std::int32_t type = 0;
  ZqChanGroupID group = nullptr;
  ZqEnvelopeEventFunc callback = nullptr;
  void *data = nullptr;
  // The toolkit block the callback's data lay in when it was registered (its start and
  // serial), so that a freed block is recognised even when another takes its place.
  std::optional<std::pair<const void *, std::uint64_t>> dataBlock;
  ChannelHandlers handlers;  // the host's, attached to its channel; empty when none
  bool madeByModule = false;
  bool dying = false;
};

struct EnvelopeServices::Group {
  ZqChanGroupID id = nullptr;
  std::string name;
  ZqChanGroupID parent = nullptr;
  std::vector<ZqChanGroupID> groups;
  std::vector<ZqEnvelopeID> envelopes;
  bool madeByModule = false;
  bool dying = false;
};

}  // namespace zq
