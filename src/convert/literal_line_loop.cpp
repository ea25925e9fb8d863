// The line loop as written: one line after the other, one mode-0 pixel after
// the other, two rows of float errors copied down after each line, the pen
// found by comparing integer squared distances, the screen offset advanced
// block by block, and the sprite halves converted with the same plain
// search. It is the reference the fast loop (dither_screen.cpp,
// line_loop_body.inc) is checked against: both must give the same state to
// the bit. Nothing here is tuned; only tests and benchmarks run it.
#include <array>
#include <cstring>

#include "convert/engine_internal.h"

namespace {

using ErrorLine = std::array<float, MODE0_PIXELS * 3>;

// Per component: the integer part of v, clamped to 0..255.
int Wanted(float v) { return TruncateToByte(v); }

// The lowest index among the first `count` entries equal to the colour,
// else the one at the smallest integer squared distance (lowest index on
// ties); 0 when count is 0.
int PlainNearest(const Rgb* palette, int count, int r, int g, int b) {
  for (int i = 0; i < count; ++i)
    if (palette[i].r == r && palette[i].g == g && palette[i].b == b) return i;
  int best = 0;
  int bestDistance = -1;
  for (int i = 0; i < count; ++i) {
    const int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// Mode-0 pixel Z of line L as it starts: the mean of its two picture pixels.
void FillLine(const ConversionState& state, int L, ErrorLine& row) {
  const uint8_t* p = state.workPicture() + L * PICTURE_WIDTH * 3;
  for (int Z = 0; Z < MODE0_PIXELS; ++Z)
    for (int c = 0; c < 3; ++c) row[Z * 3 + c] = static_cast<float>(p[Z * 6 + c] + p[Z * 6 + 3 + c]) * 0.5f;
}

// Floyd-Steinberg: err x 7/16 to the right, 3/16, 5/16 and 1/16 below.
void Diffuse(ErrorLine& current, ErrorLine& next, int X, int Z, const float err[3]) {
  for (int c = 0; c < 3; ++c) {
    if (Z < MODE0_PIXELS - 1) current[(Z + 1) * 3 + c] += err[c] * 7.0f / 16.0f;
    if (X < PICTURE_HEIGHT - 1) {
      if (Z > 0) next[(Z - 1) * 3 + c] += err[c] * 3.0f / 16.0f;
      next[Z * 3 + c] += err[c] * 5.0f / 16.0f;
      if (Z < MODE0_PIXELS - 1) next[(Z + 1) * 3 + c] += err[c] * 1.0f / 16.0f;
    }
  }
}

// Component c (0 R, 1 G, 2 B) of a colour, as a float.
float Component(Rgb colour, int c) { return static_cast<float>(c == 0 ? colour.r : (c == 1 ? colour.g : colour.b)); }

// Puts the colour of sprite s - 1 nearest to `wanted` (truncated and clamped
// per component) at picture column `column` of line X: into the sprite's
// pixels and the result picture. False, and nothing written, when the sprite
// does not reach that pixel.
bool PutSpritePixel(ConversionState& state, int s, int X, int column, const float wanted[3], Rgb& chosen) {
  if (s < 1 || s > MAX_SPRITES) return false;
  SpriteRecord& sprite = state.sprites[s - 1];
  const long long row = static_cast<long long>(X) - sprite.y;
  const long long col = static_cast<long long>(column) - sprite.x;
  if (row < 0 || col < 0 || row >= SPRITE_SIZE || col >= SPRITE_SIZE) return false;
  const int pen = PlainNearest(sprite.palette.data(), PENS - 1, Wanted(wanted[0]), Wanted(wanted[1]), Wanted(wanted[2]));
  chosen = sprite.palette[pen];
  sprite.pixels[row * SPRITE_SIZE + col] = chosen;
  uint8_t* shown = &state.resultPicture[(static_cast<size_t>(X) * PICTURE_WIDTH + column) * 3];
  shown[0] = chosen.r;
  shown[1] = chosen.g;
  shown[2] = chosen.b;
  return true;
}

// The sprite pixels over mode-0 pixel Z of line X, step by step: A and B
// are its two picture pixels, E its value in the current row.
void SpriteHalves(ConversionState& state, int X, int Z, ErrorLine& current, ErrorLine& next) {
  const LineRecord& line = state.lineRecords[X];
  const uint8_t* A = state.workPicture() + (X * PICTURE_WIDTH + 2 * Z) * 3;
  const uint8_t* B = A + 3;
  const float* E = &current[Z * 3];

  // e: half of the error that reached the mode-0 pixel. r: the residual.
  float e[3], r[3] = {0.0f, 0.0f, 0.0f};
  for (int c = 0; c < 3; ++c) e[c] = (E[c] - static_cast<float>(A[c] + B[c]) * 0.5f) * 0.5f;

  // Left half: A + e is wanted, r = A + e - chosen.
  Rgb chosen{};
  float leftWanted[3];
  for (int c = 0; c < 3; ++c) leftWanted[c] = static_cast<float>(A[c]) + e[c];
  if (line.coverage[2 * Z] != 0 && PutSpritePixel(state, line.coverage[2 * Z], X, 2 * Z, leftWanted, chosen))
    for (int c = 0; c < 3; ++c) r[c] = leftWanted[c] - Component(chosen, c);

  // Right half: B + e + r / 2 is wanted, then r = r + (B + e - chosen).
  if (line.coverage[2 * Z + 1] != 0) {
    float own[3], rightWanted[3];
    for (int c = 0; c < 3; ++c) {
      own[c] = static_cast<float>(B[c]) + e[c];
      rightWanted[c] = own[c] + r[c] * 0.5f;
    }
    if (PutSpritePixel(state, line.coverage[2 * Z + 1], X, 2 * Z + 1, rightWanted, chosen))
      for (int c = 0; c < 3; ++c) r[c] = r[c] + (own[c] - Component(chosen, c));
  }

  // What the sprite could not show, diffused like a screen pixel's error.
  float g[3];
  for (int c = 0; c < 3; ++c) g[c] = state.ditherStrength * r[c] * 0.5f;
  Diffuse(current, next, X, Z, g);
}

}  // namespace

Status ConvertLinesLiterally(ConversionState& state) {
  ErrorLine current{}, next{};
  FillLine(state, 0, current);
  FillLine(state, 1, next);
  int offset = 0;
  for (int X = 0; X < PICTURE_HEIGHT; ++X) {
    if (Status s = LinePaletteStep(state, X); !s.ok()) return s;
    const LineRecord& line = state.lineRecords[X];
    const Rgb* P = line.palette.data();
    const int k = PENS;  // every pen the line shows
    uint8_t byte = 0;
    for (int Z = 0; Z < MODE0_PIXELS; ++Z) {
      const bool left = line.coverage[2 * Z] != 0, right = line.coverage[2 * Z + 1] != 0;
      int pen = 0;
      if (!(left && right)) {
        const float* E = &current[Z * 3];
        pen = PlainNearest(P, k, Wanted(E[0]), Wanted(E[1]), Wanted(E[2]));
        uint8_t* out = state.resultPicture.data() + (X * PICTURE_WIDTH + 2 * Z) * 3;
        for (int half = 0; half < 2; ++half) {
          out[half * 3 + 0] = P[pen].r;
          out[half * 3 + 1] = P[pen].g;
          out[half * 3 + 2] = P[pen].b;
        }
        const float err[3] = {(E[0] - static_cast<float>(P[pen].r)) * state.ditherStrength,
                              (E[1] - static_cast<float>(P[pen].g)) * state.ditherStrength,
                              (E[2] - static_cast<float>(P[pen].b)) * state.ditherStrength};
        Diffuse(current, next, X, Z, err);
      }
      // Pen bits p0..p3 at bits 7, 3, 5, 1 (left pixel) or 6, 2, 4, 0 (right).
      const int shift = (Z & 1) ? 0 : 1;
      byte |= static_cast<uint8_t>((((pen >> 0) & 1) << (6 + shift)) | (((pen >> 1) & 1) << (2 + shift)) |
                                   (((pen >> 2) & 1) << (4 + shift)) | (((pen >> 3) & 1) << (0 + shift)));
      if (Z & 1) {
        state.screenImage[offset++] = byte;
        byte = 0;
      }
      if (left || right) SpriteHalves(state, X, Z, current, next);
    }
    // Next line: the next 2048-byte block, or back to the first block and
    // one character row down; the second half starts at line 136.
    offset += 1952;
    if ((X < 136 && offset >= 16384) || (X >= 136 && offset >= 32768)) offset -= 16288;
    if (X == 135) offset = 16384;
    current = next;
    if (X < PICTURE_HEIGHT - 2) FillLine(state, X + 2, next);
  }
  return Status();
}

Status RunLiteralConversionPass(ConversionState& state) {
  if (Status s = StartPass(state); !s.ok()) return s;
  if (Status s = ConvertLinesLiterally(state); !s.ok()) return s;
  FixFirstWrites(state);
  return Status();
}
