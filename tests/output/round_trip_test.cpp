// Whole runs as the editor makes them: start on a picture with a sprite
// description, convert, G, start again; and G after an editing history that
// ends where it began.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/start_run.h"
#include "convert/engine.h"
#include "output/output_helpers.h"
#include "output/writers.h"
#include "util/library_v046.h"

namespace {

const char* const kOutputs[] = {"piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.xml"};

std::string Mask(int seed) {
  std::string mask;
  for (int i = 0; i < 256; ++i) mask += ((i * seed) % 5) < 3 ? "01" : "00";
  return mask;
}

// Start as the editor does, through the first pass.
std::unique_ptr<ConversionState> Start() {
  auto state = std::make_unique<ConversionState>();
  EXPECT_TRUE(StartConversionRun(*state, "pic.png").ok());
  EXPECT_TRUE(ReadSpriteDescription(*state).ok());
  AdjustPicture(*state);
  EXPECT_TRUE(RunConversionPass(*state).ok());
  return state;
}

std::vector<std::string> Outputs() {
  std::vector<std::string> bytes;
  for (const char* name : kOutputs) bytes.push_back(outtest::ReadFile(name));
  return bytes;
}

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/examples/sample.png"));
    // Listed out of order: the pass sorts them, and G writes the new order.
    outtest::WriteFile("pic.xml", "<sprites>\n<sprite x=\"200\" y=\"150\"><mask>" + Mask(3) +
                                      "</mask></sprite>\n<sprite x=\"40\" y=\"20\"><mask>" + Mask(7) +
                                      "</mask></sprite>\n<sprite x=\"48\" y=\"26\"><mask>" + Mask(1) +
                                      "</mask></sprite>\n</sprites>\n");
    testing::internal::CaptureStdout();
  }
  void TearDown() override { testing::internal::GetCapturedStdout(); }
  outtest::ScratchDir scratch_;
};

TEST_F(Runs, SpritesComeBackAtTheNextStart) {
  auto first = Start();
  ASSERT_EQ(first->spriteCount, 3);
  EXPECT_EQ(FileTableHead(), nullptr) << "left open: " << FileTableHead()->filename;
  ASSERT_TRUE(WriteOutputs(*first));
  // Every output closed, the timing check's reads included.
  EXPECT_EQ(FileTableHead(), nullptr) << "left open: " << FileTableHead()->filename;
  auto second = Start();
  ASSERT_EQ(second->spriteCount, first->spriteCount);
  for (int k = 0; k < first->spriteCount; ++k) {
    EXPECT_EQ(second->sprites[k].x, first->sprites[k].x) << k;
    EXPECT_EQ(second->sprites[k].y, first->sprites[k].y) << k;
    EXPECT_EQ(second->sprites[k].mask, first->sprites[k].mask) << k;
  }
  // The description G writes is the one the next G writes again.
  const std::string description = outtest::ReadFile("pic.xml");
  ASSERT_TRUE(WriteOutputs(*second));
  EXPECT_EQ(outtest::ReadFile("pic.xml"), description);
}

TEST_F(Runs, SameSettingsGiveTheSameFilesWhateverCameBefore) {
  auto state = Start();
  ASSERT_TRUE(WriteOutputs(*state));
  const std::vector<std::string> first = Outputs();

  // Move every bar away and back, drag a sprite across another and back.
  state->ditherStrength = 0.9f;
  state->sharpenAmount = 0.7f;
  state->contrastAmount = 0.4f;
  AdjustPicture(*state);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  const int x = state->sprites[0].x, y = state->sprites[0].y;
  const int overX = state->sprites[1].x + 3, overY = state->sprites[1].y + 2;
  state->sprites[0].x = overX;
  state->sprites[0].y = overY;
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ASSERT_TRUE(WriteOutputs(*state));  // a G in between
  int restored = 0;
  for (int k = 0; k < state->spriteCount; ++k) {  // the pass may have reordered them
    if (state->sprites[k].x == overX && state->sprites[k].y == overY) {
      state->sprites[k].x = x;
      state->sprites[k].y = y;
      ++restored;
    }
  }
  ASSERT_EQ(restored, 1);
  state->ditherStrength = 0.3f;
  state->sharpenAmount = 0.0f;
  state->contrastAmount = 0.0f;
  AdjustPicture(*state);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ASSERT_TRUE(WriteOutputs(*state));
  const std::vector<std::string> again = Outputs();
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(first[i] == again[i]) << kOutputs[i] << ": " << outtest::FirstDifference(first[i], again[i]);
  }
}

TEST_F(Runs, NothingIsWrittenOverTheInputPicture) {
  auto state = Start();
  state->sc1Path = state->inputPath;
  const std::string picture = outtest::ReadFile("pic.png");
  testing::internal::CaptureStderr();
  ASSERT_FALSE(WriteOutputs(*state));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("would replace the input picture"), std::string::npos);
  EXPECT_EQ(outtest::ReadFile("pic.png"), picture);
  EXPECT_FALSE(outtest::FileExists("piccpr.asm"));
}

// A description the start cannot use gives no sprite; the first G keeps it
// as pic.xml.bak (WARN naming it) before writing the new one, the next G
// leaves the kept file alone.
TEST(DescriptionAtStart, AnUnusableOneIsKeptAtTheFirstG) {
  const std::string valid = "<sprites>\n<sprite x=\"8\" y=\"8\"><mask>" + Mask(3) +
                            "</mask></sprite>\n</sprites>\n";
  struct Case {
    const char* name;
    std::string bytes;  // empty: a directory stands there
    const char* warning;
  };
  const Case cases[] = {
      {"one byte missing", valid.substr(0, valid.size() - 2), "holds no usable sprite list"},
      {"another root", "<sprite x=\"1\" y=\"1\"></sprite>\n", "holds no usable sprite list"},
      {"over 1 MB", "<sprites>" + std::string(MAX_DESCRIPTION_BYTES, ' ') + "</sprites>",
       "more than 1048576 (not read)"},
      {"a directory", "", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outtest::ScratchDir scratch;
    outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/examples/sample.png"));
    if (c.bytes.empty()) {
      ASSERT_EQ(::mkdir("pic.xml", 0755), 0);
    } else {
      outtest::WriteFile("pic.xml", c.bytes);
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto state = Start();
    const std::string startLog =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(state->spriteCount, 0);
    EXPECT_NE(startLog.find(c.warning), std::string::npos) << startLog;
    state->spriteCount = 1;  // the session's own sprite work
    state->sprites[0].x = 40;
    state->sprites[0].mask.fill(1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool written = WriteOutputs(*state);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(written) << log;
    EXPECT_NE(log.find("WARN") , std::string::npos);
    EXPECT_NE(log.find("it is kept as [pic.xml.bak]"), std::string::npos) << log;
    if (c.bytes.empty()) {
      struct stat info {};
      EXPECT_TRUE(::stat("pic.xml.bak", &info) == 0 && S_ISDIR(info.st_mode));
    } else {
      EXPECT_EQ(outtest::ReadFile("pic.xml.bak"), c.bytes);
    }
    EXPECT_NE(outtest::ReadFile("pic.xml").find("<sprite x=\"40\""), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteOutputs(*state));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("pic.xml.bak"), std::string::npos);
    if (!c.bytes.empty()) {
      EXPECT_EQ(outtest::ReadFile("pic.xml.bak"), c.bytes);
    }
  }
}

}  // namespace
