/*
 * Opens files read-only and reads whole regular files into memory up to a limit. ReadOnlyFile owns
 * the descriptor and holds either it or a fault text. Both readRegularFile forms share readInto,
 * where an empty return means success.
 */
#include "zqhost/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zq {

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file type is checked
// afterwards. O_CLOEXEC keeps the descriptor out of programs started later.
ReadOnlyFile::ReadOnlyFile(const std::filesystem::path &path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ < 0) fault_ = std::string("cannot be read: ") + std::strerror(errno);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

template <class Bytes>
std::string readInto(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use, Bytes &bytes) {
  const ReadOnlyFile file(path);
  if (!file.fault().empty()) return file.fault();
  const int fd = file.fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // A file of exactly maxBytes is accepted. Reading stops at this size, so a file that grows
  // meanwhile cannot pass the limit.
  if (size > maxBytes)
    return "too large for " + use + " (" + std::to_string(size) + " bytes, at most " + std::to_string(maxBytes) + ")";
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  // Cuts off the unread tail: if 1000 bytes were expected and 600 came, 600 are kept and the read
  // still succeeds.
  bytes.resize(done);
  return {};
}

}  // namespace

std::string readRegularFile(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use,
                            std::string &bytes) {
  return readInto(path, maxBytes, use, bytes);
}

std::string readRegularFile(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use,
                            std::vector<unsigned char> &bytes) {
  return readInto(path, maxBytes, use, bytes);
}

}  // namespace zq
