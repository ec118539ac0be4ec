// The scene as the page sees and edits it, on the host thread alone: the items and their
// plug-ins, the channels, the current frame rendered, the channel plot, the plug-ins'
// panels opened and driven as a person at them would, the scene folder's files for a
// file request, and save.
//
// A modal moment (an options panel open inside its module's call, a file request waiting
// for its answer) runs the queue on from inside that call, so the person can answer
// it; meanwhile only what answers it, and what merely reads, is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api.hpp"
#include "host_queue.hpp"
#include "zq_texture.h"
#include "zqhost/envelopes.hpp"
#include "zqhost/file_request.hpp"
#include "zqhost/outputs.hpp"
#include "zqhost/scene_run.hpp"
#include "zqtools3.h"

namespace zq::serve {

// A text as a message shows it: quoted, escaped, cut to a length one can read.
std::string shown(const std::string &text);
// Whether a file name has the ending of a sound format libsndfile reads.
bool soundName(const std::string &name);

class Session {
 public:
  // `scene` is the scene file `run` was made from; its folder bounds every file the page
  // may name.
  Session(Host &host, SceneRun &run, std::filesystem::path scene, HostQueue &queue);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Answers one request; on the host thread.
  void handle(const ApiRequest &request, const Respond &respond);
  // The server is stopping: what waits for a reply is told so.
  void stop();

 private:
  enum class PanelKind { Window, Value, Options };
  struct Modal;
  struct OpenPanel {
    int id = 0;
    std::string where;
    std::string server;
    PanelKind kind = PanelKind::Window;
    ZqWindowID window = nullptr;
    ZqXPanelID xpanel = nullptr;  // a value panel, or the one an options panel embeds
    ZqPanelID options = nullptr;
    Modal *modal = nullptr;          // an options panel's modal moment
    const Module *module = nullptr;  // whose calls it makes
  };
  struct Modal {
    enum Kind { Options, FileRequest };
    explicit Modal(Kind k) : kind(k) {}
    Kind kind;
    int panel = 0;                   // of an options panel
    const Module *module = nullptr;  // whose call it is inside (an options panel's)
    std::optional<FileAnswer> answer;
    FileRequestSeen request;
    bool done = false;
  };

  // The channel plot, drawn a few frames at a time between other requests: the frames
  // it samples, the values so far, and the requests that wait for it.
  struct PlotJob {
    std::vector<std::int32_t> frames;
    std::vector<ChannelSeries> series;
    std::size_t next = 0;
    std::vector<Respond> waiting;
    bool parked = false;  // a modal moment came: goes on once it ends
  };

  // Nothing when the reply comes later (the plot being drawn).
  std::optional<ApiReply> answer(const ApiRequest &request);
  void refuseDuringModal(const ApiRequest &request) const;
  void runModal(Modal &modal);

  nlohmann::json state();
  nlohmann::json channels() const;
  void goTo(std::int32_t frame);
  void refresh();
  void askPlot(const Respond &respond);
  void plotStep();
  void postPlotStep();
  void finishPlot(const ApiReply &reply);
  void forgetPlot();
  nlohmann::json files(const std::string &folder, std::uint64_t from) const;
  std::filesystem::path fileInFolder(const std::string &relative) const;
  nlohmann::json save(const std::string &name, bool overwrite);
  bool readsFile(const std::filesystem::path &file) const;
  // The scene as its instances save it now, with the panel edits made in the page.
  SceneDocument savedScene() const;
  std::string sceneText(const std::filesystem::path &dir);
  void autosave();
  std::filesystem::path typedFile(const std::string &text) const;
  std::int32_t frameField(const nlohmann::json &body) const;
  FileAnswer askPerson(const FileRequestSeen &request);
  nlohmann::json answerFileRequest(const nlohmann::json &body);

  // The scene for the page's own 3D view, and its sounds (session_view.cpp).
  nlohmann::json view() const;
  ApiReply positions(const std::map<std::string, std::string> &query);
  void appendPositions(const FrameResult &frame, std::string &out);
  std::vector<std::filesystem::path> sounds() const;
  nlohmann::json soundList() const;
  ApiReply soundFile(const std::map<std::string, std::string> &query) const;

  // The graph editor, and the plot's values (session_graph.cpp).
  void watchGraphEditor();
  void unwatchGraphEditor();
  std::optional<ApiReply> graphRequest(const ApiRequest &request);
  nlohmann::json graphState() const;
  nlohmann::json graph() const;
  std::vector<std::pair<ZqEnvelopeID, std::string>> graphEnvelopes() const;
  std::string envelopeChannel(ZqEnvelopeID envelope) const;
  nlohmann::json editGraph(const std::string &action, const nlohmann::json &body);
  static nlohmann::json plotValues(const std::vector<std::int32_t> &frames, const std::vector<ChannelSeries> &series);

  // What an edit made modules ask of the host: the instances that heard it.
  nlohmann::json updatesSince(std::size_t before) const;

  // Lip-sync from a sound of the scene's folder onto an item's mixer (session_lipsync.cpp):
  // the sound recognised on a thread of its own, so that the host answers on meanwhile;
  // its keys written into the mixer's envelopes on the host thread.
  struct LipsyncJob {
    std::string item;  // the item's name, and its mixer's plug-in entry
    std::string where;
    std::filesystem::path sound;
    std::vector<std::string> envelopes;  // the one each shape keys, in the order A to H, X
    Respond respond;
    std::thread worker;
    std::string answer;   // the library's, once the worker is done
    bool parked = false;  // a modal moment came: keyed once it ends
  };
  std::optional<ApiReply> lipsyncRequest(const ApiRequest &request);
  nlohmann::json folderSounds() const;
  nlohmann::json mixerEnvelopes() const;
  void startLipsync(const nlohmann::json &body);
  void finishLipsync();
  nlohmann::json keyLipsync(const LipsyncJob &job);
  void stopLipsync();

  // Panels (session_panels.cpp).
  nlohmann::json openPanel(const std::string &where);
  OpenPanel &panel(const nlohmann::json &body);
  bool live(const OpenPanel &panel) const;
  nlohmann::json describe(const OpenPanel &panel) const;
  nlohmann::json describeWindow(const OpenPanel &panel) const;
  nlohmann::json describeValues(ZqXPanelID panel) const;
  nlohmann::json drive(OpenPanel &panel, const nlohmann::json &body);
  nlohmann::json setValue(OpenPanel &panel, const nlohmann::json &body);
  nlohmann::json pressValue(OpenPanel &panel, const nlohmann::json &body);
  nlohmann::json closePanel(OpenPanel &panel);
  nlohmann::json panelReply(const OpenPanel &panel);
  ApiReply imagePng(const std::string &id) const;
  void forgetClosed();

  // The host's texture editor as the page shows it (session_texture.cpp): one editor per
  // texture a module opened it on, kept until the person closes it or the texture goes.
  struct TextureEditorView {
    int id = 0;
    ZqTextureID texture = nullptr;
    std::string title;  // as the module opened it, or empty
    std::string where;  // the plug-in entry whose instance owns the texture, or empty
  };
  std::optional<ApiReply> textureRequest(const ApiRequest &request);
  void noticeTextureEditors();
  nlohmann::json textureEditorList() const;
  TextureEditorView &textureEditor(const nlohmann::json &id);
  nlohmann::json describeTexture(const TextureEditorView &editor) const;
  nlohmann::json setTextureParameter(const nlohmann::json &body);
  // Whether a module is inside a call that a modal moment runs from.
  bool inCall(const Module *module) const;
  std::string modalRefusal(const ApiRequest &request) const;

  Host &host_;
  SceneRun &run_;
  std::filesystem::path scene_;
  std::filesystem::path folder_;
  std::filesystem::path autosave_;  // "<scene>.autosave.json" beside the scene
  bool autosaved_ = false;
  HostQueue &queue_;
  const Respond *respond_ = nullptr;  // the reply of the task running now
  std::vector<Modal *> modals_;       // innermost last
  std::map<int, OpenPanel> panels_;
  int nextPanel_ = 1;
  // Edits made in value panels, by plug-in entry: saved with the scene, to be made again
  // at load, as `zqhost panel --save` keeps them.
  std::map<std::string, std::vector<std::pair<std::string, nlohmann::json>>> edits_;
  FrameResult frame_;
  FrameResult ahead_;  // a frame evaluated for the page's positions, its buffers kept
  std::string png_;
  std::uint64_t version_ = 0;  // counts the changes, so that the page asks for new pictures
  std::optional<std::string> plot_;
  std::optional<PlotJob> plotJob_;
  std::map<int, TextureEditorView> textureEditors_;
  int nextTextureEditor_ = 1;
  std::size_t openingsSeen_ = 0;             // of the texture editor's openings, those shown already
  std::set<std::filesystem::path> written_;  // the files saved here, which a save may replace
  // The channel group the graph editor shows (null when closed), and how many times a
  // module asked to show one; the editor's hook that was there before.
  ZqChanGroupID graph_ = nullptr;
  std::uint64_t graphRequests_ = 0;
  std::function<void(const GraphEditorRequest &, const std::string &)> graphHookBefore_;
  std::optional<nlohmann::json> plotValues_;  // the plot's frames and values, once drawn
  std::optional<LipsyncJob> lipsync_;
  void *lipsyncEntry_ = nullptr;  // the library's, once loaded (by the worker alone)
  // The scene's soundtrack: as read, and the sounds a lip-sync was made from since.
  std::vector<SoundtrackEntry> soundtrack_;
};

}  // namespace zq::serve
