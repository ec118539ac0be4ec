/*
 * Maps a page file's name to its Content-Type and its embedded bytes. The handlers route() sets up
 * look the name up on each request and copy the body before putting the token in, so the embedded
 * text stays unchanged.
 */
#include "assets.hpp"

namespace zq::serve {

namespace embedded {
// Declarations only: each variable is named after its file with dots as underscores, as
// three.min.js is three_min_js.
extern const std::string_view index_html, app_js, viewport_js, sound_js, graph_editor_js, plot_hover_js,
    texture_editor_js, lipsync_js, style_css, three_min_js, OrbitControls_js;
}

// The match is exact, without a leading slash. A name routed in serve.cpp needs its line here,
// since page() uses the result without testing it.
std::optional<Asset> asset(std::string_view name) {
  if (name == "index.html") return Asset{"text/html; charset=utf-8", embedded::index_html};
  if (name == "app.js") return Asset{"text/javascript; charset=utf-8", embedded::app_js};
  if (name == "viewport.js") return Asset{"text/javascript; charset=utf-8", embedded::viewport_js};
  if (name == "sound.js") return Asset{"text/javascript; charset=utf-8", embedded::sound_js};
  if (name == "graph_editor.js") return Asset{"text/javascript; charset=utf-8", embedded::graph_editor_js};
  if (name == "plot_hover.js") return Asset{"text/javascript; charset=utf-8", embedded::plot_hover_js};
  if (name == "texture_editor.js") return Asset{"text/javascript; charset=utf-8", embedded::texture_editor_js};
  if (name == "lipsync.js") return Asset{"text/javascript; charset=utf-8", embedded::lipsync_js};
  if (name == "three.min.js") return Asset{"text/javascript; charset=utf-8", embedded::three_min_js};
  if (name == "OrbitControls.js") return Asset{"text/javascript; charset=utf-8", embedded::OrbitControls_js};
  if (name == "style.css") return Asset{"text/css; charset=utf-8", embedded::style_css};
  return std::nullopt;
}

}  // namespace zq::serve
