// Reading a file a scene names, or a module named on the command line, without trusting
// what sits at the name: only a regular file of a usable size is read. A FIFO would block
// the reader forever and a device such as /dev/zero would feed it until memory runs out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zq {

// Reads the whole of `path` into `bytes` when it is a regular file of at most `maxBytes`.
// Gives what is wrong ("not a regular file", "too large for <use> (N bytes, at most M)",
// "cannot be read: <reason>"), or an empty text when all was read. `use` names what the
// file is for, e.g. "a mesh".
std::string readRegularFile(const std::filesystem::path &path, std::uintmax_t maxBytes, const std::string &use,
                            std::string &bytes);

}  // namespace zq
