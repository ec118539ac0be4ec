// espeak-ng's English phoneme names in the recogniser's phone set (ARPAbet): how the
// letter-to-sound rules' output becomes phones to align, and how synthesised speech's
// phoneme events become the phones it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq::lipsync {

// The ARPAbet phones of one espeak-ng phoneme name, stress marks ignored ("A@" is AA R;
// "k" is K); none for a pause or a name not in the table.
std::vector<std::string> arpabetOfEspeak(std::string_view name);

// True for espeak-ng's pause names ("_", "_:", "_!", ...).
bool isEspeakPause(std::string_view name);

}  // namespace zq::lipsync
