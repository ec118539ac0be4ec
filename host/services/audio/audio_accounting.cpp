// Waves of the audio library in the host's accounting: a wave still open, or a misuse the
// library saw (a wave closed twice, a close or sample range on a dead wave, waves left
// open at AudioShutDown) since this host started, shows in Accounting::leftovers().
#include <cstddef>

#include "zqhost/host.hpp"
#include "zqhost/platform.hpp"

namespace zq {
namespace {

class WaveAccounting final : public ServiceSet {
 public:
  void install(Host &host) override {
    // Misuses from before this host belong to an earlier one.
    const std::size_t seenBefore = audioAccounting().misuses().size();
    host.accounting().addExternalSource("zqaudio3", [seenBefore] {
      AudioAccounting &audio = audioAccounting();
      std::vector<std::string> lines;
      for (const auto &name : audio.liveWaveNames()) lines.push_back("wave \"" + name + "\" is still open");
      const auto misuses = audio.misuses();
      for (std::size_t i = seenBefore; i < misuses.size(); ++i) lines.push_back(misuses[i].message);
      return lines;
    });
  }
};

}  // namespace

ZQ_HOST_SERVICE_SET(WaveAccounting);

}  // namespace zq
