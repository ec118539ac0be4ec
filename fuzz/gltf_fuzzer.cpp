// The glTF importer on fuzzed files: bytes that start with the binary container's magic
// are read as a .glb, others as a .gltf (JSON). A file is imported or refused with the
// host's own error naming it; anything else is a finding.
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "leftovers.hpp"
#include "mesh_checks.hpp"
#include "zqhost/errors.hpp"
#include "zqhost/mesh_data.hpp"

namespace {

constexpr const char *kTarget = "gltf_fuzzer";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string folder = zq::fuzz::scratchFolder();
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const std::string file = folder + (binary ? "/mesh.glb" : "/mesh.gltf");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  try {
    zq::fuzz::requireWellFormed(kTarget, zq::importGltf(file));
  } catch (const zq::HostError &e) {
    if (std::string(e.what()).find("mesh.gl") == std::string::npos)
      zq::fuzz::fail(kTarget, std::string("a refusal that does not name the file: ") + e.what());
  } catch (const std::exception &e) {
    zq::fuzz::fail(kTarget, std::string("an error that is not the host's own: ") + e.what());
  }
  return 0;
}
