/*
 * Drops the stress marks from an espeak-ng phoneme name and looks up the rest in a fixed table
 * that gives one or two ARPAbet phones. A pause and an unknown name both come back as an empty
 * list, so a caller that must tell them apart asks isEspeakPause.
 */
#include "espeak_phones.hpp"

#include <array>

namespace zq::lipsync {

namespace {

// One row of the table. The second phone stays an empty view when one is enough, as for "p".
struct EspeakPhone {
  std::string_view name;
  std::array<std::string_view, 2> arpabet;
};

// espeak-ng's English voices' phonemes (its phsource/ph_english names), to the nearest
// phones of the model's dictionary. Diphthongs with a following r-colour become two.
constexpr EspeakPhone kEspeakPhones[] = {
    {"p", {"P"}},          {"b", {"B"}},          {"t", {"T"}},        {"d", {"D"}},          {"k", {"K"}},
    {"g", {"G"}},          {"f", {"F"}},          {"v", {"V"}},        {"T", {"TH"}},         {"D", {"DH"}},
    {"s", {"S"}},          {"z", {"Z"}},          {"S", {"SH"}},       {"Z", {"ZH"}},         {"h", {"HH"}},
    {"m", {"M"}},          {"n", {"N"}},          {"N", {"NG"}},       {"l", {"L"}},          {"r", {"R"}},
    {"w", {"W"}},          {"j", {"Y"}},          {"tS", {"CH"}},      {"dZ", {"JH"}},        {"t#", {"T"}},
    {"d#", {"D"}},         {"?", {"T"}},          {"x", {"K"}},        {"n-", {"N"}},         {"m-", {"M"}},
    {"l-", {"L"}},         {"r-", {"R"}},         {"W", {"W"}},        {"C", {"HH"}},         {"z#", {"Z"}},
    {"s#", {"S"}},         {"a", {"AE"}},         {"a#", {"AH"}},      {"aa", {"AE"}},        {"A:", {"AA"}},
    {"A@", {"AA", "R"}},   {"A", {"AA"}},         {"0", {"AA"}},       {"0#", {"AA"}},        {"aI", {"AY"}},
    {"aI@", {"AY", "ER"}}, {"aI3", {"AY", "ER"}}, {"aU", {"AW"}},      {"aU@", {"AW", "ER"}}, {"e@", {"EH", "R"}},
    {"eI", {"EY"}},        {"E", {"EH"}},         {"E2", {"EH"}},      {"E#", {"EH"}},        {"@", {"AH"}},
    {"@2", {"AH"}},        {"@5", {"AH"}},        {"@L", {"AH", "L"}}, {"@#", {"AH"}},        {"3", {"ER"}},
    {"3:", {"ER"}},        {"i", {"IY"}},         {"i:", {"IY"}},      {"i@", {"IY", "ER"}},  {"i@3", {"IY", "ER"}},
    {"I", {"IH"}},         {"I2", {"IH"}},        {"I#", {"IH"}},      {"O:", {"AO"}},        {"O", {"AO"}},
    {"O@", {"AO", "R"}},   {"o@", {"AO", "R"}},   {"OI", {"OY"}},      {"oU", {"OW"}},        {"oU#", {"OW"}},
    {"O2", {"AO"}},        {"u:", {"UW"}},        {"u", {"UW"}},       {"U", {"UH"}},         {"U@", {"UH", "R"}},
    {"V", {"AH"}},         {"IR", {"IH", "R"}},   {"VR", {"AH", "R"}}, {"3:r", {"ER"}},
};

}  // namespace

// Emptiness is tested first because front() on an empty view is undefined.
bool isEspeakPause(std::string_view name) { return !name.empty() && name.front() == '_'; }

std::vector<std::string> arpabetOfEspeak(std::string_view name) {
  std::string bare;
  // The marks go wherever they stand in the name, not just in front: "'aI@" becomes "aI@", which
  // gives AY ER.
  for (char c : name)
    if (c != '\'' && c != ',' && c != '%' && c != '=') bare += c;
  // The whole name must match, case included: "s" is S but "S" is SH, and "tS" is never taken for
  // "t".
  for (const auto &entry : kEspeakPhones) {
    if (entry.name != bare) continue;
    std::vector<std::string> phones;
    // Skips the unused second place, so "k" gives one phone and not K with an empty one after it.
    for (auto phone : entry.arpabet)
      if (!phone.empty()) phones.emplace_back(phone);
    return phones;
  }
  return {};
}

}  // namespace zq::lipsync
