// The binary outputs and the colour report: the two 16 KB halves of screen
// memory as the conversion built them, the count of distinct colours the
// final picture shows (appended to the raster code, which it closes), and the
// sprite pack, 4-bit pens two per byte, left pixel in the high nibble. No
// picture content is computed here.
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "convert/engine.h"
#include "output/writers.h"
#include "output/staged_output.h"
#include "util/library_v046.h"

inline constexpr int THEORETICAL_MAXIMUM = 1328;  // the figure the report quotes, not computed

bool WriteScreens(const ConversionState& state, StagedOutput& sc1, StagedOutput& sc2) {
  LogMessage(LOG_INFO, DRIVER_MODULE, 1462, "Build", "writing screens %s & %s",
             state.sc1Path.c_str(), state.sc2Path.c_str());
  if (!BeginOutput(sc1, state.sc1Path)) return false;
  AppendBytes(sc1, state.screenImage.data(), SCREEN_HALF_BYTES);
  if (!CloseOutput(sc1) || !BeginOutput(sc2, state.sc2Path)) return false;
  AppendBytes(sc2, state.screenImage.data() + SCREEN_HALF_BYTES, SCREEN_HALF_BYTES);
  return CloseOutput(sc2);
}

namespace {

// The count by one flag per 24-bit colour (2 MiB): for pictures whose colours
// are not all machine colours.
int CountAnyColours(const uint8_t* picture) {
  std::vector<uint64_t> seen(size_t{1} << 18, 0);
  for (int line = 0; line < PICTURE_HEIGHT; ++line) {
    const uint8_t* row = picture + static_cast<size_t>(line) * PICTURE_WIDTH * 3;
    for (int column = 0; column < PICTURE_WIDTH; column += 2) {
      const uint8_t* p = row + column * 3;
      const uint32_t colour = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      seen[colour >> 6] |= uint64_t{1} << (colour & 63);
    }
  }
  int count = 0;
  for (uint64_t word : seen) count += std::popcount(word);
  return count;
}

}  // namespace

int DistinctColourCount(const std::vector<uint8_t>& resultPicture) {
  // A converted picture holds machine colours only (each sample's low nibble
  // clear): one flag per 12-bit colour. Any other sample sends the count to
  // the 24-bit flags.
  std::array<uint8_t, 4096> seen{};
  uint8_t lowBits = 0;
  for (int line = 0; line < PICTURE_HEIGHT; ++line) {
    const uint8_t* row = &resultPicture[static_cast<size_t>(line) * PICTURE_WIDTH * 3];
    // Mode-0 pixels only: the odd columns repeat the even ones.
    for (int column = 0; column < PICTURE_WIDTH; column += 2) {
      const uint8_t* p = row + column * 3;
      lowBits |= (p[0] | p[1] | p[2]) & 0x0F;
      seen[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4] = 1;
    }
  }
  if (lowBits != 0) return CountAnyColours(resultPicture.data());
  int count = 0;
  for (uint8_t flag : seen) count += flag;
  return count;
}

bool CountColours(const ConversionState& state, StagedOutput& asmOut, int& count) {
  count = DistinctColourCount(state.resultPicture);

  LogMessage(LOG_INFO, DRIVER_MODULE, 1478, "Build",
             "%d couleurs dans l'image finale pour un maximum théorique de %d", count,
             THEORETICAL_MAXIMUM);
  AppendFormat(asmOut, "; %d couleurs differentes\n; maximum theorique %d", count,
               THEORETICAL_MAXIMUM);
  return CloseOutput(asmOut);
}

bool WriteSpritePack(const ConversionState& state, StagedOutput& out) {
  LogMessage(LOG_INFO, DRIVER_MODULE, 1484, "Build", "ecriture du fichier sprite packed %s",
             state.sprPath.c_str());
  if (!BeginOutput(out, state.sprPath)) return false;
  uint8_t packed[SPRITE_PIXELS / 2];
  for (int k = 0; k < ActiveSpriteCount(state); ++k) {
    const SpriteRecord& sprite = state.sprites[k];
    // Pen 0 is transparent; opaque pixels take sprite pens 1..15.
    auto pen = [&](int i) {
      if (sprite.mask[i] == 0) return 0;
      const Rgb c = sprite.pixels[i];
      return 1 + NearestColor(sprite.palette.data(), c.r, c.g, c.b, PENS - 1);
    };
    for (int i = 0; i < SPRITE_PIXELS / 2; ++i) {
      packed[i] = static_cast<uint8_t>(pen(2 * i) * 16 + pen(2 * i + 1));
    }
    AppendBytes(out, packed, sizeof packed);
  }
  // With no sprite this leaves an empty file, which bank 1 then includes.
  return CloseOutput(out);
}
