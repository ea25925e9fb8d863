// Line palettes: the shared top palette and its growth, the pen step's
// matching and placing of new colours, the filler writes and the guard.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

// Paints line y with the given colours, each mode-0 pixel (two equal picture
// pixels) taking the next colour in turn, so downsampling is exact.
void PaintLine(std::vector<uint8_t>& picture, int y, const std::vector<Rgb>& colours) {
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    SetPixel(picture, 2 * Z, y, colours[Z % colours.size()]);
    SetPixel(picture, 2 * Z + 1, y, colours[Z % colours.size()]);
  }
}

Rgb Red(int v) { return Rgb{static_cast<uint8_t>(v), 0, 0}; }
Rgb Green(int v) { return Rgb{0, static_cast<uint8_t>(v), 0}; }

// Sixteen distinct on-grid colours for hand-made pen palettes.
std::array<Rgb, PENS> DistinctPalette() {
  std::array<Rgb, PENS> p{};
  for (int i = 0; i < PENS; ++i) p[i] = Rgb{static_cast<uint8_t>(16 * i), 32, 64};
  return p;
}

// Runs the pen step of line 2 with line 1 holding `prev` (pen order) and
// line 2 holding `fresh` (first-pass order).
std::unique_ptr<ConversionState> PenStep(const std::array<Rgb, PENS>& prev,
                                         const std::array<Rgb, PENS>& fresh) {
  auto state = MakeState(SolidPicture(Rgb{0, 0, 0}));
  state->lineRecords[1].palette = prev;
  state->lineRecords[1].paletteCount = PENS;
  state->lineRecords[2].palette = fresh;
  state->lineRecords[2].paletteCount = PENS;
  EXPECT_TRUE(LinePaletteStep(*state, 2).ok());
  return state;
}

}  // namespace

TEST(LinePalettes, SingleColourPictureHasOneColourAndFillerWritesEverywhere) {
  auto state = MakeState(SolidPicture(Rgb{100, 150, 200}));
  ASSERT_TRUE(RunConversionPass(*state).ok());
  const Rgb grid{96, 144, 192};
  const int32_t word = colourWord(grid);
  EXPECT_EQ(state->lineRecords[0].paletteCount, 1);
  EXPECT_EQ(state->lineRecords[1].paletteCount, 1);
  EXPECT_EQ(state->lineRecords[0].palette[0], grid);
  EXPECT_EQ(state->initialPens[0], word);
  for (int p = 1; p < PENS; ++p) EXPECT_EQ(state->initialPens[p], 0) << "pen " << p;
  for (int L = 0; L < 2; ++L)
    for (int w = 0; w < 4; ++w) EXPECT_EQ(state->lineRecords[L].rasterAddress[w], 0);
  for (int L = 2; L < PICTURE_HEIGHT; ++L) {
    const LineRecord& line = state->lineRecords[L];
    ASSERT_EQ(line.paletteCount, 1) << "line " << L;
    for (int w = 0; w < 4; ++w) {
      ASSERT_EQ(line.rasterAddress[w], PEN_REGISTER) << "line " << L;
      ASSERT_EQ(line.rasterColour[w], word) << "line " << L;
    }
  }
  EXPECT_EQ(PixelAt(state->resultPicture, 383, 269), grid);
}

// Lines 0 and 1 hold three reds; line 2 adds two more reds and line 3 twelve
// greens, of which the first eleven fill the top palette. Below 16 colours
// the reduction returns colours in key order (blue, green, red nibble).
TEST(LinePalettes, TopPaletteGrowsFromTheLinesBelowAndLinesAreRecomputed) {
  std::vector<uint8_t> picture = SolidPicture(Rgb{0, 16, 0});
  const std::vector<Rgb> top{Red(16), Red(32), Red(48)};
  PaintLine(picture, 0, top);
  PaintLine(picture, 1, top);
  PaintLine(picture, 2, {Red(16), Red(64), Red(80), Red(48)});
  std::vector<Rgb> greens;
  for (int i = 1; i <= 12; ++i) greens.push_back(Green(16 * i));
  for (int y = 3; y < PICTURE_HEIGHT; ++y) PaintLine(picture, y, greens);

  auto state = MakeState(picture);
  ASSERT_TRUE(RunConversionPass(*state).ok());

  std::array<Rgb, PENS> expected{};
  expected[0] = Red(16), expected[1] = Red(32), expected[2] = Red(48);
  expected[3] = Red(64), expected[4] = Red(80);
  for (int i = 0; i < 11; ++i) expected[5 + i] = Green(16 * (i + 1));  // (0,192,0) does not fit

  EXPECT_EQ(state->lineRecords[0].paletteCount, 3);  // keeps the count of its own reduction
  EXPECT_EQ(state->lineRecords[1].paletteCount, 16);
  for (int p = 0; p < PENS; ++p) {
    EXPECT_EQ(state->lineRecords[0].palette[p], expected[p]) << "pen " << p;
    EXPECT_EQ(state->lineRecords[1].palette[p], expected[p]) << "pen " << p;
    EXPECT_EQ(state->initialPens[p], colourWord(expected[p])) << "pen " << p;
  }
  // Line 2 was computed again against the full palette: it keeps twelve
  // presets (before the restart it had five). The four removed entries were
  // replaced by the last ones, so entry 12 repeats (0,128,0), which no free
  // pen holds: the one free pen, pen 1, receives it.
  const LineRecord& line2 = state->lineRecords[2];
  EXPECT_EQ(line2.paletteCount, 12);
  EXPECT_EQ(line2.rasterAddress[0], PEN_REGISTER + 2);
  EXPECT_EQ(line2.rasterColour[0], colourWord(Green(128)));
  for (int w = 1; w < 4; ++w) {
    EXPECT_EQ(line2.rasterAddress[w], PEN_REGISTER);
    EXPECT_EQ(line2.rasterColour[w], colourWord(Red(16)));
  }
}

TEST(LinePalettes, LinesZeroAndOneShareTheirPensFromTheInterleavedList) {
  std::vector<uint8_t> picture = SolidPicture(Red(64));  // nothing new below

  PaintLine(picture, 1, {Green(64)});
  auto state = MakeState(picture);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  EXPECT_EQ(state->lineRecords[0].paletteCount, 2);
  EXPECT_EQ(state->lineRecords[1].paletteCount, 2);
  EXPECT_EQ(state->lineRecords[0].palette, state->lineRecords[1].palette);
  // Key order: green nibble before red nibble.
  EXPECT_EQ(state->lineRecords[0].palette[0], Red(64));
  EXPECT_EQ(state->lineRecords[0].palette[1], Green(64));
  EXPECT_EQ(PixelAt(state->resultPicture, 10, 0), Red(64));
  EXPECT_EQ(PixelAt(state->resultPicture, 10, 1), Green(64));
}

// Five new colours on a line: the four lowest free pens change, taking the
// unplaced entries in ascending order; the fifth colour is dropped.
TEST(PenStep, MoreThanFourNewColoursChangeTheFourLowestFreePens) {
  const std::array<Rgb, PENS> prev = DistinctPalette();
  std::array<Rgb, PENS> fresh{};
  for (int j = 0; j < PENS; ++j) fresh[j] = prev[15 - j];  // same colours, other order
  const Rgb fresh0{240, 0, 0}, fresh1{0, 240, 0}, fresh2{0, 0, 240}, fresh3{240, 240, 0},
      fresh4{0, 240, 240};
  // Entries 2, 6, 8, 10, 12 held the colours of pens 13, 9, 7, 5, 3.
  fresh[2] = fresh0, fresh[6] = fresh1, fresh[8] = fresh2, fresh[10] = fresh3, fresh[12] = fresh4;
  auto state = PenStep(prev, fresh);
  const LineRecord& line = state->lineRecords[2];
  const int pens[4] = {3, 5, 7, 9};
  const Rgb colours[4] = {fresh0, fresh1, fresh2, fresh3};
  std::array<Rgb, PENS> after = prev;
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(line.rasterAddress[w], PEN_REGISTER + 2 * pens[w]) << "write " << w;
    EXPECT_EQ(line.rasterColour[w], colourWord(colours[w])) << "write " << w;
    after[pens[w]] = colours[w];
  }
  EXPECT_EQ(line.palette, after);  // pen 13 keeps its old colour
  EXPECT_EQ(line.paletteCount, PENS);
}

TEST(PenStep, SameColoursInAnotherOrderChangeNoPen) {
  const std::array<Rgb, PENS> prev = DistinctPalette();
  std::array<Rgb, PENS> fresh{};
  for (int j = 0; j < PENS; ++j) fresh[j] = prev[(j * 7) % PENS];
  auto state = PenStep(prev, fresh);
  const LineRecord& line = state->lineRecords[2];
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(line.rasterAddress[w], PEN_REGISTER);
    EXPECT_EQ(line.rasterColour[w], colourWord(prev[0]));
  }
  EXPECT_EQ(line.palette, prev);
}

// A colour held by pens 2 and 6 and wanted once: pen 2 keeps it, pen 6 is the
// free one that receives the new colour; the other three writes are fillers.
TEST(PenStep, DuplicatePensMatchInPenOrder) {
  std::array<Rgb, PENS> prev = DistinctPalette();
  prev[6] = prev[2];
  std::array<Rgb, PENS> fresh = prev;
  const Rgb added{240, 0, 240};
  fresh[6] = added;
  auto state = PenStep(prev, fresh);
  const LineRecord& line = state->lineRecords[2];
  EXPECT_EQ(line.rasterAddress[0], PEN_REGISTER + 12);
  EXPECT_EQ(line.rasterColour[0], colourWord(added));
  for (int w = 1; w < 4; ++w) {
    EXPECT_EQ(line.rasterAddress[w], PEN_REGISTER);
    EXPECT_EQ(line.rasterColour[w], colourWord(prev[0]));
  }
  EXPECT_EQ(line.palette[6], added);
  EXPECT_EQ(line.palette[2], prev[2]);
}

// A filler write after a pen-0 change carries pen 0's new colour.
TEST(PenStep, FillerWritesCarryTheNewColourOfPenZero) {
  const std::array<Rgb, PENS> prev = DistinctPalette();
  std::array<Rgb, PENS> fresh = prev;
  const Rgb added{240, 240, 240};
  fresh[0] = prev[9];  // pen 9's colour moves to entry 0, so pen 0 is the free one
  fresh[9] = added;
  auto state = PenStep(prev, fresh);
  const LineRecord& line = state->lineRecords[2];
  EXPECT_EQ(line.rasterAddress[0], PEN_REGISTER);
  EXPECT_EQ(line.rasterColour[0], colourWord(added));
  for (int w = 1; w < 4; ++w) {
    EXPECT_EQ(line.rasterAddress[w], PEN_REGISTER);
    EXPECT_EQ(line.rasterColour[w], colourWord(added));
  }
}

TEST(PenStep, LineZeroSetsTheInitialPensFromAllSixteenEntries) {
  auto state = MakeState(SolidPicture(Rgb{0, 0, 0}));
  state->lineRecords[0].palette = DistinctPalette();
  state->lineRecords[0].paletteCount = 3;  // the count does not limit the initial pens
  ASSERT_TRUE(LinePaletteStep(*state, 0).ok());
  for (int p = 0; p < PENS; ++p) EXPECT_EQ(state->initialPens[p], colourWord(DistinctPalette()[p]));
}

// The guard cannot be reached through the pen step (its matching is one to
// one); its failure path is checked on its own.
TEST(PenStep, GuardPrintsItsMessageAndFailsWithStatusMinusFour) {
  testing::internal::CaptureStdout();
  const Status status = FailPenPlacement();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "FATAL -> have to fix this!\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.exitStatus(), -4);
}
