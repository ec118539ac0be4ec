#include "zqhost/registry.hpp"

namespace zq {

void ServiceRegistry::add(std::string name, void *service) {
  services_[std::move(name)] = service;
}

void ServiceRegistry::remove(std::string_view name) {
  if (auto it = services_.find(name); it != services_.end()) services_.erase(it);
}

void *ServiceRegistry::peek(std::string_view name) const {
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second;
}

void *ServiceRegistry::lookup(std::string_view name) {
  lookups_.emplace_back(name);
  return peek(name);
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> out;
  for (const auto &[name, service] : services_) out.push_back(name);
  return out;
}

}  // namespace zq
