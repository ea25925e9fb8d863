// The timing promise of the raster code: every line block lasts one scanline
// (64 NOP units), there are 268 of them, and the main loop leaves at least one
// line between the last block and the next frame's first pen write.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "output/output_helpers.h"
#include "output/writers.h"
#include "output/raster_timing.h"

namespace {

// A main loop as the build script has it, with or without the wait.
std::string Script(const std::string& wait) {
  return "mainloopraster:\n" + wait + "jr RastaLoop\nread 'x.asm'\nEI\nJP mainloopraster\n";
}

const std::string kStart =
    "; header\nHSP_coordinates ; zoom\nDEFW #10,#20 ; x/y sprite 0\n\n\nRastaLoop\n"
    "LD HL,#0123\nLD (#6400),HL\nHALT\nDI\nDEFS 5,0\nLD B,3\nDJNZ $\n";
const std::string kWrites =
    "LD IX,#0001\nLD BC,#0002\nLD DE,#0003\nLD HL,#0004\nLD (#6400),IX\nLD (#6402),BC\n"
    "LD (#6404),DE\nLD (#6406),HL\nNOP\nNOP\nNOP\nNOP\n";
const std::string kPlainEnd = "LD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
const std::string kSpriteEnd =
    "LD HL,#6426\nLD (HL),#5B\nINC L\nLD (HL),#00\nINC L\nLD (HL),#00\nINC L\nLD (HL),#0F\n"
    "LD B,1\nDJNZ $\nNOP\n";
const std::string kReport = "; 3 couleurs differentes\n; maximum theorique 1328";

// Durations counted by hand from the target's instruction timings.
struct TimingCase {
  const char* name;
  std::string blocks;     // raster code after the frame start
  std::string wait;       // build script line after mainloopraster:
  std::vector<int> units; // expected block durations
  int mainLoop;           // expected units from the last block to the first pen write
};

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, CountsTheInstructionsAsWritten) {
  const TimingCase& c = GetParam();
  const RasterTiming t = MeasureRasterTiming(kStart + c.blocks + kReport, Script(c.wait));
  ASSERT_EQ(t.fault, "");
  EXPECT_EQ(t.blockCount, static_cast<int>(c.units.size()));
  EXPECT_EQ(t.blockUnits, c.units);
  EXPECT_EQ(t.mainLoopUnits, c.mainLoop);
}

// Loads and stores 4+3+3+3+6+6+6+5 = 36, NOPs 4; plain end 2+4+3*4+3+3 = 24;
// sprite end 3+4*3+3+2+3+1 = 24. The wait 2+15*4+3 = 65; after the last block
// EI 1, JP 3, JR 3, LD HL 3 and the store 5.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Timing,
    ::testing::Values(
        TimingCase{"BothEndings", kWrites + kPlainEnd + kWrites + kSpriteEnd, "ld b,16: djnz $\n",
                   {64, 64}, 80},
        TimingCase{"WithoutTheWait", kWrites + kPlainEnd, "", {64}, 15},
        TimingCase{"OneNopMissing", kWrites.substr(0, kWrites.size() - 4) + kPlainEnd, "ld b,16: djnz $\n",
                   {63}, 80},
        // LD B,5: 2 + 5 + 4*4 + 3 + 3 = 29.
        TimingCase{"LongerLoop", kWrites + "LD B,5\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n", "ld b,16: djnz $\n",
                   {69}, 80},
        TimingCase{"LowerCaseAndSpacing", "ld ix,#1\nld bc , #2\nLD DE,#3\nld hl,#4\nld (#6400),ix\n"
                   "ld (#6402),bc\nld (#6404),de\nld (#6406),hl\nnop:nop:nop:nop\n" + kPlainEnd,
                   "ld b,16: djnz $\n", {64}, 80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timing, WhatCannotBeTimedIsAFault) {
  EXPECT_NE(MeasureRasterTiming(kStart + kWrites + "LD A,1\n" + kPlainEnd, Script("")).fault.find("LD A,1"),
            std::string::npos);
  // A mnemonic the assembler knows but does not encode is no label.
  EXPECT_NE(MeasureRasterTiming(kStart + kWrites + "EXX\n" + kPlainEnd, Script("")).fault.find("EXX"),
            std::string::npos);
  EXPECT_NE(MeasureRasterTiming(kStart, "mainloopraster:\njr RastaLoop\n").fault, "");
  EXPECT_NE(MeasureRasterTiming(kStart, "jr RastaLoop\nread 'x'\n").fault, "");
  EXPECT_NE(MeasureRasterTiming(kStart + "JP nowhere\n", Script("")).fault, "");
  // A block before the wait for the frame.
  EXPECT_NE(MeasureRasterTiming("RastaLoop\n" + kWrites + "HALT\n", Script("")).fault, "");
}

TEST(Timing, WrittenFilesKeepThePromise) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 2;
  for (int line = 20; line < 28; ++line) {
    state->lineRecords[line].spritePenAddress = 0x6422 + 4 * (line - 20);
    state->lineRecords[line].spritePenColour = {0xFFF, 0xABC};
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteOutputs(*state));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the check at G found nothing

  const RasterTiming t = MeasureRasterTiming(outtest::ReadFile("pic.asm"), outtest::ReadFile("piccpr.asm"));
  ASSERT_EQ(t.fault, "");
  EXPECT_EQ(t.blockCount, 268);
  ASSERT_EQ(t.blockUnits.size(), 268u);
  for (int i = 0; i < 268; ++i) EXPECT_EQ(t.blockUnits[i], 64) << "line " << i + 2;
  EXPECT_EQ(t.mainLoopUnits, 80);
}

TEST(Timing, CheckReportsBrokenTexts) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteOutputs(*state));
  testing::internal::GetCapturedStdout();
  // G checks the texts it wrote; a sound conversion logs no timing error.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(") L149"), std::string::npos);
  std::string code = outtest::ReadFile("pic.asm");
  std::string script = outtest::ReadFile("piccpr.asm");

  testing::internal::CaptureStderr();
  CheckRasterTiming(*state, code, script);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Line 5's block loses a NOP, and the wait goes from the main loop.
  size_t at = 0;
  for (int block = 2; block <= 5; ++block) at = code.find("LD IX", at + 1);
  code.erase(code.find("NOP\r\n", at), 5);
  script.erase(script.find("ld b,16: djnz $\r\n"), 17);

  testing::internal::CaptureStderr();
  CheckRasterTiming(*state, code, script);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(") L1492 - Build - raster code pic.asm: 1 line block(s) do not last 64 us "
                        "(first: line 5, 63 us)"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find(") L1493 "), std::string::npos) << errors;
  EXPECT_EQ(errors.find(") L1491 "), std::string::npos) << errors;

  // A text cut after line 100 has too few blocks; one without its main loop
  // cannot be timed.
  testing::internal::CaptureStderr();
  CheckRasterTiming(*state, code.substr(0, code.find("LD IX", code.find("LD IX,") + 99 * 300)),
                    script);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(") L1491 "), std::string::npos);
  testing::internal::CaptureStderr();
  CheckRasterTiming(*state, code, "; nothing\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                ") L1490 - Build - raster code pic.asm cannot be timed: "),
            std::string::npos);
}

}  // namespace
