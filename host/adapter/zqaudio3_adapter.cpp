// zqaudio3 behind the host's audio interface: its open waves and the misuses it saw.
#include "adapters.hpp"

#include "zqaudio3_inspect.h"

namespace zq::adapter {

std::vector<std::string> Zqaudio3Accounting::liveWaveNames() const { return zqaudio3::inspect::LiveWaveNames(); }

std::vector<AudioMisuse> Zqaudio3Accounting::misuses() const {
  std::vector<AudioMisuse> out;
  for (const auto &v : zqaudio3::inspect::Violations())
    out.push_back({v.kind == zqaudio3::inspect::ViolationKind::LeftOpen, v.message});
  return out;
}

std::size_t Zqaudio3Accounting::startUps() const { return zqaudio3::inspect::StartUpCount(); }

void Zqaudio3Accounting::reset() { zqaudio3::inspect::Reset(); }

}  // namespace zq::adapter
