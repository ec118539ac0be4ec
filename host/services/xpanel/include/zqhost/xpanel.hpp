// "ZQXPanel", the host's value panel, headless and drivable. A module builds a panel from
// its control table, data table and hint list and binds an instance; the host (a test, the
// zqhost command) then lists the controls with their current values, edits a value as a
// user would (through the module's set, then its change callback), presses buttons, and
// draws the panel as text or as a PNG image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zq_xpanel.h"
#include "zqhost/host.hpp"
#include "zqhost/rgb_image.hpp"

namespace zq {

// A value as get and set exchange it: nothing (no data row, or get gave null), a number
// ("float", "distance"), a whole number ("integer") or a text ("string").
using XValue = std::variant<std::monostate, double, std::int32_t, std::string>;

// The value as a person reads it: "0.25", "3", "X" (a choice), "/path/x.wav", "-".
std::string toText(const XValue &value);

// One control as the panel shows it now.
struct XControl {
  std::uint32_t id = 0;
  std::string label;                 // the table's label, or the one a hint gave
  std::string type;                  // control type ("float", "vButton", ...)
  std::string dataType;              // the data row's type, or empty when the control carries no value
  XValue value;                      // read through get just now
  std::vector<std::string> choices;  // of an "iChoice" control
  bool hasButtonCallback = false;
  bool fromHint = false;  // added by a hint rather than the control table
  int row = 0;            // controls grouped by a hint share a row
  void *itemData = nullptr;

  // The value as shown: a choice's string, a number, a text; "" for a button.
  std::string shown() const;
};

// What one edit did.
struct XEditResult {
  std::int32_t setResult = 0;   // set's result (1: the module handled the id)
  XValue readBack;              // the value get gives after the edit
  bool changeNotified = false;  // the change callback was called with event 2
};

class XPanelServices final : public ServiceSet {
 public:
  XPanelServices();
  ~XPanelServices() override;
  void install(Host &host) override;

  // Live panels, oldest first.
  std::vector<ZqXPanelID> panels() const;
  bool live(ZqXPanelID panel) const;
  // The panel's own label (item 0), or "" when no hint gave one.
  std::string title(ZqXPanelID panel) const;
  // The label of item id, or "".
  std::string label(ZqXPanelID panel, std::uint32_t id) const;
  void *boundInstance(ZqXPanelID panel) const;
  void *itemData(ZqXPanelID panel, std::uint32_t id) const;

  // Every control with its current value, in the order shown.
  std::vector<XControl> controls(ZqXPanelID panel) const;
  // The control of that label (or nullopt).
  std::optional<XControl> control(ZqXPanelID panel, std::string_view label) const;

  // Reads the value of a data row through get (without any control).
  XValue read(ZqXPanelID panel, std::uint32_t id) const;

  // The user types into the control of that label: the text is read as the data row's type
  // asks (a number, a whole number, a choice string or its index, any text) and written
  // through set; then the change callback is told. Throws HostError naming the panel and
  // control when there is no such control, it carries no value, or the text does not
  // read as that type.
  XEditResult enter(ZqXPanelID panel, std::string_view label, std::string_view text);
  // The same with the value already in the data type's form (a double for "float", ...);
  // a whole number given for a "float" value is taken as a double, and the reverse when
  // it is whole.
  XEditResult edit(ZqXPanelID panel, std::string_view label, const XValue &value);

  // As enter and edit, and then an edit the instance did not take (what get gives after
  // it is not the value asked for: a module may turn a sound file it cannot open down
  // without a word) throws HostError naming the control, the value and what it keeps. A
  // number counts as taken to single precision, where a module keeps floats; a text when
  // the module keeps all of it, or the start of a long one its buffer holds.
  XEditResult enterTaken(ZqXPanelID panel, std::string_view label, std::string_view text);
  XEditResult editTaken(ZqXPanelID panel, std::string_view label, const XValue &value);

  // Writes a data row's value through set directly, as the host itself would (no control
  // involved, no change callback): for values the panel shows no field for.
  std::int32_t write(ZqXPanelID panel, std::uint32_t id, const XValue &value);

  // Calls the module's get or set itself with any id and the bound instance, as a host
  // probing the callbacks would; null / 0 when the panel was given none.
  const void *callGet(ZqXPanelID panel, std::uint32_t id) const;
  std::int32_t callSet(ZqXPanelID panel, std::uint32_t id, const void *value) const;

  // The user presses the button of that label: its callback is called with the panel and
  // the button's id; gives the callback's result. Throws HostError when there is no such
  // button or no callback was named for it.
  std::int32_t press(ZqXPanelID panel, std::string_view label);

  // The panel reports an event of any code to the module's change callback, for control
  // id and with no value: the events besides an edit (code 2) that a panel sends. False
  // when the panel was given no change callback.
  bool notify(ZqXPanelID panel, std::uint32_t id, std::int32_t event);

  // The panel as lines of text, values read through get just now.
  std::string text(ZqXPanelID panel) const;
  // The panel drawn as an RGB image.
  RgbImage render(ZqXPanelID panel) const;
  // Writes render() as a PNG file; throws HostError naming the file when it cannot.
  void writePng(ZqXPanelID panel, const std::filesystem::path &path) const;

  // Closes the panel, as the host does when the user closes it. False for a panel that is
  // not live.
  bool destroy(ZqXPanelID panel);
  // Closes every panel bound to the instance (before the host destroys the instance).
  std::size_t destroyBoundTo(const void *instance);

  // Fault injection: the next create gives null.
  void refuseNextCreate() { refuseNextCreate_ = true; }

  struct Panel;  // the panel's state, inside the service

 private:
  Panel *find(ZqXPanelID panel) const;
  Panel &need(ZqXPanelID panel) const;
  friend struct XPanelCalls;

  XPanelFuncs table_{};
  std::vector<std::unique_ptr<Panel>> panels_;
  bool refuseNextCreate_ = false;
  int serial_ = 0;
};

// A person types `text` into the value panel's control `label`, and the edit must take:
// a file named in "Name" (a sound) or "File" (an image) must be a file, and one the
// module can read; a number for a numeric control must be a number. Throws HostError with
// one message naming the control and the value otherwise.
void typeIntoValuePanel(XPanelServices &panels, ZqXPanelID panel, const std::string &label, const std::string &text);

}  // namespace zq
