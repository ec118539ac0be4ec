// zqhost list and info: what modules offer and what a scene holds, without running it.
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "zqhost/envelopes.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/module.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#include "zqhost/scene_write.hpp"

namespace zq::cli {

using json = nlohmann::ordered_json;

void addList(CLI::App &app, ListOptions &o) {
  auto *sub = app.add_subcommand("list", "List the servers (class and name) of ZQ plug-in modules");
  sub->add_option("modules", o.modules, "module files (.so)")->required();
  sub->add_flag("--json", o.json, "print the list as JSON");
}

void addInfo(CLI::App &app, InfoOptions &o) {
  auto *sub = app.add_subcommand(
      "info",
      "Load a scene and print its items, channels, plug-ins with their descriptions and envelopes, without running it");
  sub->add_option("scene", o.scene, "scene file (JSON)")->required();
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  sub->add_flag("--json", o.json, "print the scene's contents as JSON");
}

// One file that fails to load does not end the list: its message goes to stderr, the loop goes on,
// and the exit code becomes 1 after the others are printed.
int list(const ListOptions &o) {
  json modules = json::array();
  bool failed = false;
  for (const auto &path : o.modules) {
    try {
      // The module lives for this pass of the loop. The JSON holds its own copies of the names, so
      // nothing printed later depends on m.
      Module m = Module::load(path);
      json servers = json::array();
      for (const auto &s : m.servers()) servers.push_back({{"class", s.className}, {"name", s.serverName}});
      modules.push_back({{"module", path}, {"servers", servers}});
    } catch (const ModuleError &e) {
      // A library beside the modules (libzqtools3.so, libzqaudio3.so) is no fault of the
      // list: it is passed over, said so.
      if (e.reason() == kNoModuleRecord) {
        // Passing over leaves failed as it was, so a list of nothing but such libraries prints an
        // empty result and gives 0.
        std::fprintf(stderr, "zqhost list: %s: a library, not a module (it has no _mod_descrip): passed over\n",
                     path.c_str());
        continue;
      }
      std::fprintf(stderr, "zqhost list: %s\n", e.what());
      failed = true;
    } catch (const HostError &e) {
      std::fprintf(stderr, "zqhost list: %s\n", e.what());
      failed = true;
    }
  }
  // Messages went to stderr, so stdout holds nothing but the JSON and can be piped to a parser.
  if (o.json) {
    std::printf("%s\n", json{{"modules", modules}}.dump(2).c_str());
  } else {
    for (const auto &m : modules) {
      std::printf("%s\n", m["module"].get<std::string>().c_str());
      for (const auto &s : m["servers"])
        std::printf("  %-22s %s\n", s["class"].get<std::string>().c_str(), s["name"].get<std::string>().c_str());
    }
  }
  return failed ? 1 : 0;
}

namespace {

json pluginJson(const SceneRun::InstanceView &v) {
  const char *text = v.handler->describe();
  // Modules pad their descriptions for the host's lists; the words are what counts.
  std::string description = text ? text : "";
  // "  Wave  " becomes "Wave  " here and "Wave" on the next line. For text of blanks alone, the
  // first search gives npos and everything is erased; the second then gives npos too, and adding 1
  // wraps it to 0, which is a valid position in an empty string.
  description.erase(0, description.find_first_not_of(' '));
  description.erase(description.find_last_not_of(' ') + 1);
  return {{"where", v.where}, {"class", v.className}, {"server", v.serverName}, {"description", description}};
}

json rangeJson(const ValueRange &r) { return json::array({r.min, r.max}); }

std::string rangeText(const json &r) {
  // %g writes at most 13 characters for a double, as in -1.79769e+308, so two of them and the
  // fixed words fit well within 96.
  char text[96];
  std::snprintf(text, sizeof text, ", range [%g, %g]", r[0].get<double>(), r[1].get<double>());
  return text;
}

std::string pluginLine(const json &p) {
  std::string line = p["class"].get<std::string>() + " " + p["server"].get<std::string>();
  if (const auto d = p["description"].get<std::string>(); !d.empty()) line += ": " + d;
  return line + " (" + p["where"].get<std::string>() + ")";
}

// The sounds the scene plays by itself, each file named as the scene file names it.
json soundtrackJson(const SceneDocument &doc) {
  // A document that is otherwise at its defaults takes the soundtrack through toJson, so the
  // scene's items are not written out just to get one list. The names are formed against the
  // folder of the scene file.
  SceneDocument track;
  track.soundtrack = doc.soundtrack;
  const json j = toJson(track, std::filesystem::absolute(doc.file).parent_path());
  return j.contains("soundtrack") ? j["soundtrack"] : json::array();
}

// Builds the one description that both kinds of output use. The instances are first sorted into
// lists by path, then the document's items are walked and each picks up its lists by the same path
// text. printScene reads the result by key, so a key renamed here must be renamed there.
json sceneJson(Host &host, const SceneRun &scene) {
  const SceneDocument &doc = scene.document();
  // Each instance under the list that holds it ("/items/3/plugins/"), gathered once
  // rather than searched for every item.
  std::map<std::string, json> byList;
  // The handlers on envelopes by the envelope's own list ("OWNER/envelopes/G/E/plugins/").
  std::map<std::string, json> byEnvelope;
  for (const auto &v : scene.instances()) {
    // The key for an envelope's handler is its path cut after the last slash:
    // "/items/3/plugins/0/envelopes/G/E/plugins/1" goes under
    // "/items/3/plugins/0/envelopes/G/E/plugins/". It must match, slash included, the key put
    // together for onEnvelope further down.
    auto &list =
        v.path.onEnvelope() ? byEnvelope[v.where.substr(0, v.where.rfind('/') + 1)] : byList[v.path.listText()];
    if (list.is_null()) list = json::array();
    list.push_back(pluginJson(v));
  }
  // Gives a copy, so a caller may add to it without changing byList. A list with no instances has
  // no key and comes back as an empty array, which lets the printing loop over it without a test.
  auto pluginsAt = [&](const std::string &prefix) {
    const auto found = byList.find(prefix);
    return found == byList.end() ? json::array() : found->second;
  };
  auto onEnvelope = [&](const std::string &prefix) {
    const auto found = byEnvelope.find(prefix);
    return found == byEnvelope.end() ? json::array() : found->second;
  };
  const auto &envs = host.set<EnvelopeServices>();
  json items = json::array();
  for (std::size_t i = 0; i < doc.items.size(); ++i) {
    const ItemDoc &it = doc.items[i];
    json channels = json::array();
    for (std::size_t c = 0; c < it.channels.size(); ++c) {
      json ch = {{"name", it.channels[c].name}};
      // "user" and "range" are written when they apply and left out otherwise; printScene tests
      // for their presence, not their value.
      if (it.channels[c].user) ch["user"] = true;
      if (it.channels[c].range) ch["range"] = rangeJson(*it.channels[c].range);
      // The index 0 is there to form a path; the list text is the same for every handler on the
      // channel, and the channel need not have one.
      ch["plugins"] = pluginsAt(ScenePath::onChannel(i, c, 0).listText());
      channels.push_back(ch);
    }
    const json envelopes = envs.envelopePaths(envs.itemGroup(scene.itemId(i)));
    // An instance's envelopes that the user put channel handlers or a range on.
    json plugins = pluginsAt(ScenePath::onItem(i, 0).listText());
    // Taken by reference, so that the envelopes added below stay in the plugins array that goes
    // into the item.
    for (auto &p : plugins) {
      const std::string where = p["where"].get<std::string>();
      const auto path = ScenePath::parse(where);
      if (!path) continue;
      // The index comes from the instance's path and not from the loop's position, so the document
      // entry is the right one even if the two lists differ in length.
      const PluginDoc &pd = it.plugins.at(path->plugin());
      json handled = json::array();
      for (const auto &e : pd.envelopes) {
        // An envelope with a range but no handlers is still listed, with an empty "plugins" array.
        if (e.plugins.empty() && !e.range) continue;
        json entry = {{"path", e.path}};
        if (e.range) entry["range"] = rangeJson(*e.range);
        entry["plugins"] = onEnvelope(where + "/envelopes/" + e.path + "/plugins/");
        handled.push_back(entry);
      }
      if (!handled.empty()) p["envelopes"] = handled;
    }
    items.push_back({{"name", it.name},
                     {"type", std::string(toString(it.kind))},
                     {"channels", channels},
                     {"plugins", plugins},
                     {"envelopes", envelopes}});
  }
  // The pair of frames becomes a JSON array, [0, 60] for instance, because its first element is a
  // number; a pair that starts with a string could be taken for a key and its value.
  return {{"scene", doc.file.string()},
          {"fps", doc.framesPerSecond},
          {"frames", {doc.firstFrame, doc.lastFrame}},
          {"render", {{"width", doc.width}, {"height", doc.height}}},
          {"items", items},
          {"filters", pluginsAt(ScenePath::filter(0).listText())},
          {"soundtrack", soundtrackJson(doc)}};
}

// Prints from the JSON alone, without going back to the scene, so the text and the --json output
// cannot disagree about what was found.
void printScene(const json &s) {
  std::printf("scene: %s\nframes: %d to %d at %g fps, rendered %dx%d\n", s["scene"].get<std::string>().c_str(),
              s["frames"][0].get<int>(), s["frames"][1].get<int>(), s["fps"].get<double>(),
              s["render"]["width"].get<int>(), s["render"]["height"].get<int>());
  for (const auto &it : s["items"]) {
    std::printf("%s (%s)\n", it["name"].get<std::string>().c_str(), it["type"].get<std::string>().c_str());
    for (const auto &c : it["channels"]) {
      // The contains tests must come before the lookups: s is const, and reading a missing key of
      // a const JSON object with [] is undefined.
      std::printf("  channel %s%s%s\n", c["name"].get<std::string>().c_str(),
                  c.contains("user") ? " (the user's own)" : "",
                  c.contains("range") ? rangeText(c["range"]).c_str() : "");
      for (const auto &p : c["plugins"]) std::printf("    %s\n", pluginLine(p).c_str());
    }
    for (const auto &p : it["plugins"]) {
      std::printf("  plug-in %s\n", pluginLine(p).c_str());
      if (!p.contains("envelopes")) continue;
      for (const auto &e : p["envelopes"]) {
        std::printf("    envelope %s%s\n", e["path"].get<std::string>().c_str(),
                    e.contains("range") ? rangeText(e["range"]).c_str() : "");
        for (const auto &h : e["plugins"]) std::printf("      %s\n", pluginLine(h).c_str());
      }
    }
    if (!it["envelopes"].empty()) {
      std::string list;
      for (const auto &e : it["envelopes"]) list += (list.empty() ? "" : ", ") + e.get<std::string>();
      std::printf("  envelopes: %s\n", list.c_str());
    }
  }
  for (const auto &p : s["filters"]) std::printf("filter %s\n", pluginLine(p).c_str());
  for (const auto &t : s["soundtrack"]) {
    const double offset = t["timeOffset"].get<double>();
    // Stays an empty string for an offset of 0, so the line ends after the file name; an offset of
    // 1.5 adds ", time offset 1.5 s".
    char shift[64] = "";
    if (offset != 0) std::snprintf(shift, sizeof shift, ", time offset %g s", offset);
    std::printf("soundtrack %s%s\n", t["file"].get<std::string>().c_str(), shift);
  }
}

}  // namespace

int info(const InfoOptions &o) {
  Host host;
  printMessages(host.messages());
  try {
    RunSettings settings;
    settings.pluginDir = pluginDir(o.plugins);
    settings.render = false;
    SceneRun scene(host, readSceneFile(o.scene), settings);
    // The description is complete before printing starts, so a HostError while loading or
    // gathering leaves no half-written JSON on stdout.
    const json s = sceneJson(host, scene);
    if (o.json)
      std::printf("%s\n", s.dump(2).c_str());
    else
      printScene(s);
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost info: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::cli
