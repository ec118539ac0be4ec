// Errors a person can act on: each says where (a file, a JSON path, a field) and what was
// expected, in one line.
#pragma once

#include <stdexcept>
#include <string>

namespace zq {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A module that cannot be loaded: the path and the reason.
class ModuleError : public HostError {
 public:
  ModuleError(std::string path, std::string reason)
      : HostError(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)) {}
  const std::string &path() const { return path_; }
  const std::string &reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// A scene or saved data that does not have the expected form.
class SceneFormatError : public HostError {
 public:
  SceneFormatError(std::string where, std::string expected)
      : HostError(where + ": " + expected), where_(std::move(where)) {}
  const std::string &where() const { return where_; }

 private:
  std::string where_;
};

}  // namespace zq
