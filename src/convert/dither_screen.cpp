// The line loop of a conversion pass: for each line, the pen step, then
// Floyd-Steinberg error diffusion over the 192 mode-0 pixels (the error scaled
// by ditherStrength), the mode-0 screen bytes, the result picture and the
// sprite pixels of the line. Works on three rows of float errors (two lines
// in flight) and allocates nothing.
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
  const F4 half = Splat4(0.5f);
  for (int Z = 0; Z < MODE0_PIXELS; ++Z, p += 6)
    Store4(row + Z * 4, Make4(static_cast<float>(p[0] + p[3]), static_cast<float>(p[1] + p[4]),
                              static_cast<float>(p[2] + p[5]), 0.0f) *
                            half);
}

// Adds term to the three colour lanes of a row entry (the fourth stays 0,
// since every term has 0 there).
inline void AddTo(float* entry, F4 term) { Store4(entry, Load4(entry) + term); }

// One line on its way through the loop: its pens, where its bytes and pixels
// go, its error row and the row below, and the half-filled screen byte.
struct LineCursor {
  int X;
  const LineRecord* line;
  PenTable pens;
  uint8_t* screen;
  uint8_t* result;
  float* current;  // this line's row
  float* next;     // the row of line X + 1
  bool lastLine;
  uint8_t byte;
};

void StartLine(ConversionState& state, LineCursor& cursor, int X, float* current, float* next) {
  LinePaletteStep(state, X);
  cursor.X = X;
  cursor.line = &state.lineRecords[X];
  const int count = cursor.line->paletteCount;
  PreparePenTable(cursor.pens, cursor.line->palette.data(), count < 0 ? 0 : (count > PENS ? PENS : count));
  cursor.screen = state.screenImage.data() + ScreenLineOffset(X);
  cursor.result = state.resultPicture.data() + X * PICTURE_WIDTH * 3;
  cursor.current = current;
  cursor.next = next;
  cursor.lastLine = X == PICTURE_HEIGHT - 1;
  cursor.byte = 0;
}

// Mode-0 pixel Z of the cursor's line: pen, error diffusion, screen byte,
// result pixels, then the sprite pixels over it.
inline void ConvertPixel(ConversionState& state, LineCursor& cursor, int Z, F4 strength) {
  const F4 seven = Splat4(7.0f), five = Splat4(5.0f), three = Splat4(3.0f), one = Splat4(1.0f);
  // Dividing by 16 and multiplying by 1/16 round the same exact value, so
  // err * 7 * (1/16) is err * 7 / 16 bit for bit.
  const F4 sixteenth = Splat4(1.0f / 16.0f);
  const bool coveredLeft = cursor.line->coverage[2 * Z] != 0;
  const bool coveredRight = cursor.line->coverage[2 * Z + 1] != 0;
  int pen = 0;  // a fully covered pixel shows the sprites over pen 0
  if (!(coveredLeft && coveredRight)) {
    // The wanted colour is the value truncated and clamped; the whole
    // difference travels, also where it was clamped.
    const F4 E = Load4(cursor.current + Z * 4);
    pen = NearestPen(cursor.pens, ClampTruncate4(E));
    std::memcpy(cursor.result + Z * 6, cursor.pens.pixelPair[pen], 6);
    const F4 err = (E - Load4(cursor.pens.colour[pen])) * strength;
    if (Z < MODE0_PIXELS - 1) AddTo(cursor.current + (Z + 1) * 4, err * seven * sixteenth);
    if (!cursor.lastLine) {
      if (Z > 0) AddTo(cursor.next + (Z - 1) * 4, err * three * sixteenth);
      AddTo(cursor.next + Z * 4, err * five * sixteenth);
      if (Z < MODE0_PIXELS - 1) AddTo(cursor.next + (Z + 1) * 4, err * one * sixteenth);
    }
  }
  if ((Z & 1) == 0) {
    cursor.byte = LeftPixelBits(pen);
  } else {
    cursor.screen[Z >> 1] = static_cast<uint8_t>(cursor.byte | (LeftPixelBits(pen) >> 1));
  }
  if (coveredLeft || coveredRight) ConvertSpritePixels(state, cursor.X, Z, cursor.current, cursor.next);
}

}  // namespace

uint8_t PackMode0Byte(int leftPen, int rightPen) {
  return static_cast<uint8_t>(LeftPixelBits(leftPen) | (LeftPixelBits(rightPen) >> 1));
}

// Lines go through in groups of kInFlight, each two pixels behind the one
// above. An entry of line X + 1 is complete once line X has passed the pixel
// to its lower right (the last of line X to write it), and the pixel two
// behind adds its share only after that, as when the lines run one after the
// other: every entry receives the same float terms in the same order, so the
// result is the same to the bit, while the chains of dependent pixels of the
// lines overlap.
constexpr int kInFlight = 2;
static_assert(PICTURE_HEIGHT % kInFlight == 0, "lines go through in whole groups");
static_assert(std::tuple_size<decltype(ConversionState::errorRow)>::value >= kInFlight + 1,
              "one error row per line in flight and one below");

void ConvertLines(ConversionState& state) {
  float* rows[kInFlight + 1];
  for (int i = 0; i <= kInFlight; ++i) rows[i] = state.errorRow[i].data();
  FillErrorRow(state, 0, rows[0]);
  const F4 strength = Splat4(state.ditherStrength);
  LineCursor cursors[kInFlight];

  for (int X = 0; X < PICTURE_HEIGHT; X += kInFlight) {
    // rows[0] holds line X with what line X - 1 sent it; the rows below start
    // from their own pixels.
    for (int i = 1; i <= kInFlight; ++i)
      if (X + i < PICTURE_HEIGHT) FillErrorRow(state, X + i, rows[i]);
    for (int i = 0; i < kInFlight; ++i) StartLine(state, cursors[i], X + i, rows[i], rows[i + 1]);
    for (int t = 0; t < MODE0_PIXELS + 2 * (kInFlight - 1); ++t)
      for (int i = 0; i < kInFlight; ++i) {
        const int Z = t - 2 * i;
        if (Z >= 0 && Z < MODE0_PIXELS) ConvertPixel(state, cursors[i], Z, strength);
      }
    float* done = rows[0];
    rows[0] = rows[kInFlight];
    rows[kInFlight] = done;
  }
}
