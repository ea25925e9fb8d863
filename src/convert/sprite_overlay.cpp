// Sprite overlay: orders the sprites top to bottom, splits them into groups
// that share one 15-colour sprite palette, marks which picture pixels each
// sprite covers (the lowest index is in front, as the hardware draws sprite 0
// over sprite 1), records the palette reloads between groups, and converts the
// covered pixels to sprite colours inside the error diffusion of the line loop.
// A sprite partly outside the picture is clipped to it: only pixels inside the
// picture are read, covered or written.
#include "convert/diffusion.h"
#include "convert/engine_internal.h"
#include "convert/pen_search.h"

namespace {

inline bool SortsBefore(const SpriteRecord& a, const SpriteRecord& b) {
  return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// Calls visit(line, column, maskIndex) for every opaque pixel of the sprite
// that lies inside the picture. 64-bit positions: records read from a file may
// hold any integer.
template <typename Visit>
void ForEachOpaquePixel(const SpriteRecord& sprite, Visit visit) {
  for (int r = 0; r < SPRITE_SIZE; ++r) {
    const long long line = static_cast<long long>(sprite.y) + r;
    if (line < 0 || line >= PICTURE_HEIGHT) continue;
    for (int c = 0; c < SPRITE_SIZE; ++c) {
      const long long column = static_cast<long long>(sprite.x) + c;
      if (column < 0 || column >= PICTURE_WIDTH || !sprite.mask[r * SPRITE_SIZE + c]) continue;
      visit(static_cast<int>(line), static_cast<int>(column));
    }
  }
}

}  // namespace

void SortAndGroupSprites(ConversionState& state) {
  const int count = ActiveSpriteCount(state);
  auto& sprites = state.sprites;
  for (int i = 0; i < count; ++i) sprites[i].marker = 0;
  if (state.currentSprite >= 0 && state.currentSprite < MAX_SPRITES)
    sprites[state.currentSprite].marker = 1;

  // Stable insertion sort by y, then x: at most 16 records, no allocation.
  for (int i = 1; i < count; ++i) {
    if (!SortsBefore(sprites[i], sprites[i - 1])) continue;
    SpriteRecord moving = sprites[i];
    int j = i;
    while (j > 0 && SortsBefore(moving, sprites[j - 1])) {
      sprites[j] = sprites[j - 1];
      --j;
    }
    sprites[j] = moving;
  }

  // The marked record is the current sprite.
  for (int i = 0; i < count; ++i)
    if (sprites[i].marker) state.currentSprite = i;

  // A new group starts where a sprite lies more than 24 lines below the
  // previous one in sorted order.
  for (int i = 0; i < count; ++i) {
    if (i == 0) {
      sprites[i].group = 0;
    } else {
      const bool gap = static_cast<long long>(sprites[i].y) > static_cast<long long>(sprites[i - 1].y) + 24;
      sprites[i].group = sprites[i - 1].group + (gap ? 1 : 0);
    }
  }
  state.groupCount = count == 0 ? 0 : sprites[count - 1].group + 1;
}

void RecordGroupPens(ConversionState& state, int group, const std::array<Rgb, PENS>& palette, long long loadLine) {
  // Group 0's palette is loaded before the picture starts; every later
  // group's over the eight lines after the group above it, two pens a line.
  if (group == 0) {
    for (int k = 0; k < PENS - 1; ++k) state.initialSpritePens[k] = colourWord(palette[k]);
    return;
  }
  for (int k = 0; k < 8; ++k) {
    const long long line = loadLine + k;
    if (line < 0 || line >= PICTURE_HEIGHT) continue;
    LineRecord& record = state.lineRecords[line];
    record.spritePenAddress = SPRITE_PEN_REGISTER + 4 * k;
    record.spritePenColour[0] = colourWord(palette[2 * k]);
    record.spritePenColour[1] = colourWord(palette[2 * k + 1]);
  }
}

Status BuildSpriteGroups(ConversionState& state) {
  const int count = ActiveSpriteCount(state);
  auto& sprites = state.sprites;
  const uint8_t* work = state.workPicture();
  LineRecord* lines = state.lineRecords.data();

  // Coverage does not depend on the group: marked from the highest index
  // down, so the lowest index covering a pixel is the one left there.
  for (int i = count - 1; i >= 0; --i) {
    const auto mark = static_cast<uint8_t>(i + 1);
    ForEachOpaquePixel(sprites[i], [&](int line, int column) { lines[line].coverage[column] = mark; });
  }

  // Scratch: the colours of one group and the palette they reduce to.
  std::array<Rgb, MAX_SPRITES * SPRITE_PIXELS> groupColours{};
  std::array<Rgb, PENS> workPalette{};
  const int lastGroup = count > 0 ? sprites[count - 1].group : 0;
  long long loadLine = 0;
  for (int l = 0; l <= lastGroup; ++l) {
    // The colours under the opaque pixels of the group's sprites.
    int length = 0;
    for (int i = 0; i < count; ++i) {
      if (sprites[i].group != l) continue;
      ForEachOpaquePixel(sprites[i], [&](int line, int column) {
        const uint8_t* p = work + (line * PICTURE_WIDTH + column) * 3;
        groupColours[length++] = Rgb{p[0], p[1], p[2]};
      });
    }
    const int n = length == 0 ? 0 : ColorReduce(groupColours.data(), length, workPalette.data(), -1);
    if (n < 0) return Status::Failure(COLOR_REDUCE_FAILURE_STATUS);  // the guard has printed why
    // Unused sprite pens and entry 15 (not a pen, but loaded with pen 15) are
    // black, so nothing of an earlier pass rides along.
    for (int k = n; k < PENS; ++k) workPalette[k] = Rgb{0, 0, 0};

    int last = -1;
    long long end = 0;
    for (int i = 0; i < count; ++i) {
      if (sprites[i].group != l) continue;
      sprites[i].palette = workPalette;
      last = i;
      end = static_cast<long long>(sprites[i].y) + SPRITE_SIZE;
    }

    RecordGroupPens(state, l, last >= 0 ? sprites[last].palette : workPalette, loadLine);
    loadLine = end;
  }
  return Status();
}

void PrepareSpritePens(const ConversionState& state, SpritePens& pens) {
  for (int i = 0; i < ActiveSpriteCount(state); ++i)
    PreparePenTable(pens[i], state.sprites[i].palette.data(), PENS - 1);
}

void ConvertSpritePixels(ConversionState& state, const SpritePens& pens, int X, int Z, float* current,
                         float* next) {
  LineRecord& line = state.lineRecords[X];
  const uint8_t* a = state.workPicture() + (X * PICTURE_WIDTH + 2 * Z) * 3;
  const uint8_t* b = a + 3;
  const float* E = current + Z * 4;
  uint8_t* result = state.resultPicture.data() + (X * PICTURE_WIDTH + 2 * Z) * 3;

  // Half of the error that reached this mode-0 pixel goes to each half.
  float e[3];
  for (int c = 0; c < 3; ++c) e[c] = (E[c] - static_cast<float>(a[c] + b[c]) * 0.5f) * 0.5f;
  float r[3] = {0.0f, 0.0f, 0.0f};

  // Chooses the sprite colour for one picture pixel and writes it to the
  // sprite and to the result; returns false when no valid sprite is there.
  auto show = [&](int s, int column, const float* wanted, Rgb& chosen) {
    if (s <= 0 || s > MAX_SPRITES) return false;
    SpriteRecord& sprite = state.sprites[s - 1];
    const long long row = static_cast<long long>(X) - sprite.y;
    const long long col = static_cast<long long>(column) - sprite.x;
    if (row < 0 || row >= SPRITE_SIZE || col < 0 || col >= SPRITE_SIZE) return false;
    const int pen = NearestPen(pens[s - 1], TruncateToByte(wanted[0]), TruncateToByte(wanted[1]),
                               TruncateToByte(wanted[2]));
    chosen = sprite.palette[pen];
    sprite.pixels[row * SPRITE_SIZE + col] = chosen;
    uint8_t* out = result + (column - 2 * Z) * 3;
    out[0] = chosen.r;
    out[1] = chosen.g;
    out[2] = chosen.b;
    return true;
  };

  Rgb chosen{};
  float wanted[3];
  for (int c = 0; c < 3; ++c) wanted[c] = static_cast<float>(a[c]) + e[c];
  if (line.coverage[2 * Z] && show(line.coverage[2 * Z], 2 * Z, wanted, chosen)) {
    r[0] = wanted[0] - static_cast<float>(chosen.r);
    r[1] = wanted[1] - static_cast<float>(chosen.g);
    r[2] = wanted[2] - static_cast<float>(chosen.b);
  }
  if (line.coverage[2 * Z + 1]) {
    float base[3];
    for (int c = 0; c < 3; ++c) {
      base[c] = static_cast<float>(b[c]) + e[c];
      wanted[c] = base[c] + r[c] * 0.5f;
    }
    if (show(line.coverage[2 * Z + 1], 2 * Z + 1, wanted, chosen)) {
      r[0] = r[0] + (base[0] - static_cast<float>(chosen.r));
      r[1] = r[1] + (base[1] - static_cast<float>(chosen.g));
      r[2] = r[2] + (base[2] - static_cast<float>(chosen.b));
    }
  }

  // What the sprite could not show goes on to the neighbours, like the
  // screen pixels' error.
  const F4 g = Splat4(state.ditherStrength) * Make4(r[0], r[1], r[2], 0.0f) * Splat4(0.5f);
  DiffuseError(current, X < PICTURE_HEIGHT - 1 ? next : nullptr, Z, 1, g);
}
