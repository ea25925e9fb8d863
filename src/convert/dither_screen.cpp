// The line loop of a conversion pass: for each line, the pen step, then
// Floyd-Steinberg error diffusion over the 192 mode-0 pixels (the error scaled
// by ditherStrength), the mode-0 screen bytes, the result picture and the
// sprite pixels of the line. Works on two rows of float errors only and
// allocates nothing.
#include <cstring>

#include "convert/engine.h"
#include "convert/pen_search.h"

namespace {

// Mode-0 bit positions of a pen as the left pixel of a byte; the right pixel
// uses the same bits shifted right by one.
constexpr uint8_t LeftPixelBits(int pen) {
  return static_cast<uint8_t>(((pen & 1) ? 0x80 : 0) | ((pen & 2) ? 0x08 : 0) |
                              ((pen & 4) ? 0x20 : 0) | ((pen & 8) ? 0x02 : 0));
}

// Each mode-0 pixel starts as the exact mean of its two picture pixels.
void FillErrorRow(const ConversionState& state, int L, float* row) {
  const uint8_t* p = state.workPicture() + L * PICTURE_WIDTH * 3;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
    for (int c = 0; c < 3; ++c)
      row[Z * 4 + c] = static_cast<float>(p[Z * 6 + c] + p[Z * 6 + 3 + c]) * 0.5f;
    row[Z * 4 + 3] = 0.0f;
  }
}

// Adds term to the three colour lanes of a row entry (the fourth stays 0,
// since every term has 0 there).
inline void AddTo(float* entry, F4 term) { Store4(entry, Load4(entry) + term); }

}  // namespace

uint8_t PackMode0Byte(int leftPen, int rightPen) {
  return static_cast<uint8_t>(LeftPixelBits(leftPen) | (LeftPixelBits(rightPen) >> 1));
}

void ConvertLines(ConversionState& state) {
  float* current = state.errorRow[0].data();
  float* next = state.errorRow[1].data();
  FillErrorRow(state, 0, current);
  FillErrorRow(state, 1, next);
  const F4 strength = Splat4(state.ditherStrength);
  const F4 seven = Splat4(7.0f), five = Splat4(5.0f), three = Splat4(3.0f), one = Splat4(1.0f);
  // Dividing by 16 and multiplying by 1/16 round the same exact value, so
  // err * 7 * (1/16) is err * 7 / 16 bit for bit.
  const F4 sixteenth = Splat4(1.0f / 16.0f);

  for (int X = 0; X < PICTURE_HEIGHT; ++X) {
    LinePaletteStep(state, X);
    const LineRecord& line = state.lineRecords[X];
    const int k = line.paletteCount < 0 ? 0 : (line.paletteCount > PENS ? PENS : line.paletteCount);
    PenTable table;
    PreparePenTable(table, line.palette.data(), k);
    uint8_t* screen = state.screenImage.data() + ScreenLineOffset(X);
    uint8_t* result = state.resultPicture.data() + X * PICTURE_WIDTH * 3;
    const bool lastLine = X == PICTURE_HEIGHT - 1;
    uint8_t byte = 0;

    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const bool coveredLeft = line.coverage[2 * Z] != 0;
      const bool coveredRight = line.coverage[2 * Z + 1] != 0;
      int pen = 0;  // a fully covered pixel shows the sprites over pen 0
      if (!(coveredLeft && coveredRight)) {
        // The wanted colour is the value truncated and clamped; the whole
        // difference travels, also where it was clamped.
        const F4 E = Load4(current + Z * 4);
        pen = NearestPen(table, ClampTruncate4(E));
        std::memcpy(result + Z * 6, table.pixelPair[pen], 6);
        const F4 err = (E - Load4(table.colour[pen])) * strength;
        if (Z < MODE0_PIXELS - 1) AddTo(current + (Z + 1) * 4, err * seven * sixteenth);
        if (!lastLine) {
          if (Z > 0) AddTo(next + (Z - 1) * 4, err * three * sixteenth);
          AddTo(next + Z * 4, err * five * sixteenth);
          if (Z < MODE0_PIXELS - 1) AddTo(next + (Z + 1) * 4, err * one * sixteenth);
        }
      }
      if ((Z & 1) == 0) {
        byte = LeftPixelBits(pen);
      } else {
        screen[Z >> 1] = static_cast<uint8_t>(byte | (LeftPixelBits(pen) >> 1));
      }
      if (coveredLeft || coveredRight) ConvertSpritePixels(state, X, Z);
    }

    std::memcpy(current, next, sizeof(float) * MODE0_PIXELS * 4);
    if (X < PICTURE_HEIGHT - 2) FillErrorRow(state, X + 2, next);
  }
}
