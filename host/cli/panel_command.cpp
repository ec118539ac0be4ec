// zqhost panel: opens an item's plug-in panel headless, applies the edits in order as a
// user would, prints the panel as text and writes its picture; with --save it saves the
// scene with the edits.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "toolkit_panel.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/panel_toolkit.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/platform.hpp"
#include "zqhost/scene_path.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"
#include "zqhost/scene_write.hpp"
#include "zqhost/xpanel.hpp"

namespace zq::cli {

void addPanel(CLI::App &app, PanelOptions &o) {
  auto *sub = app.add_subcommand("panel", "Open an item's plug-in panel, edit it as a user would, print and draw it");
  sub->add_option("scene", o.scene, "scene file (JSON)")->required();
  sub->add_option("item", o.item, "the item's name, or a plug-in's scene path such as /filters/0")->required();
  sub->add_option("--server", o.server, "the plug-in's server name, when the item has several");
  o.setOption = sub->add_option("--set", o.sets, "LABEL=VALUE: type VALUE into the field LABEL (repeatable)");
  o.pressOption = sub->add_option("--press", o.presses, "press the button or tab LABEL (repeatable)");
  sub->add_option("--png", o.png, "write the panel's picture to this file");
  sub->add_option("--save", o.save, "save the scene with the edits to this file");
  sub->add_option("--frame", o.frame, "the current frame while the panel is open (default: the scene's first)");
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  addGltfLimit(*sub, o.gltfMaxElements);
  o.app = sub;
}

namespace {

struct Edit {
  bool press = false;
  std::string label;
  std::string value;
};

// The --set and --press edits in the order they were given.
std::vector<Edit> editsInOrder(const PanelOptions &o) {
  std::vector<Edit> edits;
  std::size_t set = 0, press = 0;
  for (const CLI::Option *opt : o.app->parse_order()) {
    if (opt == o.setOption && set < o.sets.size()) {
      const std::string &s = o.sets[set++];
      const auto eq = s.find('=');
      if (eq == std::string::npos || eq == 0)
        throw CLI::ValidationError("--set", "expected LABEL=VALUE, got \"" + s + "\"");
      edits.push_back({false, s.substr(0, eq), s.substr(eq + 1)});
    } else if (opt == o.pressOption && press < o.presses.size()) {
      edits.push_back({true, o.presses[press++], {}});
    }
  }
  return edits;
}

// The plug-ins of the item (or under the scene path) given.
std::vector<SceneRun::InstanceView> chosen(const SceneRun &scene, const PanelOptions &o) {
  std::string prefix = o.item;
  if (prefix.empty() || prefix[0] != '/') {
    const auto &items = scene.document().items;
    std::size_t i = 0;
    while (i < items.size() && items[i].name != o.item) ++i;
    if (i == items.size()) return {};
    prefix = "/items/" + std::to_string(i);
  }
  std::vector<SceneRun::InstanceView> out;
  for (auto &v : scene.instances())
    if ((v.where == prefix || v.where.rfind(prefix + "/", 0) == 0) && (o.server.empty() || v.serverName == o.server))
      out.push_back(std::move(v));
  return out;
}

void printChannels(SceneRun &scene, std::int32_t frame) {
  const FrameResult r = scene.evaluate(frame);
  for (std::size_t c = 0; c < r.channels.size(); ++c)
    std::printf("frame %d: %s = %.9g\n", static_cast<int>(frame), scene.channelNames()[c].c_str(), r.channels[c]);
}

// The value panel a server handed over: every edit through the panel, as typed.
void editValuePanel(XPanelServices &panels, ZqXPanelID panel, const std::vector<Edit> &edits) {
  for (const auto &e : edits) {
    if (e.press)
      panels.press(panel, e.label);
    else
      typeIntoValuePanel(panels, panel, e.label, e.value);
  }
}

// The one instance the options name, or nullopt once the reason is printed: the item,
// the frame and the plug-in are checked against the scene.
std::optional<SceneRun::InstanceView> pickInstance(const SceneRun &scene, const PanelOptions &o) {
  const auto &items = scene.document().items;
  if (o.item.empty() || o.item[0] != '/') {
    if (std::none_of(items.begin(), items.end(), [&](const ItemDoc &it) { return it.name == o.item; })) {
      std::string list;
      for (const auto &it : items) list += (list.empty() ? "" : ", ") + it.name;
      std::fprintf(stderr, "zqhost panel: %s: no item \"%s\" (the items are: %s)\n", o.scene.c_str(), o.item.c_str(),
                   list.empty() ? "none" : list.c_str());
      return std::nullopt;
    }
  }
  const std::int32_t first = scene.document().firstFrame, last = scene.document().lastFrame;
  if (o.frame && (*o.frame < first || *o.frame > last)) {
    std::fprintf(stderr, "zqhost panel: --frame %d: expected a frame of the scene, %d to %d\n",
                 static_cast<int>(*o.frame), static_cast<int>(first), static_cast<int>(last));
    return std::nullopt;
  }
  auto found = chosen(scene, o);
  if (found.empty()) {
    std::fprintf(stderr, "zqhost panel: %s: no plug-in%s on \"%s\"\n", o.scene.c_str(),
                 o.server.empty() ? "" : (" \"" + o.server + "\"").c_str(), o.item.c_str());
    return std::nullopt;
  }
  if (found.size() > 1 && !o.server.empty()) {
    // One server, several instances: the path of each is what names it.
    std::string lines;
    for (const auto &v : found) lines += "  zqhost panel " + o.scene + " " + v.where + "\n";
    std::fprintf(stderr,
                 "zqhost panel: \"%s\" has %zu instances of %s; choose one by its path in place of the item:\n%s",
                 o.item.c_str(), found.size(), o.server.c_str(), lines.c_str());
    return std::nullopt;
  }
  if (found.size() > 1) {
    std::string list;
    for (const auto &v : found) list += (list.empty() ? "" : ", ") + v.serverName + " at " + v.where;
    std::fprintf(stderr, "zqhost panel: \"%s\" has several plug-ins (%s): choose one with --server\n", o.item.c_str(),
                 list.c_str());
    return std::nullopt;
  }
  return std::move(found.front());
}

// Opens the instance's panel as a user would, makes the edits in it and prints it (and
// writes its picture when asked). `record` keeps what the interface handed over. Gives
// whether the edits went through a value panel, which the saved scene then repeats.
bool openAndEdit(Host &host, const SceneRun::InstanceView &view, const std::vector<Edit> &edits, const PanelOptions &o,
                 InterfaceRecord &record) {
  const std::string iface = interfaceClassOf(view.className);
  if (iface.empty() || !view.module->find(iface, view.serverName))
    throw HostError(view.serverName + " at " + view.where + " has no panel (no " + iface + " server)");
  auto &xpanels = host.set<XPanelServices>();
  auto &optionPanels = host.set<PanelServices>();
  PanelToolkit &toolkit = panelToolkit();
  const auto windowsBefore = toolkit.liveWindows();
  bool valuePanel = false;
  // An interface may open its own options panel through "ZQPanelServices" while it is
  // activated: the user edits the value panel embedded there before it closes again.
  const std::int32_t result = openInterface(host, *view.module, iface, view.serverName, view.instance, record,
                                            [&](ZqPanelID opened, ZqXPanelID embedded) {
                                              if (valuePanel) return;
                                              valuePanel = true;
                                              editValuePanel(xpanels, embedded, edits);
                                              std::fputs(optionPanels.text(opened).c_str(), stdout);
                                              if (!o.png.empty()) optionPanels.writePng(opened, o.png);
                                            });
  if (result != ZQ_ACTIVATE_READY)
    throw HostError(view.serverName + ": the panel's activation gave " + std::to_string(result));

  if (valuePanel) {
    // edited while the options panel was open
  } else if (record.panel) {
    valuePanel = true;
    editValuePanel(xpanels, record.panel, edits);
    std::fputs(xpanels.text(record.panel).c_str(), stdout);
    if (!o.png.empty()) xpanels.writePng(record.panel, o.png);
  } else if (record.options) {
    record.options(view.instance);
    ZqWindowID window = nullptr;
    for (ZqWindowID w : toolkit.liveWindows())
      if (std::find(windowsBefore.begin(), windowsBefore.end(), w) == windowsBefore.end()) window = w;
    if (!window) throw HostError(view.serverName + ": the panel's options function opened no window");
    ToolkitPanel panel(toolkit, window);
    for (const auto &e : edits) {
      if (e.press)
        panel.press(e.label);
      else
        panel.set(e.label, e.value);
    }
    std::fputs(panel.text().c_str(), stdout);
    if (!o.png.empty()) panel.writePng(o.png);
  } else {
    throw HostError(view.serverName + ": the panel's activation handed over no panel");
  }
  return valuePanel;
}

// Saves the scene as it now is. A value panel's edits stay in the scene, to be made again
// at load: an instance need not save everything its panel sets.
void saveEdited(SceneRun &scene, const SceneRun::InstanceView &view, const std::vector<Edit> &edits, bool valuePanel,
                const std::string &file) {
  SceneDocument doc = scene.save();
  if (valuePanel)
    if (PluginDoc *pd = pluginAt(doc, view.where))
      for (const auto &e : edits)
        pd->panel.emplace_back(e.label, e.press ? nlohmann::json(true) : nlohmann::json(e.value));
  const std::filesystem::path out = std::filesystem::absolute(file);
  writeFileAtomically(out, sceneFileText(toJson(doc, out.parent_path()), out));
  std::printf("saved %s\n", out.string().c_str());
}

}  // namespace

int panel(const PanelOptions &o) {
  Host host;
  printMessages(host.messages());
  try {
    const std::vector<Edit> edits = editsInOrder(o);
    RunSettings settings;
    settings.pluginDir = pluginDir(o.plugins);
    settings.gltfMaxElements = o.gltfMaxElements;
    settings.render = false;
    SceneRun scene(host, readSceneFile(o.scene), settings);
    const std::optional<SceneRun::InstanceView> view = pickInstance(scene, o);
    if (!view) return 2;
    const std::int32_t frame = o.frame ? *o.frame : scene.document().firstFrame;
    scene.evaluate(frame);  // the instance hears the current time, as with an open scene

    InterfaceRecord record{};
    const bool valuePanel = openAndEdit(host, *view, edits, o, record);
    printChannels(scene, frame);
    if (!o.save.empty()) saveEdited(scene, *view, edits, valuePanel, o.save);
    auto &xpanels = host.set<XPanelServices>();
    if (record.panel && xpanels.live(record.panel)) xpanels.destroy(record.panel);
    return 0;
  } catch (const CLI::ValidationError &e) {
    std::fprintf(stderr, "zqhost panel: %s\n", e.what());
    return 2;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost panel: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::cli
