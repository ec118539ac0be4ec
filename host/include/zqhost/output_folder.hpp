// The folder a run writes into, held for the whole run. Only one run writes into a folder
// at a time (a lock file, taken with flock); what a run writes is listed in its manifest,
// so that the next run into the folder removes all of it first and old and new outputs
// never mix; a folder holding other files is not written into unless forced.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zq {

class OutputFolder {
 public:
  static constexpr const char *kManifest = "zqhost-manifest.txt";
  static constexpr const char *kLock = ".zqhost.lock";

  // Makes the folder where missing and takes its lock; removes the temporaries a stopped
  // run left. Throws HostError naming the folder when another run holds it, when it cannot
  // be a folder, or when it holds files but no manifest and `force` is false.
  OutputFolder(std::filesystem::path root, bool force);
  ~OutputFolder();  // releases the lock and removes its file
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

  // Removes the files the previous run's manifest lists, then writes this run's manifest
  // (`files`, relative to the folder, every file the run may write) and makes the folders
  // they go in.
  void prepare(const std::vector<std::string> &files);

  const std::filesystem::path &root() const { return root_; }

 private:
  void takeLock();
  void releaseLock();

  std::filesystem::path root_;
  int lock_ = -1;
  bool hadManifest_ = false;
};

}  // namespace zq
