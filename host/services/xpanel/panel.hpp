// The state of one value panel, and reading what a module hands it: the control table,
// the data table and hint lists. Everything is copied out of the module's memory when it
// is handed over, so a panel never reads a module's tables again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zq_xpanel.h"
#include "zqhost/xpanel.hpp"

namespace zq {

struct XPanelServices::Panel {
  struct Control {
    std::uint32_t id = 0;
    std::string label;
    std::string type;
    bool fromHint = false;
  };
  struct Data {
    std::uint32_t id = 0;
    std::string name;
    std::string type;
  };

  int serial = 0;  // the n-th panel this host made, for names in messages
  std::int32_t kind = 0;
  std::vector<Control> controls;
  std::vector<Data> data;
  XPanelGetFunc get = nullptr;
  XPanelSetFunc set = nullptr;
  void *instance = nullptr;
  std::map<std::uint32_t, std::string> labels;
  std::map<std::uint32_t, std::vector<std::string>> choices;
  std::map<std::uint32_t, XPanelButtonFunc> buttons;
  XPanelChangeFunc change = nullptr;
  std::vector<std::vector<std::uint32_t>> groups;
  std::map<std::uint32_t, void *> itemData;

  ZqXPanelID handle() const { return reinterpret_cast<ZqXPanelID>(const_cast<Panel *>(this)); }
  // "value panel 2 "Audio Channel"", for messages.
  std::string name() const;
  const Control *controlById(std::uint32_t id) const;
  const Data *dataById(std::uint32_t id) const;
  std::string labelOf(const Control &c) const;
};

// The longest text, table and list read from a module; a longer one is cut there (and
// reported), so a missing terminator cannot run the host through memory.
inline constexpr std::size_t kMaxModuleText = 4096;
inline constexpr std::size_t kMaxTableRows = 256;
inline constexpr std::size_t kMaxHintWords = 4096;

// A module's text, read up to its terminator or kMaxModuleText bytes.
std::string moduleText(const char *text);

// Appends the rows of a control table up to its zero row. Problems (a table without a
// zero row within kMaxTableRows, a row without a type) go to `problems`.
void readControlTable(const XPanelControl *table, std::vector<XPanelServices::Panel::Control> &out,
                      std::vector<std::string> &problems);
void readDataTable(const XPanelData *table, std::vector<XPanelServices::Panel::Data> &out,
                   std::vector<std::string> &problems);

// Applies a hint list to the panel, up to its 0 tag. Hints of unknown codes are passed
// over by their argument count; a word that is not a tag ends the reading.
void applyHints(XPanelServices::Panel &panel, const XPanelHint *hints, std::vector<std::string> &problems);

}  // namespace zq
