// "ZQXPanel": the slots modules call, and the host's side of a panel: listing its
// controls with their values, edits through set, button presses.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "panel.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {
constexpr const char *kService = ZQ_XPANEL;

// The C entry points receive no host argument, so the set is found through whichever host is
// current when the module calls.
XPanelServices &service() { return Host::current().set<XPanelServices>(); }
CallTrace &trace() { return Host::current().trace(); }

// Both types are exchanged as a double. copyValue reads sizeof(double) bytes from the module's
// pointer for any type accepted here, so a type kept in another form must not be added.
bool isNumberType(std::string_view t) { return t == ZQ_XDATA_FLOAT || t == ZQ_XDATA_DISTANCE; }
}  // namespace

// The C entry points. Each traces the call, checks the handle and hands over to the set.
struct XPanelCalls {
  // Gives null for a null handle as well as an unknown one, but records a violation only for the
  // unknown one. Callers return quietly on null; `slot` serves only the message.
  static XPanelServices::Panel *live(ZqXPanelID panel, int slot) {
    auto *p = service().find(panel);
    if (!p && panel)
      Host::current().accounting().violation(std::string(kService) + " slot " + std::to_string(slot) +
                                             " called with a handle that is not a live value panel");
    return p;
  }
  static void report(const XPanelServices::Panel &p, int slot, const std::vector<std::string> &problems) {
    for (const auto &m : problems)
      Host::current().accounting().violation(p.name() + ", " + kService + " slot " + std::to_string(slot) + ": " + m);
  }

  static ZqXPanelID create(std::int32_t kind, const XPanelControl *controls) {
    XPanelServices &s = service();
    ZqXPanelID made = nullptr;
    // A wrong kind, a null table or a pending refusal all end the same way: no panel is made and
    // the module gets a null handle.
    if (kind == ZQ_XPANEL_FORM && controls && !s.refuseNextCreate_) {
      auto p = std::make_unique<XPanelServices::Panel>();
      // The serial advances only when a panel is really made, so a refused creation leaves no gap
      // in the numbers shown in messages.
      p->serial = ++s.serial_;
      p->kind = kind;
      std::vector<std::string> problems;
      readControlTable(controls, p->controls, problems);
      // The handle is the address of the heap object. Moving the owning pointer into panels_ below
      // does not move the panel, so the handle can be taken and recorded first.
      made = p->handle();
      Host::current().accounting().created(ObjectKind::XPanel, made, p->name());
      report(*p, 2, problems);
      s.panels_.push_back(std::move(p));
    }
    // Cleared on each create, also one that failed for its kind or its table, so a requested
    // refusal lasts for exactly one call.
    s.refuseNextCreate_ = false;
    trace().record(kService, 2, {traced(kind), traced(controls)}, traced(made));
    return made;
  }

  static void describe(ZqXPanelID panel, const XPanelData *data, XPanelGetFunc get, XPanelSetFunc set) {
    // Traced before the handle is checked, so a call with a dead handle still appears in the
    // trace.
    trace().record(
        kService, 4,
        {traced(panel), traced(data), traced(reinterpret_cast<void *>(get)), traced(reinterpret_cast<void *>(set))});
    auto *p = live(panel, 4);
    if (!p) return;
    std::vector<std::string> problems;
    // readDataTable appends, so the old rows must go first. A second describe thus replaces the
    // rows and both callbacks, and a null table leaves the panel with no data rows.
    p->data.clear();
    readDataTable(data, p->data, problems);
    p->get = get;
    p->set = set;
    report(*p, 4, problems);
  }

  static void hints(ZqXPanelID panel, std::uint32_t id, const XPanelHint *list) {
    trace().record(kService, 5, {traced(panel), traced(id), traced(list)});
    auto *p = live(panel, 5);
    if (!p) return;
    std::vector<std::string> problems;
    // Hints add to what earlier calls left: labels, choices and buttons are overwritten by id,
    // while groups and controls are appended.
    applyHints(*p, list, problems);
    report(*p, 5, problems);
  }

  // A dead handle and an id without item data both give null; only the former is recorded as a
  // violation.
  static void *itemData(ZqXPanelID panel, std::uint32_t id) {
    void *data = nullptr;
    if (auto *p = live(panel, 6)) {
      auto it = p->itemData.find(id);
      if (it != p->itemData.end()) data = it->second;
    }
    if (trace().on()) trace().record(kService, 6, {traced(panel), traced(id)}, traced(data));
    return data;
  }

  // Only the pointer is kept: closing the panel drops it without freeing what it points at. A
  // stored null reads back just like an id that was never set.
  static void setItemData(ZqXPanelID panel, std::uint32_t id, void *data) {
    trace().record(kService, 7, {traced(panel), traced(id), traced(data)});
    if (auto *p = live(panel, 7)) p->itemData[id] = data;
  }

  // The bound instance becomes the first argument of every get and set call, and destroyBoundTo
  // finds panels by it.
  static void bind(ZqXPanelID panel, void *instance) {
    trace().record(kService, 10, {traced(panel), traced(instance)});
    if (auto *p = live(panel, 10)) p->instance = instance;
  }
};

XPanelServices::XPanelServices() {
  table_.create = &XPanelCalls::create;
  table_.describe = &XPanelCalls::describe;
  table_.hints = &XPanelCalls::hints;
  table_.itemData = &XPanelCalls::itemData;
  table_.setItemData = &XPanelCalls::setItemData;
  table_.bind = &XPanelCalls::bind;
}

// Defined here because destroying panels_ needs the full Panel type, which panel.hpp supplies.
XPanelServices::~XPanelServices() = default;

void XPanelServices::install(Host &host) { host.services().add(ZQ_XPANEL, &table_); }

// Compares the handle as a plain value and never dereferences it, so a handle whose panel is gone
// can be asked about.
XPanelServices::Panel *XPanelServices::find(ZqXPanelID panel) const {
  for (const auto &p : panels_)
    if (p->handle() == panel) return p.get();
  return nullptr;
}

// The host's own methods come through here: a dead handle throws, where the module's calls record
// a violation instead. The reference holds only until the panel is destroyed, which a module
// callback can bring about.
XPanelServices::Panel &XPanelServices::need(ZqXPanelID panel) const {
  Panel *p = find(panel);
  if (!p) throw HostError("ZQXPanel: no live value panel at that handle");
  return *p;
}

std::vector<ZqXPanelID> XPanelServices::panels() const {
  std::vector<ZqXPanelID> out;
  for (const auto &p : panels_) out.push_back(p->handle());
  return out;
}

bool XPanelServices::live(ZqXPanelID panel) const { return find(panel) != nullptr; }

// Id 0 stands for the panel itself. No control can have it, since a row with id 0 ends the control
// table and addControl refuses it, so this finds the label hint for 0 or gives an empty text.
std::string XPanelServices::title(ZqXPanelID panel) const { return label(panel, 0); }

// A control's label goes through labelOf, where a hint wins over the table. An id without a
// control can still have a hint label; otherwise the text is empty.
std::string XPanelServices::label(ZqXPanelID panel, std::uint32_t id) const {
  const Panel &p = need(panel);
  if (const auto *c = p.controlById(id)) return p.labelOf(*c);
  auto it = p.labels.find(id);
  return it != p.labels.end() ? it->second : std::string{};
}

void *XPanelServices::boundInstance(ZqXPanelID panel) const { return need(panel).instance; }

void *XPanelServices::itemData(ZqXPanelID panel, std::uint32_t id) const {
  const Panel &p = need(panel);
  auto it = p.itemData.find(id);
  return it != p.itemData.end() ? it->second : nullptr;
}

namespace {

// Copies the value get points at, before the next get can overwrite it.
XValue copyValue(const std::string &type, const void *at) {
  // A null from get becomes the empty value, which toText shows as "-" and took() accepts as
  // nothing to compare.
  if (!at) return {};
  if (isNumberType(type)) {
    double v;
    // memcpy makes no demand on the alignment of the module's pointer, which a cast and
    // dereference would.
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  if (type == ZQ_XDATA_INTEGER) {
    std::int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  if (type == ZQ_XDATA_STRING) return moduleText(static_cast<const char *>(at));
  // The size of an unknown type is not known, so nothing is read from the pointer.
  return {};
}

// A number as its shortest text. A module that keeps a value in a float hands the panel
// that float as a double (0.9f reads 0.8999999761581421): a double that is exactly a
// float is shown as the float's own shortest text, what the person typed.
std::string numberText(double v) {
  // The shortest text of a double needs at most 24 characters, so to_chars cannot run out of room
  // and its error code is not looked at.
  char buf[64];
  // The round trip through float picks the branch. 0.5 survives it and prints as a float; the
  // double 0.1 comes back as 0.10000000149..., so it prints as a double, again "0.1". Infinity and
  // NaN take the double branch.
  const auto f = static_cast<float>(v);
  auto r = std::isfinite(v) && static_cast<double>(f) == v ? std::to_chars(buf, buf + sizeof buf, f)
                                                           : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string toText(const XValue &value) {
  struct {
    std::string operator()(std::monostate) const { return "-"; }
    std::string operator()(double v) const { return numberText(v); }
    std::string operator()(std::int32_t v) const { return std::to_string(v); }
    std::string operator()(const std::string &v) const { return v; }
  } visit;
  return std::visit(visit, value);
}

std::string XControl::shown() const {
  // controls() leaves dataType empty for buttons and for controls without a data row; these show
  // no text at all, not the "-" of an empty value.
  if (dataType.empty()) return {};
  // The integer is a zero-based index into the choices. With choices "Left" and "Right", 1 shows
  // "Right" and 2 shows "2 (no such choice)". An empty list of choices leaves the plain number.
  if (const auto *i = std::get_if<std::int32_t>(&value); i && !choices.empty()) {
    if (*i >= 0 && static_cast<std::size_t>(*i) < choices.size()) return choices[*i];
    return std::to_string(*i) + " (no such choice)";
  }
  std::string out = toText(value);
  // The unit follows the control's type, not the data type, so the same data row shown in another
  // kind of control has no " m".
  if (type == ZQ_XCTL_DISTANCE && std::holds_alternative<double>(value)) out += " m";
  return out;
}

// Calls the module's get with the bound instance and copies the result at once. Without a data row
// the type is unknown, so get is not called and the value is empty.
XValue XPanelServices::read(ZqXPanelID panel, std::uint32_t id) const {
  const Panel &p = need(panel);
  const Panel::Data *d = p.dataById(id);
  if (!d || !p.get) return {};
  return copyValue(d->type, p.get(p.instance, id));
}

// Each call runs the module's get once for every control that has a data row and is not a button,
// so the values are as fresh as the call.
std::vector<XControl> XPanelServices::controls(ZqXPanelID panel) const {
  const Panel &p = need(panel);
  std::vector<XControl> out;
  std::map<std::uint32_t, int> groupRow;  // id -> row of its group's first member
  int row = 0;
  for (const auto &c : p.controls) {
    XControl x;
    x.id = c.id;
    x.label = p.labelOf(c);
    x.type = c.type;
    x.fromHint = c.fromHint;
    if (const auto *d = p.dataById(c.id); d && c.type != ZQ_XCTL_BUTTON) {
      x.dataType = d->type;
      x.value = read(panel, c.id);
    }
    if (auto it = p.choices.find(c.id); it != p.choices.end()) x.choices = it->second;
    x.hasButtonCallback = p.buttons.contains(c.id);
    if (auto it = p.itemData.find(c.id); it != p.itemData.end()) x.itemData = it->second;
    // Example: controls 1, 2, 3, 4 with group {2, 3}. Control 1 takes row 0; control 2 takes row 1
    // and enters 2 and 3 in groupRow; control 3 finds row 1 there; control 4 takes row 2.
    if (auto g = groupRow.find(c.id); g != groupRow.end()) {
      x.row = g->second;
    } else {
      x.row = row++;
      // emplace keeps an entry that exists, so an id stays on the first row it was given. Groups
      // are not chained: with {1, 2} and {2, 3}, controls 1 and 2 share row 0 and control 3 gets
      // row 1.
      for (const auto &group : p.groups)
        if (std::find(group.begin(), group.end(), c.id) != group.end())
          for (std::uint32_t member : group) groupRow.emplace(member, x.row);
    }
    out.push_back(std::move(x));
  }
  return out;
}

// Goes through controls(), so looking up one control reads the values of all of them. Of controls
// with equal labels the first is returned.
std::optional<XControl> XPanelServices::control(ZqXPanelID panel, std::string_view label) const {
  for (auto &c : controls(panel))
    if (c.label == label) return c;
  return std::nullopt;
}

namespace {

// Being noreturn, this can stand as the last statement of functions that must return a value, as
// in controlByLabel and convertValue.
[[noreturn]] void refuse(const XPanelServices::Panel &p, std::string_view label, const std::string &why) {
  throw HostError(p.name() + ", control \"" + std::string(label) + "\": " + why);
}

// The first control with the label wins, so a later one with the same label cannot be reached by
// name. The reference points into p.controls and is lost when a hint adds a control or the panel
// closes.
const XPanelServices::Panel::Control &controlByLabel(const XPanelServices::Panel &p, std::string_view label) {
  for (const auto &c : p.controls)
    if (p.labelOf(c) == label) return c;
  refuse(p, label, "the panel has no control of that label");
}

// The text a user typed, as the data type asks.
XValue parseValue(const XPanelServices::Panel &p, std::string_view label, const XPanelServices::Panel::Control &c,
                  const std::string &type, std::string_view text) {
  if (type == ZQ_XDATA_STRING) return std::string(text);
  if (type == ZQ_XDATA_INTEGER) {
    // Choice texts are tried before numbers: with choices "10" and "20", typing "20" gives index
    // 1. A text that matches none is read as a number and not held to the list, so "5" gives 5.
    if (auto it = p.choices.find(c.id); it != p.choices.end()) {
      const auto &list = it->second;
      auto at = std::find(list.begin(), list.end(), text);
      if (at != list.end()) return static_cast<std::int32_t>(at - list.begin());
    }
    std::int32_t v = 0;
    // from_chars skips no leading spaces and takes no "+", and the end pointer must reach the end
    // of the text, so "12abc", "" and "3000000000" are all refused.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size())
      refuse(p, label,
             "expects a whole number" + std::string(p.choices.contains(c.id) ? " or one of its choices" : "") +
                 ", got \"" + std::string(text) + "\"");
    return v;
  }
  if (isNumberType(type)) {
    double v = 0.0;
    // from_chars reads "inf" and "nan" without an error, and 1e39 fits a double though not a
    // float, so this test alone does not settle the range.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size())
      refuse(p, label, "expects a number, got \"" + std::string(text) + "\"");
    // What a person types is kept in a float: anything else reaches the channels as inf
    // or NaN, and a scene saved with it would not load.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
      refuse(p, label, "expects a finite number within ±3.4e38, got " + numberText(v));
    return v;
  }
  refuse(p, label, "has data of type \"" + type + "\", which this panel cannot edit");
}

// Converts a value to the data type's representation, or refuses.
XValue convertValue(const XPanelServices::Panel &p, std::string_view label, const std::string &type,
                    const XValue &value) {
  // Numbers convert only where nothing is lost: an integer widens to a double, and a double
  // becomes an integer if it is whole and in range, so 3.0 gives 3 while 3.5 and NaN are refused.
  // Text never converts to a number here, nor a number to text.
  if (isNumberType(type)) {
    if (auto *d = std::get_if<double>(&value)) return *d;
    if (auto *i = std::get_if<std::int32_t>(&value)) return static_cast<double>(*i);
  } else if (type == ZQ_XDATA_INTEGER) {
    if (auto *i = std::get_if<std::int32_t>(&value)) return *i;
    if (auto *d = std::get_if<double>(&value); d && std::nearbyint(*d) == *d &&
                                               *d >= std::numeric_limits<std::int32_t>::min() &&
                                               *d <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(*d);
  } else if (type == ZQ_XDATA_STRING) {
    if (auto *s = std::get_if<std::string>(&value)) return *s;
  }
  refuse(p, label, "cannot take " + toText(value) + " as " + type);
}

// Calls set with the value in its exchanged form: a double, an int32 or a text.
std::int32_t setThrough(const XPanelServices::Panel &p, std::uint32_t id, const XValue &value, const void **passed,
                        std::string &textStore, double &numberStore, std::int32_t &intStore) {
  // The stores belong to the caller, because `*passed` points into them and edit() hands that
  // pointer on to the change callback after set has returned.
  if (auto *d = std::get_if<double>(&value)) {
    numberStore = *d;
    *passed = &numberStore;
  } else if (auto *i = std::get_if<std::int32_t>(&value)) {
    intStore = *i;
    *passed = &intStore;
  } else if (auto *s = std::get_if<std::string>(&value)) {
    textStore = *s;
    *passed = textStore.c_str();
  } else {
    *passed = nullptr;
  }
  // p.set must not be null here; edit() and write() both test it before calling.
  return p.set(p.instance, id, *passed);
}

}  // namespace

XEditResult XPanelServices::enter(ZqXPanelID panel, std::string_view label, std::string_view text) {
  const Panel &p = need(panel);
  const Panel::Control &c = controlByLabel(p, label);
  const Panel::Data *d = p.dataById(c.id);
  // The data row must be known before parsing, since its type decides how the text is read.
  if (!d || c.type == ZQ_XCTL_BUTTON) refuse(p, label, "carries no value to edit");
  return edit(panel, label, parseValue(p, label, c, d->type, text));
}

namespace {

bool took(const XValue &asked, const XValue &shown) {
  if (std::holds_alternative<std::monostate>(shown)) return true;  // nothing to read back
  // A module that keeps a float returns a rounded double: 0.9 asked and 0.8999999761581421 read
  // back are equal as floats, so the value counts as taken.
  if (const auto *a = std::get_if<double>(&asked)) {
    const auto *s = std::get_if<double>(&shown);
    return s && (*s == *a || static_cast<float>(*s) == static_cast<float>(*a));
  }
  if (const auto *a = std::get_if<std::int32_t>(&asked)) {
    const auto *s = std::get_if<std::int32_t>(&shown);
    return s && *s == *a;
  }
  // A text cut short still counts as taken: "abcdef" asked and "abc" kept passes. An empty text
  // kept for a non-empty one does not.
  if (const auto *a = std::get_if<std::string>(&asked)) {
    const auto *s = std::get_if<std::string>(&shown);
    return s && (*s == *a || (!s->empty() && s->size() < a->size() && a->compare(0, s->size(), *s) == 0));
  }
  return true;
}

std::string quotedText(const XValue &v) {
  return std::holds_alternative<std::string>(v) ? "\"" + toText(v) + "\"" : toText(v);
}

}  // namespace

XEditResult XPanelServices::enterTaken(ZqXPanelID panel, std::string_view label, std::string_view text) {
  const Panel &p = need(panel);
  const Panel::Control &c = controlByLabel(p, label);
  const Panel::Data *d = p.dataById(c.id);
  if (!d || c.type == ZQ_XCTL_BUTTON) refuse(p, label, "carries no value to edit");
  return editTaken(panel, label, parseValue(p, label, c, d->type, text));
}

XEditResult XPanelServices::editTaken(ZqXPanelID panel, std::string_view label, const XValue &value) {
  const Panel &p = need(panel);
  const std::string name = p.name();  // the panel may go in the edit's callbacks
  const Panel::Data *d = p.dataById(controlByLabel(p, label).id);
  if (!d) refuse(p, label, "carries no value to edit");
  // Converted the same way as edit() does it, so both sides of the comparison have the data type's
  // form: 3 asked of a number type compares as 3.0. It must happen before the edit, after which
  // the panel may be gone.
  const XValue asked = convertValue(p, label, d->type, value);
  XEditResult r = edit(panel, label, value);
  // If the panel closed during the edit, readBack is empty and the edit counts as taken.
  if (!took(asked, r.readBack)) {
    const auto *kept = std::get_if<std::string>(&r.readBack);
    throw HostError(name + ", control \"" + std::string(label) + "\": the instance did not take " + quotedText(asked) +
                    (kept && kept->empty() ? std::string() : " (it keeps " + quotedText(r.readBack) + ")"));
  }
  return r;
}

XEditResult XPanelServices::edit(ZqXPanelID panel, std::string_view label, const XValue &value) {
  const Panel &p = need(panel);
  const Panel::Control &c = controlByLabel(p, label);
  const Panel::Data *d = p.dataById(c.id);
  if (!d || c.type == ZQ_XCTL_BUTTON) refuse(p, label, "carries no value to edit");
  if (!p.set) refuse(p, label, "the panel was given no set callback");
  const XValue v = convertValue(p, label, d->type, value);
  std::string textStore;
  double numberStore = 0.0;
  std::int32_t intStore = 0;
  const void *passed = nullptr;
  XEditResult result;
  const std::uint32_t id = c.id;  // `c` may not outlive the callbacks
  // Copied before set runs, since set may close the panel and `p` with it. From here on only
  // locals are used until live() has confirmed the panel.
  const XPanelChangeFunc change = p.change;
  result.setResult = setThrough(p, id, v, &passed, textStore, numberStore, intStore);
  // The callback is told whatever set returned; the result is only passed on in setResult.
  // `passed` points at locals of this call, so it does not depend on the panel.
  if (change && live(panel)) {
    change(panel, id, passed, ZQ_XPANEL_EVENT_CHANGED);
    result.changeNotified = true;
  }
  if (live(panel)) result.readBack = read(panel, id);
  return result;
}

// Sets by id, so it reaches data rows that have no control. Unlike edit() it neither calls the
// change callback nor reads the value back.
std::int32_t XPanelServices::write(ZqXPanelID panel, std::uint32_t id, const XValue &value) {
  const Panel &p = need(panel);
  const Panel::Data *d = p.dataById(id);
  const std::string what = "id " + std::to_string(id);
  if (!d) refuse(p, what, "has no data row");
  if (!p.set) refuse(p, what, "the panel was given no set callback");
  const XValue v = convertValue(p, what, d->type, value);
  std::string textStore;
  double numberStore = 0.0;
  std::int32_t intStore = 0;
  const void *passed = nullptr;
  return setThrough(p, id, v, &passed, textStore, numberStore, intStore);
}

// Gives the module's own pointer uncopied, so a later get may overwrite what it points at. No data
// row is needed for the id.
const void *XPanelServices::callGet(ZqXPanelID panel, std::uint32_t id) const {
  const Panel &p = need(panel);
  return p.get ? p.get(p.instance, id) : nullptr;
}

// Passes the pointer on with no conversion or type check. The 0 returned without a set callback
// cannot be told from a 0 that set returned.
std::int32_t XPanelServices::callSet(ZqXPanelID panel, std::uint32_t id, const void *value) const {
  const Panel &p = need(panel);
  return p.set ? p.set(p.instance, id, value) : 0;
}

std::int32_t XPanelServices::press(ZqXPanelID panel, std::string_view label) {
  const Panel &p = need(panel);
  const Panel::Control &c = controlByLabel(p, label);
  if (c.type != ZQ_XCTL_BUTTON) refuse(p, label, "is not a button");
  auto it = p.buttons.find(c.id);
  if (it == p.buttons.end()) refuse(p, label, "was given no callback to call when pressed");
  // Nothing of the panel is used once the callback has started, so a button may close its own
  // panel.
  return it->second(panel, c.id);
}

// The callback gets a null value with the caller's event. False means only that the panel has no
// change callback; a dead handle throws.
bool XPanelServices::notify(ZqXPanelID panel, std::uint32_t id, std::int32_t event) {
  const XPanelChangeFunc change = need(panel).change;
  if (!change) return false;
  change(panel, id, nullptr, event);
  return true;
}

// An unknown handle gives false instead of throwing, so destroying twice does no harm. No module
// callback is run.
bool XPanelServices::destroy(ZqXPanelID panel) {
  auto it = std::find_if(panels_.begin(), panels_.end(), [&](const auto &p) { return p->handle() == panel; });
  if (it == panels_.end()) return false;
  Host::current().accounting().released(ObjectKind::XPanel, panel, "value panel close");
  panels_.erase(it);
  return true;
}

std::size_t XPanelServices::destroyBoundTo(const void *instance) {
  // The handles are gathered first because destroy() erases from panels_, which would invalidate a
  // loop over it. A null instance matches the panels that were never bound.
  std::vector<ZqXPanelID> doomed;
  for (const auto &p : panels_)
    if (p->instance == instance) doomed.push_back(p->handle());
  for (auto h : doomed) destroy(h);
  return doomed.size();
}

ZQ_HOST_SERVICE_SET(XPanelServices);

}  // namespace zq
