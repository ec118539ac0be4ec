#include "visemes.hpp"

#include <cctype>
#include <string>

namespace zq::lipsync {

namespace {

struct PhoneShape {
  std::string_view phone;
  Shape shape;
};

// The table of docs/visemes.md, phone by phone.
constexpr PhoneShape kPhoneShapes[] = {
    // Lips pressed together.
    {"M", Shape::A},
    {"B", Shape::A},
    {"P", Shape::A},
    // Teeth nearly together: most consonants and the close front vowels.
    {"K", Shape::B},
    {"G", Shape::B},
    {"NG", Shape::B},
    {"S", Shape::B},
    {"Z", Shape::B},
    {"T", Shape::B},
    {"D", Shape::B},
    {"N", Shape::B},
    {"SH", Shape::B},
    {"ZH", Shape::B},
    {"CH", Shape::B},
    {"JH", Shape::B},
    {"Y", Shape::B},
    {"HH", Shape::B},
    {"IY", Shape::B},
    {"IH", Shape::B},
    // Open.
    {"EH", Shape::C},
    {"AE", Shape::C},
    {"AH", Shape::C},
    {"EY", Shape::C},
    // Wide open.
    {"AA", Shape::D},
    {"AY", Shape::D},
    {"AW", Shape::D},
    // Slightly rounded.
    {"AO", Shape::E},
    {"ER", Shape::E},
    {"OY", Shape::E},
    {"R", Shape::E},
    {"UH", Shape::E},
    // Puckered.
    {"UW", Shape::F},
    {"OW", Shape::F},
    {"W", Shape::F},
    // Upper teeth on the lower lip.
    {"F", Shape::G},
    {"V", Shape::G},
    // The tongue seen behind or between the teeth.
    {"L", Shape::H},
    {"TH", Shape::H},
    {"DH", Shape::H},
};

}  // namespace

std::optional<Shape> shapeOfLetter(char letter) {
  for (Shape s : kShapes)
    if (shapeLetter(s) == letter) return s;
  return std::nullopt;
}

Shape shapeOfPhone(std::string_view phone) {
  std::string bare;
  for (char c : phone)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      bare += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto &entry : kPhoneShapes)
    if (entry.phone == bare) return entry.shape;
  return Shape::X;
}

}  // namespace zq::lipsync
