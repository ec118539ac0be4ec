// The page's files, built into zqhost.
#pragma once

#include <optional>
#include <string_view>

namespace zq::serve {

struct Asset {
  std::string_view type;  // its Content-Type
  std::string_view body;
};

// "index.html", "app.js", "style.css"; nullopt for any other name.
std::optional<Asset> asset(std::string_view name);

}  // namespace zq::serve
