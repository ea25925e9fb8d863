// The quality pass as the target sees it: the written raster code and screen
// files of several photographs and sprite sets replayed pen by pen. Four
// writes per block, at most four pens changed per line, the first two
// writes changing no pen the line above shows, no artefact, and the files
// showing exactly the result picture; and the same six files from the same
// input every time.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/start_run.h"
#include "convert/engine_internal.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

using outtest::ScreenPen;

const char* const kOutputs[] = {"piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.xml"};

enum class Sprites { None, Sixteen, RightEdge };

void PlaceSprites(ConversionState& state, Sprites set) {
  static const int sixteen[16][2] = {{20, 10},  {60, 14},  {280, 40},  {300, 48},  {120, 80},  {140, 84},
                                     {200, 90}, {180, 130}, {196, 136}, {230, 140}, {40, 180}, {90, 186},
                                     {300, 190}, {10, 240}, {200, 236}, {368, 254}};
  // Over the last pixels of their lines, where the timing rule looks.
  static const int edge[3][2] = {{368, 30}, {360, 100}, {368, 200}};
  int count = 0;
  const int(*positions)[2] = nullptr;
  if (set == Sprites::Sixteen) count = 16, positions = sixteen;
  if (set == Sprites::RightEdge) count = 3, positions = edge;
  for (int i = 0; i < count; ++i) {
    SpriteRecord& sprite = state.sprites[i];
    sprite.x = positions[i][0];
    sprite.y = positions[i][1];
    for (int k = 0; k < SPRITE_PIXELS; ++k) sprite.mask[k] = (k * 7 + i) % 11 == 0 ? 0 : 1;
  }
  state.spriteCount = count;
}

// Converts photograph `photo` in quality mode and writes the six files into
// the working directory as pic.*; returns the state after G.
std::unique_ptr<ConversionState> ConvertAndWrite(const std::string& photo, Sprites set) {
  outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + photo));
  auto state = std::make_unique<ConversionState>();
  EXPECT_TRUE(StartConversionRun(*state, "pic.png").ok());
  PlaceSprites(*state, set);
  state->qualityMode = true;
  AdjustPicture(*state);
  EXPECT_TRUE(RunSelectedPass(*state).ok());
  EXPECT_TRUE(WriteOutputs(*state));
  return state;
}

int Hex(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

// Pen loads before the picture and the four writes of each block, read back
// from the raster code's text.
struct RasterWrites {
  std::array<int, PENS> initial{};
  std::vector<std::array<std::pair<int, int>, 4>> blocks;  // (pen address, colour word)
};

RasterWrites ParseRaster(const std::string& text) {
  RasterWrites out;
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  size_t i = 0;
  while (i < lines.size() && lines[i] != "RastaLoop") ++i;
  for (int p = 0; p < PENS; ++p) {
    // LD HL,#cccc / LD (#64pp),HL
    const std::string& load = lines.at(i + 1 + 2 * p);
    const std::string& store = lines.at(i + 2 + 2 * p);
    EXPECT_EQ(Hex(store.substr(5, 4)), PEN_REGISTER + 2 * p);
    out.initial[p] = Hex(load.substr(7, 4));
  }
  for (; i < lines.size(); ++i) {
    if (lines[i].rfind("LD IX,#", 0) != 0) continue;
    std::array<std::pair<int, int>, 4> block;
    for (int w = 0; w < 4; ++w) {
      block[w].second = Hex(lines.at(i + w).substr(7, 4));
      block[w].first = Hex(lines.at(i + 4 + w).substr(5, 4));
    }
    out.blocks.push_back(block);
  }
  return out;
}

Rgb FromWord(int word) {
  return Rgb{static_cast<uint8_t>(word & 0xF0), static_cast<uint8_t>((word >> 4) & 0xF0),
             static_cast<uint8_t>((word & 0x0F) << 4)};
}

class QualityFiles : public ::testing::Test {
 protected:
  void SetUp() override { testing::internal::CaptureStdout(); }
  void TearDown() override { output_ = testing::internal::GetCapturedStdout(); }
  outtest::ScratchDir scratch_;
  std::string output_;
};

TEST_F(QualityFiles, WrittenFilesKeepTheLimitsAndTheStrictTiming) {
  const struct {
    const char* photo;
    Sprites sprites;
  } cases[] = {
      {"colorfulcups.png", Sprites::None},  {"colorfulcups.png", Sprites::Sixteen},
      {"storm.png", Sprites::RightEdge},    {"twowings.png", Sprites::Sixteen},
      {"yellowflower.png", Sprites::RightEdge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " sprites " + std::to_string(static_cast<int>(c.sprites)));
    auto state = ConvertAndWrite(c.photo, c.sprites);
    const std::vector<LineRecord> written = state->lineRecords;
    EXPECT_TRUE(WriteOutputs(*state));  // again: G only reads the pass's writes
    EXPECT_EQ(state->artefactCount, 0);
    for (int L = 2; L < PICTURE_HEIGHT; ++L) {
      ASSERT_EQ(state->lineRecords[L].rasterAddress, written[L].rasterAddress) << L;
      ASSERT_EQ(state->lineRecords[L].rasterColour, written[L].rasterColour) << L;
    }

    const RasterWrites raster = ParseRaster(outtest::ReadFile("pic.asm"));
    const std::string screens = outtest::ReadFile("pic.sc1") + outtest::ReadFile("pic.sc2");
    ASSERT_EQ(screens.size(), static_cast<size_t>(SCREEN_BYTES));
    ASSERT_EQ(raster.blocks.size(), static_cast<size_t>(PICTURE_HEIGHT - 2));

    std::array<int, PENS> pens = raster.initial;
    for (int L = 0; L < PICTURE_HEIGHT; ++L) {
      if (L >= 2) {
        // Pens the line above shows (not where sprites cover both halves of
        // a mode-0 pixel), and those of its last 4 pixels.
        const LineRecord& above = state->lineRecords[L - 1];
        std::array<bool, PENS> shown{}, last4{};
        for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
          if (above.coverage[2 * Z] && above.coverage[2 * Z + 1]) continue;
          const int pen = ScreenPen(screens, L - 1, Z);
          shown[pen] = true;
          if (Z >= MODE0_PIXELS - 4) last4[pen] = true;
        }
        std::array<int, PENS> after = pens;
        for (int w = 0; w < 4; ++w) {
          const auto [address, word] = raster.blocks[L - 2][w];
          ASSERT_TRUE(address >= PEN_REGISTER && address < PEN_REGISTER + 2 * PENS && address % 2 == 0)
              << "line " << L << " write " << w;
          const int pen = (address - PEN_REGISTER) / 2;
          const bool changes = word != after[pen];
          if (w == 0) {
            EXPECT_FALSE(last4[pen]) << "line " << L << ": write 0 on a pen the last 4 pixels show";
          }
          if (w < 2) {
            EXPECT_FALSE(changes && shown[pen])
                << "line " << L << ": write " << w << " changes a pen the line above shows";
          }
          after[pen] = word;
        }
        int changed = 0;
        for (int p = 0; p < PENS; ++p) changed += after[p] != pens[p];
        EXPECT_LE(changed, 4) << L;
        pens = after;
      }
      // The files show the result picture wherever no sprite covers it.
      const LineRecord& line = state->lineRecords[L];
      for (int x = 0; x < PICTURE_WIDTH; ++x) {
        if (line.coverage[x]) continue;
        const Rgb shown = FromWord(pens[ScreenPen(screens, L, x / 2)]);
        const uint8_t* result = &state->resultPicture[(L * PICTURE_WIDTH + x) * 3];
        ASSERT_TRUE(shown.r == result[0] && shown.g == result[1] && shown.b == result[2])
            << "line " << L << " column " << x;
      }
    }
  }
  EXPECT_EQ(output_.find("artefact"), std::string::npos);
}

TEST_F(QualityFiles, SameInputGivesTheSameSixFiles) {
  ConvertAndWrite("ladybird.png", Sprites::Sixteen);
  std::vector<std::string> first;
  for (const char* name : kOutputs) first.push_back(outtest::ReadFile(name));
  auto state = ConvertAndWrite("ladybird.png", Sprites::Sixteen);
  for (size_t k = 0; k < first.size(); ++k)
    EXPECT_TRUE(first[k] == outtest::ReadFile(kOutputs[k])) << kOutputs[k];

  // A default pass in between leaves nothing behind that the next quality
  // pass would read.
  state->qualityMode = false;
  ASSERT_TRUE(RunSelectedPass(*state).ok());
  state->qualityMode = true;
  ASSERT_TRUE(RunSelectedPass(*state).ok());
  EXPECT_TRUE(WriteOutputs(*state));
  for (size_t k = 0; k < first.size(); ++k)
    EXPECT_TRUE(first[k] == outtest::ReadFile(kOutputs[k])) << kOutputs[k] << " after a default pass";
}

}  // namespace
