// The plug-ins' panels as the page shows them: what the toolkit's window or the value
// panel holds, read back after every action, and the person's actions carried out
// through the toolkit's driving functions and the panels' own operations.
#include <algorithm>
#include <map>

#include "session.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/handler.hpp"
#include "zqhost/image.hpp"
#include "zqhost/panel_toolkit.hpp"
#include "zqhost/panels.hpp"
#include "zqhost/platform.hpp"
#include "zqhost/textures.hpp"
#include "zqhost/xpanel.hpp"

namespace zq::serve {

using nlohmann::json;

namespace {

json box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Any kind without a name here goes out as "other", so describeWindow still lists the component
// with its index and box, just without the fields that belong to a slider, text or button.
const char *kindName(std::int32_t kind) {
  switch (kind) {
    case ZQ_COMP_SLIDER: return "slider";
    case ZQ_COMP_TEXT: return "text";
    case ZQ_COMP_BUTTON: return "button";
    default: return "other";
  }
}

// Reads a whole number from the request or ends it with a 400: a missing member, a quoted "2" and
// a fractional 2.0 are all refused. The result has 64 bits, so callers check or clamp its range
// before they narrow it.
std::int64_t number(const json &body, const char *name) {
  // contains has to come first: on a const json, [] with a missing key is undefined behaviour, not
  // null.
  if (!body.contains(name) || !body[name].is_number_integer())
    throw ApiError(400, std::string("the request needs \"") + name + "\" as a whole number");
  return body[name].get<std::int64_t>();
}

std::string text(const json &body, const char *name) {
  if (!body.contains(name) || !body[name].is_string())
    throw ApiError(400, std::string("the request needs \"") + name + "\" as a text");
  return body[name].get<std::string>();
}

// The toolkit's code of a key the page names as the browser does ("PageDown", "a"), with
// its modifier bits: the page keys, and the printable ASCII characters as themselves.
std::int32_t toolkitKey(const json &body) {
  const std::string name = text(body, "key");
  std::int32_t code = 0;
  // One byte from 0x20 to 0x7E is taken as its own code, so "a" gives 97. A letter outside ASCII
  // takes several bytes in UTF-8 and falls through to the refusal, as do names such as "Enter".
  if (name == "PageUp")
    code = ZQ_KEY_PAGE_UP;
  else if (name == "PageDown")
    code = ZQ_KEY_PAGE_DOWN;
  else if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F)
    code = name[0];
  else
    throw ApiError(400, "the toolkit has no key \"" + name + "\" (PageUp, PageDown or a printable character)");
  // A modifier left out counts as not held, but one that is present must be a true JSON boolean:
  // "shift": 1 is refused, not read as true.
  auto held = [&](const char *modifier) {
    if (!body.contains(modifier)) return false;
    if (!body[modifier].is_boolean()) throw ApiError(400, std::string("\"") + modifier + "\" must be true or false");
    return body[modifier].get<bool>();
  };
  // The modifiers are bits laid over the code; the character itself is not changed, so "a" with
  // shift stays the code of "a" plus the shift bit.
  if (held("shift")) code |= ZQ_KEY_SHIFT;
  if (held("control")) code |= ZQ_KEY_CONTROL;
  return code;
}

// A row's value field takes a number, as `zqhost panel --set` checks it: the module would
// read any other text as 0 and key that. The row is named by the slider beside the field.
void checkRowNumber(const PanelToolkit &toolkit, const ToolkitPane &pane, ZqCompID field, const std::string &value) {
  // The field's row is found by position: the first slider in the pane whose y equals the field's
  // y gives the label that rowNumberRefusal checks against. A component that is no text field, or
  // a field with no slider at its height, passes unchecked.
  const auto info = toolkit.comp(field);
  if (!info || info->kind != ZQ_COMP_TEXT) return;
  for (ZqCompID c : pane.components) {
    const auto slider = toolkit.comp(c);
    if (!slider || slider->kind != ZQ_COMP_SLIDER || slider->box.y != info->box.y) continue;
    if (auto refusal = rowNumberRefusal(slider->label, value)) throw ApiError(400, *refusal);
    return;
  }
}

// The texts a value panel shows, by label: what a press changed is found by comparing.
std::map<std::string, std::string> textValues(XPanelServices &xpanels, ZqXPanelID panel) {
  // Labels are the keys, so if two text controls share a label the later one's value stands for
  // both. pressValue takes this map before and after a press and compares the two.
  std::map<std::string, std::string> out;
  for (const auto &c : xpanels.controls(panel))
    if (c.dataType == "string") out[c.label] = c.shown();
  return out;
}

// The toolkit's windows open now.
std::vector<ZqWindowID> shownWindows(const PanelToolkit &toolkit) {
  std::vector<ZqWindowID> out;
  for (ZqWindowID w : toolkit.liveWindows())
    if (const auto info = toolkit.window(w); info && info->open) out.push_back(w);
  return out;
}

// The last of the windows open now that were not open `before`; null for none.
ZqWindowID shownSince(const PanelToolkit &toolkit, const std::vector<ZqWindowID> &before) {
  // The loop runs on after a match, so with several new windows the last in the toolkit's order
  // wins. Because `before` holds windows that were open, not merely live, a hidden window that is
  // shown again counts as new.
  ZqWindowID shown = nullptr;
  for (ZqWindowID w : shownWindows(toolkit))
    if (std::find(before.begin(), before.end(), w) == before.end()) shown = w;
  return shown;
}

}  // namespace

// Opens the panel of the plug-in at `where`, or describes the one already open there. A value
// panel or a toolkit window is registered once activation has returned; an options panel is
// registered, shown and dropped again inside the activation, by the callback passed to
// openInterface.
nlohmann::json Session::openPanel(const std::string &where) {
  // Closed panels are dropped before the search, or a panel that has since been closed would be
  // handed back as the open one for this place.
  forgetClosed();
  for (auto &[id, p] : panels_)
    if (p.where == where) return panelReply(p);
  const auto views = run_.instances();
  const auto view = std::find_if(views.begin(), views.end(), [&](const auto &v) { return v.where == where; });
  if (view == views.end()) throw ApiError(404, "no plug-in at \"" + where + "\"");
  const std::string iface = interfaceClassOf(view->className);
  if (iface.empty() || !view->module->find(iface, view->serverName))
    throw ApiError(404, view->serverName + " at " + where + " has no panel");

  // The window the options function shows: a new one, or one of its own it opens again.
  const PanelToolkit &toolkit = panelToolkit();
  // This list must be taken before the module runs: the window it opens is recognised later as the
  // one missing from it.
  const std::vector<ZqWindowID> shownBefore = shownWindows(toolkit);
  // The number is taken before anything can fail, because the callback needs it. An opening that
  // fails uses its number up, so panel numbers may have gaps.
  OpenPanel entry{nextPanel_++, where, view->serverName};
  entry.module = view->module;
  InterfaceRecord record{};
  bool embedded = false;
  // An options panel shown while the interface is activated stays open, inside the
  // module's call, until the person closes it; the page gets its reply at once.
  const std::int32_t result = openInterface(host_, *view->module, iface, view->serverName, view->instance, record,
                                            [&](ZqPanelID opened, ZqXPanelID inner) {
                                              // One activation shows one embedded panel: a second
                                              // call of the callback returns at once.
                                              if (embedded) return;
                                              embedded = true;
                                              // The Modal lives on this callback's stack and the
                                              // panel's entry points to it, so the entry must be
                                              // gone from panels_ before the callback returns; the
                                              // erase after runModal sees to that.
                                              Modal modal(Modal::Options);
                                              modal.panel = entry.id;
                                              modal.module = view->module;
                                              OpenPanel &p = panels_[entry.id] = entry;
                                              p.kind = PanelKind::Options;
                                              p.options = opened;
                                              p.xpanel = inner;
                                              // While this pointer is set, forgetClosed keeps the
                                              // entry even if its options panel is no longer open,
                                              // and closePanel has a flag to raise.
                                              p.modal = &modal;
                                              if (respond_) (*respond_)(ApiReply::json(panelReply(p)));
                                              runModal(modal);
                                              panels_.erase(entry.id);
                                            });
  if (result != ZQ_ACTIVATE_READY)
    throw ApiError(500, view->serverName + ": the panel's activation gave " + std::to_string(result));
  // The embedded panel has come and gone by now, so there is nothing to register or describe: the
  // reply just says it is closed.
  if (embedded) {
    refresh();
    forgetPlot();
    return {{"closed", true}};
  }
  // A record that carries both a value panel and an options function is served as a value panel;
  // the function is then not called.
  if (record.panel) {
    entry.kind = PanelKind::Value;
    entry.xpanel = record.panel;
  } else if (record.options) {
    // The options function reports failure by returning a text; null means it succeeded.
    if (const char *error = record.options(view->instance))
      throw ApiError(500, view->serverName + ": the panel's options function gave \"" + error + "\"");
    entry.window = shownSince(toolkit, shownBefore);
    if (!entry.window) throw ApiError(500, view->serverName + ": the panel's options function opened no window");
    entry.kind = PanelKind::Window;
  } else {
    throw ApiError(500, view->serverName + ": the panel's activation handed over no panel");
  }
  // The entry is stored after the checks above that throw, so an opening that fails there leaves
  // no half-made panel in panels_.
  OpenPanel &p = panels_[entry.id] = entry;
  // Inside another module's call (its options panel open) no frame is evaluated.
  if (modals_.empty()) refresh();
  return panelReply(p);
}

// Finds the open panel a request names. The reference points into panels_ and holds until that
// entry is erased, so a caller must not use it after closing the panel.
Session::OpenPanel &Session::panel(const json &body) {
  if (!body.is_object() || !body.contains("panel") || !body["panel"].is_number_integer())
    throw ApiError(400, "the request needs \"panel\", the number of an open panel");
  // Dropping closed panels first makes the number of a window that has since closed a plain 404.
  forgetClosed();
  const auto it = panels_.find(body["panel"].get<int>());
  if (it == panels_.end()) throw ApiError(404, "no open panel " + body["panel"].dump());
  return it->second;
}

bool Session::live(const OpenPanel &p) const {
  switch (p.kind) {
    case PanelKind::Window: {
      // A window can still be known to the toolkit while it is closed, so both its existence and
      // its open flag are asked.
      const auto w = panelToolkit().window(p.window);
      return w && w->open;
    }
    case PanelKind::Value: return host_.set<XPanelServices>().live(p.xpanel);
    case PanelKind::Options: return host_.set<PanelServices>().isOpen(p.options);
  }
  return false;
}

// Drops the panels that are no longer open. An entry with a modal stays whatever its state, as
// openPanel's callback is still running for it and erases it itself.
void Session::forgetClosed() {
  for (auto it = panels_.begin(); it != panels_.end();)
    it = live(it->second) || it->second.modal ? std::next(it) : panels_.erase(it);
}

json Session::panelReply(const OpenPanel &p) {
  // The fields below are written over the description, so describe's own fields must not use these
  // six names.
  json j = describe(p);
  j["panel"] = p.id;
  j["where"] = p.where;
  j["server"] = p.server;
  j["version"] = version_;
  j["frame"] = host_.scene().frame;
  j["channels"] = channels();
  return j;
}

json Session::describe(const OpenPanel &p) const {
  if (p.kind == PanelKind::Window) return describeWindow(p);
  if (p.kind == PanelKind::Value) {
    json j = describeValues(p.xpanel);
    // The kind is added here and not in describeValues, because that description is also nested
    // inside an options panel's controls.
    j["kind"] = "values";
    return j;
  }
  auto &panels = host_.set<PanelServices>();
  json controls = json::array();
  // A control that holds a value panel carries that panel's whole description; one without gets
  // null under "values".
  for (const auto &c : panels.controls(p.options))
    controls.push_back(
        {{"label", c.label}, {"class", c.controlClass}, {"values", c.xpanel ? describeValues(c.xpanel) : json()}});
  return {{"kind", "options"}, {"title", panels.title(p.options)}, {"controls", controls}};
}

json Session::describeWindow(const OpenPanel &p) const {
  const PanelToolkit &toolkit = panelToolkit();
  const auto w = toolkit.window(p.window);
  if (!w) throw ApiError(410, "the panel's window is gone");
  json panes = json::array();
  for (ZqPaneID pane : w->panes) {
    const auto info = toolkit.pane(pane);
    if (!info) continue;
    const auto &pos = info->position;
    if (info->kind == ToolkitPaneKind::Tabs) {
      json tabs = json::array();
      for (const auto &t : info->tabs) tabs.push_back(t);
      panes.push_back({{"kind", "tabs"},
                       {"box", box(pos.x, pos.y, pos.width, pos.height)},
                       {"tabs", tabs},
                       {"selected", info->selectedTab}});
      continue;
    }
    json comps = json::array();
    for (std::size_t i = 0; i < info->components.size(); ++i) {
      const auto c = toolkit.comp(info->components[i]);
      if (!c) continue;
      // The index is the place in the pane's full component list, which drive takes back as
      // "comp". A component that is gone leaves a gap and moves no other: with the second of three
      // missing, the page gets 0 and 2.
      json j = {{"index", i},
                {"kind", kindName(c->kind)},
                {"box", box(c->box.x, c->box.y, c->box.width, c->box.height)},
                {"labelWidth", c->box.labelWidth},
                {"label", c->labelImage ? "" : c->label},
                {"visible", c->visible},
                {"active", c->active}};
      // A control labelled by an image has its "label" sent empty above, and "image" is present
      // just in that case.
      if (c->labelImage) j["image"] = *c->labelImage;
      if (c->kind == ZQ_COMP_SLIDER) {
        j["min"] = c->sliderMin;
        j["max"] = c->sliderMax;
        j["step"] = c->sliderStep;
        j["position"] = c->sliderPosition;
      }
      if (c->kind == ZQ_COMP_TEXT) j["text"] = c->text;
      if (c->kind == ZQ_COMP_BUTTON) j["marker"] = c->buttonType == ZQ_BUTTON_MARKER;
      comps.push_back(std::move(j));
    }
    panes.push_back({{"kind", "components"}, {"box", box(pos.x, pos.y, pos.width, pos.height)}, {"components", comps}});
  }
  return {{"kind", "window"}, {"title", w->title}, {"width", w->width}, {"height", w->height}, {"panes", panes}};
}

json Session::describeValues(ZqXPanelID xp) const {
  auto &xpanels = host_.set<XPanelServices>();
  json controls = json::array();
  for (const auto &c : xpanels.controls(xp))
    controls.push_back({{"id", c.id},
                        {"label", c.label},
                        {"type", c.type},
                        {"dataType", c.dataType},
                        {"value", c.shown()},
                        {"choices", c.choices},
                        {"button", c.hasButtonCallback},
                        {"row", c.row}});
  return {{"title", xpanels.title(xp)}, {"controls", controls}};
}

// Carries out one action in a toolkit window. A key goes to the window itself; the other actions
// find their pane, and then a tab or component in it, by position in the window as it is now, so a
// position past the end gives a 404.
json Session::drive(OpenPanel &p, const json &body) {
  if (p.kind != PanelKind::Window) throw ApiError(400, "the panel " + std::to_string(p.id) + " is no toolkit window");
  PanelToolkit &toolkit = panelToolkit();
  const auto w = toolkit.window(p.window);
  const std::string action = text(body, "action");
  DriveResult result;
  if (action == "key") {
    result = toolkit.pressKey(p.window, toolkitKey(body));
  } else {
    const auto pane = number(body, "pane");
    // The test of w must stand first, since the pane count is read through it.
    if (!w || pane < 0 || static_cast<std::size_t>(pane) >= w->panes.size())
      throw ApiError(404, "the panel has no pane " + std::to_string(pane));
    const ZqPaneID paneId = w->panes[static_cast<std::size_t>(pane)];
    const auto info = toolkit.pane(paneId);
    if (action == "tab") {
      const auto tab = number(body, "tab");
      if (!info || tab < 0 || static_cast<std::size_t>(tab) >= info->tabs.size())
        throw ApiError(404, "the panel has no tab " + std::to_string(tab));
      result = toolkit.chooseTab(paneId, static_cast<std::int32_t>(tab));
    } else {
      // "comp" is read before the action's name is tested, so an unknown action sent without it is
      // answered with the missing number, not the unknown action.
      const auto index = number(body, "comp");
      if (!info || index < 0 || static_cast<std::size_t>(index) >= info->components.size())
        throw ApiError(404, "the panel has no control " + std::to_string(index) + " in pane " + std::to_string(pane));
      const ZqCompID comp = info->components[static_cast<std::size_t>(index)];
      if (action == "drag")
        result = toolkit.dragSlider(
            comp, static_cast<std::int32_t>(std::clamp<std::int64_t>(number(body, "position"), INT32_MIN, INT32_MAX)));
      else if (action == "type") {
        // The check comes before the typing, so a refused value does not reach the module.
        checkRowNumber(toolkit, *info, comp, text(body, "text"));
        result = toolkit.typeText(comp, text(body, "text"));
      } else if (action == "press")
        result = toolkit.pressButton(comp);
      else
        throw ApiError(400, "no action \"" + action + "\" (drag, type, press, tab or key)");
    }
  }
  // An action the toolkit did not carry out ends here as a 409, before any frame is evaluated or
  // plot forgotten.
  if (!result.tookPlace()) throw ApiError(409, action + ": " + toString(result.status));
  if (modals_.empty()) refresh();
  forgetPlot();
  // The action may have closed the window itself, as a button can. Describing it then would end in
  // an error, so a short reply is given.
  if (!live(p)) return {{"closed", true}, {"panel", p.id}, {"version", version_}, {"frame", host_.scene().frame}};
  return panelReply(p);
}

// Types a value into a value panel, or into the one inside an options panel, where p.xpanel is the
// inner panel. The control is named by its label.
json Session::setValue(OpenPanel &p, const json &body) {
  if (p.kind == PanelKind::Window)
    throw ApiError(400, "the panel " + std::to_string(p.id) + " is a toolkit window: drive it");
  const std::string label = text(body, "label");
  std::string value = text(body, "value");
  // A file typed into a panel is one of the scene's folder, as Load Audio offers: the page
  // reaches no other file of the machine.
  if ((label == "Name" || label == "File") && !value.empty()) value = typedFile(value).string();
  typeIntoValuePanel(host_.set<XPanelServices>(), p.xpanel, label, value);
  // Recorded after the typing, so a value refused by an exception is not kept. Edits are filed by
  // place, not panel number, so they outlast the panel; setting a label twice keeps both entries
  // in order.
  edits_[p.where].emplace_back(label, json(value));
  if (modals_.empty()) refresh();
  forgetPlot();
  return panelReply(p);
}

json Session::pressValue(OpenPanel &p, const json &body) {
  if (p.kind == PanelKind::Window)
    throw ApiError(400, "the panel " + std::to_string(p.id) + " is a toolkit window: drive it");
  const std::string label = text(body, "label");
  auto &requests = host_.set<FileRequests>();
  auto &xpanels = host_.set<XPanelServices>();
  // These counts and the texts below must be read before the press: what the press did is judged
  // by how they differ afterwards.
  const std::size_t asked = requests.requests().size();
  const std::size_t editors = host_.set<TextureEditorServices>().openings().size();
  const auto before = textValues(xpanels, p.xpanel);
  const std::string where = p.where;
  xpanels.press(p.xpanel, label);
  // A press that asked for a file is not replayed at load (it would ask again): what it
  // changed is kept instead, as the texts it set (the file the instance loaded).
  // Nor is one that opened the host's texture editor: it changed nothing by itself, and
  // what is edited there is in the texture, which the instance saves.
  const bool openedEditor = host_.set<TextureEditorServices>().openings().size() != editors;
  // Three outcomes: if no request was added and no editor opened, the press is kept as its label
  // with true. If requests went from 2 to 3 and the text "File" changed, "File" is kept with its
  // new text and the press is not. If just an editor opened, nothing is kept.
  if (requests.requests().size() == asked) {
    if (!openedEditor) edits_[where].emplace_back(label, json(true));
  } else if (xpanels.live(p.xpanel)) {
    // Texts that are new or differ are kept; a label that disappeared in the press leaves no
    // entry.
    for (const auto &[name, value] : textValues(xpanels, p.xpanel))
      if (const auto was = before.find(name); was == before.end() || was->second != value)
        edits_[where].emplace_back(name, json(value));
  }
  if (modals_.empty()) refresh();
  forgetPlot();
  if (!live(p)) return {{"closed", true}, {"panel", p.id}};
  return panelReply(p);
}

json Session::closePanel(OpenPanel &p) {
  // Copied out because erasing the entry destroys p, while the reply still needs the number.
  const int id = p.id;
  switch (p.kind) {
    case PanelKind::Window: panelToolkit().closeWindow(p.window); break;
    case PanelKind::Value: host_.set<XPanelServices>().destroy(p.xpanel); break;
    case PanelKind::Options:
      // The module's open returns once this request is done.
      if (p.modal) p.modal->done = true;
      // An options panel leaves early: its entry stays until openPanel's callback erases it, and
      // openPanel evaluates the frame once the module's call has returned.
      return {{"closed", true}, {"panel", id}};
  }
  panels_.erase(id);
  if (modals_.empty()) refresh();
  return {{"closed", true}, {"panel", id}};
}

ApiReply Session::imagePng(const std::string &id) const {
  char *end = nullptr;
  const unsigned long n = std::strtoul(id.c_str(), &end, 10);
  // The whole id must be read as a number: "12x" stops at the x and gives a 404. The empty id
  // needs its own test, since strtoul would read it as 0 with nothing left over.
  const auto image = id.empty() || *end ? std::nullopt : panelToolkit().image(static_cast<std::uint32_t>(n));
  if (!image) throw ApiError(404, "no image \"" + id + "\"");
  Image picture(image->width, image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      // Each pixel is either ink, a dark grey of about 0.08, or background, a light grey of about
      // 0.92, the same in all three channels.
      const float v = image->inkAt(x, y) ? 20.0f / 255 : 235.0f / 255;
      picture.red[picture.index(x, y)] = picture.green[picture.index(x, y)] = picture.blue[picture.index(x, y)] = v;
    }
  return {200, "image/png", encodePng(picture)};
}

}  // namespace zq::serve
