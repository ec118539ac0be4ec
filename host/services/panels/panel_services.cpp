// "ZQPanelServices": the slots modules call, and the host's side of an options panel:
// its controls, the value panels they embed, and the user standing in while it is open.
#include <cstdio>
#include <utility>

#include "panel_state.hpp"
#include "zqhost/errors.hpp"

namespace zq {

namespace {
// Gives modules a table of C functions for making, filling, opening and destroying panels, and
// gives the host the matching queries. A handle is a slot index plus one, resolved by find; misuse
// by a module is reported to the accounting and answered with null or zero, while misuse by the
// host throws HostError. Opening a panel calls the current handler synchronously, inside the
// module's call, and whileOpening decides which handler that is and delivers any exception it
// raised.
constexpr const char *kService = ZQ_PANEL_SERVICES;

PanelServices &service() { return Host::current().set<PanelServices>(); }

}  // namespace

// The C entry points. Each traces the call, checks its handle and hands over to the set.
struct PanelCalls {
  // A null handle gives null without a violation; only a non-null handle that finds no panel is
  // reported.
  static PanelServices::Panel *live(ZqPanelID panel, int slot) {
    PanelServices::Panel *p = service().find(panel);
    if (!p && panel)
      Host::current().accounting().violation(std::string(kService) + " slot " + std::to_string(slot) +
                                             " called with panel " + handleText(panel) + ", which is not live");
    return p;
  }

  static ZqPanelID create(const char *title, const PanelFuncs *services) {
    PanelServices &s = service();
    ZqPanelID made = nullptr;
    if (!s.refuseNextCreate_) {
      auto p = std::make_unique<PanelServices::Panel>();
      p->title = moduleTitle(title);
      s.slots_.push_back(std::move(p));
      made = reinterpret_cast<ZqPanelID>(static_cast<std::uintptr_t>(s.slots_.size()));
      s.slots_.back()->handle = made;
      Host::current().accounting().created(ObjectKind::Panel, made, "panel \"" + s.slots_.back()->title + "\"");
    }
    // Cleared by every create, so a request refuses one call only.
    s.refuseNextCreate_ = false;
    Host::current().trace().record(kService, 0, {traced(title), traced(services)}, traced(made));
    // A wrong table is reported, but the panel has been made and is still returned.
    if (services != &s.table_)
      Host::current().accounting().violation(std::string(kService) + " create was not handed the service's own table");
    return made;
  }

  static void destroy(ZqPanelID panel) {
    PanelServices &s = service();
    Host::current().trace().record(kService, 1, {traced(panel)});
    if (!panel) return;
    PanelServices::Panel *p = live(panel, 1);
    if (!p) {
      // The release is passed on for a dead handle too, after live() has already reported the
      // violation.
      Host::current().accounting().released(ObjectKind::Panel, panel, "ZQPanelServices destroy");
      return;
    }
    // The embedded value panels go with their controls, unless the host closed one first.
    auto &values = Host::current().set<XPanelServices>();
    for (const auto &c : p->controls)
      if (c.xpanel && values.live(c.xpanel)) values.destroy(c.xpanel);
    Host::current().accounting().released(ObjectKind::Panel, panel, "ZQPanelServices destroy");
    // Comes last because p and its controls are freed here. Later handles are unaffected, as the
    // slot itself stays.
    s.slots_[reinterpret_cast<std::uintptr_t>(panel) - 1].reset();
  }

  static std::int32_t open(ZqPanelID panel, std::int32_t flags) {
    PanelServices &s = service();
    Host::current().trace().record(kService, 2, {traced(panel), traced(flags)});
    PanelServices::Panel *p = live(panel, 2);
    if (!p) return 0;
    if (p->open) {
      Host::current().accounting().violation(p->name() + " opened again while it is open");
      return 0;
    }
    // Set before the handler runs, so that isOpen() is true inside it and a nested open of this
    // panel is refused.
    p->open = true;
    p->flags = flags;
    s.openings_.push_back({panel, p->title, flags, s.embeddedXPanel(panel)});
    if (s.handler_) {
      // The handler is the user: it may close the panel's value panels, or anything else,
      // so the panel is looked up again afterwards.
      try {
        PanelServices::OpenHandler handler = s.handler_;  // a handler may replace itself
        handler(panel);
      } catch (...) {
        // Only the first exception is kept. The module still gets 1 from this call, and
        // whileOpening rethrows later.
        if (!s.held_) s.held_ = std::current_exception();
      }
    }
    if (flags & ZQ_PANEL_OPEN_MODAL)
      if (PanelServices::Panel *still = s.find(panel)) still->open = false;
    return 1;
  }

  static ZqControlID addControl(ZqPanelID panel, const char *controlClass, const PanelControlDesc *desc,
                                const char *label) {
    PanelServices &s = service();
    ZqControlID made = nullptr;
    std::string refused;
    // Taken before any check, so the request is used up even when this call is refused for another
    // reason.
    const bool refuse = std::exchange(s.refuseNextControl_, false);
    PanelServices::Panel *p = live(panel, 8);
    // A null class becomes an empty string and is then refused as unknown.
    const std::string cls = moduleTitle(controlClass);
    // The order matters: the description is tested for null before its kind is read, and the kind
    // before its value panel. A null value panel passes and makes an empty control.
    if (!p) {
      refused = "no live panel";
    } else if (refuse) {
      refused = "refused on request";
    } else if (cls != ZQ_PANEL_CTL_XPANEL) {
      refused = "unknown control class \"" + cls + "\"";
    } else if (!desc) {
      refused = "no description";
      violation(*p, "an \"XPanelControl\" was added without a description");
    } else if (desc->kind != ZQ_PANEL_DESC_XPANEL) {
      refused = "description kind " + std::to_string(desc->kind);
      violation(*p, "an \"XPanelControl\" description of kind " + std::to_string(desc->kind) + ", expected " +
                        std::to_string(ZQ_PANEL_DESC_XPANEL));
    } else if (desc->xpanel && !Host::current().set<XPanelServices>().live(desc->xpanel)) {
      refused = "value panel not live";
      violation(*p, "an \"XPanelControl\" embedding " + handleText(desc->xpanel) + ", which is not a live value panel");
    } else if (desc->xpanel && s.embedder(desc->xpanel)) {
      refused = "value panel embedded twice";
      violation(*p, "an \"XPanelControl\" embedding a value panel that another control holds");
    } else {
      // Counting up first makes 1 the first handle, so null can mean refusal. The counter is
      // shared by all panels, so two controls never get the same handle.
      made = reinterpret_cast<ZqControlID>(++s.controlSerial_);
      p->controls.push_back({made, cls, moduleTitle(label), desc->xpanel});
    }
    Host::current().trace().record(kService, 8, {traced(panel), traced(controlClass), traced(desc), traced(label)},
                                   traced(made));
    return made;
  }

  static void violation(const PanelServices::Panel &p, const std::string &what) {
    Host::current().accounting().violation(p.name() + ", " + kService + " slot 8: " + what);
  }
};

// Copies at most kMaxPanelText characters. The limit is tested before the character is read, so
// text without a terminator is not read beyond it. Null gives an empty string.
std::string moduleTitle(const char *text) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < kMaxPanelText && text[n]) ++n;
  return std::string(text, n);
}

std::string PanelServices::Panel::name() const {
  return "panel " + std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + " \"" + title + "\"";
}

PanelServices::PanelServices() {
  table_.create = &PanelCalls::create;
  table_.destroy = &PanelCalls::destroy;
  table_.open = &PanelCalls::open;
  table_.addControl = &PanelCalls::addControl;
}

PanelServices::~PanelServices() = default;

void PanelServices::install(Host &host) {
  host_ = &host;
  host.services().add(ZQ_PANEL_SERVICES, &table_);
}

// Null for handle zero, for one past the last slot and for a destroyed panel. With three slots,
// handle 3 reads slot 2 and handle 4 is refused.
PanelServices::Panel *PanelServices::find(ZqPanelID panel) const {
  const auto id = reinterpret_cast<std::uintptr_t>(panel);
  if (id == 0 || id > slots_.size()) return nullptr;
  return slots_[id - 1].get();
}

PanelServices::Panel &PanelServices::need(ZqPanelID panel) const {
  Panel *p = find(panel);
  if (!p) throw HostError("ZQPanelServices: no live panel at " + handleText(panel));
  return *p;
}

// Not to be asked about null, which would match any empty control; addControl tests for that
// first.
const PanelServices::Panel *PanelServices::embedder(ZqXPanelID xpanel) const {
  for (const auto &slot : slots_)
    if (slot)
      for (const auto &c : slot->controls)
        if (c.xpanel == xpanel) return slot.get();
  return nullptr;
}

std::vector<ZqPanelID> PanelServices::panels() const {
  std::vector<ZqPanelID> out;
  for (const auto &slot : slots_)
    if (slot) out.push_back(slot->handle);
  return out;
}

bool PanelServices::live(ZqPanelID panel) const { return find(panel) != nullptr; }
bool PanelServices::isOpen(ZqPanelID panel) const {
  const Panel *p = find(panel);
  return p && p->open;
}
std::string PanelServices::title(ZqPanelID panel) const { return need(panel).title; }
std::vector<PanelControl> PanelServices::controls(ZqPanelID panel) const { return need(panel).controls; }

// Throws for a panel that is not live, so open calls it only after its own check.
ZqXPanelID PanelServices::embeddedXPanel(ZqPanelID panel) const {
  for (const auto &c : need(panel).controls)
    if (c.controlClass == ZQ_PANEL_CTL_XPANEL && c.xpanel) return c.xpanel;
  return nullptr;
}

// Calls may nest: each starts with no held exception and gives the enclosing call's handler and
// held exception back at the end.
void PanelServices::whileOpening(const std::function<void()> &body, OpenHandler handler) {
  // Put back what an enclosing call had, also when body throws.
  struct Restore {
    PanelServices &s;
    OpenHandler handler;
    std::exception_ptr held;
    ~Restore() {
      s.handler_ = std::move(handler);
      s.held_ = std::move(held);
    }
  } restore{*this, std::exchange(handler_, std::move(handler)), std::exchange(held_, nullptr)};
  body();
  // Reached only when body returned normally; if body throws, its own exception goes on and a held
  // one is dropped.
  if (std::exception_ptr e = std::exchange(held_, nullptr)) std::rethrow_exception(e);
}

// Clears the open flag only: the panel stays live with its controls and can be opened again.
bool PanelServices::close(ZqPanelID panel) {
  Panel *p = find(panel);
  if (!p || !p->open) return false;
  p->open = false;
  return true;
}

ZQ_HOST_SERVICE_SET(PanelServices);

}  // namespace zq
