// The raster code for a small fixed state, compared with bytes built from the
// texts the format prescribes; the first-write fix-up (swap and artefact), the
// artefact warning of G, and a second G on the same state.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

std::string Format(const char* format, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A block of the raster code with no sprite pens, from the prescribed texts.
std::string PlainBlock(const LineRecord& r) {
  char text[512];
  std::snprintf(text, sizeof text,
                "LD IX,#%04X\nLD BC,#%04X\nLD DE,#%04X\nLD HL,#%04X\nLD (#%04X),IX\n"
                "LD (#%04X),BC\nLD (#%04X),DE\nLD (#%04X),HL\n",
                r.rasterColour[0], r.rasterColour[1], r.rasterColour[2], r.rasterColour[3],
                r.rasterAddress[0], r.rasterAddress[1], r.rasterAddress[2], r.rasterAddress[3]);
  return std::string(text) + "NOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
}

void SetWrites(LineRecord& r, std::array<int, 4> pens, std::array<int, 4> colours) {
  for (int k = 0; k < 4; ++k) {
    r.rasterAddress[k] = PEN_REGISTER + 2 * pens[k];
    r.rasterColour[k] = colours[k];
  }
}

void SetTail(ConversionState& state, int line, Rgb colour) {
  for (int column = 376; column < 384; ++column) {
    uint8_t* p = &state.resultPicture[(line * PICTURE_WIDTH + column) * 3];
    p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
  }
}

// Lines 2 to 5 carry the interesting cases; the rest stay quiet.
std::unique_ptr<ConversionState> FixedState() {
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 2;
  state->sprites[0].x = 368, state->sprites[0].y = 254;
  state->sprites[1].x = 10, state->sprites[1].y = 20;
  for (int k = 0; k < PENS; ++k) state->initialPens[k] = 0xABC + k;  // upper-case digits
  for (int m = 0; m < PENS - 1; ++m) state->initialSpritePens[m] = 0xF00 + 0x11 * m;

  // Line 2: the example block; line 1 shows pen 0 only, the first write is pen 1.
  SetWrites(state->lineRecords[2], {1, 0, 2, 15}, {0x0F0, 0x000, 0x888, 0xFFF});
  // Line 3: line 2 ends on pen 1, which the first write changes; the second
  // write (pen 5) is free, so the two are exchanged.
  LineRecord& two = state->lineRecords[2];
  two.paletteCount = 2;
  two.palette[1] = Rgb{0x40, 0x80, 0xC0};
  SetTail(*state, 2, Rgb{0x40, 0x80, 0xC0});
  SetWrites(state->lineRecords[3], {1, 5, 6, 7}, {0x123, 0x456, 0x789, 0xDEF});
  // Line 4: line 3 ends on pens 8..11 and all four writes change them.
  LineRecord& three = state->lineRecords[3];
  three.paletteCount = 12;
  for (int i = 1; i < 12; ++i) three.palette[i] = Rgb{uint8_t(16 * i), 0, 0};
  for (int i = 0; i < 4; ++i) {
    const Rgb c{uint8_t(16 * (8 + i)), 0, 0};
    for (int column = 376 + 2 * i; column < 378 + 2 * i; ++column) {
      uint8_t* p = &state->resultPicture[(3 * PICTURE_WIDTH + column) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  SetWrites(state->lineRecords[4], {8, 9, 10, 11}, {1, 2, 3, 4});
  // Line 5: loads sprite pens 3 and 4.
  state->lineRecords[5].spritePenAddress = 0x6426;
  state->lineRecords[5].spritePenColour = {0x05B, 0xF00};
  return state;
}

TEST(RasterCode, WholeFileOfAFixedState) {
  outtest::ScratchDir scratch;
  auto state = FixedState();
  const std::vector<LineRecord> before = state->lineRecords;
  WriteRasterCode(*state);
  CountColours(*state);

  std::string e = "; VELMO5 v2.0 - code genere pour le fichier pic.png\n;\n;\n"
                  "HSP_coordinates ; zoom=9 #6804 etc.\n"
                  "DEFW #2E0,#FE ; x/y sprite 0\n"
                  "DEFW #14,#14 ; x/y sprite 1\n"
                  "\n\nRastaLoop\n";
  for (int k = 0; k < 16; ++k) e += Format("LD HL,#%04X\nLD (#%04X),HL\n", 0xABC + k, 0x6400 + 2 * k);
  for (int m = 0; m < 15; ++m) {
    e += Format("LD HL,#%04X\nLD (#%04X),HL\n", 0xF00 + 0x11 * m, 0x6422 + 2 * m);
  }
  e += "HALT\nDI\nDEFS 5,0\nLD B,3\nDJNZ $\n";
  e += "LD IX,#00F0\nLD BC,#0000\nLD DE,#0888\nLD HL,#0FFF\nLD (#6402),IX\nLD (#6400),BC\n"
       "LD (#6404),DE\nLD (#641E),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0456\nLD BC,#0123\nLD DE,#0789\nLD HL,#0DEF\nLD (#640A),IX\nLD (#6402),BC\n"
       "LD (#640C),DE\nLD (#640E),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0001\nLD BC,#0002\nLD DE,#0003\nLD HL,#0004\nLD (#6410),IX\nLD (#6412),BC\n"
       "LD (#6414),DE\nLD (#6416),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0000\nLD BC,#0000\nLD DE,#0000\nLD HL,#0000\nLD (#6408),IX\nLD (#640A),BC\n"
       "LD (#640C),DE\nLD (#640E),HL\nNOP\nNOP\nNOP\nNOP\n"
       "LD HL,#6426\nLD (HL),#5B\nINC L\nLD (HL),#00\nINC L\nLD (HL),#00\nINC L\nLD (HL),#0F\n"
       "LD B,1\nDJNZ $\nNOP\n";
  for (int line = 6; line < 270; ++line) e += PlainBlock(before[line]);
  // The picture is black apart from the line tails set above.
  e += "; 6 couleurs differentes\n; maximum theorique 1328";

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
  WriteRasterCode(*state);
  CountColours(*state);
  const std::string first = outtest::ReadFile("pic.asm");
  WriteRasterCode(*state);
  CountColours(*state);
  EXPECT_EQ(outtest::ReadFile("pic.asm"), first);
  EXPECT_EQ(state->artefactCount, 1);
}

TEST(RasterCode, NoSpriteMeansNoTableAndZeroSpritePens) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "dir/../pic.png");
  ASSERT_EQ(::system("mkdir -p dir"), 0);
  WriteRasterCode(*state);
  CountColours(*state);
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
  WriteRasterCode(*state);
  CountColours(*state);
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
  testing::internal::CaptureStdout();
  WriteOutputs(*state);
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
                                           ArtefactCase{2, "WARNING: 2 artefacts detected\n"}));

TEST(RasterCode, WritesThatAreNotPenRegistersAreLeftInPlace) {
  // Zeroed line records (a pass never ran) must not send the fix-up outside
  // its 16 pen flags.
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->lineRecords.assign(PICTURE_HEIGHT, LineRecord{});
  WriteRasterCode(*state);
  CountColours(*state);
  EXPECT_EQ(state->artefactCount, 0);
  EXPECT_NE(outtest::ReadFile("pic.asm").find(outtest::Crlf("LD (#0000),IX\n")), std::string::npos);
}

}  // namespace
