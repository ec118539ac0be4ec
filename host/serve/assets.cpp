/*
 * Maps each of the page's file names to its Content-Type and a view of the built-in contents, so a
 * returned Asset owns no text.
 */
#include "assets.hpp"

namespace zq::serve {

namespace embedded {
extern const std::string_view index_html, app_js, style_css;
}

std::optional<Asset> asset(std::string_view name) {
  if (name == "index.html") return Asset{"text/html; charset=utf-8", embedded::index_html};
  if (name == "app.js") return Asset{"text/javascript; charset=utf-8", embedded::app_js};
  if (name == "style.css") return Asset{"text/css; charset=utf-8", embedded::style_css};
  return std::nullopt;
}

}  // namespace zq::serve
