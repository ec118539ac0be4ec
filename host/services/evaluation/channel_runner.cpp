// Channels driven by channel handlers, and the runner of one channel sample.
#include <cstdio>

#include "zqhost/errors.hpp"
#include "zqhost/evaluation.hpp"

namespace zq {

// setValue of the ChannelEvalRecord: the channel handle tells which channel takes it.
struct ChannelSlots {
  // The callback gets no host or service pointer, so it reaches the channels through active() and
  // does nothing when there is none.
  static void setValue(ZqChannelID channel, double value) {
    ChannelServices *s = ChannelServices::active();
    if (!s) return;
    // Traced before the lookup, so a call with an unknown handle still shows in the trace.
    s->host_->trace().record("ChannelEvalRecord", 7, {traced(channel), traced(value)});
    ChannelServices::Channel *c = s->find(channel);
    if (!c) {
      // A handler's bad handle is reported as a violation and the call returns, whereas need
      // throws for the host's own callers.
      s->host_->accounting().violation("ChannelEvalRecord setValue for channel " + handleText(channel) +
                                       ", which the host does not have");
      return;
    }
    // A later delivery overwrites an earlier one, and both are counted.
    c->value = value;
    ++c->deliveries;
  }
};

ChannelServices::ChannelServices() = default;

ChannelServices::~ChannelServices() = default;

void ChannelServices::install(Host &host) { host_ = &host; }

// The handle is the channel's position counted from 1, which keeps null free to mean no channel.
// Removing an element from channels_ would shift the handles of those after it.
ZqChannelID ChannelServices::addChannel(std::string name, double value) {
  channels_.push_back(std::make_unique<Channel>(Channel{std::move(name), value, 0}));
  return reinterpret_cast<ZqChannelID>(static_cast<std::uintptr_t>(channels_.size()));
}

ChannelServices::Channel *ChannelServices::find(ZqChannelID channel) const {
  const auto id = reinterpret_cast<std::uintptr_t>(channel);
  // With three channels, handle 3 gives index 2, while 0 and 4 give null.
  if (id == 0 || id > channels_.size()) return nullptr;
  return channels_[id - 1].get();
}

ChannelServices::Channel &ChannelServices::need(ZqChannelID channel, const char *what) const {
  Channel *c = find(channel);
  if (!c) throw HostError(std::string(what) + ": channel " + handleText(channel) + " is unknown");
  return *c;
}

double ChannelServices::value(ZqChannelID channel) const { return need(channel, "value").value; }
// The host's own write: it neither traces nor raises deliveries, so that count covers only what
// handlers set.
void ChannelServices::setValue(ZqChannelID channel, double value) { need(channel, "setValue").value = value; }
const std::string &ChannelServices::name(ZqChannelID channel) const { return need(channel, "name").name; }
int ChannelServices::deliveries(ZqChannelID channel) const { return need(channel, "deliveries").deliveries; }

ZQ_HOST_SERVICE_SET(ChannelServices);

// Runs the handler once and returns what the channel then holds. With an incoming 2.0, a handler
// that sets 3.0 and then 5.0 gives 5.0, and one that sets nothing gives 2.0. Both checks come
// before the channel is touched, so a refused run leaves its value as it was.
double runChannel(const HandlerInstance &handler, ZqChannelID channel, std::int32_t frame, double time, double value) {
  ChannelServices &channels = Host::current().set<ChannelServices>();
  if (!handler.evaluates()) throw HostError("runChannel: the handler record has no evaluate");
  if (!channels.live(channel)) throw HostError("runChannel: channel " + handleText(channel) + " is unknown");
  ChannelEvalRecord record{};
  record.channel = channel;
  record.frame = frame;
  record.time = time;
  record.value = value;
  record.setValue = &ChannelSlots::setValue;
  // The channel holds the incoming value until the handler delivers its own.
  channels.setValue(channel, value);
  handler.evaluate(record, frame);
  // Read from the channel, not the record: a handler that only changes record.value has no effect
  // on the result.
  return channels.value(channel);
}

}  // namespace zq
