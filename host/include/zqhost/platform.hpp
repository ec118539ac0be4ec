// What the host asks of the platform libraries a module may link (the panel toolkit, the
// audio library), without linking them itself: small interfaces that one adapter
// registers when its library is loaded (host/adapter/ for zqtools3 and zqaudio3). A host
// linked without an adapter sees an empty toolkit and an empty audio library.
//
// Each library is one per process, as is what answers for it. Everything here runs on the
// host's one thread, as the modules' calls into the libraries do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq {

class PanelToolkit;

// A block of the toolkit's heap (StdAlloc).
struct ToolkitBlock {
  const void *address = nullptr;
  std::size_t size = 0;
  std::uint64_t serial = 0;  // the StdAlloc call that gave it, counting from 1 since a reset
  friend bool operator==(const ToolkitBlock &, const ToolkitBlock &) = default;
};

// The toolkit's heap, its use, and the misuses it reported.
class ToolkitAccounting {
 public:
  virtual ~ToolkitAccounting() = default;
  // The live block that holds address (its start or any byte inside it), if any: user
  // data a module handed over is still live while the same block holds it.
  virtual std::optional<ToolkitBlock> blockContaining(const void *address) const = 0;
  // The live blocks, by address.
  virtual std::vector<ToolkitBlock> liveBlocks() const = 0;
  // StdAlloc calls, and widget calls that allocate, since the last reset.
  virtual std::uint64_t allocCalls() const = 0;
  virtual std::uint64_t widgetAllocCalls() const = 0;
  // Images a module registered.
  virtual std::size_t registeredImages() const = 0;
  // One line per misuse reported since the last reset, oldest first.
  virtual std::vector<std::string> misuses() const = 0;
  // Back to a fresh toolkit that echoes nothing (no misuse report, no debug line) on
  // standard error.
  virtual void resetQuietly() = 0;
};

// A misuse of the audio library: a wave left open at its shut-down, or a wrong call.
struct AudioMisuse {
  bool leftOpen = false;
  std::string message;  // one line naming the call and what was wrong
};

// The audio library's waves and the misuses it saw.
class AudioAccounting {
 public:
  virtual ~AudioAccounting() = default;
  // The file names of the waves open now, oldest first.
  virtual std::vector<std::string> liveWaveNames() const = 0;
  // Every misuse since the last reset, in order.
  virtual std::vector<AudioMisuse> misuses() const = 0;
  // AudioStartUp calls since the last reset.
  virtual std::size_t startUps() const = 0;
  virtual void reset() = 0;
};

// What an adapter registers; a null member is answered by an empty library.
struct PlatformInterfaces {
  ToolkitAccounting *toolkit = nullptr;
  PanelToolkit *panels = nullptr;
  AudioAccounting *audio = nullptr;
};

// Called once, as the adapter's library is loaded; the objects live as long as it does.
void registerPlatform(const PlatformInterfaces &interfaces);

// What was registered, or the empty library's answers.
ToolkitAccounting &toolkitAccounting();
PanelToolkit &panelToolkit();
AudioAccounting &audioAccounting();
// Whether an adapter registered anything (a host linked without one runs modules that
// need no platform library).
bool platformRegistered();

}  // namespace zq
