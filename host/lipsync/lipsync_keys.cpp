// The recogniser's keys handed back as JSON, for a caller that writes them itself.
#include "lipsync_keys.hpp"

#include <nlohmann/json.hpp>

#include "keys_output.hpp"
#include "lipsync.hpp"
#include "lipsync_error.hpp"

namespace zq::lipsync {

namespace {

// Parses the keys file's own text and adds to it, so both share one format. The engine, and so the
// model, is loaded anew on each call.
std::string keysAnswer(const char *speech, const char *text, double fps) {
  const SpeechSound sound = readSpeechSound(speech);
  LipSync engine;
  const LipsyncResult result = engine.run(sound, text ? std::optional<std::string>(text) : std::nullopt, fps);
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(keysFileText(result.fps, result.envelopes));
  j["aligned"] = result.aligned;
  j["guessed"] = result.guessed;
  j["warnings"] = result.warnings;
  return j.dump();
}

}  // namespace

}  // namespace zq::lipsync

extern "C" __attribute__((visibility("default"))) int zq_lipsync_keys(const char *speech, const char *text, double fps,
                                                                      zq::lipsync::LipsyncAnswer answer, void *data) {
  std::string out;
  int code = 0;
  try {
    // A null path becomes "", since a string cannot be built from null.
    out = zq::lipsync::keysAnswer(speech ? speech : "", text, fps);
  } catch (const std::exception &e) {  // LipsyncError, and the model or memory failing
    // Bytes that are not UTF-8, as a file name may hold, are replaced; the default handler would
    // throw from inside this catch.
    out = nlohmann::json{{"error", e.what()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    code = 1;
  }
  // `out` outlives the call, which is as long as the answer is valid.
  answer(data, out.data(), out.size());
  return code;
}
