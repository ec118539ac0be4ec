// zqhost merge's reading of a sequence's folder: the farm plan, the chunk folders and
// their records, and the outputs the records list, then the join. Whatever the folder
// holds, the merge ends with the host's own error or with the joined outputs, never with
// another exception or a crash.
//
// The input is the folder as text: sections "== RELATIVE/PATH\n" followed by the file's
// bytes and a newline, up to the next section. Paths lead only into the folder (no "..", no absolute
// path); a path ending in "/" makes a folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "leftovers.hpp"
#include "merge.hpp"
#include "zqhost/errors.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char *kTarget = "merge_fuzzer";

bool insideFolder(const std::string &relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) return false;
  for (const auto &part : fs::path(relative))
    if (part == "..") return false;
  return true;
}

void lay(const fs::path &dir, const std::string &text) {
  const std::string mark = "== ";
  std::size_t at = text.rfind(mark, 0) == 0 ? 0 : text.find("\n" + mark);
  if (at == std::string::npos) return;
  if (at != 0) ++at;
  while (at < text.size()) {
    const auto nameEnd = text.find('\n', at);
    if (nameEnd == std::string::npos) return;
    const std::string name = text.substr(at + mark.size(), nameEnd - at - mark.size());
    const auto next = text.find("\n" + mark, nameEnd);
    std::string bytes = text.substr(nameEnd + 1, next == std::string::npos ? std::string::npos : next - nameEnd - 1);
    if (next == std::string::npos && !bytes.empty() && bytes.back() == '\n') bytes.pop_back();  // the last one's end
    at = next == std::string::npos ? text.size() : next + 1;
    if (!insideFolder(name) || name.size() > 200) continue;
    std::error_code ec;
    const fs::path path = dir / name;
    if (name.back() == '/') {
      fs::create_directories(path, ec);
      continue;
    }
    fs::create_directories(path.parent_path(), ec);
    if (fs::is_directory(path, ec)) continue;
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const fs::path dir = fs::path(zq::fuzz::scratchFolder()) / "sequence";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  lay(dir, std::string(reinterpret_cast<const char *>(data), size));
  try {
    (void)zq::farm::mergeChunks(dir);
  } catch (const zq::HostError &) {
    // refused, with the host's message
  } catch (const fs::filesystem_error &) {
    // a file that cannot be read or written, named by the library as merge reports it
  } catch (const std::exception &e) {
    zq::fuzz::fail(kTarget, std::string("an error that is not the host's own: ") + e.what());
  }
  return 0;
}
