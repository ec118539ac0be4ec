// The keys of a recording without a scene or a file: what `zqhost serve` asks of the
// lip-sync library, loaded when a person first asks for it (lipsync_library.hpp). A C
// entry with plain arguments, its answer one JSON text, so that nothing of either side's
// C++ types crosses the loaded library's edge.
#pragma once

#include <cstddef>

namespace zq::lipsync {

// Called once with the answer, valid only during the call:
//   {"fps": N, "envelopes": {"Mouth/A": [[time, value], ...], ...},
//    "aligned": bool, "guessed": [word, ...], "warnings": [text, ...]}
// or, when the sound or the text cannot be used, {"error": "one message"}.
using LipsyncAnswer = void (*)(void *data, const char *json, std::size_t size);

// `text` is the dialog, or null. 0 with the keys, 1 with an error.
using LipsyncKeysEntry = int (*)(const char *speech, const char *text, double fps, LipsyncAnswer answer, void *data);
inline constexpr const char *kKeysEntryName = "zq_lipsync_keys";

}  // namespace zq::lipsync
