// zqhost serve: the scene and its plug-ins' panels, live in a browser. One thread owns
// the host and answers the page's requests in turn; an HTTP server on a loopback address
// (or the one given) passes them on once they show the token and come from this
// server's own page.
#pragma once

#include <filesystem>
#include <string>

namespace zq::serve {

struct ServeSettings {
  std::filesystem::path scene;
  std::filesystem::path pluginDir;
  int port = 0;  // 0: a free one
  std::string listen = "127.0.0.1";
  // What one connection may cost: a request must arrive whole within `requestSeconds` of
  // its first byte, an idle connection is closed after `idleSeconds`, and one address may
  // hold `connectionsPerClient` connections at once.
  double requestSeconds = 10;
  double idleSeconds = 5;
  int connectionsPerClient = 128;
};

// Loads the scene, prints the page's URL as one line on standard output, and serves until
// SIGINT or SIGTERM. The exit code: 0 stopped, 1 the scene did not load or the port could
// not be had.
int serve(const ServeSettings &settings);

}  // namespace zq::serve
