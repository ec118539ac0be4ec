// zqhost serve's HTTP interface as any client meets it: what is refused (no or a wrong
// token, a foreign Host or Origin, unknown items and controls, malformed JSON, an
// oversized body, files outside the scene's folder) and that the host serves on after
// each refusal; edits reaching the module; file requests answered from the scene's
// folder; save; two clients at once; a clean stop on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <sndfile.h>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "module_fixture.hpp"
#include "serve_process.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A client writing a body the server stopped reading (an oversized one) gets an error
// from the write, not the signal that would end the test program.
[[maybe_unused]] const auto kNoSigpipe = signal(SIGPIPE, SIG_IGN);

// The demo copied into a short folder of the test's own under the temporary folder, so
// that saves and files stay there: the audio channel keeps a sound's path in a buffer of
// 100 characters, which a path under a build folder can outgrow. Removed with the test.
class DemoCopy {
 public:
  DemoCopy() {
    fs::create_directories(scene());
    for (const auto &f : fs::directory_iterator(ZQ_DEMO_DIR))
      if (f.is_regular_file()) fs::copy_file(f.path(), scene() / f.path().filename());
  }
  fs::path scene() const { return root_ / "scene"; }

 private:
  zq::test::TempFolder root_{"zqserve-"};
};

class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = demo_.scene();
    // A second sound of the folder for "Load Audio" to choose (in place of any an older
    // build left in its demo folder), and a file beside the folder that it must not reach.
    fs::copy_file(dir_ / "speech.wav", dir_ / "voice.wav", fs::copy_options::overwrite_existing);
    std::ofstream(dir_.parent_path() / (dir_.filename().string() + "-outside.wav")) << "not the folder's";
    served_ = sceneToServe();
    server_ = std::make_unique<zq::test::ServeProcess>(std::vector<std::string>{served_.string()});
    ASSERT_FALSE(server_->url().empty()) << server_->errors();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(60);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->errors();
    }
  }

  httplib::Headers withToken(httplib::Headers h = {}) {
    h.emplace("X-ZQ-Token", server_->token());
    return h;
  }
  json get(const std::string &path, int status = 200) {
    auto r = client_->Get(path.c_str(), withToken());
    EXPECT_TRUE(r) << path;
    if (!r) return {};
    EXPECT_EQ(r->status, status) << path << ": " << r->body;
    return json::parse(r->body, nullptr, false);
  }
  json post(const std::string &path, const json &body, int status = 200) {
    auto r = client_->Post(path.c_str(), withToken(), body.dump(), "application/json");
    EXPECT_TRUE(r) << path;
    if (!r) return {};
    EXPECT_EQ(r->status, status) << path << " " << body.dump() << ": " << r->body;
    return json::parse(r->body, nullptr, false);
  }
  // The body in chunks of 4 KiB, with no length given.
  httplib::Result postInChunks(const std::string &path, const httplib::Headers &headers, const std::string &body) {
    return client_->Post(
        path.c_str(), headers,
        [&](std::size_t offset, httplib::DataSink &sink) {
          if (offset < body.size())
            return sink.write(body.data() + offset, std::min<std::size_t>(4096, body.size() - offset));
          sink.done();
          return true;
        },
        "application/json");
  }
  // The scene file `zqhost serve` is started with.
  virtual fs::path sceneToServe() { return dir_ / "demo.json"; }
  // Still serving: the state comes, whole.
  void expectServing(const std::string &after) {
    const json s = get("/api/state");
    EXPECT_EQ(s.value("scene", ""), served_.filename().string()) << "after " << after;
  }

  DemoCopy demo_;
  fs::path dir_;
  fs::path served_;
  std::unique_ptr<zq::test::ServeProcess> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(Serve, PrintsOneUrlLineOnLoopbackWithALongToken) {
  EXPECT_EQ(server_->url().rfind("http://127.0.0.1:", 0), 0u) << server_->url();
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  // The page itself, with its own files named with the token.
  auto r = client_->Get(("/?token=" + server_->token()).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("app.js?token=" + server_->token()), std::string::npos);
  EXPECT_EQ(r->body.find("http"), std::string::npos) << "the page names nothing outside the server";
}

// Each refused with its status and message, and the host serves on.
TEST_F(Serve, RefusesWhatItMustAndServesOn) {
  const std::string token = server_->token();
  const std::string own = "127.0.0.1:" + std::to_string(server_->port());
  std::ofstream(dir_ / "notes.json") << "a person's notes\n";
  struct Case {
    const char *what;
    std::string method, path;
    httplib::Headers headers;
    std::string body;
    int status;
    std::string message;
    bool chunked = false;  // the body sent in chunks, with no length given
  };
  const std::string oversized = R"({"where": ")" + std::string(100 * 1024, 'x') + R"("})";
  const std::vector<Case> cases = {
      {"no token", "GET", "/api/state", {}, "", 401, "no token"},
      {"no token for the page", "GET", "/", {}, "", 401, "no token"},
      {"a wrong token", "GET", "/api/state?token=" + std::string(64, '0'), {}, "", 401, "wrong token"},
      {"a token one digit short", "GET", "/api/state?token=" + token.substr(1), {}, "", 401, "wrong token"},
      {"a foreign Origin",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}, {"Origin", "http://example.com"}},
       R"({"frame": 3})",
       403,
       "http://example.com are refused"},
      {"an Origin of another port",
       "GET",
       "/api/state",
       {{"X-ZQ-Token", token}, {"Origin", "http://127.0.0.1:1"}},
       "",
       403,
       "are refused"},
      {"a rebound Host name",
       "GET",
       "/api/state",
       {{"X-ZQ-Token", token}, {"Host", "attacker.example:" + std::to_string(server_->port())}},
       "",
       403,
       "Host header"},
      // A numeric address is no more this server's than a name is, unless it listens there.
      {"a Host of another address",
       "GET",
       "/api/state",
       {{"X-ZQ-Token", token}, {"Host", "10.1.2.3:" + std::to_string(server_->port())}},
       "",
       403,
       "the Host header \"10.1.2.3:" + std::to_string(server_->port()) +
           "\" is not this server's (expected localhost, 127.0.0.1, [::1], port"},
      {"an Origin of another address",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}, {"Origin", "http://6.6.6.6:" + std::to_string(server_->port())}},
       R"({"frame": 3})",
       403,
       "are refused"},
      {"a Host of the unspecified address",
       "GET",
       "/api/state",
       {{"X-ZQ-Token", token}, {"Host", "0.0.0.0:" + std::to_string(server_->port())}},
       "",
       403,
       "Host header"},
      {"an unknown item",
       "POST",
       "/api/panel/open",
       {{"X-ZQ-Token", token}},
       R"({"where": "/items/9/plugins/0"})",
       404,
       "no plug-in at \"/items/9/plugins/0\""},
      {"an unknown panel",
       "POST",
       "/api/panel/press",
       {{"X-ZQ-Token", token}},
       R"({"panel": 42, "label": "x"})",
       404,
       "no open panel 42"},
      {"malformed JSON", "POST", "/api/frame", {{"X-ZQ-Token", token}}, R"({"frame": )", 400, "malformed JSON"},
      {"JSON that is no object", "POST", "/api/frame", {{"X-ZQ-Token", token}}, "[1]", 400, "a JSON object"},
      {"a frame that is no number",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": "3"})",
       400,
       "whole number"},
      {"a frame outside the scene",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 9999})",
       400,
       "outside the scene (0 to 90)"},
      {"an oversized body", "POST", "/api/panel/open", {{"X-ZQ-Token", token}}, oversized, 413, "larger than"},
      {"an oversized body in chunks",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 3, "pad": ")" + std::string(1024 * 1024, 'x') + R"("})",
       413,
       "larger than",
       true},
      {"an unknown request", "GET", "/api/nothing", {{"X-ZQ-Token", token}}, "", 404, "no such request"},
      {"a file of the build's own", "GET", "/CMakeLists.txt", {{"X-ZQ-Token", token}}, "", 404, "no such page"},
      {"a file outside by dots", "GET", "/../../etc/passwd", {{"X-ZQ-Token", token}}, "", 404, ""},
      {"a save outside the folder",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "../escaped.json"})",
       400,
       "in the scene's folder"},
      {"a save as no scene file",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "notes.txt"})",
       400,
       "ending in .json"},
      {"an answer with no file request",
       "POST",
       "/api/filerequest",
       {{"X-ZQ-Token", token}},
       R"({"file": "voice.wav"})",
       409,
       "no file request"},
      // A NUL would cut the name where the system reads it, and the mesh or the sound
      // would be overwritten with the scene.
      {"a save over the mesh by a NUL",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "head.obj\u0000.json"})",
       400,
       "save as \"head.obj\\u0000.json\": a file name may hold no control character (byte 0)"},
      {"a save over the sound by a NUL",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "speech.wav\u0000.json"})",
       400,
       "no control character"},
      {"a save name with a newline",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "a\nb.json"})",
       400,
       "no control character (byte 10)"},
      {"a save name too long",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": ")" + std::string(295, 'n') + R"(.json"})",
       400,
       "a file name is at most 255 bytes, this one is 300"},
      {"a save over a file not saved here",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "notes.json"})",
       409,
       "\"overwrite\": true"},
      {"an overwrite that is no boolean",
       "POST",
       "/api/save",
       {{"X-ZQ-Token", token}},
       R"({"name": "notes.json", "overwrite": 1})",
       400,
       "\"overwrite\" must be true or false"},
      {"a file answer with a NUL",
       "POST",
       "/api/filerequest",
       {{"X-ZQ-Token", token}},
       R"({"file": "voice.wav\u0000x"})",
       409,
       "no file request"},
      {"a listing with a NUL",
       "GET",
       "/api/files?folder=a%00b",
       {{"X-ZQ-Token", token}},
       "",
       400,
       "\"a\\u0000b\": a name may hold no control character"},
      // Frames no 32-bit number holds, told as they were given.
      {"a frame of 10^18",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 1000000000000000000})",
       400,
       "frame 1000000000000000000 is outside the scene (0 to 90)"},
      {"a frame of 2^64-1",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 18446744073709551615})",
       400,
       "frame 18446744073709551615 is outside the scene (0 to 90)"},
      {"a frame of -2^40",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": -1099511627776})",
       400,
       "frame -1099511627776 is outside the scene (0 to 90)"},
      {"a frame of 1e18",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 1e18})",
       400,
       "\"frame\" must be a whole number, got 1e+18"},
      {"a frame beyond a double",
       "POST",
       "/api/frame",
       {{"X-ZQ-Token", token}},
       R"({"frame": 1e999})",
       400,
       "malformed JSON in the request body: number overflow parsing '1e999'"},
      {"a body that is not UTF-8",
       "POST",
       "/api/panel/open",
       {{"X-ZQ-Token", token}},
       "{\"where\": \"\xff\xfe\"}",
       400,
       "the request body is not UTF-8 text"},
      {"a path that is not UTF-8",
       "GET",
       "/api/%FF%FE",
       {{"X-ZQ-Token", token}},
       "",
       404,
       "no such request: GET /api/\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.method == "GET" ? client_->Get(c.path.c_str(), c.headers)
             : c.chunked       ? postInChunks(c.path, c.headers, c.body)
                               : client_->Post(c.path.c_str(), c.headers, c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const json j = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object() && j.contains("error")) << "a JSON message: " << r->body;
    EXPECT_NE(j["error"].get<std::string>().find(c.message), std::string::npos) << j["error"];
    expectServing(c.what);
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escaped.json"));
  EXPECT_EQ(zq::test::readFile(dir_ / "head.obj"), zq::test::readFile(fs::path(ZQ_DEMO_DIR) / "head.obj"));
  EXPECT_EQ(zq::test::readFile(dir_ / "notes.json"), "a person's notes\n");
  EXPECT_EQ(get("/api/state")["frame"], 0) << "no refused request moved the scene";
}

TEST_F(Serve, AnswersToItsOwnNames) {
  const std::string port = std::to_string(server_->port());
  for (const std::string &host : {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port}) {
    auto r = client_->Get("/api/state", withToken({{"Host", host}, {"Origin", "http://" + host}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host << ": " << r->body;
  }
}

TEST_F(Serve, MixerEditsGoThroughTheToolkitAndChangeTheFrame) {
  // Frame 15: the speech that drives Mouth.Open on top of its keys is silent there.
  post("/api/frame", {{"frame", 15}});
  const auto before = client_->Get("/api/frame.png", withToken());
  ASSERT_TRUE(before);
  const json mixer = post("/api/panel/open", {{"where", "/items/0/plugins/0"}});
  ASSERT_EQ(mixer.value("kind", ""), "window") << mixer.dump();
  const int panel = mixer["panel"];
  const auto &rows = mixer["panes"][1]["components"];
  ASSERT_EQ(rows[0]["label"], "Open");
  ASSERT_EQ(rows[1]["kind"], "text");

  json after =
      post("/api/panel/drive", {{"panel", panel}, {"action", "type"}, {"pane", 1}, {"comp", 1}, {"text", "0.75"}});
  EXPECT_EQ(after["panes"][1]["components"][1]["text"], "0.750");
  EXPECT_EQ(after["panes"][1]["components"][0]["position"], 75) << "the module moved its slider";
  const auto changed = client_->Get("/api/frame.png", withToken());
  ASSERT_TRUE(changed);
  EXPECT_NE(before->body, changed->body) << "the face moved";

  // Controls that are not there, and actions a control does not take.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"panel", panel}, {"action", "press"}, {"pane", 1}, {"comp", 99}}, "no control 99"},
      {{{"panel", panel}, {"action", "press"}, {"pane", 7}, {"comp", 0}}, "no pane 7"},
      {{{"panel", panel}, {"action", "tab"}, {"pane", 0}, {"tab", 5}}, "no tab 5"},
      {{{"panel", panel}, {"action", "type"}, {"pane", 1}, {"comp", 0}, {"text", "1"}}, "type: wrong kind"},
      {{{"panel", panel}, {"action", "fly"}, {"pane", 1}, {"comp", 0}}, "no action \"fly\""},
      {{{"panel", panel}, {"action", "press"}, {"pane", 1}}, "\"comp\""},
      {{{"panel", panel}, {"action", "key"}, {"key", "ArrowLeft"}}, "no key \"ArrowLeft\""},
      {{{"panel", panel}, {"action", "key"}, {"key", "PageDown"}, {"shift", "yes"}}, "\"shift\" must be true or false"},
  };
  for (const auto &[body, message] : refused) {
    auto r = client_->Post("/api/panel/drive", withToken(), body.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_GE(r->status, 400) << body.dump();
    EXPECT_NE(json::parse(r->body).value("error", "").find(message), std::string::npos)
        << body.dump() << ": " << r->body;
  }
  // Choosing a tab shows its rows; Page Down and Page Up in the window walk the groups.
  after = post("/api/panel/drive", {{"panel", panel}, {"action", "tab"}, {"pane", 0}, {"tab", 1}});
  EXPECT_EQ(after["panes"][0]["selected"], 1);
  EXPECT_EQ(after["panes"][1]["components"][0]["visible"], true);
  after = post("/api/panel/drive", {{"panel", panel}, {"action", "key"}, {"key", "PageDown"}});
  EXPECT_EQ(after["panes"][0]["selected"], 2);
  after = post("/api/panel/drive", {{"panel", panel}, {"action", "key"}, {"key", "PageUp"}, {"shift", true}});
  EXPECT_EQ(after["panes"][0]["selected"], 1) << "the key procedure reads the low 16 bits";
  after = post("/api/panel/drive", {{"panel", panel}, {"action", "key"}, {"key", "x"}});
  EXPECT_EQ(after["panes"][0]["selected"], 1) << "a key the window does not use changes nothing";
  expectServing("the refused drives");
}

TEST_F(Serve, LoadAudioFromTheFolder) {
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  ASSERT_EQ(audio.value("kind", ""), "values") << audio.dump();
  const int panel = audio["panel"];
  const json asked = post("/api/panel/press", {{"panel", panel}, {"label", "Load Audio"}});
  ASSERT_TRUE(asked.contains("fileRequest")) << asked.dump();
  std::vector<std::string> files;
  for (const auto &f : asked["files"]["entries"]) files.push_back(f.value("path", ""));
  EXPECT_NE(std::find(files.begin(), files.end(), "voice.wav"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "demo.json"), files.end());
  for (const auto &f : files) EXPECT_EQ(f.find(".."), std::string::npos) << f;

  // While the request waits: nothing else is done, what answers outside the folder is refused.
  EXPECT_NE(post("/api/frame", {{"frame", 2}}, 409).value("error", "").find("file request"), std::string::npos);
  const std::string outside = "../" + dir_.filename().string() + "-outside.wav";
  EXPECT_NE(post("/api/filerequest", {{"file", outside}}, 403).value("error", "").find("not a file of the scene"),
            std::string::npos);
  post("/api/filerequest", {{"file", "/etc/passwd"}}, 403);
  EXPECT_EQ(get("/api/state")["modal"]["kind"], "file");
  post("/api/filerequest", {{"file", "voice.wav"}});
  const json shown = get("/api/panel?id=" + std::to_string(panel));
  bool named = false;
  for (const auto &c : shown["controls"])
    if (c["label"] == "Name") named = c["value"].get<std::string>().find("voice.wav") != std::string::npos;
  EXPECT_TRUE(named) << shown.dump();
  EXPECT_TRUE(get("/api/state")["modal"].is_null());

  // A name typed into the panel is one of the scene's folder: no other file of the
  // machine is reached, and a relative name is found there.
  for (const std::string &elsewhere : {std::string("/etc/passwd"), outside, (dir_.parent_path() / "x.wav").string()}) {
    const json refused = post("/api/panel/set", {{"panel", panel}, {"label", "Name"}, {"value", elsewhere}}, 403);
    EXPECT_NE(refused.value("error", "").find("is not a file of the scene's folder"), std::string::npos)
        << elsewhere << ": " << refused.dump();
  }
  const json relative = post("/api/panel/set", {{"panel", panel}, {"label", "Name"}, {"value", "speech.wav"}});
  bool found = false;
  for (const auto &c : relative["controls"])
    if (c["label"] == "Name") found = c["value"] == (dir_ / "speech.wav").string();
  EXPECT_TRUE(found) << relative.dump();
  // A name typed into the panel must be a sound the module can read.
  const json typed =
      post("/api/panel/set", {{"panel", panel}, {"label", "Name"}, {"value", (dir_ / "demo.json").string()}}, 400);
  EXPECT_FALSE(typed.value("error", "").empty());
  expectServing("the refused sound");
}

// The page's own 3D view: each object's triangles once, then float32 frames of the
// camera, the light and every object's place and points, evaluated as the time slider
// would and leaving the host at the frame it was at.
TEST_F(Serve, ViewTopologyOnceAndPositionsPerFrameAsFloats) {
  const json view = get("/api/view");
  ASSERT_EQ(view["objects"].size(), 1u) << view.dump().substr(0, 300);
  const json &head = view["objects"][0];
  EXPECT_EQ(head["name"], "Head");
  const std::size_t points = head["points"];
  ASSERT_GT(points, 1000u);
  EXPECT_EQ(head["triangles"].size() % 3, 0u);
  for (const auto &i : head["triangles"]) ASSERT_LT(i.get<std::size_t>(), points);
  EXPECT_EQ(head["pointColours"].size(), 3 * points);
  EXPECT_EQ(view["camera"]["fov"], 34.0);
  EXPECT_EQ(view["light"]["direction"][0], -0.55);

  post("/api/frame", {{"frame", 5}});
  const std::size_t floats = 5 + 9 + 3 * points;
  auto r = client_->Get("/api/positions?from=10&count=3", withToken());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  ASSERT_EQ(r->body.size(), 3 * floats * sizeof(float));
  std::vector<float> f(r->body.size() / sizeof(float));
  std::memcpy(f.data(), r->body.data(), r->body.size());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k * floats], 10.0f + k) << "each frame says which it is";
  EXPECT_NEAR(f[1], 1.7, 0.05) << "the camera's X, moved a little by its channel";
  EXPECT_FLOAT_EQ(f[5 + 3], 1.0f) << "the head's scale";
  // The mouth opens between frames 10 and 20 of the speech: the points move.
  auto later = client_->Get("/api/positions?from=20&count=1", withToken());
  ASSERT_TRUE(later);
  ASSERT_EQ(later->body.size(), floats * sizeof(float));
  EXPECT_NE(std::memcmp(later->body.data() + 14 * sizeof(float), r->body.data() + 14 * sizeof(float),
                        3 * points * sizeof(float)),
            0);
  // The points are those `run` writes for the frame: the same frame asked twice, alone or
  // among others, gives the same floats.
  auto again = client_->Get("/api/positions?from=11&count=1", withToken());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, r->body.substr(floats * sizeof(float), floats * sizeof(float)));
  EXPECT_EQ(get("/api/state")["frame"], 5) << "the host stays at the frame the page shows";

  for (const char *bad : {"from=91&count=1", "from=-1", "from=0&count=0", "from=0&count=31", "from=x"}) {
    auto refused = client_->Get((std::string("/api/positions?") + bad).c_str(), withToken());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << bad << ": " << refused->body;
  }
  auto noToken = client_->Get("/api/positions?from=0&count=1");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 401);
  expectServing("the refused positions");
}

// The sounds the scene plays, served whole from its folder; a sound chosen with Load
// Audio is the one served then, and the one Save writes.
TEST_F(Serve, SoundsAreServedFromTheFolderAndLoadAudioIsSaved) {
  json sounds = get("/api/sounds");
  ASSERT_EQ(sounds["sounds"].size(), 1u) << sounds.dump();
  EXPECT_EQ(sounds["sounds"][0]["name"], "speech.wav");
  auto wav = client_->Get("/api/sound?sound=0", withToken());
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->status, 200);
  std::ifstream in(dir_ / "speech.wav", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(wav->body, bytes);
  for (const char *bad : {"sound=1", "sound=-1", "sound=../x", ""}) {
    auto refused = client_->Get((std::string("/api/sound?") + bad).c_str(), withToken());
    ASSERT_TRUE(refused);
    EXPECT_GE(refused->status, 400) << bad;
  }

  // Load Audio lists the sounds as sounds.
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  const int panel = audio["panel"];
  const json asked = post("/api/panel/press", {{"panel", panel}, {"label", "Load Audio"}});
  ASSERT_TRUE(asked.contains("fileRequest")) << asked.dump();
  EXPECT_EQ(asked["fileRequest"]["type"], "Audio");
  for (const auto &f : asked["files"]["entries"])
    EXPECT_EQ(f.value("sound", false), f["name"] == "voice.wav" || f["name"] == "speech.wav") << f.dump();
  post("/api/filerequest", {{"file", "voice.wav"}});
  // The mouth's channel plays the speech still, the light's the new sound.
  sounds = get("/api/sounds");
  ASSERT_EQ(sounds["sounds"].size(), 2u) << sounds.dump();
  EXPECT_EQ(sounds["sounds"][0]["name"], "speech.wav");
  EXPECT_EQ(sounds["sounds"][1]["name"], "voice.wav");

  post("/api/save", {{"name", "voiced.json"}});
  std::ifstream saved(dir_ / "voiced.json");
  const json scene = json::parse(saved);
  const json &edits = scene["items"][1]["channels"][0]["plugins"][0]["panel"];
  EXPECT_NE(edits.dump().find("voice.wav"), std::string::npos) << "the sound chosen is saved: " << edits.dump();
}

// The scene's folder served through a symbolic link to it, as a shared folder is often
// reached: the page names the folder's files by where they are, yet Save names every sound
// of the folder, below it too, relative to the scene, as the command line's scenes do. The
// saved scenes run the same after the folder has moved.
class ServeThroughALink : public Serve {
 protected:
  fs::path sceneToServe() override {
    fs::create_directory(dir_ / "sounds");
    fs::copy_file(dir_ / "speech.wav", dir_ / "sounds" / "voice.wav");
    fs::create_directory_symlink(dir_, dir_.parent_path() / "link");
    return dir_.parent_path() / "link" / "demo.json";
  }
};

// Every "Name" a scene's panel edits hold, in the order they appear.
void soundNames(const json &j, std::vector<std::string> &out) {
  if (j.is_object() && j.contains("panel") && j["panel"].contains("Name")) out.push_back(j["panel"]["Name"]);
  if (j.is_structured())
    for (const auto &v : j) soundNames(v, out);
}

TEST_F(ServeThroughALink, SavedSoundsOfTheFolderAreNamedFromTheScene) {
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  post("/api/panel/press", {{"panel", audio["panel"]}, {"label", "Load Audio"}});
  post("/api/filerequest", {{"file", "sounds/voice.wav"}});
  EXPECT_EQ(post("/api/save", {{"name", "voiced.json"}})["saved"], "voiced.json");
  post("/api/save", json::object());  // the scene itself, through the link
  const std::vector<std::string> expected = {"speech.wav", "sounds/voice.wav"};
  for (const char *file : {"voiced.json", "demo.json"}) {
    std::vector<std::string> names;
    soundNames(json::parse(zq::test::readFile(dir_ / file)), names);
    EXPECT_EQ(names, expected) << file;
  }

  auto channels = [](const fs::path &folder) {
    const auto r =
        zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(folder / "voiced.json") +
                             " --no-render --frames 10-20 --out " + zq::test::shellQuoted(folder / "out"));
    EXPECT_EQ(r.exit, 0) << r.output;
    return zq::test::readFile(folder / "out" / "channels.csv");
  };
  const std::string here = channels(dir_);
  ASSERT_FALSE(here.empty());
  const fs::path moved = dir_.parent_path() / "moved";
  fs::rename(dir_, moved);
  EXPECT_EQ(channels(moved), here) << "the moved scene hears its sounds";
  fs::rename(moved, dir_);  // for the server's stop and the folder's removal
}

// Started with the scene named from the folder above it, as `zqhost serve demo/demo.json`:
// the audio library holds the sound under the name it was opened with, relative to the
// directory serve runs in, and the page is served that file.
class ServeByRelativePath : public Serve {
 protected:
  void SetUp() override {
    const fs::path before = fs::current_path();
    Serve::SetUp();
    fs::current_path(before);
  }
  fs::path sceneToServe() override {
    fs::current_path(dir_.parent_path());  // the child keeps it; SetUp puts ours back
    return dir_.filename() / "demo.json";
  }
};

TEST_F(ServeByRelativePath, TheScenesSoundIsServed) {
  const json sounds = get("/api/sounds");
  ASSERT_EQ(sounds["sounds"].size(), 1u) << sounds.dump();
  EXPECT_EQ(sounds["sounds"][0]["name"], "speech.wav");
  auto wav = client_->Get("/api/sound?sound=0", withToken());
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->status, 200) << wav->body;
  EXPECT_EQ(wav->body, zq::test::readFile(dir_ / "speech.wav"));
}

// The light's audio channel reads the speech half a second ahead (its saved time offset):
// the page is told to play the speech once as the mouth reads it and once as the light
// does, each aligned as its instance reads it.
class ServeSoundOffset : public Serve {
 protected:
  fs::path sceneToServe() override {
    json scene = json::parse(zq::test::readFile(dir_ / "demo.json"));
    json &light = scene["items"][1]["channels"][0]["plugins"][0];
    EXPECT_EQ(light["server"], "ZQ_SoundRig");
    light["data"] = json::array({{{"float", {0.0, 0.9, 1.0, 0.5}}}});
    std::ofstream(dir_ / "offset.json") << scene.dump(2);
    return dir_ / "offset.json";
  }
};

TEST_F(ServeSoundOffset, EachSoundIsPlayedAtTheTimeOffsetsItsInstancesReadItWith) {
  const json sounds = get("/api/sounds")["sounds"];
  ASSERT_EQ(sounds.size(), 2u) << sounds.dump();
  for (const auto &s : sounds) {
    EXPECT_EQ(s["name"], "speech.wav");
    EXPECT_EQ(s["sound"], 0);
  }
  EXPECT_EQ(sounds[0].value("timeOffset", -1.0), 0.0) << "the mouth's";
  EXPECT_EQ(sounds[1].value("timeOffset", -1.0), 0.5) << "the light's";

  // The light's sound changed in its panel: each sound at its own instance's offset.
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  post("/api/panel/press", {{"panel", audio["panel"]}, {"label", "Load Audio"}});
  post("/api/filerequest", {{"file", "voice.wav"}});
  const json now = get("/api/sounds")["sounds"];
  ASSERT_EQ(now.size(), 2u) << now.dump();
  EXPECT_EQ(now[0]["name"], "speech.wav");
  EXPECT_EQ(now[0].value("timeOffset", -1.0), 0.0);
  EXPECT_EQ(now[1]["name"], "voice.wav");
  EXPECT_EQ(now[1].value("timeOffset", -1.0), 0.5);
}

// A text that is no number typed into a row's field is refused as `zqhost panel --set`
// refuses it, and the row keeps its value.
TEST_F(Serve, ARowFieldRefusesATextThatIsNoNumber) {
  post("/api/frame", {{"frame", 15}});  // the speech that adds to Mouth.Open is silent there
  const json mixer = post("/api/panel/open", {{"where", "/items/0/plugins/0"}});
  const int panel = mixer["panel"];
  const json kept = mixer["panes"][1]["components"][1]["text"];
  for (const char *text : {"abc", "", "1e99", "0.5x", "nan"}) {
    const json refused =
        post("/api/panel/drive", {{"panel", panel}, {"action", "type"}, {"pane", 1}, {"comp", 1}, {"text", text}}, 400);
    EXPECT_EQ(refused.value("error", ""),
              "the row \"Open\" takes a finite number within \u00b13.4e38, got \"" + std::string(text) + "\"");
  }
  EXPECT_EQ(get("/api/panel?id=" + std::to_string(panel))["panes"][1]["components"][1]["text"], kept);
  const json typed =
      post("/api/panel/drive", {{"panel", panel}, {"action", "type"}, {"pane", 1}, {"comp", 1}, {"text", "0.5"}});
  EXPECT_EQ(typed["panes"][1]["components"][1]["text"], "0.500");
}

// The camera's texture options open, with "Texture" pressed: the host's texture editor
// shows the texture's layers. Open as a module call that waits for the person, the options
// panel leaves other modules' panels free (the mixer opens beside it) and refuses its own
// module's and every new frame, saying why.
// The value in a column of the first row of a `run`'s channels.csv; NaN when it has none.
double channelsCsvValue(const fs::path &file, const std::string &column) {
  std::istringstream lines(zq::test::readFile(file));
  std::string header, row;
  std::getline(lines, header);
  std::getline(lines, row);
  std::istringstream names(header), values(row);
  std::string name, value;
  while (std::getline(names, name, ',') && std::getline(values, value, ','))
    if (name == column) return std::stod(value);
  return std::nan("");
}

class ServeTextureEditor : public Serve {
 protected:
  static constexpr const char *kCamera = "/items/2/channels/0/plugins/0";
  void SetUp() override {
    Serve::SetUp();
    if (HasFatalFailure()) return;
    const json options = post("/api/panel/open", {{"where", kCamera}});
    ASSERT_EQ(options.value("kind", ""), "options") << options.dump();
    options_ = options["panel"];
    post("/api/panel/press", {{"panel", options_}, {"label", "Texture"}});
    const json textures = get("/api/state")["textures"];
    ASSERT_EQ(textures.size(), 1u) << textures.dump();
    EXPECT_EQ(textures[0]["where"], kCamera);
    editor_ = textures[0]["editor"];
  }
  json parameter(const json &texture, std::size_t layer, const std::string &name) {
    for (const auto &p : texture["layers"][layer]["parameters"])
      if (p["name"] == name) return p["value"];
    return nullptr;
  }
  json channel(const std::string &name) {
    const json state = get("/api/state");
    for (const auto &c : state["channels"])
      if (c["name"] == name) return c["value"];
    return nullptr;
  }
  int options_ = 0;
  int editor_ = 0;
  // The camera's texture channel, telling the host it changed.
  const json kHeard = json::array({{{"class", "ChannelHandler"}, {"where", kCamera}}});
};

TEST_F(ServeTextureEditor, ShowsTheLayersAndTellsTheClientOfEachChange) {
  const json texture = get("/api/texture?editor=" + std::to_string(editor_));
  ASSERT_EQ(texture["layers"].size(), 1u) << texture.dump();
  EXPECT_EQ(parameter(texture, 0, "kind"), "noise");
  EXPECT_EQ(parameter(texture, 0, "size"), "1.5 1.5 1.5");
  EXPECT_EQ(parameter(texture, 0, "octaves"), "3");
  EXPECT_TRUE(parameter(texture, 0, "axis").is_null()) << "a noise layer reads no gradient axis";
  EXPECT_EQ(texture["layers"][0]["parameters"][0]["choices"][1], "noise");

  // Edited while the options panel still holds the module's call: the texture takes the
  // size and the module, told "changed", tells the host its channel handler changed.
  const json edited =
      post("/api/texture/set", {{"editor", editor_}, {"layer", 0}, {"name", "size"}, {"value", "0.3 0.3 0.3"}});
  EXPECT_EQ(parameter(edited, 0, "size"), "0.3 0.3 0.3");
  EXPECT_EQ(edited["updates"], kHeard) << edited.dump();

  // Once the options panel is closed, the frame shows the texture as edited, the editor
  // stays open, and an edit shows at once.
  post("/api/frame", {{"frame", 10}}, 409);
  post("/api/panel/close", {{"panel", options_}});
  EXPECT_TRUE(get("/api/state")["modal"].is_null());
  EXPECT_EQ(get("/api/state")["textures"].size(), 1u);
  post("/api/frame", {{"frame", 10}});
  const json atSmallSize = channel("Camera.Position.X");
  const json again =
      post("/api/texture/set", {{"editor", editor_}, {"layer", 0}, {"name", "size"}, {"value", "4 4 4"}});
  EXPECT_EQ(again["updates"], kHeard);
  EXPECT_NE(channel("Camera.Position.X"), atSmallSize);
  const json shown = channel("Camera.Position.X");

  // Saved, the scene runs with the edited texture: the channel as the page showed it.
  EXPECT_EQ(post("/api/save", {{"name", "textured.json"}})["saved"], "textured.json");
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir_ / "textured.json") +
                                      " --no-render --frames 10 --out " + zq::test::shellQuoted(dir_ / "out"));
  ASSERT_EQ(r.exit, 0) << r.output;
  EXPECT_NEAR(channelsCsvValue(dir_ / "out" / "channels.csv", "Camera.Position.X"), shown.get<double>(), 1e-6);
  // The press that opened the editor is no edit to make again at load.
  const json saved = json::parse(zq::test::readFile(dir_ / "textured.json"));
  EXPECT_FALSE(saved["items"][2]["channels"][0]["plugins"][0].contains("panel")) << saved["items"][2].dump();
}

TEST_F(ServeTextureEditor, ThePanelsOfOtherModulesOpenBesideTheOptionsPanel) {
  const json mixer = post("/api/panel/open", {{"where", "/items/0/plugins/0"}});
  EXPECT_EQ(mixer.value("kind", ""), "window") << mixer.dump();
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  EXPECT_EQ(audio.value("kind", ""), "values") << audio.dump();
  const json state = get("/api/state");
  EXPECT_EQ(state["panels"].size(), 3u) << state["panels"].dump();
  EXPECT_EQ(state["modal"]["kind"], "options");
  EXPECT_EQ(state["modal"]["title"], "Texture Mapping options");
  // The mixer takes its actions meanwhile.
  const json typed = post("/api/panel/drive",
                          {{"panel", mixer["panel"]}, {"action", "type"}, {"pane", 1}, {"comp", 1}, {"text", "0.5"}});
  EXPECT_EQ(typed["panes"][1]["components"][1]["text"], "0.500");
  // The module whose call is open takes no other; nor is a frame evaluated: each says why.
  const json same = post("/api/panel/open", {{"where", "/items/0/plugins/1"}}, 409);
  EXPECT_EQ(same.value("error", ""),
            "the panel \"Texture Mapping options\" is open inside a call of its module (patternrig), which takes no "
            "other call until the panel is closed: close it first");
  EXPECT_NE(post("/api/frame", {{"frame", 3}}, 409).value("error", "").find("no frame is evaluated"),
            std::string::npos);
  // The options panel itself, asked for again, is shown as it stands.
  EXPECT_EQ(post("/api/panel/open", {{"where", kCamera}})["panel"], options_);
  // Closed, the others stay open and the frame moves again.
  post("/api/panel/close", {{"panel", options_}});
  EXPECT_EQ(get("/api/state")["panels"].size(), 2u);
  post("/api/frame", {{"frame", 3}});
  post("/api/panel/close", {{"panel", mixer["panel"]}});
  post("/api/panel/close", {{"panel", audio["panel"]}});
  EXPECT_EQ(get("/api/state")["panels"].size(), 0u);
}

struct BadTextureEdit {
  const char *what;
  std::string body;  // "EDITOR" stands for the open editor's number
  std::string error;
};

void PrintTo(const BadTextureEdit &c, std::ostream *out) { *out << c.what; }

class ServeTextureEditorRefuses : public ServeTextureEditor, public ::testing::WithParamInterface<BadTextureEdit> {};

TEST_P(ServeTextureEditorRefuses, ABadEditWithAClearMessageAndNothingChanged) {
  std::string body = GetParam().body;
  if (const auto at = body.find("EDITOR"); at != std::string::npos) body.replace(at, 6, std::to_string(editor_));
  auto r = client_->Post("/api/texture/set", withToken(), body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << r->body;
  const json reply = json::parse(r->body, nullptr, false);
  EXPECT_NE(reply.value("error", "").find(GetParam().error), std::string::npos) << reply.dump();
  const json texture = get("/api/texture?editor=" + std::to_string(editor_));
  EXPECT_EQ(parameter(texture, 0, "size"), "1.5 1.5 1.5");
  EXPECT_EQ(parameter(texture, 0, "opacity"), "1");
  EXPECT_EQ(parameter(texture, 0, "kind"), "noise");
  EXPECT_EQ(parameter(texture, 0, "octaves"), "3");
  expectServing(GetParam().what);
}

const std::string kLayer0 = R"("editor": EDITOR, "layer": 0, )";

INSTANTIATE_TEST_SUITE_P(
    Serve, ServeTextureEditorRefuses,
    ::testing::Values(
        BadTextureEdit{"no editor", R"({"layer": 0, "name": "size", "value": "1 1 1"})",
                       "the request needs \"editor\""},
        BadTextureEdit{"an editor as a text", R"({"editor": "1", "layer": 0, "name": "size", "value": "1 1 1"})",
                       "the number of an open texture editor, got \"1\""},
        BadTextureEdit{"an editor not open", R"({"editor": 99, "layer": 0, "name": "size", "value": "1 1 1"})",
                       "no open texture editor 99"},
        BadTextureEdit{"an editor of 2^64-1",
                       R"({"editor": 18446744073709551615, "layer": 0, "name": "size", "value": "1 1 1"})",
                       "no open texture editor 18446744073709551615"},
        BadTextureEdit{"no layer", R"({"editor": EDITOR, "name": "size", "value": "1 1 1"})",
                       "\"layer\" as a whole number"},
        BadTextureEdit{"a layer of one half", R"({"editor": EDITOR, "layer": 0.5, "name": "size", "value": "1 1 1"})",
                       "\"layer\" as a whole number"},
        BadTextureEdit{"a layer below 0", R"({"editor": EDITOR, "layer": -1, "name": "size", "value": "1 1 1"})",
                       "the texture has no layer -1 (it has 1, from 0)"},
        BadTextureEdit{"a layer past the last", R"({"editor": EDITOR, "layer": 1, "name": "size", "value": "1 1 1"})",
                       "the texture has no layer 1 (it has 1, from 0)"},
        BadTextureEdit{"no name", "{" + kLayer0 + R"("value": "1 1 1"})", "\"name\""},
        BadTextureEdit{"a name as a number", "{" + kLayer0 + R"("name": 7, "value": "1 1 1"})", "\"name\""},
        BadTextureEdit{"an unknown parameter", "{" + kLayer0 + R"("name": "colour3", "value": "1 1 1"})",
                       "a texture layer has no parameter \"colour3\""},
        BadTextureEdit{"a value as a number", "{" + kLayer0 + R"("name": "opacity", "value": 0.5})",
                       "\"value\", the parameter's new value, as a text"},
        BadTextureEdit{"a size that is no number", "{" + kLayer0 + R"("name": "size", "value": "abc"})",
                       "layer 0's \"size\" takes three finite numbers within \u00b13.4e38, got \"abc\""},
        BadTextureEdit{"a size of two numbers", "{" + kLayer0 + R"("name": "size", "value": "1 2"})",
                       "layer 0's \"size\" takes three finite numbers within \u00b13.4e38, got \"1 2\""},
        BadTextureEdit{"a size past the float range", "{" + kLayer0 + R"("name": "size", "value": "1 1 1e39"})",
                       "takes three finite numbers within \u00b13.4e38, got \"1 1 1e39\""},
        BadTextureEdit{"an opacity of nan", "{" + kLayer0 + R"("name": "opacity", "value": "nan"})",
                       "layer 0's \"opacity\" takes a finite number within \u00b13.4e38, got \"nan\""},
        BadTextureEdit{"an opacity with more after it", "{" + kLayer0 + R"("name": "opacity", "value": "0.5x"})",
                       "takes a finite number within \u00b13.4e38, got \"0.5x\""},
        BadTextureEdit{"octaves of two and a half", "{" + kLayer0 + R"("name": "octaves", "value": "2.5"})",
                       "layer 0's \"octaves\" takes a whole number, got \"2.5\""},
        // Numbers, but outside what the layer keeps to: the editor's own refusal.
        BadTextureEdit{"an opacity above 1", "{" + kLayer0 + R"("name": "opacity", "value": "1.5"})", "opacity"},
        BadTextureEdit{"a size of 0", "{" + kLayer0 + R"("name": "size", "value": "0 1 1"})", "size"},
        BadTextureEdit{"an unknown kind", "{" + kLayer0 + R"("name": "kind", "value": "marble"})",
                       "expected one of: constant, noise, ripples, gradient, checker"},
        BadTextureEdit{"no JSON object", R"([1, 2])", "the request body must be a JSON object"}),
    [](const auto &info) {
      std::string name;
      for (const char *c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// The scene's folder offered one level at a time and a page at a time: a folder of many
// files costs what one page does, a deeper file is reached by opening its folder, and no
// listing leads outside.
// The host's graph editor, as the mixer's "Graph Editor" button opens it: its group's
// envelopes with their keys, edited through the envelope service.
class ServeGraph : public Serve {
 protected:
  // The mixer opened and its Graph Editor pressed (the Mouth tab is shown first).
  void openGraph() {
    const json mixer = post("/api/panel/open", {{"where", "/items/0/plugins/0"}});
    ASSERT_EQ(mixer.value("kind", ""), "window") << mixer.dump();
    panel_ = mixer["panel"];
    const auto &comps = mixer["panes"][1]["components"];
    const auto button =
        std::find_if(comps.begin(), comps.end(), [](const json &c) { return c["label"] == "Graph Editor"; });
    ASSERT_NE(button, comps.end()) << mixer.dump();
    post("/api/panel/drive", {{"panel", panel_}, {"action", "press"}, {"pane", 1}, {"comp", (*button)["index"]}});
  }
  static json keysOf(const json &graph, const std::string &path) {
    for (const auto &e : graph["envelopes"])
      if (e["path"] == path) return e["keys"];
    return nullptr;
  }
  double channel(const std::string &name) {
    const json state = get("/api/state");
    for (const auto &c : state["channels"])
      if (c["name"] == name) return c["value"].get<double>();
    ADD_FAILURE() << "no channel " << name;
    return 0;
  }
  // The mixer's key marker in the row of that morph shows a key (its image).
  bool markerShowsKey(const std::string &row) {
    const json mixer = get("/api/panel?id=" + std::to_string(panel_));
    const auto &comps = mixer["panes"][1]["components"];
    for (const auto &slider : comps) {
      if (slider["kind"] != "slider" || slider["label"] != row) continue;
      for (const auto &c : comps)
        if (c["kind"] == "button" && c["marker"] == true && c["box"]["y"] == slider["box"]["y"])
          return c.contains("image");
    }
    ADD_FAILURE() << "no marker in the row " << row << ": " << mixer.dump();
    return false;
  }
  int panel_ = 0;
};

TEST_F(ServeGraph, RefusesEveryKeyItCannotTakeAndServesOn) {
  // Closed until a module asks for it.
  EXPECT_EQ(get("/api/state")["graph"], nullptr);
  EXPECT_NE(get("/api/graph", 409).value("error", "").find("not open"), std::string::npos);
  post("/api/graph/key", {{"envelope", 0}, {"time", 1}, {"value", 0}}, 409);
  openGraph();
  EXPECT_EQ(get("/api/state")["graph"]["group"], "Mouth");
  const json shown = get("/api/graph");
  const json keys = keysOf(shown, "Mouth/Smile");
  ASSERT_EQ(keys.size(), 5u) << shown.dump();
  // Smile is envelope 1; its key 2 lies at 1.8 s, key 1 at 1.2 s.
  struct Case {
    const char *path;
    json body;
    std::string message;
  };
  const std::vector<Case> refused = {
      {"key",
       {{"envelope", 2}, {"time", 1}, {"value", 0}},
       "\"envelope\" must be 0 to 1 (the graph editor's group has 2), got 2"},
      {"key", {{"envelope", -1}, {"time", 1}, {"value", 0}}, "\"envelope\" must be 0 to 1"},
      {"key", {{"envelope", "1"}, {"time", 1}, {"value", 0}}, "needs \"envelope\" as a whole number"},
      {"key", {{"envelope", 1.5}, {"time", 1}, {"value", 0}}, "needs \"envelope\" as a whole number"},
      {"key", {{"time", 1}, {"value", 0}}, "needs \"envelope\""},
      {"key",
       {{"envelope", 1}, {"key", 5}, {"time", 1}, {"value", 0}},
       "\"key\" must be 0 to 4 (Mouth/Smile has 5), got 5"},
      {"key", {{"envelope", 1}, {"key", "2"}, {"time", 1}, {"value", 0}}, "needs \"key\" as a whole number"},
      {"key", {{"envelope", 1}, {"key", 2}, {"value", 0}}, "needs \"time\" as a number"},
      {"key", {{"envelope", 1}, {"key", 2}, {"time", "1.5"}, {"value", 0}}, "needs \"time\" as a number"},
      {"key", {{"envelope", 1}, {"key", 2}, {"time", 1.5}}, "needs \"value\" as a number"},
      {"key",
       {{"envelope", 1}, {"key", 2}, {"time", 3.5}, {"value", 0}},
       "within the scene (0.0 s to 3.0 s), got 3.5 s"},
      {"key", {{"envelope", 1}, {"key", 2}, {"time", -0.1}, {"value", 0}}, "within the scene"},
      {"key", {{"envelope", 1}, {"key", 2}, {"time", 1.5}, {"value", 1e39}}, "\"value\" must be a finite number"},
      {"key",
       {{"envelope", 1}, {"key", 2}, {"time", 1.2}, {"value", 0.5}},
       "expected keys in increasing time: Mouth/Smile has a key at 1.2 s already (key 1)"},
      {"key", {{"envelope", 1}, {"time", 1.8}, {"value", 0.5}}, "expected keys in increasing time"},
      {"delete", {{"envelope", 1}}, "needs \"key\""},
      {"delete", {{"envelope", 0}, {"key", 1}}, "\"key\" must be 0 to 0 (Mouth/Open has 1), got 1"},
      {"delete", json::array(), "a JSON object"},
      {"fly", {{"envelope", 1}}, "no such request"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    const auto r =
        client_->Post(("/api/graph/" + std::string(c.path)).c_str(), withToken(), c.body.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 400 || r->status == 404) << r->status;
    EXPECT_NE(json::parse(r->body).value("error", "").find(c.message), std::string::npos) << r->body;
  }
  // Without the token, nothing is edited either.
  const auto r = client_->Post("/api/graph/delete", R"({"envelope": 1, "key": 0})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(keysOf(get("/api/graph"), "Mouth/Smile"), keys) << "no refused edit changed a key";
  // Closed, it takes no edit until asked again.
  post("/api/graph/close", json::object());
  EXPECT_EQ(get("/api/state")["graph"], nullptr);
  post("/api/graph/delete", {{"envelope", 1}, {"key", 0}}, 409);
  expectServing("the refused edits");
}

TEST_F(ServeGraph, EditsReachTheModulesEnvelopeEventsTheFrameThePanelAndTheSave) {
  // Frame 45 is 1.5 s, between Smile's keys at 1.2 s (0) and 1.8 s (0.8).
  post("/api/frame", {{"frame", 45}});
  openGraph();
  const json shown = get("/api/graph");
  ASSERT_EQ(shown["envelopes"].size(), 2u) << shown.dump();
  EXPECT_EQ(shown["envelopes"][1]["path"], "Mouth/Smile");
  EXPECT_EQ(shown["envelopes"][1]["channel"], "Head/Mouth/Smile");
  EXPECT_EQ(shown["envelopes"][1]["curve"].size(), 91u) << "a point per frame";
  const double before = channel("Head/Mouth/Smile");
  EXPECT_GT(before, 0.0);
  EXPECT_LT(before, 0.8);
  EXPECT_FALSE(markerShowsKey("Smile")) << "no key at frame 45 yet";

  // Key 2 dragged to frame 45 and 0.6: the mixer heard its envelope's event and asked
  // the host to update it; the frame, the marker and the curve follow.
  json moved = post("/api/graph/key", {{"envelope", 1}, {"key", 2}, {"time", 1.5}, {"value", 0.6}});
  EXPECT_EQ(moved["updates"], json::parse(R"([{"class": "DisplacementHandler", "where": "/items/0/plugins/0"}])"));
  EXPECT_EQ(keysOf(moved["graph"], "Mouth/Smile"),
            json::parse("[[0, 0], [1.2, 0], [1.5, 0.6], [2.6, 0.8], [3.0, 0.3]]"));
  EXPECT_DOUBLE_EQ(channel("Head/Mouth/Smile"), 0.6);
  EXPECT_TRUE(markerShowsKey("Smile")) << "the mixer's marker shows the moved key";
  EXPECT_DOUBLE_EQ(moved["graph"]["envelopes"][1]["curve"][45][1].get<double>(), 0.6);

  // A key added at frame 60, then deleted: each heard by the mixer.
  json added = post("/api/graph/key", {{"envelope", 1}, {"time", 2.0}, {"value", 0.1}});
  EXPECT_EQ(added["updates"].size(), 1u) << added.dump();
  EXPECT_EQ(keysOf(added["graph"], "Mouth/Smile").size(), 6u);
  post("/api/frame", {{"frame", 60}});
  EXPECT_DOUBLE_EQ(channel("Head/Mouth/Smile"), 0.1);
  json deleted = post("/api/graph/delete", {{"envelope", 1}, {"key", 3}});
  EXPECT_EQ(deleted["updates"].size(), 1u) << deleted.dump();
  EXPECT_EQ(keysOf(deleted["graph"], "Mouth/Smile"), keysOf(moved["graph"], "Mouth/Smile"));
  const double at60 = channel("Head/Mouth/Smile");
  EXPECT_GT(at60, 0.6) << "between 0.6 at 1.5 s and 0.8 at 2.6 s again";

  // The plot drawn anew, with its values for the page to show under the mouse.
  ASSERT_TRUE(client_->Get("/api/plot.svg", withToken()));
  const json values = get("/api/plot/values");
  ASSERT_EQ(values["frames"].size(), 91u);
  for (const auto &c : values["channels"])
    if (c["name"] == "Head/Mouth/Smile") {
      EXPECT_DOUBLE_EQ(c["values"][45].get<double>(), 0.6);
      EXPECT_DOUBLE_EQ(c["values"][60].get<double>(), at60);
    }

  // Saved, the scene runs with the edited keys.
  EXPECT_EQ(post("/api/save", {{"name", "graphed.json"}})["saved"], "graphed.json");
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir_ / "graphed.json") +
                                      " --no-render --frames 45-60 --out " + zq::test::shellQuoted(dir_ / "out"));
  ASSERT_EQ(r.exit, 0) << r.output;
  std::istringstream csv(zq::test::readFile(dir_ / "out" / "channels.csv"));
  std::string header, line;
  std::getline(csv, header);
  std::vector<std::string> names;
  for (std::istringstream h(header); std::getline(h, line, ',');) names.push_back(line);
  const auto column = std::find(names.begin(), names.end(), "Head/Mouth/Smile") - names.begin();
  ASSERT_LT(static_cast<std::size_t>(column), names.size()) << header;
  std::map<int, double> ran;
  while (std::getline(csv, line)) {
    std::vector<std::string> cells;
    for (std::istringstream l(line); std::getline(l, header, ',');) cells.push_back(header);
    ran[std::stoi(cells[0])] = std::stod(cells[static_cast<std::size_t>(column)]);
  }
  EXPECT_DOUBLE_EQ(ran[45], 0.6) << "the moved key";
  EXPECT_NEAR(ran[60], at60, 1e-12) << "the deleted key is gone";
}

TEST_F(Serve, FilesAreListedOneFolderLevelAPageAtATime) {
  fs::create_directories(dir_ / "sounds" / "deeper");
  for (int i = 0; i < 450; ++i) std::ofstream(dir_ / "sounds" / ("take" + std::to_string(1000 + i) + ".wav")) << "x";
  std::ofstream(dir_ / "sounds" / "deeper" / "far.wav") << "x";
  fs::create_symlink("/etc", dir_ / "sounds" / "out");
  auto paths = [](const json &listing) {
    std::vector<std::string> p;
    for (const auto &e : listing["entries"]) p.push_back(e.value("path", "") + (e.value("folder", false) ? "/" : ""));
    return p;
  };
  struct Case {
    std::string query;
    std::size_t count;
    std::string first, last;
    json next;
  };
  const std::vector<Case> cases = {
      {"", 0, "sounds/", "voice.wav", nullptr},
      {"?folder=sounds", 200, "sounds/deeper/", "sounds/take1198.wav", 200},
      {"?folder=sounds&from=200", 200, "sounds/take1199.wav", "sounds/take1398.wav", 400},
      {"?folder=sounds&from=400", 51, "sounds/take1399.wav", "sounds/take1449.wav", nullptr},
      {"?folder=sounds/deeper", 1, "sounds/deeper/far.wav", "sounds/deeper/far.wav", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    const json listing = get("/api/files" + c.query);
    const auto p = paths(listing);
    ASSERT_FALSE(p.empty());
    if (c.count) {
      EXPECT_EQ(p.size(), c.count);
    }
    EXPECT_EQ(p.front(), c.first);
    EXPECT_EQ(p.back(), c.last);
    EXPECT_EQ(listing["next"], c.next);
    for (const auto &f : p) {
      EXPECT_EQ(f.find("take", 0) == 0, false) << "a deeper file listed at the top: " << f;
      EXPECT_EQ(f.find("sounds/out"), std::string::npos) << "a link out of the folder: " << f;
    }
  }
  for (const std::string &outside :
       std::vector<std::string>{"..", "../" + dir_.filename().string(), "/etc", "sounds/out", "demo.json"}) {
    auto r = client_->Get(("/api/files?folder=" + outside).c_str(), withToken());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 403 || r->status == 404) << outside << ": " << r->status << " " << r->body;
  }
  expectServing("the listings");
}

// A number the instance's float cannot hold is refused, and the scene keeps running.
TEST_F(Serve, APanelNumberOutsideTheFloatRangeIsRefused) {
  const json audio = post("/api/panel/open", {{"where", "/items/1/channels/0/plugins/0"}});
  const int panel = audio["panel"];
  for (const char *value : {"inf", "-inf", "nan", "1e39", "-3.5e38"}) {
    SCOPED_TRACE(value);
    const json refused = post("/api/panel/set", {{"panel", panel}, {"label", "Scale"}, {"value", value}}, 400);
    EXPECT_NE(refused.value("error", "").find("expects a finite number within ±3.4e38"), std::string::npos)
        << refused.dump();
  }
  post("/api/panel/set", {{"panel", panel}, {"label", "Scale"}, {"value", "3e38"}});
  const json state = get("/api/state");
  for (const auto &c : state["channels"]) EXPECT_TRUE(c["value"].is_number()) << c.dump();
  post("/api/panel/set", {{"panel", panel}, {"label", "Scale"}, {"value", "0.5"}});
  EXPECT_EQ(post("/api/save", {{"name", "finite.json"}})["saved"], "finite.json");
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir_ / "finite.json") +
                                      " --no-render --frames 0-3 --out " + zq::test::shellQuoted(dir_ / "out"));
  EXPECT_EQ(r.exit, 0) << r.output;
}

TEST_F(Serve, SavesInTheScenesFolderWhatRunGivesBack) {
  const json mixer = post("/api/panel/open", {{"where", "/items/0/plugins/0"}});
  post("/api/frame", {{"frame", 6}});
  post("/api/panel/drive", {{"panel", mixer["panel"]}, {"action", "type"}, {"pane", 1}, {"comp", 1}, {"text", "0.5"}});
  EXPECT_EQ(post("/api/save", {{"name", "edited.json"}})["saved"], "edited.json");
  ASSERT_TRUE(fs::exists(dir_ / "edited.json"));
  EXPECT_EQ(post("/api/save", {{"name", "edited.json"}})["saved"], "edited.json") << "a file saved here is replaced";
  // One the scene reads is never replaced; one not saved here, only when asked to.
  EXPECT_NE(post("/api/save", {{"name", "demo.json"}, {"overwrite", true}}, 200).value("saved", ""), "");
  std::ofstream(dir_ / "kept.json") << "{}";
  post("/api/save", {{"name", "kept.json"}}, 409);
  EXPECT_EQ(zq::test::readFile(dir_ / "kept.json"), "{}");
  EXPECT_EQ(post("/api/save", {{"name", "kept.json"}, {"overwrite", true}})["saved"], "kept.json");
  const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir_ / "edited.json") +
                                      " --no-render --frames 6 --out " + zq::test::shellQuoted(dir_ / "out"));
  EXPECT_EQ(r.exit, 0) << r.output;
}

TEST_F(Serve, TwoClientsShareOneHost) {
  auto hammer = [&](int from) {
    httplib::Client c("127.0.0.1", server_->port());
    // As the fixture's client: a request waits for the other client's frame to render
    // first, which in a sanitized build on a loaded machine can outlast the default 5 s.
    c.set_read_timeout(60);
    for (int i = 0; i < 15; ++i) {
      const int frame = (from + i) % 60;
      auto r = c.Post("/api/frame", withToken(), json{{"frame", frame}}.dump(), "application/json");
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      EXPECT_EQ(json::parse(r->body)["frame"], frame) << "each reply is its own request's state";
    }
  };
  std::thread a(hammer, 0), b(hammer, 30);
  a.join();
  b.join();
  expectServing("two clients");
}

TEST(ServeStop, SignalsStopItCleanly) {
  const DemoCopy demo;
  const fs::path dir = demo.scene();
  for (int signal : {SIGTERM, SIGINT}) {
    zq::test::ServeProcess server({(dir / "demo.json").string()});
    ASSERT_FALSE(server.url().empty()) << server.errors();
    EXPECT_EQ(server.stop(signal), 0) << server.errors();
    EXPECT_NE(server.errors().find("zqhost serve: stopped"), std::string::npos) << server.errors();
  }
}

// On every address: a warning that the network can reach the scene, and a URL that names
// an address a browser can reach, which the server answers to.
TEST(ServeStart, OnEveryAddressItWarnsAndNamesAReachableAddress) {
  const DemoCopy demo;
  zq::test::ServeProcess server({(demo.scene() / "demo.json").string(), "--listen", "0.0.0.0"});
  ASSERT_FALSE(server.url().empty()) << server.errors();
  EXPECT_EQ(server.url().find("0.0.0.0"), std::string::npos) << server.url();
  EXPECT_NE(server.errors().find("warning: listening on every address (0.0.0.0): the scene is reachable from the "
                                 "network, guarded only by the token in the URL"),
            std::string::npos)
      << server.errors();
  const std::string hostPort = server.url().substr(7, server.url().find('/', 7) - 7);
  httplib::Client client("127.0.0.1", server.port());
  auto r = client.Get("/api/state", {{"X-ZQ-Token", server.token()}, {"Host", hostPort}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << hostPort << ": " << r->body;
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.errors();
}

// A module that crashes under serve is named with its callback and frame, as under run,
// and the edits made so far are kept in an autosave beside the scene, which is named.
TEST(ServeCrash, NamesTheModuleAndKeepsTheEdits) {
  const DemoCopy demo;
  const fs::path dir = demo.scene();
  // The build's plug-ins and the validator's handler that crashes at frame 2.
  const fs::path plugins = dir / "plugins";
  fs::create_directories(plugins);
  for (const auto &f : fs::directory_iterator(ZQ_TEST_PLUGIN_DIR))
    if (f.path().extension() == ".so") fs::create_symlink(f.path(), plugins / f.path().filename());
  fs::create_symlink(ZQ_CRASH_PLUGIN, plugins / fs::path(ZQ_CRASH_PLUGIN).filename());
  json doc = json::parse(zq::test::readFile(dir / "demo.json"));
  doc["items"].push_back(
      {{"name", "Crasher"},
       {"type", "null"},
       {"channels",
        {{{"name", "Position.X"}, {"plugins", {{{"class", "ChannelHandler"}, {"server", "ZQ_ValidateFixture"}}}}}}}});
  std::ofstream(dir / "demo.json") << doc.dump(2);

  // The host's report, not a sanitizer's in its place.
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan ? asan : "";
  setenv("ASAN_OPTIONS", "handle_segv=0:detect_leaks=0", 1);
  zq::test::ServeProcess server({(dir / "demo.json").string(), "--plugins", plugins.string()});
  if (asan)
    setenv("ASAN_OPTIONS", before.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  ASSERT_FALSE(server.url().empty()) << server.errors();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(30);
  const httplib::Headers token = {{"X-ZQ-Token", server.token()}};
  const auto opened =
      client.Post("/api/panel/open", token, R"({"where": "/items/1/channels/0/plugins/0"})", "application/json");
  ASSERT_TRUE(opened && opened->status == 200) << (opened ? opened->body : "no reply");
  const int panel = json::parse(opened->body)["panel"];
  const auto set =
      client.Post("/api/panel/set", token, json{{"panel", panel}, {"label", "Scale"}, {"value", "0.25"}}.dump(),
                  "application/json");
  ASSERT_TRUE(set && set->status == 200) << (set ? set->body : "no reply");
  client.Post("/api/frame", token, R"({"frame": 2})", "application/json");  // the module crashes here
  EXPECT_EQ(server.stop(SIGTERM), -1) << "it ended by the crash's signal";
  const std::string said = server.errors();
  EXPECT_NE(said.find("crashed (SIGSEGV) in ZQ_ValidateFixture (ChannelHandler), in its evaluate callback, at frame 2"),
            std::string::npos)
      << said;
  const fs::path kept = dir / "demo.autosave.json";
  EXPECT_NE(said.find("zqhost serve: the scene with its edits is kept in " + kept.string()), std::string::npos) << said;
  ASSERT_TRUE(fs::exists(kept)) << said;
  const json autosaved = json::parse(zq::test::readFile(kept));
  EXPECT_NE(autosaved.dump().find("\"Scale\":\"0.25\""), std::string::npos) << autosaved.dump(2);
}

TEST(ServeStart, ABusyPortOrAMissingSceneIsOneMessage) {
  const DemoCopy demo;
  const fs::path dir = demo.scene();
  zq::test::ServeProcess first({(dir / "demo.json").string()});
  ASSERT_FALSE(first.url().empty());
  zq::test::ServeProcess second({(dir / "demo.json").string(), "--port", std::to_string(first.port())});
  EXPECT_TRUE(second.url().empty());
  EXPECT_EQ(second.stop(SIGTERM), 1);
  EXPECT_NE(second.errors().find("cannot listen on 127.0.0.1 port " + std::to_string(first.port())), std::string::npos)
      << second.errors();
  zq::test::ServeProcess missing({(dir / "nothing.json").string()});
  EXPECT_TRUE(missing.url().empty());
  EXPECT_EQ(missing.stop(SIGTERM), 1);
  EXPECT_NE(missing.errors().find("nothing.json"), std::string::npos) << missing.errors();
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

// A raw connection to the server, as a slow or idle client holds one.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;
  bool connected() const { return connected_; }
  bool send(const std::string &text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // True once the server has closed its end (what it sent before is skipped).
  bool closedByServer() {
    char buf[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      const ssize_t got = recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return true;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Clients that hold connections and send nothing, or a request's start, or a header line
// now and then: each costs the page nothing, and each is closed once its time is up.
struct SlowClients {
  const char *what;
  std::string first;    // sent on connecting
  std::string trickle;  // then sent every 100 ms ("": nothing more)
};

class ServeSlowClients : public ::testing::TestWithParam<SlowClients> {};

TEST_P(ServeSlowClients, CostThePageNothingAndAreClosedInTime) {
  const DemoCopy demo;
  zq::test::ServeProcess server(
      {(demo.scene() / "demo.json").string(), "--request-timeout", "1", "--idle-timeout", "1"});
  ASSERT_FALSE(server.url().empty()) << server.errors();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->connected());
    if (!GetParam().first.empty()) slow.back()->send(GetParam().first);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done && !GetParam().trickle.empty()) {
      for (auto &c : slow) c->send(GetParam().trickle);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10);
  const auto start = std::chrono::steady_clock::now();
  const auto page = client.Get(("/?token=" + server.token()).c_str());
  const double seconds = secondsSince(start);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_LT(seconds, 1.0) << "the page waited behind the slow clients";
  // Past the request time (1 s) and a margin, the server has closed every one.
  std::size_t open = slow.size();
  for (const auto until = start + std::chrono::seconds(6); open > 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    open = 0;
    for (auto &c : slow) open += c->closedByServer() ? 0 : 1;
  }
  done = true;
  trickle.join();
  EXPECT_EQ(open, 0u) << "connections the server still held after their time";
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ServeSlowClients,
    ::testing::Values(SlowClients{"Idle", "", ""}, SlowClients{"StalledInTheHeaders", "GET / HTTP/1.1\r\nHost: x", ""},
                      SlowClients{"AHeaderLineEvery100ms", "GET /api/state HTTP/1.1\r\n", "X-Slow: 1\r\n"},
                      SlowClients{"ABodyByteEvery100ms",
                                  "POST /api/frame HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", " "}),
    [](const auto &info) { return std::string(info.param.what); });

// A long scene: the plot samples a bounded number of frames in steps that let other
// requests in, and a stop comes between two steps, answering what waits. The demo's
// frames are slow to evaluate (its head), so that its plot is still being drawn while the
// test asks; a scene of a keyed light alone is quick to draw whole.
class ServeLongScene : public ::testing::Test {
 protected:
  void start(bool demo) {
    const fs::path scene = demo_.scene() / (demo ? "demo.json" : "light.json");
    json doc = demo ? json::parse(zq::test::readFile(scene))
                    : json{{"format", "zqscene"},
                           {"items",
                            {{{"name", "Light"},
                              {"type", "light"},
                              {"channels", {{{"name", "Intensity"}, {"keys", {{0, 0.2}, {2000000000, 1.0}}}}}}},
                             {{"name", "Camera"}, {"type", "camera"}, {"position", {0, 0, 4}}}}}};
    doc["frames"] = {0, 2000000000};
    std::ofstream(scene) << doc.dump(2);
    server_ = std::make_unique<zq::test::ServeProcess>(std::vector<std::string>{scene.string()});
    ASSERT_FALSE(server_->url().empty()) << server_->errors();
  }
  httplib::Result get(const std::string &path, int seconds = 120) {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(seconds);
    return c.Get(path.c_str(), {{"X-ZQ-Token", server_->token()}});
  }

  DemoCopy demo_;
  std::unique_ptr<zq::test::ServeProcess> server_;
};

TEST_F(ServeLongScene, ThePlotSamplesABoundedNumberOfFrames) {
  start(false);
  const auto svg = get("/api/plot.svg");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->status, 200);
  EXPECT_NE(svg->body.find(">2000000000<"), std::string::npos) << "the frame axis reaches the last frame";
  EXPECT_LT(svg->body.size(), 200u * 1024) << "a bounded number of points";
  EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->errors();
}

TEST_F(ServeLongScene, OthersAreAnsweredWhileThePlotIsDrawnAndASignalStopsIt) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    start(true);
    auto plot = std::async(std::launch::async, [&] { return get("/api/plot.svg"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
      const auto asked = std::chrono::steady_clock::now();
      const auto state = get("/api/state", 10);
      ASSERT_TRUE(state);
      EXPECT_EQ(state->status, 200);
      EXPECT_LT(secondsSince(asked), 2.0) << "the state waited for the plot";
    }
    ASSERT_EQ(plot.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the plot is still drawn";
    std::vector<std::future<httplib::Result>> states;
    for (int i = 0; i < 4; ++i) states.push_back(std::async(std::launch::async, [&] { return get("/api/state"); }));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(server_->stop(signal), 0) << server_->errors();
    EXPECT_LT(secondsSince(stopped), 3.0) << "serve ran on after the signal";
    const auto drawn = plot.get();
    ASSERT_TRUE(drawn) << "the plot's request was answered";
    EXPECT_EQ(drawn->status, 503) << drawn->body;
    EXPECT_NE(drawn->body.find("stopping"), std::string::npos) << drawn->body;
    for (auto &s : states) {
      const auto r = s.get();
      // Answered before the stop, or told of it; a refused connection once it stopped.
      if (r) {
        EXPECT_TRUE(r->status == 200 || r->status == 503) << r->status << " " << r->body;
      }
    }
    server_.reset();
  }
}

// Lip-sync from a sound, as the page offers it on an item with a mixer: the sound and the
// dialog checked, the keys written into the mixer's envelopes so that the mixer hears
// them, the graph editor shown on them, and the save that runs with them.
#ifdef ZQ_LIPSYNC
// The demo's second scene: its head has the nine mouth shapes on its mixer.
class ServeLipsync : public Serve {
 protected:
  fs::path sceneToServe() override { return dir_ / "lipsync_base.json"; }
  static constexpr const char *kWords = "Hello, this is the mixer speaking.";
  double channel(const json &state, const std::string &name) {
    for (const auto &c : state["channels"])
      if (c["name"] == name) return c["value"].get<double>();
    ADD_FAILURE() << "no channel " << name;
    return 0;
  }
  // What `zqhost lipsync` gives for the same sound and dialog: the same library.
  json commandKeys(const std::string &sound) {
    const auto r = zq::test::runCommand(std::string(ZQ_ZQHOST) + " lipsync " + zq::test::shellQuoted(dir_ / sound) +
                                        " --text " + zq::test::shellQuoted(kWords) + " --fps 30 --out " +
                                        zq::test::shellQuoted(dir_ / "keys.json"));
    EXPECT_EQ(r.exit, 0) << r.output;
    return json::parse(zq::test::readFile(dir_ / "keys.json"))["envelopes"];
  }
  // The speech said `times` times over, in one file of the folder.
  void writeLongSpeech(const std::string &name, int times) {
    SF_INFO info{};
    SNDFILE *in = sf_open((dir_ / "speech.wav").c_str(), SFM_READ, &info);
    ASSERT_TRUE(in) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(in, samples.data(), info.frames);
    sf_close(in);
    SF_INFO format{};
    format.samplerate = info.samplerate;
    format.channels = info.channels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *out = sf_open((dir_ / name).c_str(), SFM_WRITE, &format);
    ASSERT_TRUE(out) << sf_strerror(nullptr);
    for (int i = 0; i < times; ++i) ASSERT_EQ(sf_writef_short(out, samples.data(), info.frames), info.frames);
    sf_close(out);
  }
};

TEST_F(ServeLipsync, RefusesEveryInputItCannotTakeAndServesOn) {
  fs::create_directories(dir_ / "takes.wav");
  std::ofstream(dir_ / "notes.wav") << "a person's notes, not a sound";
  std::ofstream(dir_.parent_path() / "outside.wav") << "beside the folder";
  const json before = get("/api/state");
  struct Case {
    json body;
    int status;
    std::string message;
  };
  const std::vector<Case> refused = {
      {{{"sound", "speech.wav"}}, 400, "the request needs \"item\""},
      {{{"item", 5}, {"sound", "speech.wav"}}, 400, "\"item\" must be a text"},
      {{{"item", "Nobody"}, {"sound", "speech.wav"}}, 404, "no item named \"Nobody\""},
      {{{"item", "Key"}, {"sound", "speech.wav"}}, 400, "item \"Key\" has no ZQ_MorphMixer to key the mouth on"},
      {{{"item", "Head"}}, 400, "the request needs \"sound\""},
      {{{"item", "Head"}, {"sound", json::array()}}, 400, "\"sound\" must be a text"},
      {{{"item", "Head"}, {"sound", "../outside.wav"}}, 403, "\"../outside.wav\" is not a file of the scene's folder"},
      {{{"item", "Head"}, {"sound", (dir_.parent_path() / "outside.wav").string()}},
       403,
       "is not a file of the scene's folder"},
      {{{"item", "Head"}, {"sound", "missing.wav"}}, 404, "\"missing.wav\" is not a file of the scene's folder"},
      {{{"item", "Head"}, {"sound", "takes.wav"}}, 404, "\"takes.wav\" is not a file of the scene's folder"},
      {{{"item", "Head"}, {"sound", "head.obj"}}, 400, "\"head.obj\" is not a sound file"},
      {{{"item", "Head"}, {"sound", std::string("speech.wav\x01", 11)}}, 400, "a name may hold no control character"},
      {{{"item", "Head"}, {"sound", "speech.wav"}, {"text", 42}}, 400, "\"text\", the dialog, must be a text"},
      {{{"item", "Head"}, {"sound", "speech.wav"}, {"text", std::string(4097, 'a')}},
       400,
       "the dialog is at most 4096 bytes, this one is 4097"},
      {{{"item", "Head"}, {"sound", "speech.wav"}, {"text", std::string("hello\0there", 11)}},
       400,
       "the dialog may hold no control character (byte 0)"},
      // The library's own message, the sound named by its place in the folder.
      {{{"item", "Head"}, {"sound", "notes.wav"}}, 422, "notes.wav"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.body.dump());
    const json r = post("/api/lipsync", c.body, c.status);
    EXPECT_NE(r.value("error", "").find(c.message), std::string::npos) << r.dump();
    EXPECT_EQ(r.value("error", "").find(dir_.string()), std::string::npos) << "the folder's path is not shown";
  }
  // Without the token, nothing runs either.
  const auto r = client_->Post("/api/lipsync", R"({"item": "Head", "sound": "speech.wav"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  const json after = get("/api/state");
  EXPECT_EQ(after["graph"], nullptr) << "no lip-sync showed its keys";
  EXPECT_EQ(after["channels"], before["channels"]) << "no key changed";
  expectServing("the refused lip-syncs");
}

TEST_F(Serve, LipsyncRefusesAMixerWithoutTheMouthShapes) {
  // The first demo's head has Open and Smile in its Mouth group, not the nine shapes.
  const json r = post("/api/lipsync", {{"item", "Head"}, {"sound", "speech.wav"}}, 400);
  EXPECT_NE(r.value("error", "").find("item \"Head\"'s mixer has no envelope \"Mouth/A\""), std::string::npos)
      << r.dump();
  EXPECT_NE(r.value("error", "").find("Mouth/Open, Mouth/Smile"), std::string::npos) << r.dump();
  EXPECT_TRUE(get("/api/lipsync")["built"].get<bool>());
}

TEST_F(ServeLipsync, KeysLandOnTheMixerWhichHearsThemAndTheSaveRunsWithThem) {
  const json offered = get("/api/lipsync");
  EXPECT_TRUE(offered["built"].get<bool>());
  EXPECT_NE(std::find(offered["sounds"].begin(), offered["sounds"].end(), "voice.wav"), offered["sounds"].end())
      << offered.dump();
  const json expected = commandKeys("voice.wav");
  ASSERT_EQ(expected.size(), 9u) << expected.dump();

  const json keyed = post("/api/lipsync", {{"item", "Head"}, {"sound", "voice.wav"}, {"text", kWords}});
  EXPECT_EQ(keyed["sound"], "voice.wav");
  ASSERT_EQ(keyed["envelopes"].size(), 9u) << keyed.dump();
  // Each envelope's keys came with one event, which the mixer heard and asked the host to
  // update itself for.
  EXPECT_EQ(keyed["events"], 9) << keyed.dump();
  ASSERT_EQ(keyed["updates"].size(), 9u) << keyed.dump();
  for (const auto &u : keyed["updates"])
    EXPECT_EQ(u, json::parse(R"({"class": "DisplacementHandler", "where": "/items/0/plugins/0"})"));

  // The graph editor shows the Mouth group, each envelope with the command's keys.
  const json state = get("/api/state");
  EXPECT_EQ(state["graph"]["group"], "Mouth");
  const json graph = get("/api/graph");
  std::map<std::string, json> shown;
  for (const auto &e : graph["envelopes"]) shown[e["path"]] = e["keys"];
  for (const auto &[path, keys] : expected.items()) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(shown.count(path));
    ASSERT_EQ(shown[path].size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_NEAR(shown[path][k][0].get<double>(), keys[k][0].get<double>(), 1e-9);
      EXPECT_NEAR(shown[path][k][1].get<double>(), keys[k][1].get<double>(), 1e-9);
    }
  }
  // A frame at each shape's strongest key: the mixer's channel is that key's value.
  std::map<int, std::map<std::string, double>> atFrame;
  for (const auto &[path, keys] : expected.items()) {
    auto top = std::max_element(keys.begin(), keys.end(), [](const json &a, const json &b) { return a[1] < b[1]; });
    const int frame = static_cast<int>(std::lround((*top)[0].get<double>() * 30));
    if (frame <= 80) atFrame[frame]["Head/" + path] = (*top)[1].get<double>();
  }
  ASSERT_GE(atFrame.size(), 3u);
  for (const auto &[frame, values] : atFrame) {
    const json s = post("/api/frame", {{"frame", frame}});
    for (const auto &[name, value] : values) EXPECT_NEAR(channel(s, name), value, 1e-9) << name << " at " << frame;
  }
  // The sound is heard with the keys.
  auto hearsVoice = [](const json &sounds) {
    return std::any_of(sounds["sounds"].begin(), sounds["sounds"].end(),
                       [](const json &s) { return s["name"] == "voice.wav" && s["timeOffset"] == 0; });
  };
  EXPECT_TRUE(hearsVoice(get("/api/sounds"))) << get("/api/sounds").dump();
  // Keyed again from it, and from the speech the scene's SoundRig reads already: the
  // scene plays each once still.
  post("/api/lipsync", {{"item", "Head"}, {"sound", "voice.wav"}, {"text", kWords}});
  post("/api/lipsync", {{"item", "Head"}, {"sound", "speech.wav"}, {"text", kWords}});

  // Saved, the scene names the sound it plays with the keys, and plays it when opened again.
  EXPECT_EQ(post("/api/save", {{"name", "lipsynced.json"}})["saved"], "lipsynced.json");
  EXPECT_EQ(json::parse(zq::test::readFile(dir_ / "lipsynced.json"))["soundtrack"],
            json::parse(R"([{"file": "voice.wav", "timeOffset": 0.0}])"));
  {
    zq::test::ServeProcess reopened({(dir_ / "lipsynced.json").string()});
    ASSERT_FALSE(reopened.url().empty()) << reopened.errors();
    httplib::Client again("127.0.0.1", reopened.port());
    const auto listed = again.Get("/api/sounds", {{"X-ZQ-Token", reopened.token()}});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(hearsVoice(json::parse(listed->body, nullptr, false))) << listed->body;
    EXPECT_EQ(reopened.stop(SIGTERM), 0) << reopened.errors();
  }
  const auto r =
      zq::test::runCommand(std::string(ZQ_ZQHOST) + " run " + zq::test::shellQuoted(dir_ / "lipsynced.json") +
                           " --no-render --out " + zq::test::shellQuoted(dir_ / "out"));
  ASSERT_EQ(r.exit, 0) << r.output;
  std::istringstream csv(zq::test::readFile(dir_ / "out" / "channels.csv"));
  std::string header, line, cell;
  std::getline(csv, header);
  std::vector<std::string> names;
  for (std::istringstream h(header); std::getline(h, cell, ',');) names.push_back(cell);
  std::map<int, std::vector<std::string>> rows;
  while (std::getline(csv, line)) {
    std::vector<std::string> cells;
    for (std::istringstream l(line); std::getline(l, cell, ',');) cells.push_back(cell);
    rows[std::stoi(cells[0])] = cells;
  }
  for (const auto &[frame, values] : atFrame)
    for (const auto &[name, value] : values) {
      const auto column = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
      ASSERT_LT(column, names.size()) << header;
      EXPECT_NEAR(std::stod(rows[frame].at(column)), value, 1e-6) << name << " at " << frame;
    }
}

TEST_F(ServeLipsync, OthersAreAnsweredWhileTheSoundIsRecognised) {
  // Some 65 s of speech: recognised in a few seconds.
  writeLongSpeech("long.wav", 25);
  httplib::Client other("127.0.0.1", server_->port());
  other.set_read_timeout(120);
  auto keyed = std::async(std::launch::async, [&] {
    return other.Post("/api/lipsync", withToken(), json{{"item", "Head"}, {"sound", "long.wav"}}.dump(),
                      "application/json");
  });
  json running;
  for (int i = 0; i < 200 && running.is_null(); ++i) {
    const auto asked = std::chrono::steady_clock::now();
    running = get("/api/lipsync")["running"];
    EXPECT_LT(secondsSince(asked), 1.0) << "the read waited for the recognition";
    if (running.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(running, json::parse(R"({"item": "Head", "sound": "long.wav"})"));
  for (int i = 0; i < 3; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    post("/api/frame", {{"frame", 10 + i}});
    EXPECT_LT(secondsSince(asked), 1.0) << "the frame waited for the recognition";
  }
  const json again = post("/api/lipsync", {{"item", "Head"}, {"sound", "speech.wav"}}, 409);
  EXPECT_NE(again.value("error", "").find("a lip-sync of \"Head\" is being made"), std::string::npos) << again.dump();
  EXPECT_EQ(keyed.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still recognising";
  const auto done = keyed.get();
  ASSERT_TRUE(done) << httplib::to_string(done.error());
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(get("/api/lipsync")["running"], nullptr);
  EXPECT_EQ(get("/api/state")["graph"]["group"], "Mouth");
}
#else
TEST_F(Serve, LipsyncSaysItWasNotBuilt) {
  EXPECT_FALSE(get("/api/lipsync")["built"].get<bool>());
  const json r = post("/api/lipsync", {{"item", "Head"}, {"sound", "speech.wav"}}, 501);
  EXPECT_EQ(r.value("error", ""), "this zqhost was built without lip-sync (ZQ_LIPSYNC off)");
}
#endif

}  // namespace
