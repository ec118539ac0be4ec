#include "zqhost/server_set.hpp"

#include <algorithm>
#include <functional>

#include "zqhost/elf_check.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/file_bytes.hpp"
#include "zqhost/scene_path.hpp"

namespace zq {

namespace {

// Whether a module file can provide one of the wanted servers: a server's name is a C
// text in the module's data, so a file without any wanted name among its bytes provides
// none of them and need not be loaded to find out.
bool mayProvide(const std::filesystem::path &file, const ServerSet::Wanted &wanted) {
  constexpr std::uintmax_t kMaxModuleBytes = std::uintmax_t{1} << 30;
  std::string bytes;
  if (!readRegularFile(file, kMaxModuleBytes, "a module", bytes).empty()) return true;  // the loader says why
  for (const auto &[server, at] : wanted)
    if (bytes.find(std::string_view(server.second.c_str(), server.second.size() + 1)) != std::string::npos) return true;
  return false;
}

// The folder's module files ("*.so" but the libraries, "lib*.so"), in name order.
std::vector<std::filesystem::path> moduleFiles(const std::filesystem::path &folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) throw HostError(folder.string() + ": no such plug-in folder");
  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".so" && e.path().filename().string().rfind("lib", 0) != 0) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

ServerSet::Wanted ServerSet::wantedBy(const SceneDocument &scene) {
  Wanted wanted;
  std::function<void(const PluginDoc &, const ScenePath &)> want = [&](const PluginDoc &doc, const ScenePath &path) {
    wanted.emplace(std::pair{doc.className, doc.server}, path.text() + "/server");
    for (const auto &e : doc.envelopes)
      for (std::size_t q = 0; q < e.plugins.size(); ++q) want(e.plugins[q], path.onEnvelope(e.path, q));
  };
  for (std::size_t i = 0; i < scene.items.size(); ++i) {
    const ItemDoc &item = scene.items[i];
    for (std::size_t p = 0; p < item.plugins.size(); ++p) want(item.plugins[p], ScenePath::onItem(i, p));
    for (std::size_t c = 0; c < item.channels.size(); ++c)
      for (std::size_t p = 0; p < item.channels[c].plugins.size(); ++p)
        want(item.channels[c].plugins[p], ScenePath::onChannel(i, c, p));
  }
  for (std::size_t p = 0; p < scene.filters.size(); ++p) want(scene.filters[p], ScenePath::filter(p));
  return wanted;
}

void ServerSet::load(const SceneDocument &scene, const std::filesystem::path &folder, MessageLog &messages) {
  const Wanted wanted = wantedBy(scene);
  if (wanted.empty()) return;
  // A file cut short (a copy that did not finish) would kill the process when loaded: it
  // is passed over with a warning, as is any file that is no module. Of the rest only the
  // files that hold a wanted server's name are loaded, so a module the scene does not use
  // runs none of its code.
  std::vector<std::filesystem::path> complete;
  for (const auto &file : moduleFiles(folder)) {
    if (std::string fault = sharedObjectFault(file); !fault.empty())
      messages.add({MessageLevel::Warning, "skipping " + file.string(), fault});
    else if (mayProvide(file, wanted))
      complete.push_back(file);
    else
      unread_.push_back(file);
  }
  for (const auto &file : complete) loadFile(file, wanted);
  for (const auto &[key, at] : wanted) {
    const Module *found = nullptr;
    for (const auto &m : modules_)
      if (m.find(key.first, key.second)) found = &m;
    if (!found) {
      // The files passed over are loaded too, so that the message lists all the folder offers.
      for (const auto &file : std::exchange(unread_, {})) loadFile(file, wanted);
      unknownServer(scene, folder, key, at);
    }
    activate(*found, key.first, key.second);
  }
}

void ServerSet::loadFile(const std::filesystem::path &file, const Wanted &wanted) {
  Module m = Module::load(file);  // a module that cannot load is the user's to mend
  bool used = false;
  for (const auto &s : m.servers()) {
    offeredBy_[file].emplace_back(s.className, s.serverName);
    used = used || wanted.contains(std::pair{s.className, s.serverName});
  }
  if (used) modules_.push_back(std::move(m));
}

void ServerSet::unknownServer(const SceneDocument &scene, const std::filesystem::path &folder,
                              const std::pair<std::string, std::string> &key, const std::string &at) {
  const auto &[cls, name] = key;
  // The servers of the class asked for; when there are none, every server there is.
  std::string ofClass, all;
  for (const auto &[file, offered] : offeredBy_)
    for (const auto &[c, n] : offered) {
      if (c == cls) ofClass += (ofClass.empty() ? "" : ", ") + n;
      all += (all.empty() ? "" : ", ") + c + " " + n;
    }
  const std::string offers = !ofClass.empty() ? " offers for " + cls + ": " + ofClass
                             : all.empty()    ? " offers no servers"
                                              : " offers no " + cls + "; it offers: " + all;
  throw SceneFormatError(scene.file.string() + ": " + at, "unknown server \"" + name + "\" of class " + cls +
                                                              " (the plug-in folder " + folder.string() + offers + ")");
}

void ServerSet::activate(const Module &module, const std::string &className, const std::string &serverName) {
  auto server = std::make_unique<HandlerServer>(module, className, serverName);
  const std::int32_t result = server->activate();
  if (result != ZQ_ACTIVATE_READY)
    throw HostError(module.path().string() + ": activation of " + className + " \"" + serverName + "\" gave " +
                    std::to_string(result) +
                    (result == 1 ? " (wrong host version)" : " (a service it needs is missing)"));
  servers_.push_back(std::move(server));
}

const HandlerServer &ServerSet::find(std::string_view className, std::string_view serverName) const {
  for (const auto &s : servers_)
    if (s->handlerClass() == className && s->serverName() == serverName) return *s;
  throw HostError("no server " + std::string(className) + " \"" + std::string(serverName) + "\" was loaded");
}

void ServerSet::clear() {
  servers_.clear();
  modules_.clear();
}

}  // namespace zq
