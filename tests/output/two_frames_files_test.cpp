// Two frames as the target sees them: both raster codes, the four screen
// halves and the sprite pack replayed from the written files, pen by pen and
// sprite pixel by sprite pixel. Each frame keeps the limits of one (four
// writes a block, at most four pens changed, writes 0 and 1 changing no pen
// the line above shows, no artefact) and shows exactly its frame; their mean
// is the preview; the flicker bound holds on the replayed pictures; the
// cartridge holds both frames' code and screens. A single-frame G after a
// two-frame one writes today's files.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/start_run.h"
#include "asm/assembler.h"
#include "convert/engine_internal.h"
#include "convert/two_frames.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

using outtest::ScreenPen;

int Hex(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

Rgb FromWord(int word) {
  return Rgb{static_cast<uint8_t>(word & 0xF0), static_cast<uint8_t>((word >> 4) & 0xF0),
             static_cast<uint8_t>((word & 0x0F) << 4)};
}

// What one raster code file does to the registers.
struct RasterFile {
  std::vector<std::array<int, 2>> spritePositions;       // x (doubled), y
  std::array<int, PENS> initialPens{};
  std::array<int, PENS - 1> initialSpritePens{};
  std::vector<std::array<std::pair<int, int>, 4>> blocks;  // per line 2..269: (pen address, colour word)
  std::vector<std::vector<std::pair<int, int>>> spriteWrites;  // per line 2..269: (sprite pen register, word)
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

RasterFile ParseRaster(const std::string& text, const std::string& suffix) {
  RasterFile out;
  const std::vector<std::string> lines = Lines(text);
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("HSP_coordinates" + suffix + " ", 0) != 0) ++i;
  EXPECT_LT(i, lines.size()) << "no HSP_coordinates" << suffix;
  for (++i; i < lines.size() && lines[i].rfind("DEFW #", 0) == 0; ++i) {
    const size_t comma = lines[i].find(",#");
    out.spritePositions.push_back({Hex(lines[i].substr(6, comma - 6)), Hex(lines[i].substr(comma + 2))});
  }
  while (i < lines.size() && lines[i] != "RastaLoop" + suffix) ++i;
  EXPECT_LT(i, lines.size()) << "no RastaLoop" << suffix;
  for (int p = 0; p < PENS + PENS - 1; ++p) {
    const std::string& load = lines.at(i + 1 + 2 * p);
    const std::string& store = lines.at(i + 2 + 2 * p);
    const int address = Hex(store.substr(5, 4)), word = Hex(load.substr(7, 4));
    if (p < PENS) {
      EXPECT_EQ(address, PEN_REGISTER + 2 * p);
      out.initialPens[p] = word;
    } else {
      EXPECT_EQ(address, SPRITE_PEN_REGISTER + 2 * (p - PENS));
      out.initialSpritePens[p - PENS] = word;
    }
  }
  for (; i < lines.size(); ++i) {
    if (lines[i].rfind("LD IX,#", 0) != 0) continue;
    std::array<std::pair<int, int>, 4> block;
    for (int w = 0; w < 4; ++w) {
      block[w].second = Hex(lines.at(i + w).substr(7, 4));
      block[w].first = Hex(lines.at(i + 4 + w).substr(5, 4));
    }
    out.blocks.push_back(block);
    std::vector<std::pair<int, int>> sprite;
    // LD HL,#6422+4k / LD (HL),lo / INC L / LD (HL),hi / INC L / LD (HL),lo / INC L / LD (HL),hi
    if (lines.at(i + 12).rfind("LD HL,#", 0) == 0) {
      const int base = Hex(lines[i + 12].substr(7, 4));
      for (int e = 0; e < 2; ++e) {
        const int lo = Hex(lines.at(i + 13 + 4 * e).substr(9, 2));
        const int hi = Hex(lines.at(i + 15 + 4 * e).substr(9, 2));
        sprite.push_back({base + 2 * e, hi << 8 | lo});
      }
    }
    out.spriteWrites.push_back(sprite);
  }
  return out;
}

// One frame replayed from its files: the picture it shows, checked against
// the limits on the way (failures are test failures).
std::vector<uint8_t> ReplayFrame(const std::string& rasterText, const std::string& suffix, const std::string& screens,
                                 const std::string& pack) {
  std::vector<uint8_t> picture(PICTURE_BYTES, 0);
  const RasterFile raster = ParseRaster(rasterText, suffix);
  EXPECT_EQ(raster.blocks.size(), static_cast<size_t>(PICTURE_HEIGHT - 2));
  EXPECT_EQ(screens.size(), static_cast<size_t>(SCREEN_BYTES));
  if (raster.blocks.size() != static_cast<size_t>(PICTURE_HEIGHT - 2) || screens.size() != SCREEN_BYTES) return picture;
  const int sprites = static_cast<int>(raster.spritePositions.size());
  EXPECT_EQ(pack.size(), static_cast<size_t>(128 * sprites));
  // The sprite pen over each picture pixel (0: none), the lowest index in front.
  std::vector<int> spriteAt(PICTURE_WIDTH * PICTURE_HEIGHT, 0), spritePen(PICTURE_WIDTH * PICTURE_HEIGHT, 0);
  for (int s = sprites - 1; s >= 0; --s) {
    const int sx = raster.spritePositions[s][0] / 2, sy = raster.spritePositions[s][1];
    for (int pixel = 0; pixel < SPRITE_PIXELS; ++pixel) {
      const int x = sx + pixel % SPRITE_SIZE, y = sy + pixel / SPRITE_SIZE;
      const uint8_t byte = static_cast<uint8_t>(pack[128 * s + pixel / 2]);
      const int pen = (pixel & 1) ? (byte & 15) : (byte >> 4);
      if (pen == 0 || x >= PICTURE_WIDTH || y >= PICTURE_HEIGHT) continue;
      spriteAt[y * PICTURE_WIDTH + x] = s + 1;
      spritePen[y * PICTURE_WIDTH + x] = pen;
    }
  }
  std::array<int, PENS> pens = raster.initialPens;
  std::array<int, PENS - 1> spritePens = raster.initialSpritePens;
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    if (L >= 2) {
      // Pens the line above shows: not where sprites cover both halves.
      std::array<bool, PENS> shown{};
      for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
        const int at = (L - 1) * PICTURE_WIDTH + 2 * Z;
        if (!spriteAt[at] || !spriteAt[at + 1]) shown[ScreenPen(screens, L - 1, Z)] = true;
      }
      std::array<int, PENS> after = pens;
      for (int w = 0; w < 4; ++w) {
        const auto [address, word] = raster.blocks[L - 2][w];
        EXPECT_TRUE(address >= PEN_REGISTER && address < PEN_REGISTER + 2 * PENS && address % 2 == 0)
            << "line " << L << " write " << w;
        const int pen = ((address - PEN_REGISTER) / 2) & (PENS - 1);
        EXPECT_FALSE(w < 2 && word != after[pen] && shown[pen])
            << "line " << L << ": write " << w << " changes a pen the line above shows";
        after[pen] = word;
      }
      int changed = 0;
      for (int p = 0; p < PENS; ++p) changed += after[p] != pens[p];
      EXPECT_LE(changed, 4) << "line " << L;
      pens = after;
      for (const auto& [address, word] : raster.spriteWrites[L - 2]) {
        const int q = (address - SPRITE_PEN_REGISTER) / 2;
        if (q >= 0 && q < PENS - 1) spritePens[q] = word;
      }
    }
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const int at = L * PICTURE_WIDTH + x;
      const Rgb c = spriteAt[at] ? FromWord(spritePens[spritePen[at] - 1]) : FromWord(pens[ScreenPen(screens, L, x / 2)]);
      uint8_t* out = &picture[(L * PICTURE_WIDTH + x) * 3];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  return picture;
}

// Opaque except a thin cross: each sprite shows screen pixels through it.
void PlaceSprites(ConversionState& state, int count) {
  static const int at[4][2] = {{24, 12}, {200, 100}, {330, 150}, {120, 232}};
  for (int i = 0; i < count; ++i) {
    SpriteRecord& sprite = state.sprites[i];
    sprite.x = at[i][0];
    sprite.y = at[i][1];
    for (int k = 0; k < SPRITE_PIXELS; ++k) sprite.mask[k] = (k % SPRITE_SIZE == 7 || k / SPRITE_SIZE == 7) ? 0 : 1;
  }
  state.spriteCount = count;
}

std::unique_ptr<ConversionState> Convert(const std::string& photo, int frames, int sprites, int flicker) {
  outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + photo));
  auto state = std::make_unique<ConversionState>();
  EXPECT_TRUE(StartConversionRun(*state, "pic.png").ok());
  PlaceSprites(*state, sprites);
  state->qualityMode = true;
  state->frames = frames;
  state->flickerLevels = flicker;
  AdjustPicture(*state);
  EXPECT_TRUE(RunSelectedPass(*state).ok());
  return state;
}

class TwoFrameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    output_ = testing::internal::GetCapturedStdout();
    errors_ = testing::internal::GetCapturedStderr();
  }
  outtest::ScratchDir scratch_;
  std::string output_, errors_;
};

TEST_F(TwoFrameFiles, EachFrameKeepsTheLimitsAndTheirMeanIsThePreview) {
  const struct {
    const char* photo;
    int sprites, flicker;
  } cases[] = {
      {"ladybird.png", 4, 1},  // its flicker must be pulled within the bound
      {"storm.png", 2, 2},
      {"freshflower.png", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " flicker " + std::to_string(c.flicker));
    auto state = Convert(c.photo, 2, c.sprites, c.flicker);
    ASSERT_TRUE(WriteOutputs(*state));
    EXPECT_EQ(state->artefactCount, 0);
    const std::string pack = outtest::ReadFile("pic.spr");
    const std::vector<uint8_t> a = ReplayFrame(outtest::ReadFile("pic.asm"), "",
                                               outtest::ReadFile("pic.sc1") + outtest::ReadFile("pic.sc2"), pack);
    const std::vector<uint8_t> b = ReplayFrame(outtest::ReadFile("pic.asm2"), "2",
                                               outtest::ReadFile("pic.sc3") + outtest::ReadFile("pic.sc4"), pack);
    ASSERT_EQ(state->frameResults.size(), 2u);
    EXPECT_TRUE(a == state->frameResults[0].resultPicture) << "frame A's files show another picture";
    EXPECT_TRUE(b == state->frameResults[1].resultPicture) << "frame B's files show another picture";
    EXPECT_TRUE(MeanPicture(a, b) == state->resultPicture) << "the preview is not the mean of the files";
    EXPECT_NE(a, b);
    if (c.flicker >= 0) {
      const int within = PixelsWithinFlicker(a.data(), b.data(), c.flicker);
      EXPECT_GE(within, FLICKER_SHARE * MODE0_PIXELS * PICTURE_HEIGHT) << within;
    }

    // The cartridge: frame A's code in bank 0 and B's in bank 4, each with
    // the interrupt return at #38 and the switch at #3FF0; the screens in
    // banks 2, 3, 5 and 6 as written.
    const AssembleResult assembled = AssembleFile("piccpr.asm");
    ASSERT_TRUE(assembled.ok) << assembled.error;
    ASSERT_EQ(assembled.banks.size(), 7u);
    const std::string cartridge = outtest::ReadFile("pic.cpr");
    EXPECT_EQ(cartridge.size(), 12u + 7u * (8u + 16384u));
    for (int bank : {0, 4}) {
      const std::vector<uint8_t>& code = assembled.banks[bank];
      EXPECT_EQ(code[0x38], 0xFB) << "bank " << bank;  // ei
      EXPECT_EQ(code[0x39], 0xC9) << "bank " << bank;  // ret
      EXPECT_EQ(code[0x3FF0], 0xED) << "bank " << bank;  // out (c),c
      EXPECT_EQ(code[0x3FF1], 0x49) << "bank " << bank;
      EXPECT_EQ(code[0x3FF2], 0xC3) << "bank " << bank;  // jp
    }
    const char* const screens[] = {"pic.sc1", "pic.sc2", nullptr, "pic.sc3", "pic.sc4"};
    for (int k = 0; k < 5; ++k) {
      if (screens[k] == nullptr) continue;
      const std::vector<uint8_t>& bank = assembled.banks[2 + k];
      EXPECT_TRUE(std::string(bank.begin(), bank.end()) == outtest::ReadFile(screens[k])) << screens[k];
    }
  }
  EXPECT_EQ(output_.find("artefact"), std::string::npos);
  EXPECT_EQ(errors_.find("ERROR"), std::string::npos) << errors_;  // the timing check of both frames
}

TEST_F(TwoFrameFiles, OneFrameAfterTwoWritesTodaysFiles) {
  const char* const kSix[] = {"piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.cpr"};
  auto single = Convert("path.png", 1, 2, 1);
  ASSERT_TRUE(WriteOutputs(*single));
  std::vector<std::string> today;
  for (const char* name : kSix) today.push_back(outtest::ReadFile(name));
  for (const char* name : {"pic.asm2", "pic.sc3", "pic.sc4"}) EXPECT_FALSE(outtest::FileExists(name)) << name;

  auto state = Convert("path.png", 2, 2, 1);
  ASSERT_TRUE(WriteOutputs(*state));
  EXPECT_NE(outtest::ReadFile("piccpr.asm"), today[0]);
  state->frames = 1;
  ASSERT_TRUE(RunSelectedPass(*state).ok());
  ASSERT_TRUE(WriteOutputs(*state));
  for (size_t k = 0; k < today.size(); ++k) EXPECT_TRUE(outtest::ReadFile(kSix[k]) == today[k]) << kSix[k];
}

}  // namespace
