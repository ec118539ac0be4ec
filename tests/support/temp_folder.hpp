// A fresh folder of one test (or one program) under the system's temporary folder, removed
// with everything in it when the object goes. Its path is short, unlike a build folder's:
// SoundRig keeps only 100 characters of a sound's path and a unix socket's path has at most
// 107 bytes, so tests that place sounds or sockets put them here.
//
//   zq::test::TempFolder dir("zqaudio3-");  // /tmp/zqaudio3-a1B2c3
//   WriteSound(dir / "step.wav", ...);
#pragma once

#include <filesystem>
#include <string_view>

namespace zq::test {

class TempFolder {
 public:
  // A new folder named `prefix` and six random characters in `parent` (the system's
  // temporary folder unless given). Throws std::runtime_error naming the folder when it
  // cannot be made.
  explicit TempFolder(std::string_view prefix);
  TempFolder(std::string_view prefix, const std::filesystem::path &parent);
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::filesystem::path &path() const noexcept { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zq::test
