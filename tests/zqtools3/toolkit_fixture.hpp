// Every test starts and ends with a fresh toolkit, and keeps the reports off stderr
// (each test asserts on the ones it provokes).
#ifndef ZQTOOLS3_TEST_TOOLKIT_FIXTURE_HPP
#define ZQTOOLS3_TEST_TOOLKIT_FIXTURE_HPP

#include <gtest/gtest.h>

#include "zqtools3_inspect.h"

class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    zqt::Reset();
    zqt::SetViolationEcho(false);
  }
  void TearDown() override {
    zqt::Reset();
    zqt::SetViolationEcho(true);
  }

  // The rules of the reports made so far, in order.
  static std::vector<zqt::Rule> Rules() {
    std::vector<zqt::Rule> rules;
    for (const zqt::Violation &v : zqt::Violations()) rules.push_back(v.rule);
    return rules;
  }
};

#endif
