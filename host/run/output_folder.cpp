/*
 * Claims an output folder for one run at a time and clears away what the run before listed there.
 * The constructor makes the folder, locks it, removes temporaries and, unless force is given,
 * refuses a folder that holds other files but no manifest. prepare() then deletes the files named
 * in the old manifest and writes the new one. The lock lasts until the object is destroyed.
 */
#include "zqhost/output_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "zqhost/errors.hpp"
#include "zqhost/output_file.hpp"

namespace zq {

namespace fs = std::filesystem;

namespace {

// The folders a run writes into besides the root; the only ones a manifest may name.
const std::set<std::string> kSubfolders = {"objects", "frames"};

HostError folderError(const fs::path &root, const std::string &what) {
  return HostError("--out " + root.string() + ": " + what);
}

// A symlink to an existing folder is accepted, since is_directory follows links. Only a dangling
// one is refused, with its target named in the message.
void makeFolder(const fs::path &root, const fs::path &folder) {
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (fs::is_symlink(status)) {
    const auto to = fs::read_symlink(folder, ec);
    if (!fs::exists(folder, ec))
      throw folderError(root, folder.string() + " is a symlink to " + to.string() +
                                  ", which does not exist; expected a folder there, or nothing");
  }
  if (fs::is_directory(folder, ec)) return;
  if (fs::exists(folder, ec))
    throw folderError(root, folder.string() + " is a file; expected a folder there, or nothing");
  fs::create_directories(folder, ec);
  if (ec) throw folderError(root, "cannot make the folder " + folder.string() + " (" + ec.message() + ")");
}

// A manifest line names a file inside the folder: one of its own files or one in a
// subfolder, never a path that leads out of it.
bool isOwnPath(const fs::path &relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  std::vector<std::string> parts;
  for (const auto &part : relative) parts.push_back(part.string());
  // "objects/a.obj" passes. "../a" fails because ".." is no known subfolder, "objects/../a"
  // because it has three parts, and "objects/" because its second part is empty.
  if (parts.size() == 2)
    return kSubfolders.count(parts[0]) != 0 && parts[1] != "." && parts[1] != ".." && !parts[1].empty();
  return parts.size() == 1 && parts[0] != "." && parts[0] != "..";
}

void removeTemporaries(const fs::path &folder) {
  std::error_code ec;
  // symlink_status does not follow links, so nothing is deleted through a folder that is a
  // symlink. Errors are ignored here: a leftover temporary does not stop the run.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  for (const auto &entry : fs::directory_iterator(folder, ec))
    if (isOutputTemporary(entry.path().filename().string()) && !entry.is_directory(ec)) fs::remove(entry.path(), ec);
}

bool holdsOnlyTemporaries(const fs::path &folder) {
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec))
    if (!isOutputTemporary(entry.path().filename().string())) return false;
  return true;
}

}  // namespace

OutputFolder::OutputFolder(fs::path root, bool force) : root_(std::move(root)) {
  if (root_.empty()) throw HostError("--out: expected a folder name");
  makeFolder(root_, root_);
  takeLock();
  // From here on no other run writes here: what a stopped run left half-done can go.
  removeTemporaries(root_);
  for (const auto &sub : kSubfolders) removeTemporaries(root_ / sub);

  std::error_code ec;
  // A symlink with the manifest's name does not count as a manifest.
  hadManifest_ = fs::is_regular_file(fs::symlink_status(root_ / kManifest, ec));
  if (hadManifest_ || force) return;
  for (const auto &entry : fs::directory_iterator(root_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == kLock || isOutputTemporary(name)) continue;
    const bool subfolder = kSubfolders.count(name) != 0;
    // An empty objects or frames folder, or one with only temporaries in it, holds nobody's
    // results and is no reason to refuse.
    if (subfolder && fs::is_directory(entry.symlink_status(ec)) && holdsOnlyTemporaries(entry.path())) continue;
    // The destructor does not run when a constructor throws, so the lock has to be released by
    // hand before either throw below.
    releaseLock();
    if (subfolder && !fs::is_directory(entry.symlink_status(ec)))
      throw folderError(root_, entry.path().string() + " is a file; expected a folder there, or nothing");
    throw folderError(root_, "holds files that no zqhost run wrote (" + name + ", and no " + kManifest +
                                 "); choose an empty folder, or give --force to write into it");
  }
}

OutputFolder::~OutputFolder() { releaseLock(); }

void OutputFolder::takeLock() {
  const fs::path lock = root_ / kLock;
  // The holder removes the lock file when it is done: a lock taken on a file that was
  // removed (or replaced) meanwhile holds nothing, and is taken again on the new one.
  for (;;) {
    // O_NOFOLLOW makes the open fail if the lock file is a symlink, and O_CLOEXEC keeps a program
    // started by this process from inheriting the lock.
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lock_ < 0)
      throw folderError(root_, "cannot open the lock file " + lock.string() + " (" + std::strerror(errno) + ")");
    // LOCK_NB fails at once with EWOULDBLOCK instead of waiting for the other run to end.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, as close() may change errno.
      const int error = errno;
      ::close(lock_);
      // Marks the lock as not held, so that releaseLock() cannot unlink the file another run has
      // locked.
      lock_ = -1;
      if (error == EWOULDBLOCK)
        throw folderError(
            root_, "another zqhost run is writing into this folder; wait for it to end, or choose another --out");
      throw folderError(root_, std::string("cannot lock the folder (") + std::strerror(error) + ")");
    }
    struct stat held {
    }, named{};
    // Compares the file that was locked with the one the name leads to now. If the holder unlinks
    // the file between this run's open and flock, the inodes differ or lstat fails, and the loop
    // starts over.
    if (::fstat(lock_, &held) == 0 && ::lstat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return;
    ::close(lock_);
    lock_ = -1;
  }
}

// Unlinks while the lock is still held: after the close, another run could lock the file and then
// lose its name. Calling it again does nothing, since lock_ is then -1.
void OutputFolder::releaseLock() {
  if (lock_ < 0) return;
  ::unlink((root_ / kLock).c_str());
  ::close(lock_);
  lock_ = -1;
}

void OutputFolder::prepare(const std::vector<std::string> &files) {
  std::error_code ec;
  if (hadManifest_) {
    std::ifstream manifest(root_ / kManifest);
    for (std::string line; std::getline(manifest, line);) {
      if (line.empty() || line[0] == '#') continue;
      const fs::path relative(line);
      if (!isOwnPath(relative)) continue;  // never a file outside the folder
      if (relative.has_parent_path() && !fs::is_directory(fs::symlink_status(root_ / relative.parent_path(), ec)))
        continue;  // a subfolder replaced by a symlink leads elsewhere
      const fs::path file = root_ / relative;
      if (fs::is_directory(fs::symlink_status(file, ec))) continue;
      // remove() returns false without an error when the file is already gone, which is fine: the
      // old run may have stopped before writing it.
      if (!fs::remove(file, ec) && ec)
        throw folderError(root_, "cannot remove " + file.string() + " of the run before (" + ec.message() + ")");
    }
  }
  std::string manifest = "# the files zqhost run writes here; the next run into this folder removes them first\n";
  std::set<std::string> folders;
  for (const auto &f : files) {
    manifest += f + "\n";
    const fs::path relative(f);
    if (relative.has_parent_path()) folders.insert(relative.parent_path().string());
  }
  // Written before the run makes any of the files, so that a run stopped halfway can still be
  // cleaned up by the next one.
  writeFileAtomically(root_ / kManifest, manifest);
  // A second prepare() on this object then removes the files listed by this one.
  hadManifest_ = true;
  for (const auto &folder : folders) makeFolder(root_, root_ / folder);
}

}  // namespace zq
