// "ZQ Command Interface": the commands modules may ask the host for, and the new-time
// notice that follows a frame change.
#include <algorithm>
#include <charconv>

#include "zqhost/command.hpp"

namespace zq {
namespace {

constexpr std::string_view kGoToFrame = ZQ_COMMAND_GO_TO_FRAME;

std::int32_t commandInterface(const char *command) {
  Host &host = Host::current();
  std::int32_t result = host.set<CommandServices>().run(command ? command : "");
  host.trace().record(ZQ_COMMAND_INTERFACE, 0, {traced(command)}, traced(result));
  return result;
}

}  // namespace

std::optional<std::int32_t> parseGoToFrame(std::string_view command) {
  if (command.size() <= kGoToFrame.size() + 1 || !command.starts_with(kGoToFrame) || command[kGoToFrame.size()] != ' ')
    return std::nullopt;
  std::string_view number = command.substr(kGoToFrame.size() + 1);
  std::int32_t frame = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return frame;
}

void CommandServices::install(Host &host) {
  host_ = &host;
  host.services().addFunction(ZQ_COMMAND_INTERFACE, &commandInterface);
}

CommandServices::ListenerId CommandServices::onNewTime(NewTimeListener listener) {
  ListenerId id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

CommandServices::ListenerId CommandServices::newTimeFor(const HandlerInstance &handler) {
  const HandlerInstance *h = &handler;
  return onNewTime([h](std::int32_t frame, double time) { h->newTime(frame, time); });
}

void CommandServices::remove(ListenerId id) { listeners_.erase(id); }

std::int32_t CommandServices::run(std::string_view command) {
  std::int32_t result = 0;
  if (auto frame = parseGoToFrame(command)) {
    goToFrame(*frame);
    result = 1;
  }
  commands_.push_back({std::string(command), result});
  return result;
}

void CommandServices::goToFrame(std::int32_t frame) {
  Scene &scene = host_->scene();
  scene.frame = frame;
  double time = scene.time();
  // A notice may register or remove listeners (an instance destroyed, a panel opened):
  // walk a copy, and skip listeners removed by an earlier notice of this walk.
  const auto now = listeners_;
  for (const auto &[id, call] : now)
    if (listeners_.contains(id)) call(frame, time);
}

ZQ_HOST_SERVICE_SET(CommandServices);

}  // namespace zq
