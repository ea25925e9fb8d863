// A G that fails part-way must leave every previous output either as it was
// or replaced by its complete new version, never cut short or missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "output/output_helpers.h"
#include "output/writers.h"
#include "output/staged_output.h"

namespace {

// The outputs in the order G completes them (the raster code is closed by
// the colour count, after the screens).
const std::vector<std::string> kCompletionOrder = {"piccpr.asm", "pic.sc1", "pic.sc2",
                                                   "pic.asm",    "pic.spr", "pic.xml"};

std::unique_ptr<ConversionState> SmallState() {
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 1;
  state->sprites[0].x = 8;
  state->sprites[0].mask.fill(1);
  return state;
}

void WriteOldOutputs() {
  for (const std::string& name : kCompletionOrder) outtest::WriteFile(name, "old " + name);
}

TEST(StagedOutput, SuccessLeavesOnlyTheSixOutputs) {
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  outtest::WriteFile("pic.asm.tmp", "left over from a failed G");
  auto state = SmallState();
  testing::internal::CaptureStdout();
  WriteOutputs(*state);
  const std::string printed = testing::internal::GetCapturedStdout();
  std::vector<std::string> expected = kCompletionOrder;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outtest::ListDir("."), expected);
  for (const std::string& name : kCompletionOrder) {
    EXPECT_NE(outtest::ReadFile(name).rfind("old ", 0), 0u) << name << " was not replaced";
  }
  // The log of G, in order.
  size_t at = 0;
  for (const char* line : {") L1462 ", ") L1478 ", ") L1484 ", ") L1520 - Build - done\n"}) {
    at = printed.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " missing or out of order in\n" << printed;
  }
}

TEST(StagedOutput, AnEmptyDirectoryWhereAnOutputGoesIsReplaced) {
  outtest::ScratchDir scratch;
  ASSERT_EQ(::system("mkdir pic.sc2"), 0);
  auto state = SmallState();
  testing::internal::CaptureStdout();
  WriteOutputs(*state);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(outtest::ReadFile("pic.sc2").size(), 16384u);
}

class DirectoryInTheWay : public ::testing::TestWithParam<int> {};

// A directory that cannot be removed stands where one output goes: the
// library's removal message and status 1; the outputs completed before it
// are new and whole, the ones after it untouched, and no staging file stays.
TEST_P(DirectoryInTheWay, PreviousOutputsSurvive) {
  const int blocked = GetParam();
  const std::string blockedName = kCompletionOrder[blocked];
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  ASSERT_EQ(std::remove(blockedName.c_str()), 0);
  ASSERT_EQ(::system(("mkdir " + blockedName + " && touch " + blockedName + "/keep").c_str()), 0);
  EXPECT_EXIT(
      {
        auto state = SmallState();
        WriteOutputs(*state);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "directory \\[" + blockedName + "\\] to be deleted is not empty");
  for (int i = 0; i < static_cast<int>(kCompletionOrder.size()); ++i) {
    const std::string& name = kCompletionOrder[i];
    if (i == blocked) {
      EXPECT_TRUE(outtest::FileExists(name + "/keep"));
      continue;
    }
    const std::string bytes = outtest::ReadFile(name);
    if (i < blocked) {
      EXPECT_NE(bytes.rfind("old ", 0), 0u) << name;
      if (name == "pic.sc1" || name == "pic.sc2") {
        EXPECT_EQ(bytes.size(), 16384u);
      }
      if (name == "pic.asm") {
        EXPECT_NE(bytes.find("maximum theorique 1328"), std::string::npos);
      }
    } else {
      EXPECT_EQ(bytes, "old " + name);
    }
  }
  for (const std::string& name : outtest::ListDir(".")) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(EachOutput, DirectoryInTheWay, ::testing::Range(0, 6),
                         [](const auto& info) {
                           std::string name = kCompletionOrder[info.param];
                           for (char& c : name) if (c == '.') c = '_';
                           return name;
                         });

// Writes that fail for want of space (a file size limit stands in for a full
// disk): the process ends with status 1 and the outputs are old or whole.
void LimitFileSize(int bytes) {
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  rlimit small;
  small.rlim_cur = small.rlim_max = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &small);
}

class FullDisk : public ::testing::TestWithParam<int> {};

TEST_P(FullDisk, OutputsAreOldOrComplete) {
  const int limit = GetParam();
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  EXPECT_EXIT(
      {
        LimitFileSize(limit);
        auto state = SmallState();
        WriteOutputs(*state);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "cannot write");
  // What a G with room to spare writes.
  std::vector<std::string> complete;
  {
    outtest::ScratchDir elsewhere;
    auto state = SmallState();
    testing::internal::CaptureStdout();
    WriteOutputs(*state);
    testing::internal::GetCapturedStdout();
    for (const std::string& name : kCompletionOrder) complete.push_back(outtest::ReadFile(name));
  }
  int replaced = 0;
  for (size_t i = 0; i < kCompletionOrder.size(); ++i) {
    const std::string bytes = outtest::ReadFile(kCompletionOrder[i]);
    if (bytes == complete[i]) {
      ++replaced;
    } else {
      EXPECT_EQ(bytes, "old " + kCompletionOrder[i]) << "cut short: " << kCompletionOrder[i];
    }
  }
  EXPECT_LT(replaced, 6);
  // The next G cleans up whatever the failed one left.
  auto state = SmallState();
  testing::internal::CaptureStdout();
  WriteOutputs(*state);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(outtest::ListDir(".").size(), 6u);
}

// Below the size of the build script (buffered until the close), and between
// the screen size and the raster code's size (fails while appending).
INSTANTIATE_TEST_SUITE_P(Limits, FullDisk, ::testing::Values(1000, 20000));

TEST(StagingPath, BesideTheOutputAndBelowTheLimit) {
  EXPECT_EQ(StagingPathFor("dir/pic.asm", 'a'), "dir/pic.asm.tmp");
  const std::string dir(237, 'd');
  const std::string longPath = dir + "/" + std::string(17, 'n') + ".asm";  // 259 characters
  ASSERT_EQ(longPath.size(), 259u);
  const std::string staged = StagingPathFor(longPath, 'a');
  EXPECT_EQ(staged.size(), longPath.size());
  EXPECT_EQ(staged, longPath.substr(0, 256) + "~a~");
  EXPECT_NE(StagingPathFor(longPath, 'x'), staged);
  // A file name too short to mark at the limit: no staging name.
  EXPECT_EQ(StagingPathFor(std::string(257, 'd') + "/a", 'a'), "");
}

TEST(StagingPath, NeverTheInputOrAnotherOutput) {
  ConversionState state;
  state.inputPath = "x.asm.tmp";
  state.asmPath = "x.asm";
  state.sprPath = "y.spr";
  state.xmlPath = "y.spr.tmp";
  EXPECT_EQ(StagedFor(state, state.asmPath, TAG_ASM).writePath, "x.asm");
  EXPECT_EQ(StagedFor(state, state.sprPath, TAG_SPR).writePath, "y.spr");
  EXPECT_EQ(StagedFor(state, "z.sc1", TAG_SC1).writePath, "z.sc1.tmp");
}

}  // namespace
