// Inspection of libzqaudio3 for the host and for tests: which waves are open, what they
// hold, and which misuses of the audio contract the library has seen.
//
// Misuse never crashes the library and is never silently dropped: closing a wave twice,
// closing or sampling a pointer that is not a live wave, and leaving waves open at
// AudioShutDown each add one Violation, kept until Reset. Like the rest of the library
// these functions are for the host's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zqaudio3.h"

namespace zqaudio3::inspect {

enum class ViolationKind {
  ClosedTwice,    // close of a wave already closed (or released by AudioShutDown, Reset)
  UsedAfterClose, // sample range on such a wave
  NotAWave,       // close or sample range on a pointer the library never handed out
  LeftOpen,       // a wave still open at AudioShutDown (it was released there)
};

struct Violation {
  ViolationKind kind;
  std::string call;     // "close", "sample range" or "AudioShutDown"
  std::string fileName; // the wave's file name; empty for a pointer that is no wave
  std::string message;  // one line naming the call and what was wrong
};

struct WaveInfo {
  std::string fileName;    // as passed to AudioOpenWave
  std::int32_t sampleRate; // frames per second of the file
  std::int64_t length;     // decoded frames (samples of the mono sound)
  std::int32_t channels;   // channels in the file, before the mono mix
};

// Waves opened and not yet closed.
std::size_t LiveWaveCount();

// Their file names, oldest open first.
std::vector<std::string> LiveWaveNames();

// What a live wave holds; nullopt when the pointer is not a live wave.
std::optional<WaveInfo> Inspect(const AudioWave *wave);

// How many closed waves the library still recognises (a later use or close of one is
// reported as such); the oldest is forgotten when another wave closes beyond that.
std::size_t ClosedWavesRemembered();

// Every violation since the last Reset, in the order they happened.
std::vector<Violation> Violations();

// How often AudioStartUp and AudioShutDown were called since the last Reset.
std::size_t StartUpCount();
std::size_t ShutDownCount();

// Back to a freshly started library: live waves are released without a report (a later
// use of one is reported like a use after close), violations and counts are cleared.
void Reset();

} // namespace zqaudio3::inspect
