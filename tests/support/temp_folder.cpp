/*
 * Makes a uniquely named folder and removes it with its contents on destruction.
 */
#include "temp_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zq::test {

TempFolder::TempFolder(std::string_view prefix) : TempFolder(prefix, std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(std::string_view prefix, const std::filesystem::path &parent) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the six characters over the X's in pattern itself, so path_ can be taken from
  // it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int why = errno;
    throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(why));
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zq::test
