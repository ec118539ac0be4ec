// What `zqhost lipsync` asks of the lip-sync library. The command loads the library only
// when it runs (dlopen): the recogniser and its libraries (PocketSphinx with BLAS and
// LAPACK, espeak-ng with its audio and ICU) then cost nothing to every other command.
#pragma once

#include <optional>
#include <string>

namespace zq::lipsync {

struct LipsyncRequest {
  std::string speech;
  std::optional<std::string> text, textFile;
  std::optional<double> fps;
  std::optional<std::string> scene, item, map;
  std::string out;  // KEYS.json, or with a scene the keyed copy
};

// The library's file name and its one entry, as the command looks them up.
inline constexpr const char *kLibraryName = "libzqlipsync.so";
inline constexpr const char *kEntryName = "zq_lipsync_run";

// The command's work: the exit code, its messages on standard error, its report on
// standard output.
using LipsyncEntry = int (*)(const LipsyncRequest &request);

}  // namespace zq::lipsync
