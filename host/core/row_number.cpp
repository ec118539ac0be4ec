// The number a panel row's value field takes, checked alike wherever a person types one
// (`zqhost panel --set`, the page of `zqhost serve`).
#include <charconv>
#include <cmath>
#include <limits>

#include "zqhost/panel_toolkit.hpp"

namespace zq {

std::optional<double> fieldNumber(std::string_view text) {
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
      std::fabs(number) > std::numeric_limits<float>::max())
    return std::nullopt;
  return number;
}

std::optional<std::string> rowNumberRefusal(std::string_view label, std::string_view value) {
  if (fieldNumber(value)) return std::nullopt;
  return "the row \"" + std::string(label) + "\" takes a finite number within ±3.4e38, got \"" + std::string(value) +
         "\"";
}

}  // namespace zq
