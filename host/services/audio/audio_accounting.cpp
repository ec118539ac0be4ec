// Waves of libzqaudio3 in the host's accounting: a wave still open, or a misuse the
// library saw (a wave closed twice, a close or sample range on a dead wave, waves left
// open at AudioShutDown) since this host started, shows in Accounting::leftovers().
#include <cstddef>

#include "zqaudio3_inspect.h"
#include "zqhost/host.hpp"

namespace zq {
namespace {

class AudioAccounting final : public ServiceSet {
 public:
  void install(Host &host) override {
    // Misuses from before this host belong to an earlier one.
    const std::size_t seenBefore = zqaudio3::inspect::Violations().size();
    host.accounting().addExternalSource("zqaudio3", [seenBefore] {
      std::vector<std::string> lines;
      for (const auto &name : zqaudio3::inspect::LiveWaveNames())
        lines.push_back("wave \"" + name + "\" is still open");
      const auto violations = zqaudio3::inspect::Violations();
      for (std::size_t i = seenBefore; i < violations.size(); ++i)
        lines.push_back(violations[i].message);
      return lines;
    });
  }
};

}  // namespace

ZQ_HOST_SERVICE_SET(AudioAccounting);

}  // namespace zq
