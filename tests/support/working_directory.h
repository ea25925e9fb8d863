// A test fixture that runs each test in a fresh directory of its own, made
// under /tmp from a name prefix and entered as the working directory, so that
// files can be named relatively, as a user names them. The previous working
// directory comes back, and the directory goes with everything in it, after
// the test; a failure to make it fails the test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class InWorkingDirectory : public testing::Test {
 protected:
  explicit InWorkingDirectory(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    std::string text = "/tmp/" + prefix_ + "-XXXXXX";
    std::vector<char> pattern(text.begin(), text.end());
    pattern.push_back('\0');
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern.data();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;       // the test's directory
  std::filesystem::path previous_;  // the working directory before the test

 private:
  std::string prefix_;
};
