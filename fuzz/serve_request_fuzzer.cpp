// zqhost serve's handling of a request, from the request as the HTTP server parsed it to
// its reply: the checks every request meets (token, Host, Origin), then the session on the
// demo scene. Every reply must be an HTTP status with a body of its type (JSON with an
// "error" for a refusal), never an exception, a crash or a hang.
//
// The input is the request as text: "METHOD PATH[?QUERY]", then header lines "Name: value"
// up to an empty line, then the body. The session lives for the whole campaign, as serve's
// does, on a copy of the demo's folder (saves go there); its queue is stopped, so that a
// panel or a file request that would wait for a person ends at once.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api.hpp"
#include "guard.hpp"
#include "host_queue.hpp"
#include "leftovers.hpp"
#include "session.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"
#include "zqhost/scene_document.hpp"
#include "zqhost/scene_read.hpp"
#include "zqhost/scene_run.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char *kTarget = "serve_request_fuzzer";

struct Served {
  zq::Host host;
  std::unique_ptr<zq::SceneRun> run;
  zq::serve::HostQueue queue;
  std::unique_ptr<zq::serve::Session> session;
  zq::serve::Guard guard{std::string(64, 'a'), 8080, zq::serve::ownNames("127.0.0.1")};

  Served() {
    const fs::path folder = fs::path(zq::fuzz::scratchFolder()) / "demo";
    fs::create_directories(folder);
    for (const auto &f : fs::directory_iterator(ZQ_FUZZ_DEMO_DIR))
      if (f.is_regular_file())
        fs::copy_file(f.path(), folder / f.path().filename(), fs::copy_options::overwrite_existing);
    // The modules stay mapped: libFuzzer reads their coverage counters to the end.
    for (const char *name : {"blendrig.so", "patternrig.so", "soundrig.so"})
      dlopen((zq::defaultPluginDir() / name).c_str(), RTLD_NOW | RTLD_NODELETE);
    zq::RunSettings settings;
    settings.pluginDir = zq::defaultPluginDir();
    settings.render = true;  // the page shows the frame: every request that moves it draws it
    run = std::make_unique<zq::SceneRun>(host, zq::readSceneFile(folder / "demo.json"), settings);
    queue.stop();
    session = std::make_unique<zq::serve::Session>(host, *run, folder / "demo.json", queue);
  }
};

Served &served() {
  static Served s;
  return s;
}

struct Parsed {
  zq::serve::ApiRequest request;
  std::string token, host, origin, body;
};

std::string headerValue(const std::string &line, const std::string &name) {
  if (line.size() <= name.size() + 1 || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') return {};
  const auto start = line.find_first_not_of(' ', name.size() + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

Parsed parse(const std::string &text) {
  Parsed p;
  std::size_t at = 0;
  auto nextLine = [&] {
    const auto end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return line;
  };
  const std::string first = nextLine();
  const auto space = first.find(' ');
  p.request.method = first.substr(0, space);
  std::string target = space == std::string::npos ? std::string() : first.substr(space + 1);
  if (const auto q = target.find('?'); q != std::string::npos) {
    std::string query = target.substr(q + 1);
    target.resize(q);
    for (std::size_t from = 0; from <= query.size();) {
      const auto amp = std::min(query.find('&', from), query.size());
      const std::string pair = query.substr(from, amp - from);
      const auto eq = pair.find('=');
      if (eq == std::string::npos)
        p.request.query[pair] = "";
      else
        p.request.query[pair.substr(0, eq)] = pair.substr(eq + 1);
      if (pair.substr(0, eq) == "token") p.token = eq == std::string::npos ? "" : pair.substr(eq + 1);
      from = amp + 1;
    }
  }
  p.request.path = target;
  for (std::string line = nextLine(); !line.empty() && at <= text.size(); line = nextLine()) {
    if (auto v = headerValue(line, "X-ZQ-Token"); !v.empty()) p.token = v;
    if (auto v = headerValue(line, "Host"); !v.empty()) p.host = v;
    if (auto v = headerValue(line, "Origin"); !v.empty()) p.origin = v;
    if (at >= text.size()) break;
  }
  p.body = text.substr(std::min(at, text.size()));
  return p;
}

void checkReply(const zq::serve::ApiReply &reply) {
  if (reply.status < 200 || reply.status > 599)
    zq::fuzz::fail(kTarget, "a reply of status " + std::to_string(reply.status));
  if (reply.type != "application/json") return;
  const auto j = nlohmann::json::parse(reply.body, nullptr, false);
  if (j.is_discarded()) zq::fuzz::fail(kTarget, "a JSON reply that is not JSON: " + reply.body.substr(0, 200));
  if (reply.status >= 400 && !(j.is_object() && j.contains("error") && j["error"].is_string()))
    zq::fuzz::fail(kTarget, "a refusal without its message: " + reply.body.substr(0, 200));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Served &s = served();
  Parsed p = parse(std::string(reinterpret_cast<const char *>(data), size));
  // As the server does before a request reaches the host.
  if (s.guard.refuse(p.token, p.host, p.origin)) return 0;
  if (p.request.method != "GET" && p.request.method != "POST") return 0;
  if (p.request.method == "POST") {
    try {
      p.request.body = nlohmann::json::parse(p.body.empty() ? "{}" : p.body);
    } catch (const nlohmann::json::exception &) {
      return 0;  // answered 400 by the server, never handed on
    }
    if (!p.request.body.is_object()) return 0;
  }
  std::optional<zq::serve::ApiReply> reply;
  const zq::serve::Respond respond = [&](zq::serve::ApiReply r) {
    if (!reply) reply = std::move(r);
  };
  try {
    s.session->handle(p.request, respond);
  } catch (const std::exception &e) {
    zq::fuzz::fail(kTarget, std::string("an exception out of the session: ") + e.what());
  }
  // What waits for a step of the host (the plot) is answered when the server stops.
  s.session->stop();
  if (!reply) zq::fuzz::fail(kTarget, "a request left unanswered: " + p.request.method + " " + p.request.path);
  checkReply(*reply);
  zq::fuzz::forgetLogs(s.host);
  return 0;
}
