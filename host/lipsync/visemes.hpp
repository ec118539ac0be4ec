// The nine mouth shapes lip-sync keys, and which shape each speech sound makes
// (docs/visemes.md gives the table with the reasons for it).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zq::lipsync {

// A closed with pressure (M B P), B slightly open with clenched teeth, C open, D wide open,
// E slightly rounded, F puckered, G upper teeth on the lower lip, H tongue behind the
// teeth, X at rest.
enum class Shape { A, B, C, D, E, F, G, H, X };

inline constexpr std::array kShapes{Shape::A, Shape::B, Shape::C, Shape::D, Shape::E,
                                    Shape::F, Shape::G, Shape::H, Shape::X};

// The shape letters in the order of kShapes.
inline constexpr std::string_view kShapeLetters = "ABCDEFGHX";

inline char shapeLetter(Shape shape) { return kShapeLetters[static_cast<std::size_t>(shape)]; }
std::optional<Shape> shapeOfLetter(char letter);

// The shape of a phone of the recogniser's set (ARPAbet, as in the model's dictionary;
// a stress digit is ignored). Silence, breath and noise, and anything not in the table,
// are X: the mouth rests where nothing is said.
Shape shapeOfPhone(std::string_view phone);

// Closed lips: the shape a viewer misses first, kept even when it lasts under a frame.
inline bool isClosure(Shape shape) { return shape == Shape::A; }

}  // namespace zq::lipsync
