// Whole programs: for conversions with and without sprites, in one frame
// and in two, every bank of the cartridge G writes equals what pasmo makes
// of the same build script and the files it reads and includes (rewritten
// into pasmo's syntax).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "app/core/batch_run.h"
#include "output/output_helpers.h"
#include "support/pasmo.h"

namespace {

// Returns 256 two-digit cells, row by row: "01" inside the shape, "00" outside; a mask that is not
// round is "01" throughout.
std::string Mask(bool round) {
  std::string text;
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column) {
      // Doubled coordinates keep the centre, which falls between cells 7 and 8, on whole numbers:
      // 0..15 becomes -15..15. Row 0, column 7 gives 1 + 225 = 226, inside 256; the corner gives
      // 450, outside.
      const int dx = 2 * column - 15, dy = 2 * row - 15;
      text += !round || dx * dx + dy * dy < 16 * 16 ? "01" : "00";
    }
  return text;
}

std::string Description(int count) {
  std::string xml = "<sprites>\n";
  for (int k = 0; k < count; ++k) {
    // Eight sprites to a row, staggered by 0, 30 or 60 lines: k = 8 starts the second row at x 16,
    // y 20 + 120 + 60 = 200.
    const int x = 16 + (k % 8) * 44, y = 20 + (k / 8) * 120 + (k % 3) * 30;
    xml += "\t<sprite x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\">\n\t\t<mask>" + Mask(k % 2 == 0) + "</mask>\n\t</sprite>\n";
  }
  return xml + "</sprites>\n";
}

struct Conversion {
  const char* name;
  const char* picture;  // below the source folder
  int sprites;
  float dither;
  int frames = 1;  // 2: the two-frame script, its code in banks 0 and 4
};

class CartridgeAgainstPasmo : public testing::TestWithParam<Conversion> {};

TEST_P(CartridgeAgainstPasmo, EveryBankIsPasmos) {
  ASSERT_TRUE(pasmo::Available()) << "pasmo is missing: run tools/install-deps.sh";
  const Conversion& c = GetParam();
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.png",
                     outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/" + c.picture));
  if (c.sprites > 0) outtest::WriteFile("pic.xml", Description(c.sprites));
  BatchOptions options;
  options.settings.ditherStrength = c.dither;
  if (c.frames != 1) options.settings.frames = c.frames;
  testing::internal::CaptureStdout();
  ConvertPicture(options, "pic.png");
  testing::internal::GetCapturedStdout();
  // 16 x 16 pixels at 4 bits make 128 bytes a sprite. Without this check, a conversion that
  // dropped its sprites could still agree with pasmo.
  ASSERT_EQ(outtest::ReadFile("pic.spr").size(), 128u * c.sprites);

  std::map<int, std::string> theirs;
  std::string error;
  ASSERT_TRUE(pasmo::AssembleBanks("piccpr.asm", theirs, error)) << error;
  const std::string cartridge = outtest::ReadFile("pic.cpr");
  ASSERT_EQ(theirs.size(), c.frames == 2 ? 7u : 4u);
  // A 12-byte RIFF header, then an 8-byte chunk header before each bank: four banks make 65580
  // bytes.
  ASSERT_EQ(cartridge.size(), 12 + theirs.size() * (8 + 16384));
  for (const auto& [bank, bytes] : theirs) {
    // Skips the chunk header too, so bank 1 starts at 12 + 16392 + 8 = 16412.
    const std::string ours = cartridge.substr(12 + bank * (8 + 16384) + 8, 16384);
    size_t used = 0;
    // Only printed, to show whether a match is between banks that hold anything.
    for (char b : bytes) used += b != 0;
    size_t differ = 0;
    for (size_t i = 0; i < bytes.size(); ++i) differ += bytes[i] != ours[i];
    EXPECT_EQ(differ, 0u) << c.name << " bank " << bank;
    std::printf("%s: bank %d: %zu of 16384 bytes differ from pasmo (%zu non-zero)\n", c.name, bank,
                differ, used);
  }
}

// The names become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Conversions, CartridgeAgainstPasmo,
    testing::Values(Conversion{"sample", "examples/sample.png", 0, 0.3f},
                    Conversion{"sample3", "examples/sample.png", 3, 0.3f},
                    Conversion{"ladybird16", "tests/data/photos/ladybird.png", 16, 0.5f},
                    Conversion{"storm7", "tests/data/photos/storm.png", 7, 0.0f},
                    Conversion{"ladybird5TwoFrames", "tests/data/photos/ladybird.png", 5, 0.3f, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
