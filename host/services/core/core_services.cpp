// "Info Messages" and "Instance Update": what every module reports through.
#include "zq_info_messages.h"
#include "zq_instance_update.h"
#include "zqhost/host.hpp"

namespace zq {
namespace {

// Turns module reports into host records: each message or instance update goes first to the trace
// of the current host and then to its message or update list, with null text stored as empty. The
// service set publishes the entry points when it is installed.
void say(MessageLevel level, int slot, const char *first, const char *second) {
  Host &host = Host::current();
  host.trace().record(ZQ_INFO_MESSAGES, slot, {traced(first), traced(second)});
  host.messages().add({level, first ? first : "", second ? second : ""});
}

void info(const char *a, const char *b) { say(MessageLevel::Info, 0, a, b); }
void error(const char *a, const char *b) { say(MessageLevel::Error, 1, a, b); }
void warning(const char *a, const char *b) { say(MessageLevel::Warning, 2, a, b); }

std::int32_t instanceUpdate(const char *className, void *instance) {
  Host &host = Host::current();
  host.trace().record(ZQ_INSTANCE_UPDATE, 0, {traced(className), traced(instance)}, traced(0));
  host.updates().add({className ? className : "", instance});
  return 0;
}

class CoreServices final : public ServiceSet {
 public:
  void install(Host &host) override {
    host.services().add(ZQ_INFO_MESSAGES, &messages_);
    host.services().addFunction(ZQ_INSTANCE_UPDATE, &instanceUpdate);
  }

 private:
  // The order is the slot order that the wrappers pass to the trace: info 0, error 1, warning 2.
  // Change both together.
  InfoMessages messages_{&info, &error, &warning};
};

}  // namespace

ZQ_HOST_SERVICE_SET(CoreServices);

}  // namespace zq
