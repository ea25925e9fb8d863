// The raster code for a small fixed state, compared with bytes built from the
// texts the format prescribes; the first-write fix-up (swap and artefact) that
// ends every pass, the artefact warning of G, and a second G on the same
// state.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "convert/engine.h"
#include "output/golden_helpers.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

using outtest::FixedState;
using outtest::SetWrites;

TEST(RasterCode, WholeFileOfAFixedState) {
  outtest::ScratchDir scratch;
  auto state = FixedState();
  const std::vector<LineRecord> before = state->lineRecords;
  FixFirstWrites(*state);
  ASSERT_TRUE(outtest::RunRasterCode(*state));

  const std::string e = outtest::FixedRasterCode(6);
  const std::string actual = outtest::ReadFile("pic.asm");
  EXPECT_TRUE(outtest::FirstDifference(outtest::Crlf(e), actual).empty())
      << outtest::FirstDifference(outtest::Crlf(e), actual);
  EXPECT_EQ(state->artefactCount, 1);
  EXPECT_EQ(state->distinctColours, 6);

  // The swap is kept in the line records; nothing else changes.
  EXPECT_EQ(state->lineRecords[3].rasterAddress, (std::array<int32_t, 4>{0x640A, 0x6402, 0x640C, 0x640E}));
  EXPECT_EQ(state->lineRecords[3].rasterColour, (std::array<int32_t, 4>{0x456, 0x123, 0x789, 0xDEF}));
  EXPECT_EQ(state->lineRecords[4].rasterAddress, before[4].rasterAddress);
  EXPECT_EQ(state->lineRecords[2].rasterAddress, before[2].rasterAddress);
}

TEST(RasterCode, SecondRunOnTheSameStateFindsNothingNewAndWritesTheSameFile) {
  outtest::ScratchDir scratch;
  auto state = FixedState();
  FixFirstWrites(*state);
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  const std::string first = outtest::ReadFile("pic.asm");
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  EXPECT_EQ(outtest::ReadFile("pic.asm"), first);
  EXPECT_EQ(state->artefactCount, 1);
}

TEST(RasterCode, NoSpriteMeansNoTableAndZeroSpritePens) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "dir/../pic.png");
  ASSERT_EQ(::system("mkdir -p dir"), 0);
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  const std::string text = outtest::ReadFile("dir/../pic.asm");
  // The header names the input path character for character.
  EXPECT_EQ(text.rfind(outtest::Crlf("; VELMO5 v2.0 - code genere pour le fichier dir/../pic.png\n;\n;\n"
                                     "HSP_coordinates ; zoom=9 #6804 etc.\n\n\nRastaLoop\nLD HL,#0000\n"),
                       0),
            0u);
  EXPECT_NE(text.find(outtest::Crlf("LD HL,#0000\nLD (#643E),HL\nHALT\n")), std::string::npos);
  EXPECT_EQ(text.find("DEFW"), std::string::npos);
}

TEST(RasterCode, EveryLineEndIsCrLfAndHexIsUpperCase) {
  outtest::ScratchDir scratch;
  auto state = FixedState();
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  const std::string text = outtest::ReadFile("pic.asm");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
    for (size_t j = at + 1; j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])); ++j) {
      ASSERT_FALSE(std::islower(static_cast<unsigned char>(text[j]))) << text.substr(at, 8);
    }
  }
}

// Lines whose first write cannot be moved, and the warning G prints for them.
struct ArtefactCase {
  int failingLines;
  const char* warning;
};

class ArtefactWarning : public ::testing::TestWithParam<ArtefactCase> {};

TEST_P(ArtefactWarning, CountAndPluralFollowTheFailedLines) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  // The previous lines end on pen 0 (black); all four writes of the failing
  // lines target pen 0.
  for (int i = 0; i < GetParam().failingLines; ++i) {
    SetWrites(state->lineRecords[10 + 20 * i], {0, 0, 0, 0}, {1, 2, 3, 4});
  }
  FixFirstWrites(*state);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(WriteOutputs(*state));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(state->artefactCount, GetParam().failingLines);
  const size_t at = printed.find("WARNING");
  if (GetParam().warning[0] == '\0') {
    EXPECT_EQ(at, std::string::npos) << printed;
  } else {
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(at, printed.find('\n', at) + 1 - at), GetParam().warning);
    // Printed after the raster code and before the screens are written.
    EXPECT_LT(at, printed.find("L1462"));
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ArtefactWarning,
                         ::testing::Values(ArtefactCase{0, ""},
                                           ArtefactCase{1, "WARNING: 1 artefact detected\n"},
                                           ArtefactCase{2, "WARNING: 2 artefacts detected\n"}),
                         [](const ::testing::TestParamInfo<ArtefactCase>& info) {
                           return "failing" + std::to_string(info.param.failingLines);
                         });

// The fix-up looks at the pens the screen shows at the end of the line
// above: a mode-0 pixel under sprites on both halves shows none, whatever
// colour the result picture has there; one half uncovered shows its pen.
struct TailCase {
  const char* name;
  int coveredHalves;  // of mode-0 pixel 190 of line 10, which alone shows pen 3
  bool swapped;       // line 11's first write (pen 3) moved to its second place
};

class FixupUnderSprites : public ::testing::TestWithParam<TailCase> {};

TEST_P(FixupUnderSprites, OnlyScreenPensThatShowCount) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  outtest::PutPen(state->screenImage.data(), 10, 190, 3);
  LineRecord& above = state->lineRecords[10];
  if (GetParam().coveredHalves >= 1) above.coverage[381] = 1;
  if (GetParam().coveredHalves >= 2) above.coverage[380] = 1;
  // The result colours at the tail are a sprite's, equal to pen 3's colour:
  // under sprites they must not count.
  above.paletteCount = PENS;
  above.palette[3] = Rgb{200, 10, 10};
  for (int column = 376; column < 384; ++column) {
    uint8_t* p = &state->resultPicture[(10 * PICTURE_WIDTH + column) * 3];
    p[0] = 200, p[1] = 10, p[2] = 10;
  }
  SetWrites(state->lineRecords[11], {3, 5, 6, 7}, {1, 2, 3, 4});
  FixFirstWrites(*state);
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  const std::array<int32_t, 4> kept{0x6406, 0x640A, 0x640C, 0x640E};
  const std::array<int32_t, 4> moved{0x640A, 0x6406, 0x640C, 0x640E};
  EXPECT_EQ(state->lineRecords[11].rasterAddress, GetParam().swapped ? moved : kept);
  EXPECT_EQ(state->artefactCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixupUnderSprites,
                         ::testing::Values(TailCase{"uncovered", 0, true}, TailCase{"halfCovered", 1, true},
                                           TailCase{"fullyCovered", 2, false}),
                         [](const ::testing::TestParamInfo<TailCase>& info) { return info.param.name; });

TEST(RasterCode, WritesThatAreNotPenRegistersAreLeftInPlace) {
  // Zeroed line records (a pass never ran) must not send the fix-up outside
  // its 16 pen flags.
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->lineRecords.assign(PICTURE_HEIGHT, LineRecord{});
  FixFirstWrites(*state);
  ASSERT_TRUE(outtest::RunRasterCode(*state));
  EXPECT_EQ(state->artefactCount, 0);
  EXPECT_NE(outtest::ReadFile("pic.asm").find(outtest::Crlf("LD (#0000),IX\n")), std::string::npos);
}

}  // namespace

// A write of the raster code that fails (here the file size limit) is
// reported with the file's name and the reason, as the other outputs' are,
// and nothing is replaced.
TEST(RasterCode, AFailedWriteNamesTheFileAndTheReason) {
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.asm", "previous");
  EXPECT_EXIT(
      {
        outtest::LimitFileSize(20000);  // above the build script, below the raster code
        auto state = std::make_unique<ConversionState>();
        outtest::MakeQuietState(*state, "pic.png");
        std::exit(WriteOutputs(*state) ? 0 : 3);
      },
      ::testing::ExitedWithCode(3),
      "cannot write (\\./)?\\.pic\\.asm\\.[0-9]+-[0-9]+\\.tmp \\(File too large\\).*\\[pic\\.asm\\] "
      "was not replaced.*G failed");
  EXPECT_EQ(outtest::ReadFile("pic.asm"), "previous");
  EXPECT_EQ(outtest::ListDir("."), std::vector<std::string>{"pic.asm"});
}
