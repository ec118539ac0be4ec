// Whether a file is a complete ELF shared object, read from its headers without loading
// it: the loader maps a library's segments from the file, so one cut short (a copy that
// did not finish) kills the process with SIGBUS when a page past the end is touched.
#pragma once

#include <filesystem>
#include <string>

namespace zq {

// What is wrong with `path` as a shared object for this machine (not a regular file, not
// ELF, not a shared object, another word size, a segment or the section headers past
// the end of the file), or an empty text when it is complete.
std::string sharedObjectFault(const std::filesystem::path &path);

}  // namespace zq
