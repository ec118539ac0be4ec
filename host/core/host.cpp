/*
 * Sets up the service sets of a host and answers modules' requests for services by name. The
 * newest Host is the current one, and each remembers the one before it, so hosts must be destroyed
 * in reverse order.
 */
#include "zqhost/host.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zq {

namespace {
Host *currentHost = nullptr;

// Modules get this as a bare function with no host argument, hence the global. A null name gives
// null, and failed lookups are traced too.
void *lookupService(const char *name, std::int32_t mode) {
  Host &host = Host::current();
  void *service = name ? host.services().lookup(name) : nullptr;
  host.trace().record("ServiceLookup", 0, {traced(name), traced(mode)}, traced(service));
  return service;
}
}  // namespace

// A local static, so it exists even when a registration runs before this file's own globals are
// set up.
std::vector<detail::ServiceSetFactory> &detail::serviceSetFactories() {
  static std::vector<ServiceSetFactory> factories;
  return factories;
}

Host::Host() : previous_(currentHost) {
  currentHost = this;
  // Install in name order, so that every host is set up the same way whatever order the
  // linker ran the registrations in.
  auto factories = detail::serviceSetFactories();
  std::sort(factories.begin(), factories.end(),
            [](const auto &a, const auto &b) { return std::string_view(a.name) < b.name; });
  for (const auto &f : factories) sets_.emplace(f.type, f.make());
  // Indexes follow registration order, not the sorted order. All sets exist before the first
  // install runs.
  for (const auto &f : detail::serviceSetFactories()) byIndex_.push_back(sets_.at(f.type).get());
  for (const auto &f : factories) sets_.at(f.type)->install(*this);
}

Host::~Host() {
  // Cleared while this host is still current, so a set's destructor can use Host::current.
  sets_.clear();
  currentHost = previous_;
}

Host &Host::current() {
  if (!currentHost) {
    std::fprintf(stderr, "zqhost: a module called a host service with no host running\n");
    std::abort();
  }
  return *currentHost;
}

bool Host::exists() { return currentHost != nullptr; }

ServiceLookup Host::lookupFunction() { return &lookupService; }

void Host::missingSet(const char *name) {
  std::fprintf(stderr, "zqhost: no service set %s is linked into this host\n", name);
  std::abort();
}

}  // namespace zq
