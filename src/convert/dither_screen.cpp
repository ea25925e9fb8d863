// The line loop of a conversion pass: for each line, the pen step, then
// Floyd-Steinberg error diffusion over the 192 mode-0 pixels (the error scaled
// by ditherStrength), the mode-0 screen bytes, the result picture and the
// sprite pixels of the line. Works on two rows of float errors only and
// allocates nothing.
#include <cstring>

#include "convert/engine.h"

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
  for (int Z = 0; Z < MODE0_PIXELS; ++Z)
    for (int c = 0; c < 3; ++c)
      row[Z * 3 + c] = static_cast<float>(p[Z * 6 + c] + p[Z * 6 + 3 + c]) * 0.5f;
}

}  // namespace

uint8_t PackMode0Byte(int leftPen, int rightPen) {
  return static_cast<uint8_t>(LeftPixelBits(leftPen) | (LeftPixelBits(rightPen) >> 1));
}

void ConvertLines(ConversionState& state) {
  float* current = state.errorRow[0].data();
  float* next = state.errorRow[1].data();
  FillErrorRow(state, 0, current);
  FillErrorRow(state, 1, next);
  const float strength = state.ditherStrength;

  for (int X = 0; X < PICTURE_HEIGHT; ++X) {
    LinePaletteStep(state, X);
    const LineRecord& line = state.lineRecords[X];
    const Rgb* pens = line.palette.data();
    const int k = line.paletteCount < 0 ? 0 : (line.paletteCount > PENS ? PENS : line.paletteCount);
    PenTable table;
    PreparePenTable(table, pens, k);
    uint8_t* screen = state.screenImage.data() + ScreenLineOffset(X);
    uint8_t* result = state.resultPicture.data() + X * PICTURE_WIDTH * 3;
    const bool lastLine = X == PICTURE_HEIGHT - 1;
    uint8_t byte = 0;

    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const bool coveredLeft = line.coverage[2 * Z] != 0;
      const bool coveredRight = line.coverage[2 * Z + 1] != 0;
      int pen = 0;  // a fully covered pixel shows the sprites over pen 0
      if (!(coveredLeft && coveredRight)) {
        const float* E = current + Z * 3;
        pen = NearestPen(table, TruncateToByte(E[0]), TruncateToByte(E[1]), TruncateToByte(E[2]));
        const Rgb colour = pens[pen];
        uint8_t* out = result + Z * 6;
        out[0] = out[3] = colour.r;
        out[1] = out[4] = colour.g;
        out[2] = out[5] = colour.b;
        // The whole difference travels, also where the wanted colour was clamped.
        const float err[3] = {(E[0] - static_cast<float>(colour.r)) * strength,
                              (E[1] - static_cast<float>(colour.g)) * strength,
                              (E[2] - static_cast<float>(colour.b)) * strength};
        for (int c = 0; c < 3; ++c) {
          if (Z < MODE0_PIXELS - 1) current[(Z + 1) * 3 + c] += err[c] * 7.0f / 16.0f;
          if (!lastLine) {
            if (Z > 0) next[(Z - 1) * 3 + c] += err[c] * 3.0f / 16.0f;
            next[Z * 3 + c] += err[c] * 5.0f / 16.0f;
            if (Z < MODE0_PIXELS - 1) next[(Z + 1) * 3 + c] += err[c] * 1.0f / 16.0f;
          }
        }
      }
      if ((Z & 1) == 0) {
        byte = LeftPixelBits(pen);
      } else {
        screen[Z >> 1] = static_cast<uint8_t>(byte | (LeftPixelBits(pen) >> 1));
      }
      if (coveredLeft || coveredRight) ConvertSpritePixels(state, X, Z);
    }

    std::memcpy(current, next, sizeof(float) * MODE0_PIXELS * 3);
    if (X < PICTURE_HEIGHT - 2) FillErrorRow(state, X + 2, next);
  }
}
