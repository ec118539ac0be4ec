// zqhost serve: the command line of the page server in host/serve.
#include "commands.hpp"
#include "serve.hpp"

namespace zq::cli {

// The options are bound to the fields of o, so o must outlive the parsing. The defaults shown in
// the help are the values o holds when this is called.
void addServe(CLI::App &app, ServeOptions &o) {
  auto *sub = app.add_subcommand("serve",
                                 "Serve the scene (the bundled demo when none is given) and its plug-ins' "
                                 "panels as a page on this machine");
  sub->add_option("scene", o.scene, "scene file (JSON)");
  sub->add_option("--port", o.port, "port to listen on (default 0: a free one)")->check(CLI::Range(0, 65535));
  sub->add_option("--plugins", o.plugins, "folder of plug-in modules (default: the build's plugins/)");
  sub->add_option("--listen", o.listen, "address to listen on")->capture_default_str();
  // The range includes its ends and starts above zero, so a timeout of 0 is refused while parsing.
  sub->add_option("--request-timeout", o.requestTimeout,
                  "seconds a request may take to arrive, from its first byte to its last")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  sub->add_option("--idle-timeout", o.idleTimeout, "seconds an idle connection is kept open")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  sub->add_option("--connections-per-client", o.connectionsPerClient, "connections one address may hold open at once")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
}

// Gives 2 when neither the command line nor the build names a scene; otherwise the exit code is
// the server's own.
int serve(const ServeOptions &o) {
  const std::filesystem::path scene = o.scene.empty() ? demoScene() : std::filesystem::path(o.scene);
  if (scene.empty()) {
    std::fprintf(stderr, "zqhost serve: no scene given, and this build has no demo scene\n");
    return 2;
  }
  // The settings are filled by position, so their order here must follow the order the server
  // declares.
  return zq::serve::serve(
      {scene, pluginDir(o.plugins), o.port, o.listen, o.requestTimeout, o.idleTimeout, o.connectionsPerClient});
}

}  // namespace zq::cli
