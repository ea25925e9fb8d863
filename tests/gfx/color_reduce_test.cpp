// Colour reduction and nearest-colour lookup: the worked figures, and a
// comparison of the fast ColorReduce against a literal cell-table version
// (growable lists per cell, full rescan of every working colour per step) on
// many random inputs, sizes and preset counts, with the baseline and the wide
// distance sweep alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/libgfx_v012.h"
#include "gfx/wide_kernels.h"

namespace {

std::vector<Rgb> greys(std::initializer_list<int> values) {
  std::vector<Rgb> v;
  for (int g : values) v.push_back({uint8_t(g), uint8_t(g), uint8_t(g)});
  return v;
}

// The algorithm exactly as described: 4096 cells of colour lists in insertion
// order, a running distinct count, the few-colours case, the seed and the
// farthest-point search rescanning all working colours for every stored colour.
int referenceReduce(const Rgb* pixels, int pixelCount, Rgb* palette, int presetCount) {
  // A presetCount of -1 means no presets and room for 15 colours only. With 0 there are no presets
  // either, but 16 colours may be returned.
  const int maxColours = presetCount == -1 ? 15 : 16;
  const int presets = presetCount == -1 ? 0 : presetCount;
  std::vector<std::vector<std::array<int, 3>>> cells(4096);
  std::vector<std::array<int, 3>> working;
  // Blue is the high digit of the key, then green, then red, so walking the cells in order sorts
  // by blue first. For {17, 40, 250} the high nibbles are 1, 2 and 15, which gives 15 * 256 + 2 *
  // 16 + 1 = 3873.
  auto key = [](const std::array<int, 3>& c) { return (c[2] >> 4) * 256 + (c[1] >> 4) * 16 + (c[0] >> 4); };
  for (int i = 0; i < presets; ++i) {
    std::array<int, 3> c{palette[i].r, palette[i].g, palette[i].b};
    working.push_back(c);
    // Presets are stored before any pixel, so a preset comes first in its cell, or behind an
    // earlier preset, and a pixel falling there later does not raise the distinct count.
    cells[key(c)].push_back(c);
  }
  // Each preset counts as one even when two share a cell, so this number can exceed the number of
  // filled cells. Two equal presets and no pixels count as 2 yet yield a single colour.
  int distinct = presets;
  for (int i = 0; i < pixelCount; ++i) {
    std::array<int, 3> c{pixels[i].r, pixels[i].g, pixels[i].b};
    auto& cell = cells[key(c)];
    if (cell.empty()) ++distinct;
    cell.push_back(c);
  }
  // The test is strict: exactly maxColours distinct colours already take the selection path, where
  // the output follows the order of choice instead of key order.
  if (distinct < maxColours) {
    // Presets lose their places here. They come back through the cells that hold them, at the
    // position their key gives.
    working.clear();
    for (auto& cell : cells)
      if (!cell.empty()) working.push_back(cell[0]);
  } else {
    // The farthest-point search needs a colour to measure from. Without presets that is the first
    // colour stored in the filled cell with the lowest key. Sixteen presets fill the list at once,
    // and the loop below never runs.
    if (presets == 0) {
      for (auto& cell : cells)
        if (!cell.empty()) {
          working.push_back(cell[0]);
          break;
        }
    }
    while (int(working.size()) < maxColours) {
      // Starting below zero lets a colour at distance 0 be picked. This matters when repeated
      // presets leave fewer different colours than places: the loop then adds a colour again and
      // still ends.
      int best = -1;
      std::array<int, 3> pick{};
      for (auto& cell : cells)
        for (auto& c : cell) {
          // 3 * 256 * 256, above the largest possible squared distance of 3 * 255 * 255 = 195075,
          // so the first working colour always replaces it.
          int d = 196608;
          for (auto& w : working) {
            const int e = (c[0] - w[0]) * (c[0] - w[0]) + (c[1] - w[1]) * (c[1] - w[1]) +
                          (c[2] - w[2]) * (c[2] - w[2]);
            if (e < d) d = e;
          }
          // Only a strictly larger distance wins, so ties go to the lower key and, inside a cell,
          // to the colour stored first. A fast version must keep this order to give the same
          // palette.
          if (d > best) {
            best = d;
            pick = c;
          }
        }
      working.push_back(pick);
    }
  }
  // The low four bits are dropped only now; the distances above use the full 8-bit values. Masking
  // earlier could change which colour is farthest.
  for (size_t i = 0; i < working.size(); ++i)
    palette[i] = {uint8_t(working[i][0] & 0xF0), uint8_t(working[i][1] & 0xF0), uint8_t(working[i][2] & 0xF0)};
  return int(working.size());
}

}  // namespace

TEST(ColorReduce, ThirtyTwoGreysGiveTheWorkedSelectionOrder) {
  std::vector<Rgb> pixels;
  for (int g = 0; g < 256; g += 8) pixels.push_back({uint8_t(g), uint8_t(g), uint8_t(g)});
  std::array<Rgb, 16> palette{};
  palette[15] = {1, 2, 3};
  ASSERT_EQ(ColorReduce(pixels.data(), int(pixels.size()), palette.data(), -1), 15);
  // The 32 greys fill 16 cells, one more than the 15 places, so the selection runs. From 0 the
  // farthest is 248, stored as 240. Next, 120 and 128 both lie 120 from their nearest chosen grey;
  // 120 comes first and is stored as 112. Then 184 is 64 away from both 120 and 248, and gives
  // 176.
  const auto expected = greys({0, 240, 112, 176, 48, 80, 144, 208, 16, 32, 64, 96, 128, 160, 192});
  for (int i = 0; i < 15; ++i) EXPECT_EQ(palette[i], expected[i]) << "entry " << i;
  EXPECT_EQ(palette[15], (Rgb{1, 2, 3})) << "entries past the count stay untouched";
}

TEST(ColorReduce, FewColoursComeOutInKeyOrderPresetsIncluded) {
  const std::vector<Rgb> pixels{{200, 10, 10}, {5, 5, 5}, {17, 40, 250}, {205, 12, 9}};
  std::array<Rgb, 16> palette{};
  // {200, 10, 10} and {205, 12, 9} share key 12, so four pixels make three colours.
  ASSERT_EQ(ColorReduce(pixels.data(), 4, palette.data(), -1), 3);
  EXPECT_EQ(palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(palette[1], (Rgb{192, 0, 0}));
  EXPECT_EQ(palette[2], (Rgb{16, 32, 240}));

  std::array<Rgb, 16> withPresets{};
  withPresets[0] = {255, 255, 255};
  withPresets[1] = {0, 0, 250};
  ASSERT_EQ(ColorReduce(pixels.data(), 4, withPresets.data(), 2), 5);
  // The keys are 0, 12, 3840, 3873 and 4095. The white preset passed at index 0 therefore ends up
  // last.
  const std::array<Rgb, 5> expected{{{0, 0, 0}, {192, 0, 0}, {0, 0, 240}, {16, 32, 240}, {240, 240, 240}}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(withPresets[i], expected[i]) << "entry " << i;
}

TEST(ColorReduce, LowBitsShareACellAndTheFirstPixelRepresentsIt) {
  const std::vector<Rgb> pixels{{37, 70, 99}, {47, 79, 111}, {32, 64, 96}};
  std::array<Rgb, 16> palette{};
  ASSERT_EQ(ColorReduce(pixels.data(), 3, palette.data(), 0), 1);
  EXPECT_EQ(palette[0], (Rgb{32, 64, 96}));
}

TEST(ColorReduce, PresetsKeepTheirPlacesWhenTheSelectionRuns) {
  std::vector<Rgb> pixels;
  for (int i = 0; i < 40; ++i) pixels.push_back({uint8_t(i * 6), uint8_t(255 - i * 6), uint8_t(i * 3)});
  std::array<Rgb, 16> palette{};
  palette[0] = {255, 255, 255};
  palette[1] = {3, 200, 17};
  palette[2] = {250, 5, 5};
  ASSERT_EQ(ColorReduce(pixels.data(), int(pixels.size()), palette.data(), 3), 16);
  EXPECT_EQ(palette[0], (Rgb{240, 240, 240}));
  EXPECT_EQ(palette[1], (Rgb{0, 192, 16}));
  EXPECT_EQ(palette[2], (Rgb{240, 0, 0}));
}

TEST(ColorReduce, SixteenPresetsAndEmptyInputs) {
  std::array<Rgb, 16> palette{};
  for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16 + 5), uint8_t(255 - i), uint8_t(i)};
  const auto before = palette;
  const Rgb pixel{9, 9, 9};
  // The presets already take all 16 places, so the pixel is not considered and the entries are
  // only masked.
  ASSERT_EQ(ColorReduce(&pixel, 1, palette.data(), 16), 16);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(palette[i], (Rgb{uint8_t(before[i].r & 0xF0), uint8_t(before[i].g & 0xF0), uint8_t(before[i].b & 0xF0)}));

  std::array<Rgb, 16> untouched{};
  untouched.fill({7, 7, 7});
  EXPECT_EQ(ColorReduce(nullptr, 0, untouched.data(), -1), 0);
  EXPECT_EQ(ColorReduce(nullptr, 0, untouched.data(), 0), 0);
  EXPECT_EQ(untouched[0], (Rgb{7, 7, 7}));
}

// Random inputs of the sizes the engine uses (and one above the frame
// capacity), with clustered and duplicated colours so that ties, shared cells
// and presets inside pixel cells all occur.
static void ExpectLiteralResultsOnRandomInputs() {
  std::mt19937 rng(12345);
  const int sizes[] = {0, 1, 5, 14, 15, 16, 30, 192, 384, 1000, 4096, 5000};
  const int presetCounts[] = {-1, 0, 1, 4, 12, 15, 16};
  for (int size : sizes) {
    for (int presetCount : presetCounts) {
      for (int round = 0; round < 6; ++round) {
        // Rounds differ in how spread the colours are: few cells, coarse
        // levels (many exact ties), full range.
        const int spread = round % 3;
        auto channel = [&]() -> uint8_t {
          if (spread == 0) return uint8_t(rng() % 48);
          // Nine steps but eight levels: 8 * 32 = 256 wraps to 0 in a byte, which makes 0 twice as
          // likely as the others.
          if (spread == 1) return uint8_t((rng() % 9) * 32);
          return uint8_t(rng() % 256);
        };
        std::vector<Rgb> pixels(static_cast<size_t>(size));
        for (auto& p : pixels) p = {channel(), channel(), channel()};
        for (size_t i = 1; i < pixels.size(); i += 7) pixels[i] = pixels[i - 1];
        std::array<Rgb, 16> fast{};
        // All 16 entries get random values, not just the presets, so the comparison at the end
        // also shows that entries past the count are left alone.
        for (auto& p : fast) p = {channel(), channel(), channel()};
        if (round == 5 && size > 0) fast[0] = pixels[0];
        auto literal = fast;
        const int n = ColorReduce(pixels.data(), size, fast.data(), presetCount);
        const int m = referenceReduce(pixels.data(), size, literal.data(), presetCount);
        ASSERT_EQ(n, m) << "size " << size << " presets " << presetCount << " round " << round;
        for (int i = 0; i < 16; ++i)
          ASSERT_EQ(fast[i], literal[i]) << "entry " << i << " size " << size << " presets " << presetCount
                                         << " round " << round;
      }
    }
  }
}

// The sweep chosen for this test, put back to the default afterwards.
class ColorReduceSweep : public ::testing::Test {
 protected:
  // The choice of sweep outlives a test. TearDown also runs after a failed assertion or a skip, so
  // the next test does not inherit the baseline.
  void TearDown() override { UseWideKernels(true); }
};

TEST_F(ColorReduceSweep, BaselineMatchesTheLiteralAlgorithmOnRandomInputs) {
  ASSERT_FALSE(UseWideKernels(false));
  ExpectLiteralResultsOnRandomInputs();
}

TEST_F(ColorReduceSweep, WideMatchesTheLiteralAlgorithmOnRandomInputs) {
  if (!UseWideKernels(true)) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  ExpectLiteralResultsOnRandomInputs();
}

// Both sweeps on the same pixels of photo-like lines, with the presets the
// line palettes pass: the same palettes entry for entry.
TEST_F(ColorReduceSweep, BaselineAndWideAgreeOnPhotoLikeLines) {
  // Without the wide sweep both runs below would use the baseline, and their agreement would prove
  // nothing.
  if (!UseWideKernels(true)) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    const int size = 1 + int(rng() % 400);
    std::vector<Rgb> pixels(static_cast<size_t>(size));
    const int base = int(rng() % 200);
    for (int i = 0; i < size; ++i) {
      // The ramp is at most 199 + 39 = 238, so adding up to 15 stays within a byte, and 255 - 238
      // - 15 = 2 keeps green from wrapping.
      const int ramp = base + i * 40 / size;
      pixels[size_t(i)] = {uint8_t(ramp + rng() % 16), uint8_t(255 - ramp - rng() % 16),
                           uint8_t(rng() % 64 + ramp / 2)};
    }
    // Covers -1 to 16, every preset count the reference version distinguishes.
    const int presetCount = int(rng() % 18) - 1;
    std::array<Rgb, 16> seeded{};
    // Presets are drawn from the pixels, so they fall into filled cells and may repeat.
    for (auto& p : seeded) p = pixels[rng() % pixels.size()];
    auto wide = seeded, baseline = seeded;
    UseWideKernels(true);
    const int n = ColorReduce(pixels.data(), size, wide.data(), presetCount);
    UseWideKernels(false);
    const int m = ColorReduce(pixels.data(), size, baseline.data(), presetCount);
    ASSERT_EQ(n, m) << "round " << round;
    ASSERT_EQ(wide, baseline) << "round " << round;
  }
}

TEST(NearestColor, ExactMatchThenLeastDistanceLowestIndexWins) {
  const std::array<Rgb, 3> palette{{{0, 0, 0}, {240, 240, 240}, {112, 112, 112}}};
  // 60 is 52 away from 112 but 60 away from 0. At 56 both are equally far, and index 0 wins.
  EXPECT_EQ(NearestColor(palette.data(), 60, 60, 60, 3), 2);
  EXPECT_EQ(NearestColor(palette.data(), 56, 56, 56, 3), 0) << "half-way goes to the lower index";
  EXPECT_EQ(NearestColor(palette.data(), 300, 300, 300, 3), 1) << "300 is looked up as 255";
  EXPECT_EQ(NearestColor(palette.data(), -20, 5, 0, 3), 0);
  // An empty palette also answers 0, so the result alone does not tell it from a match at index 0.
  EXPECT_EQ(NearestColor(palette.data(), 60, 60, 60, 0), 0);
  EXPECT_EQ(NearestColor(palette.data(), 240, 240, 240, 1), 0) << "only the first count entries are seen";

  const std::array<Rgb, 4> twice{{{10, 20, 30}, {200, 0, 0}, {10, 20, 30}, {0, 0, 200}}};
  EXPECT_EQ(NearestColor(twice.data(), 10, 20, 30, 4), 0);
  // Entries 0 and 2 are equal and both at squared distance 4, so the lower index must win for near
  // matches as it does for exact ones.
  EXPECT_EQ(NearestColor(twice.data(), 12, 20, 30, 4), 0);
  EXPECT_EQ(NearestColor(twice.data(), 0, 0, 190, 4), 3);
}
