/*
 * Writes a file so that its final name holds either what stood there before or the complete new
 * bytes. The constructor opens a temporary in the target's own folder, write and seek act on its
 * descriptor, and commit closes it and renames it over the target. A step that fails goes through
 * fail, which removes the temporary and throws; the destructor cleans up a file that was never
 * committed. One process-wide fault, guarded by a mutex, makes a chosen step fail on demand.
 */
#include "zqhost/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "zqhost/errors.hpp"

namespace zq {

namespace {

struct Fault {
  OutputStep step = OutputStep::Create;
  int countdown = 0;
  int error = 0;
};
std::mutex faultMutex;
Fault fault;

// The error a step fails with on purpose, or 0.
int injected(OutputStep step) {
  std::lock_guard lock(faultMutex);
  if (fault.countdown <= 0 || fault.step != step) return 0;
  // Only calls for the armed step count down. With countdown 3 the first two pass and the third
  // gets the error; the count is then 0, so later calls pass again.
  if (--fault.countdown > 0) return 0;
  return fault.error;
}

constexpr std::string_view kTempPrefix = ".zqhost-";
constexpr std::string_view kTempSuffix = ".part";
constexpr int kTempDigits = 8;

std::string freshTempName() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::lock_guard lock(mutex);
  char digits[kTempDigits + 1];
  // The mask keeps 32 bits, so the text is exactly eight digits and fits the buffer with its
  // terminator, as in .zqhost-0000beef.part. isOutputTemporary relies on that fixed length.
  std::snprintf(digits, sizeof digits, "%08llx", static_cast<unsigned long long>(random() & 0xffffffffu));
  return std::string(kTempPrefix) + digits + std::string(kTempSuffix);
}

}  // namespace

void injectOutputFault(OutputStep step, int countdown, int error) {
  std::lock_guard lock(faultMutex);
  fault = {step, countdown, error};
}

bool isOutputTemporary(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  for (char c : name.substr(kTempPrefix.size(), kTempDigits))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
  const auto folder = target_.parent_path();
  // O_EXCL with a fresh name: never an existing file, never through a symlink planted there.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The temporary must share the target's folder because rename cannot cross file systems. A
    // bare file name has an empty parent, which puts it in the working directory.
    temp_ = folder / freshTempName();
    if (const int error = injected(OutputStep::Create)) fail("cannot be created", error);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EEXIST) {
      const int error = errno;
      temp_.clear();
      fail("cannot be created", error);
    }
  }
  temp_.clear();
  fail("cannot be created", EEXIST);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::fail(const char *what, int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // When the constructor throws, the destructor does not run, so the cleanup has to happen here
  // before the throw.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  throw HostError(target_.string() + ": " + what + (error ? std::string(" (") + std::strerror(error) + ")" : ""));
}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (const int error = injected(OutputStep::Write)) fail("cannot be written", error);
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot be written", errno);
    }
    // Without progress the loop would never end, so a write of zero bytes counts as an I/O error.
    // A partial write just goes round again with the rest.
    if (n == 0) fail("cannot be written", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence) {
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) fail("cannot be written", errno);
  return static_cast<std::int64_t>(at);
}

void OutputFile::commit() {
  // A write a device accepted can still fail when it reaches the disk: close says so.
  const int injectedClose = injected(OutputStep::Close);
  const int closed = ::close(fd_);
  // The descriptor is given up even if close failed. Forgetting it first keeps fail and the
  // destructor from closing a number that may by then belong to another file.
  fd_ = -1;
  if (injectedClose) fail("cannot be written", injectedClose);
  if (closed != 0) fail("cannot be written", errno);
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder passes this test and rename
  // replaces the link itself.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(target_, ec)))
    fail("is a folder; expected a file name there", 0);
  if (const int error = injected(OutputStep::Rename)) fail("cannot be put in place", error);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot be put in place", errno);
  temp_.clear();
}

void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace zq
