#include "module_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace zq::test {

namespace {

// A test that passes leaves nothing behind: its scratch folders go when it ends, and those
// made for a whole suite go when the program ends with every test passed. A failing test
// keeps its folders, for a look at what it wrote.
class ScratchCleaner : public ::testing::EmptyTestEventListener {
 public:
  void add(std::filesystem::path dir, bool ofTheRunningTest) {
    (ofTheRunningTest ? ofTest_ : ofProgram_).push_back(std::move(dir));
  }
  void OnTestEnd(const ::testing::TestInfo &info) override {
    if (info.result() != nullptr && !info.result()->Failed()) removeAll(ofTest_);
    ofTest_.clear();
  }
  void OnTestProgramEnd(const ::testing::UnitTest &unit) override {
    if (!unit.Failed()) removeAll(ofProgram_);
  }

 private:
  static void removeAll(const std::vector<std::filesystem::path> &dirs) {
    for (const auto &dir : dirs) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
  std::vector<std::filesystem::path> ofTest_, ofProgram_;
};

ScratchCleaner &scratchCleaner() {
  // GoogleTest owns the listeners appended to it and deletes them at the program's end.
  static ScratchCleaner *const cleaner = [] {
    auto owned = std::make_unique<ScratchCleaner>();
    ScratchCleaner *raw = owned.get();
    ::testing::UnitTest::GetInstance()->listeners().Append(owned.release());
    return raw;
  }();
  return *cleaner;
}

}  // namespace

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
  scratchCleaner().add(dir, ::testing::UnitTest::GetInstance()->current_test_info() != nullptr);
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
