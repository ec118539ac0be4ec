// The host: its service registry, call trace, object accounting and message logs, and the
// sets of services it offers modules. One host is current at a time; the C functions that
// modules call reach it through Host::current().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "zq_module.h"
#include "zqhost/accounting.hpp"
#include "zqhost/messages.hpp"
#include "zqhost/registry.hpp"
#include "zqhost/scene.hpp"
#include "zqhost/trace.hpp"

namespace zq {

class Host;

// What the host does when a module misbehaves (a slot the call needs left null, a
// description that is null): passes over it, records it (the accounting's violations and
// a warning in the host's messages), or stops by throwing ModuleError. `zqhost validate`
// stops; `run` and the other commands record.
enum class MisbehaviourPolicy { Ignore, Log, Abort };

// A group of related services with their state (meshes and their accessors, envelopes,
// textures, panels, ...). Every registered kind of set is made by each Host, which then
// calls install() so the set can add its tables to the registry.
class ServiceSet {
 public:
  virtual ~ServiceSet() = default;
  virtual void install(Host &host) = 0;
};

namespace detail {
struct ServiceSetFactory {
  std::type_index type;
  const char *name;
  std::function<std::unique_ptr<ServiceSet>()> make;
};
std::vector<ServiceSetFactory> &serviceSetFactories();
// Each registered set type's place in the list above, so that a host finds its set of a
// type by position rather than by hashing the type's name (slots called per pixel, such
// as a texture's evaluate, look their set up on every call). None for a type not registered.
constexpr std::size_t kNoServiceSet = static_cast<std::size_t>(-1);
template <class T>
inline std::size_t serviceSetIndex = kNoServiceSet;
}  // namespace detail

// Registers a ServiceSet type with every Host to come: put one
//   ZQ_HOST_SERVICE_SET(MyServices);
// in the set's .cpp file (at namespace scope).
template <class T>
struct ServiceSetRegistrar {
  explicit ServiceSetRegistrar(const char *name) {
    detail::serviceSetIndex<T> = detail::serviceSetFactories().size();
    detail::serviceSetFactories().push_back({std::type_index(typeid(T)), name, [] { return std::make_unique<T>(); }});
  }
};
#define ZQ_HOST_SERVICE_SET(T) \
  static const ::zq::ServiceSetRegistrar<T> zqServiceSetRegistrar_##T { #T }

class Host {
 public:
  // Makes every registered service set, installs it, and becomes the current host.
  Host();
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // The current host; aborts with a message when there is none.
  static Host &current();
  static bool exists();

  // The ServiceLookup function handed to activations.
  static ServiceLookup lookupFunction();

  ServiceRegistry &services() { return services_; }
  CallTrace &trace() { return trace_; }
  Accounting &accounting() { return accounting_; }
  MessageLog &messages() { return messages_; }
  UpdateLog &updates() { return updates_; }
  Scene &scene() { return scene_; }

  // What a HandlerInstance does when a module misbehaves; the command sets it (validate
  // stops, the others record).
  MisbehaviourPolicy misbehaviourPolicy() const { return policy_; }
  void setMisbehaviourPolicy(MisbehaviourPolicy policy) { policy_ = policy; }

  // The service set of type T that this host made.
  template <class T>
  T &set() {
    const std::size_t at = detail::serviceSetIndex<T>;
    if (at >= byIndex_.size()) [[unlikely]]
      missingSet(typeid(T).name());
    return static_cast<T &>(*byIndex_[at]);
  }

 private:
  [[noreturn]] static void missingSet(const char *name);

  ServiceRegistry services_;
  CallTrace trace_;
  Accounting accounting_;
  MessageLog messages_;
  UpdateLog updates_;
  Scene scene_;
  MisbehaviourPolicy policy_ = MisbehaviourPolicy::Log;
  std::unordered_map<std::type_index, std::unique_ptr<ServiceSet>> sets_;
  std::vector<ServiceSet *> byIndex_;  // sets_'s sets by their registration's place
  Host *previous_ = nullptr;
};

}  // namespace zq
