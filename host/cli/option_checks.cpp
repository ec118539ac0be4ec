/*
 * Builds CLI11 validators whose messages give the accepted bounds and the text that was typed. An
 * empty string returned from a check means that the value passes.
 */
#include "option_checks.hpp"

#include <cstdint>
#include <sstream>

namespace zq::cli {

CLI::Validator aboveZeroAtMost(double most) {
  std::ostringstream bound;
  bound << most;
  const std::string upTo = bound.str();
  return CLI::Validator(
      [most, upTo](std::string &text) -> std::string {
        double value = 0;
        if (CLI::detail::lexical_cast(text, value) && value > 0 && value <= most) return {};
        return "expected a number above 0 and at most " + upTo + ", got " + text;
      },
      "FLOAT in (0 - " + upTo + "]");
}

CLI::Validator wholeAboveZero() {
  return CLI::Validator(
      [](std::string &text) -> std::string {
        std::uint64_t value = 0;
        // The search for a minus sign comes first, since the conversion is to an unsigned type.
        if (text.find('-') == std::string::npos && CLI::detail::lexical_cast(text, value) && value > 0) return {};
        return "expected a whole number above 0, got " + text;
      },
      "POSITIVE");
}

}  // namespace zq::cli
