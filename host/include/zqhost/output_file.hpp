// One output file, written whole or not at all: the bytes go to a temporary file made
// exclusively beside the target (a fresh name, no symlink followed), every write and the
// close are checked, and only a complete file is renamed into place. On any failure the
// temporary is removed and a HostError names the target and the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zq {

class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path target);
  ~OutputFile();  // removes the temporary unless committed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  void write(std::string_view bytes);
  // Moves the write position as lseek does (a container writer goes back to fill in its
  // index) and gives the new one. Throws HostError.
  std::int64_t seek(std::int64_t offset, int whence);
  // Closes the temporary and renames it to the target.
  void commit();

  const std::filesystem::path &target() const { return target_; }

 private:
  [[noreturn]] void fail(const char *what, int error);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// Writes `bytes` to `path` through an OutputFile.
void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes);

// Whether a file name is one of the temporaries OutputFile makes (".zqhost-XXXXXXXX.part").
bool isOutputTemporary(std::string_view fileName);

// A fault made on purpose, for tests of what a full disk or a failing device does: the
// `countdown`-th call of `step` from now fails with `error` (0: no fault).
enum class OutputStep { Create, Write, Close, Rename };
void injectOutputFault(OutputStep step, int countdown, int error);

}  // namespace zq
