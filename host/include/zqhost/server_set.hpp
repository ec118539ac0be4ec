// The modules a scene's plug-ins come from, found in a plug-in folder and loaded, and
// their handler servers, each activated once for all its instances.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zqhost/handler_instance.hpp"
#include "zqhost/messages.hpp"
#include "zqhost/module.hpp"
#include "zqhost/scene_document.hpp"

namespace zq {

class ServerSet {
 public:
  // Every (class, server) pair the scene's plug-in entries name, the channel handlers on
  // envelopes too, with the scene path of its first use.
  using Wanted = std::map<std::pair<std::string, std::string>, std::string>;
  static Wanted wantedBy(const SceneDocument &scene);

  // Loads from the folder the modules that provide what the scene wants, and activates
  // each server it names. Throws HostError (no such folder, an activation that fails),
  // ModuleError (a module that does not load) or SceneFormatError (a server no module in
  // the folder offers, naming what the folder offers). A file that is no complete module
  // is passed over with a warning in `messages`.
  void load(const SceneDocument &scene, const std::filesystem::path &folder, MessageLog &messages);
  // The activated server of that class and name; load() made one for every pair wanted.
  const HandlerServer &find(std::string_view className, std::string_view serverName) const;
  // The servers, then the modules (each module's shutdown runs as it goes).
  void clear();

 private:
  // Loads the module file, kept when it offers a wanted server; what it offers is noted.
  void loadFile(const std::filesystem::path &file, const Wanted &wanted);
  // The message for a server nobody offers, after every file of the folder was read.
  [[noreturn]] void unknownServer(const SceneDocument &scene, const std::filesystem::path &folder,
                                  const std::pair<std::string, std::string> &key, const std::string &at);
  void activate(const Module &module, const std::string &className, const std::string &serverName);

  std::vector<Module> modules_;
  std::vector<std::unique_ptr<HandlerServer>> servers_;
  // (class, server) by file, in the folder's order whichever file was loaded first.
  std::map<std::filesystem::path, std::vector<std::pair<std::string, std::string>>> offeredBy_;
  std::vector<std::filesystem::path> unread_;  // module files not loaded (yet)
};

}  // namespace zq
