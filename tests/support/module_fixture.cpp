#include "module_fixture.hpp"

namespace zq::test {

std::filesystem::path scratchDir(const std::string &name) {
  auto dir = std::filesystem::path(ZQ_TEST_BINARY_DIR) / "test-scratch" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace zq::test
