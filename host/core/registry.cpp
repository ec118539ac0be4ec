/*
 * Maps names to service pointers that it stores but never deletes, with an optional refresh
 * function per name. lookup logs the name, even one that is not found, and runs the refresh before
 * it returns the pointer; peek does neither.
 */
#include "zqhost/registry.hpp"

namespace zq {

void ServiceRegistry::add(std::string name, void *service) {
  // A name registered anew must not keep the refresh of its former record. addRecord therefore
  // calls add first and stores its own refresh afterwards.
  if (auto it = refreshers_.find(name); it != refreshers_.end()) refreshers_.erase(it);
  services_[std::move(name)] = service;
}

void ServiceRegistry::addRecord(std::string name, void *record, std::function<void()> refresh) {
  add(name, record);
  if (refresh) refreshers_[std::move(name)] = std::move(refresh);
}

void ServiceRegistry::remove(std::string_view name) {
  if (auto it = services_.find(name); it != services_.end()) services_.erase(it);
  if (auto it = refreshers_.find(name); it != refreshers_.end()) refreshers_.erase(it);
}

void *ServiceRegistry::peek(std::string_view name) const {
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second;
}

void *ServiceRegistry::lookup(std::string_view name) {
  lookups_.emplace_back(name);
  if (auto it = refreshers_.find(name); it != refreshers_.end()) it->second();
  return peek(name);
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> out;
  for (const auto &[name, service] : services_) out.push_back(name);
  return out;
}

}  // namespace zq
