// The host's services by lookup name, behind the ServiceLookup function modules receive.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

class ServiceRegistry {
 public:
  // Adds or replaces the service behind `name`: a table, a single function or a record.
  void add(std::string name, void *service);
  template <class Fn>
  void addFunction(std::string name, Fn *fn) {
    add(std::move(name), reinterpret_cast<void *>(fn));
  }
  // Adds a record the host keeps current: refresh() rewrites it just before each lookup
  // hands it out (records such as the scene info describe state that changes).
  void addRecord(std::string name, void *record, std::function<void()> refresh);
  // Takes the service away, so lookups of it give null (missing-service paths).
  void remove(std::string_view name);
  // The service, or null. Every lookup is remembered in order, found or not.
  void *lookup(std::string_view name);
  void *peek(std::string_view name) const;  // no record of the lookup
  bool has(std::string_view name) const { return peek(name) != nullptr; }

  const std::vector<std::string> &lookups() const { return lookups_; }
  void clearLookups() { lookups_.clear(); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, void *, std::less<>> services_;
  std::map<std::string, std::function<void()>, std::less<>> refreshers_;
  std::vector<std::string> lookups_;
};

}  // namespace zq
