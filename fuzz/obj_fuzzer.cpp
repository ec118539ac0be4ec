// The OBJ importer on fuzzed files: a base mesh, and when the input holds a line
// "#target", what follows it as a morph target of that base. A file is imported or
// refused with the host's own error naming it; anything else is a finding.
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "leftovers.hpp"
#include "mesh_checks.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/mesh_data.hpp"

namespace {

constexpr const char *kTarget = "obj_fuzzer";

void write(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string base = zq::fuzz::scratchFolder() + "/Base.obj";
  static const std::string target = zq::fuzz::scratchFolder() + "/Mouth.Open.obj";
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::size_t split = text.find("\n#target\n");
  std::vector<std::filesystem::path> targets;
  write(base, text.substr(0, split));
  if (split != std::string::npos) {
    write(target, text.substr(split + 9));
    targets.push_back(target);
  }
  try {
    zq::fuzz::requireWellFormed(kTarget, zq::importObj(base, targets));
  } catch (const zq::HostError &e) {
    if (std::string(e.what()).find(".obj") == std::string::npos)
      zq::fuzz::fail(kTarget, std::string("a refusal that does not name the file: ") + e.what());
  } catch (const std::exception &e) {
    zq::fuzz::fail(kTarget, std::string("an error that is not the host's own: ") + e.what());
  }
  return 0;
}
