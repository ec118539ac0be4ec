// Checks of numeric options that say what was expected, instead of CLI11's ranges, which
// print the largest double as the upper bound.
#pragma once

#include <CLI/CLI.hpp>

namespace zq::cli {

// A number above 0 and at most `most` (frames per second, say).
CLI::Validator aboveZeroAtMost(double most);
// A whole number above 0 (a count or a limit).
CLI::Validator wholeAboveZero();

}  // namespace zq::cli
