// Framing of a loaded picture: every fit and gravity on a portrait, a square
// and a wide picture, judged by the working picture's first and last rows and
// columns against the source. The source is a gradient (red across, green
// down, blue 128), so each edge of the working picture tells which source
// column or row it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "convert/engine_internal.h"
#include "convert/frame_geometry.h"

namespace {

std::unique_ptr<PNGImage> Gradient(int width, int height) {
  auto image = std::make_unique<PNGImage>();
  image->width = width;
  image->height = height;
  image->depth = 8;
  image->colorType = 2;
  image->data.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image->data.data() + (static_cast<size_t>(y) * width + x) * 3;
      p[0] = static_cast<uint8_t>(width > 1 ? std::lround(x * 255.0 / (width - 1)) : 0);
      p[1] = static_cast<uint8_t>(height > 1 ? std::lround(y * 255.0 / (height - 1)) : 0);
      p[2] = 128;
    }
  return image;
}

struct FrameCase {
  const char* name;
  int width, height;
  Framing framing;
  // Source columns and rows that reach the working picture's edges, and the
  // working columns and rows they are placed in (the rest black).
  int firstColumn, lastColumn, firstRow, lastRow;
  int placeLeft, placeRight, placeTop, placeBottom;
};

constexpr Framing F(FitMode fit, Gravity gravity = Gravity::Center) { return Framing{fit, gravity}; }

// Portrait 384 x 768: cut keeps 240 rows, pad shows it 120 columns wide.
// Square 540 x 540: cut keeps 337 rows, pad shows it 240 columns wide.
// Wide 960 x 300: cut keeps 480 columns, pad shows it 135 rows high.
const FrameCase kCases[] = {
    {"portrait default", 384, 768, F(FitMode::Default), 0, 383, 0, 239, 0, 383, 0, 269},
    {"portrait cut top", 384, 768, F(FitMode::Cut, Gravity::Start), 0, 383, 0, 239, 0, 383, 0, 269},
    {"portrait cut center", 384, 768, F(FitMode::Cut), 0, 383, 264, 503, 0, 383, 0, 269},
    {"portrait cut bottom", 384, 768, F(FitMode::Cut, Gravity::End), 0, 383, 528, 767, 0, 383, 0, 269},
    {"portrait pad left", 384, 768, F(FitMode::Pad, Gravity::Start), 0, 383, 0, 767, 0, 119, 0, 269},
    {"portrait pad center", 384, 768, F(FitMode::Pad), 0, 383, 0, 767, 132, 251, 0, 269},
    {"portrait pad right", 384, 768, F(FitMode::Pad, Gravity::End), 0, 383, 0, 767, 264, 383, 0, 269},
    {"portrait stretch", 384, 768, F(FitMode::Stretch), 0, 383, 0, 767, 0, 383, 0, 269},
    {"square default", 540, 540, F(FitMode::Default), 0, 539, 0, 336, 0, 383, 0, 269},
    {"square cut top", 540, 540, F(FitMode::Cut, Gravity::Start), 0, 539, 0, 336, 0, 383, 0, 269},
    {"square cut center", 540, 540, F(FitMode::Cut), 0, 539, 101, 437, 0, 383, 0, 269},
    {"square cut bottom", 540, 540, F(FitMode::Cut, Gravity::End), 0, 539, 203, 539, 0, 383, 0, 269},
    {"square pad left", 540, 540, F(FitMode::Pad, Gravity::Start), 0, 539, 0, 539, 0, 239, 0, 269},
    {"square pad center", 540, 540, F(FitMode::Pad), 0, 539, 0, 539, 72, 311, 0, 269},
    {"square pad right", 540, 540, F(FitMode::Pad, Gravity::End), 0, 539, 0, 539, 144, 383, 0, 269},
    {"square stretch", 540, 540, F(FitMode::Stretch), 0, 539, 0, 539, 0, 383, 0, 269},
    {"wide default", 960, 300, F(FitMode::Default), 0, 959, 0, 299, 0, 383, 0, 269},
    {"wide cut left", 960, 300, F(FitMode::Cut, Gravity::Start), 0, 479, 0, 299, 0, 383, 0, 269},
    {"wide cut center", 960, 300, F(FitMode::Cut), 240, 719, 0, 299, 0, 383, 0, 269},
    {"wide cut right", 960, 300, F(FitMode::Cut, Gravity::End), 480, 959, 0, 299, 0, 383, 0, 269},
    {"wide pad top", 960, 300, F(FitMode::Pad, Gravity::Start), 0, 959, 0, 299, 0, 383, 0, 134},
    {"wide pad center", 960, 300, F(FitMode::Pad), 0, 959, 0, 299, 0, 383, 67, 201},
    {"wide pad bottom", 960, 300, F(FitMode::Pad, Gravity::End), 0, 959, 0, 299, 0, 383, 135, 269},
    {"wide stretch", 960, 300, F(FitMode::Stretch), 0, 959, 0, 299, 0, 383, 0, 269},
};

// The gradient's value at a source index, with the slack the resize filter
// takes at an edge: an edge pixel of the result blends the source pixels of
// about one step of the resize.
double Slack(int kept, int placed, int length) {
  return 2.0 + 2.0 * 255.0 * std::max(1.0, static_cast<double>(kept) / placed) / (length - 1);
}

TEST(Framing, EachFitAndGravityKeepsTheExpectedPartOfEachShape) {
  for (const FrameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionState state;
    state.framing = c.framing;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(AcceptPicture(state, Gradient(c.width, c.height), "pic.png").ok());
    testing::internal::GetCapturedStdout();
    const uint8_t* work = state.workPicture();
    auto at = [&](int x, int y) { return work + (y * PICTURE_WIDTH + x) * 3; };
    const double red0 = c.firstColumn * 255.0 / (c.width - 1), red1 = c.lastColumn * 255.0 / (c.width - 1);
    const double green0 = c.firstRow * 255.0 / (c.height - 1), green1 = c.lastRow * 255.0 / (c.height - 1);
    const double redSlack = Slack(c.lastColumn - c.firstColumn + 1, c.placeRight - c.placeLeft + 1, c.width);
    const double greenSlack = Slack(c.lastRow - c.firstRow + 1, c.placeBottom - c.placeTop + 1, c.height);
    // The placed part's edges, along the middle of the other axis.
    const int midX = (c.placeLeft + c.placeRight) / 2, midY = (c.placeTop + c.placeBottom) / 2;
    EXPECT_NEAR(at(c.placeLeft, midY)[0], red0, redSlack);
    EXPECT_NEAR(at(c.placeRight, midY)[0], red1, redSlack);
    EXPECT_NEAR(at(midX, c.placeTop)[1], green0, greenSlack);
    EXPECT_NEAR(at(midX, c.placeBottom)[1], green1, greenSlack);
    // Whole edge rows and columns: the kept part's (blue 128), or black bars.
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
      for (int x : {0, PICTURE_WIDTH - 1, c.placeLeft, c.placeRight}) {
        const bool inside = x >= c.placeLeft && x <= c.placeRight && y >= c.placeTop && y <= c.placeBottom;
        ASSERT_EQ(at(x, y)[2], inside ? 128 : 0) << x << "," << y;
        if (!inside) {
          ASSERT_EQ(at(x, y)[0] + at(x, y)[1], 0) << x << "," << y;
        }
      }
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      for (int y : {0, PICTURE_HEIGHT - 1, c.placeTop, c.placeBottom}) {
        const bool inside = x >= c.placeLeft && x <= c.placeRight && y >= c.placeTop && y <= c.placeBottom;
        ASSERT_EQ(at(x, y)[2], inside ? 128 : 0) << x << "," << y;
      }
    EXPECT_EQ(state.pristinePicture, state.sourceImage->data);
    EXPECT_EQ(state.pictureFrame.sourceWidth, c.width);
    EXPECT_EQ(state.pictureFrame.sourceHeight, c.height);
  }
}

// Without a fit asked for, the framing is the one loading always had, to the
// byte: a narrower picture's top rows resized, a wider one squeezed whole;
// and a picture of the screen's own size is taken as it is by every fit.
TEST(Framing, DefaultIsTheLoadersOwnAndTheScreenSizeIsKept) {
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{960, 300}}) {
    auto image = Gradient(width, height);
    const int rows = static_cast<float>(width) / static_cast<float>(height) < 1.6 ? static_cast<int>(width / 1.6)
                                                                                   : height;
    const std::vector<uint8_t> expected = ImageResize(image->data.data(), width, rows, PICTURE_WIDTH, PICTURE_HEIGHT);
    ConversionState state;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(AcceptPicture(state, std::move(image), "pic.png").ok());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.pristinePicture, expected) << width;
    EXPECT_EQ(out.find("L412"), std::string::npos) << out;
  }
  for (FitMode fit : {FitMode::Cut, FitMode::Pad, FitMode::Stretch}) {
    auto image = Gradient(PICTURE_WIDTH, PICTURE_HEIGHT);
    const std::vector<uint8_t> source = image->data;
    ConversionState state;
    state.framing = F(fit, Gravity::End);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(AcceptPicture(state, std::move(image), "pic.png").ok());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.pristinePicture, source);
    EXPECT_EQ(out.find("L411"), std::string::npos) << out;
  }
}

// A picture one column wide keeps no row when cut to 1.6 : 1: refused as too
// small, as by the default framing (padded, it is a thin strip).
TEST(Framing, APictureTooThinToCutIsRefused) {
  ConversionState state;
  state.framing = F(FitMode::Cut);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Status status = AcceptPicture(state, Gradient(1, 10), "thin.png");
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.exitStatus(), 1);
  EXPECT_NE(err.find("L409"), std::string::npos) << err;
  EXPECT_FALSE(state.sourceImage.has_value());
  state.framing = F(FitMode::Pad);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(AcceptPicture(state, Gradient(1, 10), "thin.png").ok());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(state.pictureFrame.placeWidth, 24);
}

}  // namespace
