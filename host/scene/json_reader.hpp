// JSON text read into an ordered value (members in the order written) in time linear in
// its size.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zq {

// A member named twice in one object: which value was meant cannot be known, so neither
// is taken. `path` is the JSON path of the second one, e.g. "/items/0/name".
class RepeatedMember : public std::runtime_error {
 public:
  explicit RepeatedMember(std::string path) : std::runtime_error("repeated member " + path), path(std::move(path)) {}
  std::string path;
};

// Throws nlohmann's parse_error (with the byte where reading stopped) or out_of_range (a
// number too large for a double), as nlohmann::ordered_json::parse does, or
// RepeatedMember.
nlohmann::ordered_json readOrderedJson(const std::string &text);

}  // namespace zq
