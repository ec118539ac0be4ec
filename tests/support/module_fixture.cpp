#include "module_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zq::test {

std::filesystem::path scratchDir(const std::string &name) {
  // ctest runs every test case in a process of its own, many at once: the folder is the
  // test's own, so that parallel cases never empty each other's.
  std::string own = name;
  if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    own += "-";
    own += info->test_suite_name();
    own += "-";
    own += info->name();
  }
  own += "-" + std::to_string(::getpid());
  for (char &c : own)
    if (c == '/' || c == ' ') c = '_';
  auto dir = std::filesystem::path(ZQ_TEST_BINARY_DIR) / "test-scratch" / own;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void expectInstanceHooksFilled(const InstanceHooks &inst) {
  EXPECT_NE(inst.create, nullptr);
  EXPECT_NE(inst.destroy, nullptr);
  EXPECT_NE(inst.copy, nullptr);
  EXPECT_NE(inst.load, nullptr);
  EXPECT_NE(inst.save, nullptr);
  EXPECT_NE(inst.describe, nullptr);
  EXPECT_EQ(inst.reserved0, nullptr) << "slot 0 is never written";
}

}  // namespace zq::test
