// Reading a file a scene names, or a module named on the command line, without trusting
// what sits at the name: only a regular file of a usable size is read. A FIFO would block
// the reader forever and a device such as /dev/zero would feed it until memory runs out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zq {

// A file opened for reading without blocking, closed when this goes: a FIFO put at the
// name cannot hold up the open, and what the name holds is asked of the open file, not of
// the name (which could change in between). `fault()` says why it could not be opened.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path &path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

  int fd() const { return fd_; }
  const std::string &fault() const { return fault_; }  // empty when open

 private:
  int fd_ = -1;
  std::string fault_;
};

// Reads the whole of `path` into `bytes` when it is a regular file of at most `maxBytes`.
// Gives what is wrong ("not a regular file", "too large for <use> (N bytes, at most M)",
// "cannot be read: <reason>"), or an empty text when all was read. `use` names what the
// file is for, e.g. "a mesh".
std::string readRegularFile(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use,
                            std::string &bytes);
// The same, into the byte array a loader takes, without a copy through a text.
std::string readRegularFile(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use,
                            std::vector<unsigned char> &bytes);

}  // namespace zq
