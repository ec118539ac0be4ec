// JSON text read into an ordered value (members in the order written) in time linear in
// its size.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zq {

// Throws nlohmann's parse_error (with the byte where reading stopped) or out_of_range (a
// number too large for a double), as nlohmann::ordered_json::parse does. A member named
// twice keeps its last value, as there.
nlohmann::ordered_json readOrderedJson(const std::string &text);

}  // namespace zq
