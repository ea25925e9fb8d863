// Quality figures: CIEDE2000 against the published test pairs, the sRGB to
// L*a*b* conversion, PSNR and the mean colour difference of whole pictures.
#include "measure/figures.h"
#include "gfx/wide_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "support/photo_picture.h"
#include "support/without_threads.h"

namespace {

struct DeltaCase {
  int pair;  // number of the pair in the published table
  Lab first, second;
  double expected;
};

// Pairs of the test data published with the formula (Sharma, Wu and Dalal
// 2005). They are chosen to reach every branch: the a' rescaling near the
// neutral axis, achromatic colours (hue 0), the hue difference and the mean
// hue wrapping around 180 and 360 degrees, large and small differences.
TEST(DeltaE2000, MatchesThePublishedTestPairs) {
  const DeltaCase cases[] = {
      {1, {50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
      {2, {50.0, 3.1571, -77.2803}, {50.0, 0.0, -82.7485}, 2.8615},
      {4, {50.0, -1.3802, -84.2814}, {50.0, 0.0, -82.7485}, 1.0000},
      {7, {50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
      {8, {50.0, -1.0, 2.0}, {50.0, 0.0, 0.0}, 2.3669},
      {9, {50.0, 2.49, -0.001}, {50.0, -2.49, 0.0009}, 7.1792},
      {10, {50.0, 2.49, -0.001}, {50.0, -2.49, 0.0010}, 7.1792},
      {11, {50.0, 2.49, -0.001}, {50.0, -2.49, 0.0011}, 7.2195},
      {13, {50.0, -0.001, 2.49}, {50.0, 0.0009, -2.49}, 4.8045},
      {14, {50.0, -0.001, 2.49}, {50.0, 0.0010, -2.49}, 4.8045},
      {15, {50.0, -0.001, 2.49}, {50.0, 0.0011, -2.49}, 4.7461},
      {16, {50.0, 2.5, 0.0}, {50.0, 0.0, -2.5}, 4.3065},
      {17, {50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
      {19, {50.0, 2.5, 0.0}, {56.0, -27.0, -3.0}, 31.9030},
      {22, {50.0, 2.5, 0.0}, {50.0, 3.2972, 0.0}, 1.0000},
      {25, {60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {29, {22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
      {31, {90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
      {33, {6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
      {34, {2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const DeltaCase& c : cases) {
    SCOPED_TRACE("pair " + std::to_string(c.pair));
    EXPECT_NEAR(DeltaE2000(c.first, c.second), c.expected, 5e-5);
    // The difference is symmetric; the table lists each pair one way round.
    EXPECT_NEAR(DeltaE2000(c.second, c.first), c.expected, 5e-5);
  }
}

TEST(DeltaE2000, IsZeroForEqualColoursAndHundredFromBlackToWhite) {
  EXPECT_EQ(DeltaE2000({40.0, 12.0, -7.0}, {40.0, 12.0, -7.0}), 0.0);
  EXPECT_NEAR(DeltaE2000({0.0, 0.0, 0.0}, {100.0, 0.0, 0.0}), 100.0, 1e-9);
}

TEST(SrgbToLab, GivesTheKnownValuesUnderD65) {
  struct Case {
    Rgb rgb;
    Lab lab;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0.0, 0.0, 0.0}},
      {{255, 255, 255}, {100.0, 0.0, 0.0}},
      {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
      {{0, 255, 0}, {87.7347, -86.1827, 83.1793}},
      {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
      {{128, 128, 128}, {53.5850, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rgb.r) + "," + std::to_string(c.rgb.g) + "," +
                 std::to_string(c.rgb.b));
    Lab lab = SrgbToLab(c.rgb);
    EXPECT_NEAR(lab.L, c.lab.L, 0.005);
    EXPECT_NEAR(lab.a, c.lab.a, 0.005);
    EXPECT_NEAR(lab.b, c.lab.b, 0.005);
  }
}

TEST(SrgbToLab, AgreesWithTheTextbookConversionAcrossTheCube) {
  // The conversion takes its cube roots by iteration; it must agree with the
  // plain formula (std::cbrt) to far below any printed digit.
  auto linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto f = [](double t) {
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
  };
  double worst = 0.0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        const double lr = linear(r), lg = linear(g), lb = linear(b);
        const double fx = f((0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047);
        const double fy = f(0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb);
        const double fz = f((0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883);
        const Lab lab = SrgbToLab({uint8_t(r), uint8_t(g), uint8_t(b)});
        worst = std::max({worst, std::fabs(lab.L - (116 * fy - 16)),
                          std::fabs(lab.a - 500 * (fx - fy)), std::fabs(lab.b - 200 * (fy - fz))});
      }
  EXPECT_LT(worst, 1e-11);
}

TEST(ComputeQuality, IdenticalPicturesHaveInfinitePsnrAndNoDifference) {
  std::vector<uint8_t> picture(3 * 10);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 37);
  QualityFigures figures = ComputeQuality(picture.data(), picture.data(), 10);
  EXPECT_TRUE(std::isinf(figures.psnr) && figures.psnr > 0);
  EXPECT_EQ(figures.meanDeltaE, 0.0);
}

TEST(ComputeQuality, AveragesOverAllSamplesAndPixels) {
  // Every sample off by one: mean squared error 1.
  std::vector<uint8_t> target(3 * 8, 100), result(3 * 8, 101);
  EXPECT_NEAR(ComputeQuality(target.data(), result.data(), 8).psnr, 48.1308, 5e-5);

  // One pixel of 40 black against white, the others equal: the squared error
  // of that pixel is spread over all samples and its difference of 100 over
  // all pixels.
  std::vector<uint8_t> black(3 * 40, 0), mixed(3 * 40, 0);
  mixed[3 * 17] = mixed[3 * 17 + 1] = mixed[3 * 17 + 2] = 255;
  QualityFigures figures = ComputeQuality(black.data(), mixed.data(), 40);
  EXPECT_NEAR(figures.psnr, 10.0 * std::log10(40.0), 1e-9);
  // White is L* 100 only to the precision of the sRGB matrix.
  EXPECT_NEAR(figures.meanDeltaE, 100.0 / 40.0, 1e-5);
}

TEST(ComputeQuality, MeanIsThatOfEveryPixelsOwnDifference) {
  // Few colours on each side, so that pairs repeat (as in flat areas), and
  // many pixels, so that the memories of colours and pairs see collisions.
  const int count = 60000;
  std::vector<uint8_t> target(3 * count), result(3 * count);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const bool flat = i % 3 != 0;  // two thirds from small palettes, the rest anything
    for (int c = 0; c < 3; ++c) {
      target[3 * i + c] = static_cast<uint8_t>(flat ? 40 * (next() % 6) : next());
      result[3 * i + c] = static_cast<uint8_t>(flat ? 48 * (next() % 5) : next());
    }
    const uint8_t* p = &target[3 * i];
    const uint8_t* q = &result[3 * i];
    sum += DeltaE2000(SrgbToLab({p[0], p[1], p[2]}), SrgbToLab({q[0], q[1], q[2]}));
  }
  EXPECT_NEAR(ComputeQuality(target.data(), result.data(), count).meanDeltaE, sum / count, 1e-12);
}

TEST(ComputeQuality, AnswersAgainOnlyForUnchangedPictures) {
  std::vector<uint8_t> target(3 * 50), result(3 * 50);
  for (size_t i = 0; i < target.size(); ++i) {
    target[i] = static_cast<uint8_t>(i * 7);
    result[i] = static_cast<uint8_t>(i * 7 + i % 5);
  }
  const QualityFigures first = ComputeQuality(target.data(), result.data(), 50);
  const QualityFigures again = ComputeQuality(target.data(), result.data(), 50);
  EXPECT_EQ(again.psnr, first.psnr);
  EXPECT_EQ(again.meanDeltaE, first.meanDeltaE);

  // The same buffers with one changed byte, then a shorter count, are new
  // pictures and measured anew.
  result[3 * 20 + 1] ^= 0x40;
  const QualityFigures changed = ComputeQuality(target.data(), result.data(), 50);
  EXPECT_NE(changed.psnr, first.psnr);
  EXPECT_NE(changed.meanDeltaE, first.meanDeltaE);
  target[0] ^= 0x40;
  EXPECT_NE(ComputeQuality(target.data(), result.data(), 50).psnr, changed.psnr);
  EXPECT_NE(ComputeQuality(target.data(), result.data(), 20).psnr,
            ComputeQuality(target.data(), result.data(), 50).psnr);
}

// The figures as the program first computed them, pixel by pixel with the
// one-pixel functions and no shortcut but skipping equal colours: the
// reference the faster measure must match bit for bit.
QualityFigures ReferenceFigures(const uint8_t* target, const uint8_t* result, int count) {
  uint64_t squaredError = 0;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = target + 3 * i;
    const uint8_t* q = result + 3 * i;
    const int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
    const uint32_t e = dr * dr + dg * dg + db * db;
    if (e == 0) continue;
    squaredError += e;
    sum += DeltaE2000(SrgbToLab({p[0], p[1], p[2]}), SrgbToLab({q[0], q[1], q[2]}));
  }
  const double mse = static_cast<double>(squaredError) / (3.0 * count);
  return {mse == 0.0 ? std::numeric_limits<double>::infinity()
                     : 10.0 * std::log10(255.0 * 255.0 / mse),
          sum / count};
}

// Working and converted pictures of the test photographs and of synthetic
// photo-like pictures, under a few settings of the conversion.
struct MeasuredPair {
  std::string name;
  std::vector<uint8_t> work, result;
};

std::vector<MeasuredPair> ConvertedPictures() {
  std::vector<std::vector<uint8_t>> sources;
  std::vector<std::string> names;
  const std::filesystem::path photos = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/photos";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(photos, ec)) {
    if (entry.path().extension() != ".png") continue;
    ConversionState state;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadPicture(state, entry.path().c_str()).ok());
    testing::internal::GetCapturedStdout();
    sources.push_back(state.sourceImage->data);
    names.push_back(entry.path().filename().string());
  }
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    sources.push_back(photo::MakePhotoPicture(seed));
    names.push_back("synthetic " + std::to_string(seed));
  }
  std::vector<MeasuredPair> pairs;
  for (size_t k = 0; k < sources.size(); ++k) {
    ConversionState state;
    InstallPicture(state, sources[k]);
    state.ditherStrength = k % 2 == 0 ? 0.0f : 0.5f;
    state.sharpenAmount = k % 3 == 0 ? 0.3f : 0.0f;
    AdjustPicture(state);
    EXPECT_TRUE(RunConversionPass(state).ok());
    const uint8_t* work = state.workPicture();
    pairs.push_back({names[k], std::vector<uint8_t>(work, work + PICTURE_BYTES), state.resultPicture});
  }
  return pairs;
}

TEST(MeasureQuality, EqualsTheOnePixelFiguresOnConvertedPictures) {
  const std::vector<MeasuredPair> pairs = ConvertedPictures();
  ASSERT_GE(pairs.size(), 3u);
  const int count = PICTURE_WIDTH * PICTURE_HEIGHT;
  for (const MeasuredPair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const QualityFigures expected = ReferenceFigures(pair.work.data(), pair.result.data(), count);
    ASSERT_GT(expected.meanDeltaE, 0.0);
    for (bool wide : {true, false})
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(std::string(wide ? "four lanes" : "one pixel") + ", threads " +
                     std::to_string(threads));
        UseWideKernels(wide);
        SetQualityThreads(threads);
        std::vector<double> map;
        const QualityFigures figures =
            MeasureQuality(pair.work.data(), pair.result.data(), count, map);
        EXPECT_EQ(figures.psnr, expected.psnr);
        EXPECT_EQ(figures.meanDeltaE, expected.meanDeltaE);
        ASSERT_EQ(map.size(), static_cast<size_t>(count));
        if (threads == 3) {  // the map itself, pixel by pixel, once per path
          int wrong = 0;
          for (int i = 0; i < count; ++i) {
            const uint8_t* p = &pair.work[3 * i];
            const uint8_t* q = &pair.result[3 * i];
            wrong += map[i] != DeltaE2000(SrgbToLab({p[0], p[1], p[2]}),
                                          SrgbToLab({q[0], q[1], q[2]}));
          }
          EXPECT_EQ(wrong, 0);
        }
      }
  }
  UseWideKernels(true);
  SetQualityThreads(0);
}

TEST(MeasureQuality, WithoutThreadsTheFiguresOfOneThread) {
  // In a child whose threads the system refuses (a process limit of 0), the
  // figures are measured on the calling thread instead of ending the
  // program with an escaped exception.
  const std::vector<MeasuredPair> pairs = ConvertedPictures();
  ASSERT_FALSE(pairs.empty());
  const MeasuredPair& pair = pairs.front();
  const int count = PICTURE_WIDTH * PICTURE_HEIGHT;
  using namespace withoutthreads;
  const int status = StatusInChild([&] {
    SetQualityThreads(1);
    std::vector<double> map;
    const QualityFigures one = MeasureQuality(pair.work.data(), pair.result.data(), count, map);
    if (!RefuseThreads()) return kNoLimit;
    SetQualityThreads(8);
    const QualityFigures none = MeasureQuality(pair.work.data(), pair.result.data(), count, map);
    return none.psnr == one.psnr && none.meanDeltaE == one.meanDeltaE && one.meanDeltaE > 0.0 ? 0 : 2;
  });
  if (status == kNoLimit) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0) << "2: other figures than on one thread, 5: an exception escaped, above 128: ended "
                          "by a signal";
}

TEST(MeasureQuality, EqualsTheOnePixelFiguresOffTheGridAndOnOddCounts) {
  // Results with any colour (not a converted picture), neutral and opposite
  // hues among them, and counts that leave lanes and pieces uneven.
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int count : {1, 5, 8191, 8193, 40001}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<uint8_t> target(3 * count), result(3 * count);
    for (int i = 0; i < count; ++i) {
      const int kind = i % 4;
      for (int c = 0; c < 3; ++c) {
        target[3 * i + c] = static_cast<uint8_t>(next());
        result[3 * i + c] = static_cast<uint8_t>(next());
      }
      if (kind == 1) result[3 * i + 1] = result[3 * i + 2] = result[3 * i];  // grey
      if (kind == 2) std::fill_n(&target[3 * i], 3, static_cast<uint8_t>(next()));
      if (kind == 3) std::copy_n(&target[3 * i], 3, &result[3 * i]);  // equal
    }
    const QualityFigures expected = ReferenceFigures(target.data(), result.data(), count);
    for (bool wide : {true, false}) {
      UseWideKernels(wide);
      SetQualityThreads(4);
      std::vector<double> map;
      const QualityFigures figures = MeasureQuality(target.data(), result.data(), count, map);
      EXPECT_EQ(figures.psnr, expected.psnr) << wide;
      EXPECT_EQ(figures.meanDeltaE, expected.meanDeltaE) << wide;
      EXPECT_EQ(map[count - 1] == 0.0, count % 4 == 0) << wide;  // an equal pair has no difference
    }
  }
  UseWideKernels(true);
  SetQualityThreads(0);
}

// A state whose working picture is one colour and whose result is another.
ConversionState TwoColourState(Rgb work, Rgb result) {
  ConversionState state;
  state.sourceImage.emplace();
  state.sourceImage->width = PICTURE_WIDTH;
  state.sourceImage->height = PICTURE_HEIGHT;
  state.sourceImage->data.resize(PICTURE_BYTES);
  state.resultPicture.resize(PICTURE_BYTES);
  for (int i = 0; i < PICTURE_BYTES; i += 3) {
    state.sourceImage->data[i] = work.r;
    state.sourceImage->data[i + 1] = work.g;
    state.sourceImage->data[i + 2] = work.b;
    state.resultPicture[i] = result.r;
    state.resultPicture[i + 1] = result.g;
    state.resultPicture[i + 2] = result.b;
  }
  return state;
}

TEST(ComputeQuality, MeasuresTheWorkingPictureAgainstTheResult) {
  ConversionState state = TwoColourState({10, 20, 30}, {12, 22, 32});
  QualityFigures figures = ComputeQuality(state);
  EXPECT_NEAR(figures.psnr, 10.0 * std::log10(65025.0 / 4.0), 1e-9);
  EXPECT_NEAR(figures.meanDeltaE, DeltaE2000(SrgbToLab({10, 20, 30}), SrgbToLab({12, 22, 32})),
              1e-9);
  EXPECT_GT(figures.meanDeltaE, 0.0);
}

TEST(LogQualityFigures, LogsOneInfoLineOfTheDriver) {
  // Black against white everywhere: PSNR 0 dB, difference 100.
  ConversionState state = TwoColourState({0, 0, 0}, {255, 255, 255});
  testing::internal::CaptureStdout();
  LogQualityFigures(state);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" (velmov4) L1480 - Build - PSNR 0.00 dB, mean dE2000 100.00\n"),
            std::string::npos)
      << out;
}

}  // namespace
