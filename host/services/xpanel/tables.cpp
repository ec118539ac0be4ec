// Reading a module's control table, data table and hint lists into a panel.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "panel.hpp"

namespace zq {

namespace {

// Gives upper-case digits after a lower-case prefix, so id 255 reads 0xFF in a problem text. The
// buffer has room for the prefix, the 16 digits of a 64-bit value and the ending null.
std::string hex(std::uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIXPTR, v);
  return buf;
}

// Walks a table of rows (id, text, type) up to its zero row; gives each usable row to
// `take`. Both table kinds have that shape.
template <class Row, class Take>
void walkTable(const Row *table, const char *Row::*textOf, const char *what,
               std::vector<std::string> &problems, Take take) {
  if (!table) return;
  for (std::size_t i = 0;; ++i) {
    // Tested before the row is read, so the zero row has to sit at an index below kMaxTableRows.
    // Rows already given to `take` are kept.
    if (i == kMaxTableRows) {
      problems.push_back(std::string(what) + " has no closing zero row within " +
                         std::to_string(kMaxTableRows) + " rows; the rest is ignored");
      return;
    }
    const Row &row = table[i];
    const char *text = row.*textOf;
    // Id 0 ends the table whatever else the row holds, so a real row can't use it. Leftover text
    // or type is reported because rows after this one are not read.
    if (row.id == 0) {
      if (text || row.type)
        problems.push_back(std::string(what) + " row " + std::to_string(i) +
                           " has id 0 but is not all zero; taken as the end of the table");
      return;
    }
    // Just the type is required: a row with a null text still goes to `take` and ends up with an
    // empty text.
    if (!row.type) {
      problems.push_back(std::string(what) + " row " + std::to_string(i) + " (id " +
                         hex(row.id) + ") has no type; the row is ignored");
      continue;
    }
    take(row);
  }
}

}  // namespace

// Copies the text, so the panel keeps its own string. strnlen stops at kMaxModuleText, which cuts
// longer text and bounds the read when the ending null is missing. Null gives an empty string.
std::string moduleText(const char *text) {
  if (!text) return {};
  return std::string(text, strnlen(text, kMaxModuleText));
}

void readControlTable(const XPanelControl *table,
                      std::vector<XPanelServices::Panel::Control> &out,
                      std::vector<std::string> &problems) {
  walkTable(table, &XPanelControl::label, "control table", problems, [&](const XPanelControl &r) {
    out.push_back({r.id, moduleText(r.label), moduleText(r.type), false});
  });
}

void readDataTable(const XPanelData *table, std::vector<XPanelServices::Panel::Data> &out,
                   std::vector<std::string> &problems) {
  walkTable(table, &XPanelData::name, "data table", problems, [&](const XPanelData &r) {
    out.push_back({r.id, moduleText(r.name), moduleText(r.type)});
  });
}

namespace {

// Reads the null-ended list of choice texts of a ZQ_XHINT_CHOICES hint.
std::vector<std::string> choiceList(const char *const *list, std::vector<std::string> &problems) {
  std::vector<std::string> out;
  if (!list) return out;
  for (std::size_t i = 0; list[i]; ++i) {
    // The entry at this index is already known to be non-null, so exactly kMaxTableRows choices
    // followed by a null give no problem.
    if (i == kMaxTableRows) {
      problems.push_back("choice list has no closing null within " +
                         std::to_string(kMaxTableRows) + " entries; the rest is ignored");
      break;
    }
    out.push_back(moduleText(list[i]));
  }
  return out;
}

void addControl(XPanelServices::Panel &panel, std::uint32_t id, const char *type,
                std::vector<std::string> &problems) {
  if (id == 0 || !type) {
    problems.push_back("a control hint needs a non-zero id and a type; ignored");
    return;
  }
  // Looks at what `controls` holds at this moment, so ids from the control table are caught when
  // that table was read before the hints. Ids added by earlier hints are caught too.
  if (panel.controlById(id)) {
    problems.push_back("a control hint adds id " + hex(id) + ", which the panel has already");
    return;
  }
  // The label starts empty. A ZQ_XHINT_LABEL hint for the same id supplies it through labelOf,
  // whether it comes before or after this one.
  panel.controls.push_back({id, {}, moduleText(type), true});
}

}  // namespace

// Hints take effect in list order, and a list that breaks off keeps what was applied so far. A
// later label, choice list, button or change function replaces an earlier one for the same target,
// while groups add up.
void applyHints(XPanelServices::Panel &panel, const XPanelHint *hints,
                std::vector<std::string> &problems) {
  if (!hints) return;
  std::size_t at = 0;
  auto word = [&](std::size_t i) -> XPanelHint { return hints[i]; };
  // An unclosed zero-ended run stops at the limit instead of reading on.
  while (true) {
    if (at >= kMaxHintWords) {
      problems.push_back("hint list has no closing 0 within " + std::to_string(kMaxHintWords) +
                         " words; the rest is ignored");
      return;
    }
    const XPanelHint tag = word(at);
    if (tag == 0) return;
    // Without a tag the length of the hint is unknown, so there is no next hint to step to.
    if (!ZQ_XHINT_IS_TAG(tag)) {
      problems.push_back("hint list word " + std::to_string(at) + " (" +
                         hex(static_cast<std::uintptr_t>(tag)) +
                         ") is not a hint tag; the rest of the list is ignored");
      return;
    }
    const std::uint32_t code = ZQ_XHINT_CODE(tag);
    const std::uint32_t argByte = ZQ_XHINT_ARGS(tag);
    // The argument byte holds the count of fixed words and a flag for a run after them. Take a tag
    // at word 4 with no fixed words and the run 7, 9, 0: first is 5, run becomes {7, 9}, end moves
    // from 5 to 7, then past the 0 to 8, where the next tag is read.
    const std::size_t fixed = argByte & ~ZQ_XHINT_ZERO_ENDED;
    const std::size_t first = at + 1;
    std::size_t end = first + fixed;  // one past the hint's last word
    std::vector<XPanelHint> run;      // the zero-ended run, without its 0
    if (argByte & ZQ_XHINT_ZERO_ENDED) {
      while (end < kMaxHintWords && word(end) != 0) run.push_back(word(end++));
      ++end;  // the closing 0
    }
    // Has to come before the fixed words are read below. A run with no 0 leaves end at
    // kMaxHintWords + 1 and so lands here too; a hint that ends exactly at the limit is still
    // applied.
    if (end > kMaxHintWords) {
      problems.push_back("hint at word " + std::to_string(at) +
                         " runs past " + std::to_string(kMaxHintWords) +
                         " words without its closing 0; the rest is ignored");
      return;
    }
    auto arg = [&](std::size_t i) -> XPanelHint { return i < fixed ? word(first + i) : 0; };
    auto id = [&](std::size_t i) { return static_cast<std::uint32_t>(arg(i)); };
    auto ptr = [&](std::size_t i) { return reinterpret_cast<const void *>(arg(i)); };

    switch (code) {
      case ZQ_XHINT_LABEL:
        // A known hint with too few words is passed over without a problem. The break leaves just
        // the switch, so `at = end` still steps to the next tag.
        if (fixed < 2) break;
        panel.labels[id(0)] = moduleText(static_cast<const char *>(ptr(1)));
        break;
      case ZQ_XHINT_CONTROL:
        if (fixed < 2) break;
        addControl(panel, id(0), static_cast<const char *>(ptr(1)), problems);
        break;
      case ZQ_XHINT_CHANGE:
        if (fixed < 1) break;
        panel.change = reinterpret_cast<XPanelChangeFunc>(arg(0));
        break;
      case ZQ_XHINT_CHOICES:
        if (fixed < 2) break;
        panel.choices[id(0)] = choiceList(static_cast<const char *const *>(ptr(1)), problems);
        break;
      case ZQ_XHINT_BUTTON:
        if (fixed < 2) break;
        // A null function takes away the button an earlier hint set, instead of storing a null to
        // be called.
        if (arg(1))
          panel.buttons[id(0)] = reinterpret_cast<XPanelButtonFunc>(arg(1));
        else
          panel.buttons.erase(id(0));
        break;
      case ZQ_XHINT_GROUP: {
        // Fixed ids come first, then the run: fixed words 1, 2 and run 3 make the one group {1, 2,
        // 3}. A group with no ids is dropped.
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < fixed; ++i) ids.push_back(id(i));
        for (XPanelHint w : run) ids.push_back(static_cast<std::uint32_t>(w));
        if (!ids.empty()) panel.groups.push_back(std::move(ids));
        break;
      }
      default:
        break;  // a hint this host does not use: passed over
    }
    at = end;
  }
}

// Label 0 serves as the panel's title, as tables and hints can't give a control id 0. Serial 3
// with the title Size gives: value panel 3 "Size".
std::string XPanelServices::Panel::name() const {
  std::string out = "value panel " + std::to_string(serial);
  auto it = labels.find(0);
  if (it != labels.end() && !it->second.empty()) out += " \"" + it->second + "\"";
  return out;
}

const XPanelServices::Panel::Control *XPanelServices::Panel::controlById(std::uint32_t id) const {
  for (const auto &c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const XPanelServices::Panel::Data *XPanelServices::Panel::dataById(std::uint32_t id) const {
  for (const auto &d : data)
    if (d.id == id) return &d;
  return nullptr;
}

// A hint's label wins over the table's even when it is empty, so a hint can blank a label out.
std::string XPanelServices::Panel::labelOf(const Control &c) const {
  auto it = labels.find(c.id);
  return it != labels.end() ? it->second : c.label;
}

}  // namespace zq
