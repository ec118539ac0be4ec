// Reading a module's control table, data table and hint lists into a panel.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "panel.hpp"

namespace zq {

namespace {

std::string hex(std::uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIXPTR, v);
  return buf;
}

// Walks a table of rows (id, text, type) up to its zero row; gives each usable row to
// `take`. Both table kinds have that shape.
template <class Row, class Take>
void walkTable(const Row *table, const char *Row::*textOf, const char *what, std::vector<std::string> &problems,
               Take take) {
  // A null table counts as an empty one and is not reported as a problem.
  if (!table) return;
  for (std::size_t i = 0;; ++i) {
    // Tested before the row is read, so row 256 is never touched. A table of 256 usable rows with
    // no zero row among them gives all 256 rows and this problem.
    if (i == kMaxTableRows) {
      problems.push_back(std::string(what) + " has no closing zero row within " + std::to_string(kMaxTableRows) +
                         " rows; the rest is ignored");
      return;
    }
    const Row &row = table[i];
    const char *text = row.*textOf;
    // The id alone decides where the table ends. Reading on after a row with id 0 but a text or
    // type would risk leaving the table, so it is reported and ends the walk.
    if (row.id == 0) {
      if (text || row.type)
        problems.push_back(std::string(what) + " row " + std::to_string(i) +
                           " has id 0 but is not all zero; taken as the end of the table");
      return;
    }
    if (!row.type) {
      problems.push_back(std::string(what) + " row " + std::to_string(i) + " (id " + hex(row.id) +
                         ") has no type; the row is ignored");
      // A row without a type costs only itself; the rows after it are still taken.
      continue;
    }
    take(row);
  }
}

}  // namespace

// strnlen stops at the limit, so at most 4096 bytes are looked at even without a terminator. Null
// and "" both give an empty text.
std::string moduleText(const char *text) {
  if (!text) return {};
  return std::string(text, strnlen(text, kMaxModuleText));
}

void readControlTable(const XPanelControl *table, std::vector<XPanelServices::Panel::Control> &out,
                      std::vector<std::string> &problems) {
  walkTable(table, &XPanelControl::label, "control table", problems, [&](const XPanelControl &r) {
    // Rows with a repeated id are all kept; controlById then finds the first of them.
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
  // The position of a text is the integer value it stands for, so entries are neither skipped nor
  // sorted. The null is looked for before the limit, so exactly 256 texts and a closing null pass
  // without a problem.
  for (std::size_t i = 0; list[i]; ++i) {
    if (i == kMaxTableRows) {
      problems.push_back("choice list has no closing null within " + std::to_string(kMaxTableRows) +
                         " entries; the rest is ignored");
      break;
    }
    out.push_back(moduleText(list[i]));
  }
  return out;
}

void addControl(XPanelServices::Panel &panel, std::uint32_t id, const char *type, std::vector<std::string> &problems) {
  // Id 0 is refused because labels keeps the panel's title under it.
  if (id == 0 || !type) {
    problems.push_back("a control hint needs a non-zero id and a type; ignored");
    return;
  }
  if (panel.controlById(id)) {
    problems.push_back("a control hint adds id " + hex(id) + ", which the panel has already");
    return;
  }
  // The label stays empty; labelOf supplies one if a label hint names this id, before or after
  // this hint.
  panel.controls.push_back({id, {}, moduleText(type), true});
}

}  // namespace

namespace {

// One hint: its code, its fixed arguments and the zero-ended run after them (without its 0).
struct Hint {
  std::uint32_t code = 0;
  std::size_t fixed = 0;
  const XPanelHint *args = nullptr;
  std::vector<XPanelHint> run;

  // An index past the fixed arguments gives 0 and so cannot read into the next hint's words.
  XPanelHint arg(std::size_t i) const { return i < fixed ? args[i] : 0; }
  std::uint32_t id(std::size_t i) const { return static_cast<std::uint32_t>(arg(i)); }
  const void *ptr(std::size_t i) const { return reinterpret_cast<const void *>(arg(i)); }
};

// Each case checks the argument count first, so a hint with too few arguments is passed over
// without a problem, and surplus ones do no harm.
void applyHint(XPanelServices::Panel &panel, const Hint &h, std::vector<std::string> &problems) {
  switch (h.code) {
    case ZQ_XHINT_LABEL:
      if (h.fixed >= 2) panel.labels[h.id(0)] = moduleText(static_cast<const char *>(h.ptr(1)));
      break;
    case ZQ_XHINT_CONTROL:
      if (h.fixed >= 2) addControl(panel, h.id(0), static_cast<const char *>(h.ptr(1)), problems);
      break;
    case ZQ_XHINT_CHANGE:
      // A panel has one change callback: the last hint wins, and a 0 argument removes it.
      if (h.fixed >= 1) panel.change = reinterpret_cast<XPanelChangeFunc>(h.arg(0));
      break;
    case ZQ_XHINT_CHOICES:
      // Replaces the earlier list for the id. A null list stores an empty one, which
      // XControl::shown treats as no choices.
      if (h.fixed >= 2) panel.choices[h.id(0)] = choiceList(static_cast<const char *const *>(h.ptr(1)), problems);
      break;
    case ZQ_XHINT_BUTTON:
      if (h.fixed < 2) break;
      // A null callback takes the button's entry away, so press() refuses it as having nothing to
      // call.
      if (h.arg(1))
        panel.buttons[h.id(0)] = reinterpret_cast<XPanelButtonFunc>(h.arg(1));
      else
        panel.buttons.erase(h.id(0));
      break;
    // Member ids may come as fixed arguments, in the zero-ended run, or both; they are joined in
    // that order.
    case ZQ_XHINT_GROUP: {
      std::vector<std::uint32_t> ids;
      for (std::size_t i = 0; i < h.fixed; ++i) ids.push_back(h.id(i));
      for (XPanelHint w : h.run) ids.push_back(static_cast<std::uint32_t>(w));
      if (!ids.empty()) panel.groups.push_back(std::move(ids));
      break;
    }
    default: break;  // a hint this host does not use: passed over
  }
}

}  // namespace

void applyHints(XPanelServices::Panel &panel, const XPanelHint *hints, std::vector<std::string> &problems) {
  if (!hints) return;
  std::size_t at = 0;
  // An unclosed zero-ended run stops at the limit instead of reading on.
  while (true) {
    if (at >= kMaxHintWords) {
      problems.push_back("hint list has no closing 0 within " + std::to_string(kMaxHintWords) +
                         " words; the rest is ignored");
      return;
    }
    // A hint is its tag followed by its arguments. A label hint with two arguments at word 0 has
    // them at words 1 and 2, and the next tag is read at word 3.
    const XPanelHint tag = hints[at];
    if (tag == 0) return;
    if (!ZQ_XHINT_IS_TAG(tag)) {
      problems.push_back("hint list word " + std::to_string(at) + " (" + hex(static_cast<std::uintptr_t>(tag)) +
                         ") is not a hint tag; the rest of the list is ignored");
      return;
    }
    Hint h;
    h.code = ZQ_XHINT_CODE(tag);
    const std::uint32_t argByte = ZQ_XHINT_ARGS(tag);
    // The argument byte holds the count and the zero-ended flag together; masking the flag out
    // leaves the count.
    h.fixed = argByte & ~ZQ_XHINT_ZERO_ENDED;
    h.args = hints + at + 1;
    std::size_t end = at + 1 + h.fixed;  // one past the hint's last word
    // Example: a tag at word 0, no fixed arguments, then 5, 6, 0. `end` starts at 1, stops on the
    // 0 at word 3 and steps to 4, where the next tag is.
    if (argByte & ZQ_XHINT_ZERO_ENDED) {
      while (end < kMaxHintWords && hints[end] != 0) h.run.push_back(hints[end++]);
      ++end;  // the closing 0
    }
    // A run that reaches the limit leaves `end` at 4096, and the step past the closing 0 makes it
    // 4097, so it is caught here. The test comes before applyHint, so fixed arguments beyond the
    // limit are never read.
    if (end > kMaxHintWords) {
      problems.push_back("hint at word " + std::to_string(at) + " runs past " + std::to_string(kMaxHintWords) +
                         " words without its closing 0; the rest is ignored");
      return;
    }
    applyHint(panel, h, problems);
    at = end;
  }
}

// The title comes from the label hint for id 0, so messages from before that hint show the serial
// alone.
std::string XPanelServices::Panel::name() const {
  std::string out = "value panel " + std::to_string(serial);
  auto it = labels.find(0);
  if (it != labels.end() && !it->second.empty()) out += " \"" + it->second + "\"";
  return out;
}

// The first match wins. The pointer goes into the vector and is lost when a hint adds a control.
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

// A hint's label wins over the table's, even when it is empty.
std::string XPanelServices::Panel::labelOf(const Control &c) const {
  auto it = labels.find(c.id);
  return it != labels.end() ? it->second : c.label;
}

}  // namespace zq
