#include "serve.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "api.hpp"
#include "assets.hpp"
#include "guard.hpp"
#include "host_queue.hpp"
#include "http_server.hpp"
#include "session.hpp"
#include "zqhost/crash_report.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/scene_read.hpp"

namespace zq::serve {

namespace {

// No request the page makes comes near this; anything bigger is refused unread.
constexpr std::size_t kBodyLimit = 64 * 1024;

void sendJson(httplib::Response &res, int status, const std::string &message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

std::string statusMessage(int status) {
  switch (status) {
    case 404: return "no such page";
    case 405: return "that method is not served here";
    case 413: return "the request body is larger than " + std::to_string(kBodyLimit) + " bytes";
    case 414: return "the request's URL is too long";
    default: return "the request was refused (HTTP " + std::to_string(status) + ")";
  }
}

// "[json.exception.parse_error.101] parse error at line 1, ..." without its first part.
std::string withoutLibraryTag(const std::string &what) {
  return what.rfind("[json.exception.", 0) == 0 && what.find("] ") != std::string::npos
             ? what.substr(what.find("] ") + 2)
             : what;
}

// A POST's body as it is decoded (a chunked one too), up to the limit. False, with the
// reply made, when it is larger or could not be read whole.
bool readBody(const httplib::ContentReader &reader, httplib::Response &res, std::string &body) {
  bool tooLarge = false;
  const bool read = reader([&](const char *data, std::size_t size) {
    if (body.size() + size > kBodyLimit) return !(tooLarge = true);
    body.append(data, size);
    return true;
  });
  if (read && !tooLarge) return true;
  // What was not read of it cannot be told from a next request.
  closeConnectionAfterReply();
  if (tooLarge || res.status == 413)
    sendJson(res, 413, statusMessage(413));
  else
    sendJson(res, 400, "the request body could not be read whole");
  return false;
}

// Hands the request to the host thread and waits for its reply.
void forward(HostQueue &queue, Session &session, const httplib::Request &req, const std::string &body,
             httplib::Response &res) {
  ApiRequest request{req.method, req.path, {}, nullptr};
  for (const auto &[k, v] : req.params) request.query[k] = v;
  if (req.method == "POST") {
    try {
      request.body = nlohmann::json::parse(body.empty() ? "{}" : body);
    } catch (const nlohmann::json::exception &e) {  // a syntax error, or a number no double holds
      if (std::string_view(e.what()).find("ill-formed UTF-8") != std::string_view::npos)
        return sendJson(res, 400, "the request body is not UTF-8 text");
      return sendJson(res, 400, "malformed JSON in the request body: " + withoutLibraryTag(e.what()));
    }
    if (!request.body.is_object()) return sendJson(res, 400, "the request body must be a JSON object");
  }
  auto promise = std::make_shared<std::promise<ApiReply>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto future = promise->get_future();
  // The promise is the reply's alone: a task the stopping queue drops takes the last of
  // it with it, and the wait below ends then (a copy kept here would wait for ever).
  Respond respond = [promise = std::move(promise), answered](ApiReply reply) {
    if (!answered->exchange(true)) promise->set_value(std::move(reply));
  };
  if (!queue.post([&session, request = std::move(request), respond] { session.handle(request, respond); }))
    return sendJson(res, 503, "the host is stopping");
  respond = {};  // the task holds the only way to answer now
  try {
    ApiReply reply = future.get();
    res.status = reply.status;
    res.set_content(reply.body, reply.type);
    res.set_header("Cache-Control", "no-store");
  } catch (const std::future_error &) {
    sendJson(res, 503, "the host stopped before it answered");
  }
}

// The header wins over the query whenever it is present, even if its value is empty.
std::string tokenOf(const httplib::Request &req) {
  if (req.has_header("X-ZQ-Token")) return req.get_header_value("X-ZQ-Token");
  return req.has_param("token") ? req.get_param_value("token") : std::string();
}

// SIGINT and SIGTERM blocked in every thread to come, so that one thread of ours takes
// them (sigwait), never a thread inside a call.
sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

// Binds the server where the settings say; the port it listens on. Throws HostError.
int bindServer(BoundedServer &server, const ServeSettings &settings) {
  server.set_payload_max_length(kBodyLimit);
  // SO_REUSEADDR alone: the library's default, SO_REUSEPORT, would let a second server
  // share the port and take part of this one's requests.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int port = settings.port == 0 ? server.bind_to_any_port(settings.listen)
                                      : (server.bind_to_port(settings.listen, settings.port) ? settings.port : -1);
  if (port <= 0)
    throw HostError("cannot listen on " + settings.listen + " port " + std::to_string(settings.port) + ": " +
                    std::strerror(errno));
  server.widenBacklog();
  return port;
}

// The guard before every route, and the replies to errors and exceptions.
void guardRequests(BoundedServer &server, const Guard &guard) {
  server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
    const auto why = guard.refuse(tokenOf(req), req.get_header_value("Host"), req.get_header_value("Origin"));
    if (!why) return httplib::Server::HandlerResponse::Unhandled;
    sendJson(res, why->rfind("no token", 0) == 0 || why->rfind("wrong token", 0) == 0 ? 401 : 403, *why);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (res.body.empty()) sendJson(res, res.status, statusMessage(res.status));
  });
  server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception &x) {
      sendJson(res, 500, x.what());
    } catch (...) {
      sendJson(res, 500, "the request failed");
    }
  });
}

// The page's files and the API, the latter answered on the host thread.
void route(BoundedServer &server, const Guard &guard, HostQueue &queue, Session &session) {
  auto page = [&](std::string_view name) {
    return [&, name](const httplib::Request &, httplib::Response &res) {
      const auto a = asset(name);
      std::string body(a->body);
      // The page names its own files with the token, so that they pass as it does.
      for (auto at = body.find("%TOKEN%"); at != std::string::npos; at = body.find("%TOKEN%", at))
        body.replace(at, 7, guard.token);
      res.set_content(body, std::string(a->type));
      res.set_header("Cache-Control", "no-store");
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
                     "connect-src 'self'; frame-ancestors 'none'");
      res.set_header("X-Content-Type-Options", "nosniff");
    };
  };
  server.Get("/", page("index.html"));
  server.Get("/app.js", page("app.js"));
  server.Get("/style.css", page("style.css"));
  for (const char *script : {"viewport.js", "sound.js", "graph_editor.js", "plot_hover.js", "texture_editor.js",
                             "lipsync.js", "three.min.js", "OrbitControls.js"})
    server.Get(std::string("/") + script, page(script));
  server.Get(R"(/api/.*)", [&](const httplib::Request &req, httplib::Response &res) {
    forward(queue, session, req, std::string(), res);
  });
  server.Post(R"(/api/.*)",
              [&](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                std::string body;
                if (readBody(reader, res, body)) forward(queue, session, req, body, res);
              });
}

// The one line a person opens: on every address the URL names one a browser elsewhere
// can reach (the first of the machine's own), and the person is told who else can reach
// the scene.
void printUrl(const ServeSettings &settings, const Guard &guard, int port) {
  std::string address = settings.listen;
  if (everyAddress(settings.listen)) {
    address = "127.0.0.1";
    const auto v4 =
        std::find_if(guard.names.begin() + 3, guard.names.end(), [](const std::string &n) { return n.front() != '['; });
    if (v4 != guard.names.end()) address = *v4;
    std::fprintf(stderr,
                 "zqhost serve: warning: listening on every address (%s): the scene is reachable from the network, "
                 "guarded only by the token in the URL\n",
                 settings.listen.c_str());
  }
  const bool v6 = address.find(':') != std::string::npos && address.front() != '[';
  std::printf("http://%s%s%s:%d/?token=%s\n", v6 ? "[" : "", address.c_str(), v6 ? "]" : "", port, guard.token.c_str());
  std::fflush(stdout);
}

// Listens, answers on this (the host) thread until a signal, the page or the server stops
// it, then stops the session and the server.
void runUntilStopped(BoundedServer &server, HostQueue &queue, Session &session, const sigset_t &stopSignals,
                     const std::function<void()> &running) {
  std::thread listener([&] {
    if (!server.listen_after_bind()) std::fprintf(stderr, "zqhost serve: the server stopped listening\n");
    queue.stop();
  });
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    queue.stop();
  });
  // A stop asked for before the server runs would be lost: the URL is given once it runs.
  while (!server.is_running() && !queue.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  running();
  while (!queue.stopped()) queue.runNext(std::chrono::milliseconds(200));
  session.stop();
  server.stop();
  listener.join();
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes it when the stop came otherwise
  stopper.join();
}

}  // namespace

int serve(const ServeSettings &settings) {
  const sigset_t stopSignals = blockStopSignals();
  // A module that crashes is named with its call and frame, as under run.
  reportModuleCrashes();
  Host host;
  printMessages(host.messages());
  try {
    RunSettings run;
    run.pluginDir = settings.pluginDir;
    SceneRun scene(host, readSceneFile(settings.scene), run);
    HostQueue queue;
    Session session(host, scene, settings.scene, queue);

    ConnectionLimits limits;
    limits.request = std::chrono::milliseconds(static_cast<long>(settings.requestSeconds * 1000));
    limits.idle = std::chrono::milliseconds(static_cast<long>(settings.idleSeconds * 1000));
    limits.perClient = settings.connectionsPerClient;
    BoundedServer server(limits);
    const int port = bindServer(server, settings);
    const Guard guard{makeToken(), port, ownNames(settings.listen)};
    guardRequests(server, guard);
    route(server, guard, queue, session);
    runUntilStopped(server, queue, session, stopSignals, [&] { printUrl(settings, guard, port); });
    std::fprintf(stderr, "zqhost serve: stopped\n");
    return 0;
  } catch (const HostError &e) {
    std::fprintf(stderr, "zqhost serve: %s\n", e.what());
    return 1;
  }
}

}  // namespace zq::serve
