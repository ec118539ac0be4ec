// The host's commands ("ZQ Command Interface") and its scene description
// ("ZQSCENEINFO_GLOBAL").
//
// A module asks for a command by text; "GoToFrame N" moves the scene to frame N and then
// gives the new-time notice to every listener, in the order they were registered. The
// scene runner registers the displacement handler instances it evaluates (newTimeFor),
// so that a frame change made by a module reaches them as a change made by the user does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zq_command.h"
#include "zq_module.h"
#include "zq_scene_info.h"
#include "zqhost/handler_instance.hpp"
#include "zqhost/host.hpp"

namespace zq {

struct CommandRecord {
  std::string text;
  std::int32_t result = 0;
};

class CommandServices final : public ServiceSet {
 public:
  void install(Host &host) override;

  // Called after the scene moved to a frame, with the frame and its time in seconds.
  using NewTimeListener = std::function<void(std::int32_t frame, double time)>;
  using ListenerId = std::uint64_t;
  ListenerId onNewTime(NewTimeListener listener);
  // A displacement handler instance's new-time notice (FrameHooks slot 2), called through
  // its proxy (which records it in the trace). The proxy must outlive the registration.
  ListenerId newTimeFor(const HandlerInstance &handler);
  // Ends a registration; unknown ids are ignored. Safe from inside a notice.
  void remove(ListenerId id);
  std::size_t listenerCount() const { return listeners_.size(); }

  // Carries out a command as the module's call does (without recording it in the trace);
  // gives 1 when done, 0 for an unknown or malformed command.
  std::int32_t run(std::string_view command);
  // Moves the scene to the frame and gives the new-time notice.
  void goToFrame(std::int32_t frame);

  // Every command asked for by a module or through run(), oldest first.
  const std::vector<CommandRecord> &commands() const { return commands_; }
  void clearCommands() { commands_.clear(); }

 private:
  Host *host_ = nullptr;
  // By ID, which is the order they came in; each instance of a big scene removes its own.
  std::map<ListenerId, NewTimeListener> listeners_;
  ListenerId nextId_ = 1;
  std::vector<CommandRecord> commands_;
};

// "GoToFrame N": the frame, when the text is exactly the word, one blank and a decimal
// integer that fits 32 bits (a leading '-' allowed).
std::optional<std::int32_t> parseGoToFrame(std::string_view command);

class SceneInfoServices final : public ServiceSet {
 public:
  void install(Host &host) override;
  // The record as a module sees it, rewritten from the scene now.
  const SceneInfo &record();

 private:
  void refresh();
  Host *host_ = nullptr;
  SceneInfo record_{};
};

}  // namespace zq
