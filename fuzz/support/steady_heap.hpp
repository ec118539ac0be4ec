// Before the first input: the libraries' bounded memories of closed things filled to their
// bounds. libFuzzer runs a full leak scan after every input that ends with more
// allocations than frees, and gives up leak detection after a thousand of them; the audio
// library keeps its latest closed waves (so a late use of one is reported), and until that
// memory is full each input that closes a wave ends with one more block than it began.
#pragma once

#include <string>

namespace zq::fuzz {

// Opens and closes the sound file as often as the audio library remembers closed waves;
// fails the target when the file does not open.
void fillClosedWaveMemory(const char *target, const std::string &soundFile);

}  // namespace zq::fuzz
