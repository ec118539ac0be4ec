// The number a panel row's value field takes, checked alike wherever a person types one
// (`zqhost panel --set`, the page of `zqhost serve`).
#include <charconv>
#include <cmath>
#include <limits>

#include "zqhost/panel_toolkit.hpp"

namespace zq {

std::optional<std::string> rowNumberRefusal(std::string_view label, std::string_view value) {
  double number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (!value.empty() && ec == std::errc() && end == value.data() + value.size() && std::isfinite(number) &&
      std::fabs(number) <= std::numeric_limits<float>::max())
    return std::nullopt;
  return "the row \"" + std::string(label) + "\" takes a finite number within ±3.4e38, got \"" + std::string(value) +
         "\"";
}

}  // namespace zq
