// A module opened as a plain shared library, without the host's loader: its startup is
// not run and nothing in its record is trusted. Record checks read the record and the
// server table through it, testing every address against the module's own mapped
// segments first, so a damaged table is reported rather than followed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zq_module.h"

namespace zq::validate {

class RawModule {
 public:
  // Opens the library (RTLD_NOW | RTLD_LOCAL); check opened() and error().
  explicit RawModule(const std::filesystem::path &file);
  ~RawModule();
  RawModule(const RawModule &) = delete;
  RawModule &operator=(const RawModule &) = delete;

  bool opened() const { return handle_ != nullptr; }
  const std::string &error() const { return error_; }
  // _mod_descrip, or null when the module does not export it.
  const ModuleRecord *record() const;
  // True when the `size` bytes at `address` lie in one of the module's loaded segments.
  bool holds(const void *address, std::size_t size) const;
  // True when a zero-terminated text of at most `limit` bytes starts at `address` inside
  // the module.
  bool holdsText(const char *address, std::size_t limit = 256) const;
  // True when the address lies in one of the module's executable segments.
  bool holdsCode(const void *address) const;

  // The server table read up to its all-zero entry, at most `limit` entries. `ended` is
  // false when the table runs off the module's data or past the limit without one.
  struct Table {
    std::vector<const ServerEntry *> entries;
    bool ended = false;
    std::string problem;  // why reading stopped, when it did not end
  };
  Table serverTable(std::size_t limit = 1024) const;

 private:
  struct Segment {
    std::uintptr_t begin, end;
    bool executable;
  };
  void *handle_ = nullptr;
  std::string error_;
  std::vector<Segment> segments_;
};

}  // namespace zq::validate
