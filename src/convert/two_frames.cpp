// Two-frame mode (two_frames.h): quality passes aimed in turn at what the
// other frame leaves, sprites made to share their pens, the flicker bound.
#include "convert/two_frames.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "convert/engine_internal.h"
#include "gfx/libgfx_v012.h"

namespace {

// Passes in all, frame A's first one included: measured on photographs, a
// fifth and sixth gain under 0.05 dB on average.
constexpr int kPasses = 4;

// The results one pass leaves, copied field by field between a state and a
// frame record (both name them alike).
template <typename To, typename From>
void CopyFrameResults(To& to, const From& from) {
  to.resultPicture = from.resultPicture;
  to.lineRecords = from.lineRecords;
  to.initialPens = from.initialPens;
  to.initialSpritePens = from.initialSpritePens;
  to.screenImage = from.screenImage;
  to.sprites = from.sprites;
  to.artefactCount = from.artefactCount;
}

FrameResults TakeFrame(const ConversionState& s) {
  FrameResults f;
  CopyFrameResults(f, s);
  return f;
}

void PutFrame(ConversionState& s, const FrameResults& f) { CopyFrameResults(s, f); }

int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// What a frame aims at beside `other`: 2P - other, clipped to 0..255 and,
// with a bound, kept within `levels` grid levels of `other`.
std::vector<uint8_t> TargetBeside(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& other,
                                  int levels) {
  std::vector<uint8_t> target(picture.size());
  for (size_t i = 0; i < picture.size(); ++i) {
    int t = Clamp(2 * picture[i] - other[i], 0, 255);
    if (levels >= 0) t = Clamp(t, other[i] - 16 * levels, other[i] + 16 * levels);
    target[i] = static_cast<uint8_t>(Clamp(t, 0, 255));
  }
  return target;
}

uint8_t GridLevel(int v) { return static_cast<uint8_t>(std::min(15, (Clamp(v, 0, 255) + 8) >> 4) << 4); }

// The sprite pens of every group as the raster code loads them, from the
// sprites' palettes: group 0's before the picture, each later group's over
// the eight lines after the group above it (RecordGroupPens, as BuildSpriteGroups uses it).
void RecordSpritePens(ConversionState& s) {
  const int count = ActiveSpriteCount(s);
  if (count == 0) return;
  long long loadLine = 0;
  for (int l = 0; l <= s.sprites[count - 1].group; ++l) {
    int last = -1;
    for (int i = 0; i < count; ++i)
      if (s.sprites[i].group == l) last = i;
    if (last < 0) continue;
    RecordGroupPens(s, l, s.sprites[last].palette, loadLine);
    loadLine = static_cast<long long>(s.sprites[last].y) + SPRITE_SIZE;
  }
}

// The sprite pen of each pixel of `owner`'s sprite i, as the sprite pack
// stores it (nearest among the palette's entries 0..14, lowest on ties).
int PackPen(const SpriteRecord& sprite, int pixel) {
  const Rgb c = sprite.pixels[pixel];
  const int pen = NearestColor(sprite.palette.data(), c.r, c.g, c.b, PENS - 1);
  return pen < 0 ? 0 : pen;
}

// Makes `frame`'s sprites show the pens of `owner`'s (one sprite pack serves
// both frames): each group's palette entry becomes the grid colour nearest
// the mean of what `frame` wants (2P - owner's colour) over the pixels that
// show it, within the bound of the owner's entry; an entry no pixel shows
// keeps the owner's colour. The frame's sprite pixels, the sprite pixels of
// its result picture and its sprite pen writes follow.
void FollowSprites(ConversionState& frame, const ConversionState& owner, const std::vector<uint8_t>& picture,
                   int levels) {
  const int count = ActiveSpriteCount(owner);
  if (count == 0) return;
  const int groups = owner.sprites[count - 1].group + 1;
  std::vector<std::array<std::array<long long, 4>, PENS>> sums(static_cast<size_t>(groups));
  // Pack pens of every sprite pixel of the owner.
  std::array<std::array<uint8_t, SPRITE_PIXELS>, MAX_SPRITES> pens{};
  for (int i = 0; i < count; ++i)
    for (int p = 0; p < SPRITE_PIXELS; ++p) pens[i][p] = static_cast<uint8_t>(PackPen(owner.sprites[i], p));
  auto visit = [&](auto shown) {
    for (int X = 0; X < PICTURE_HEIGHT; ++X) {
      const LineRecord& line = owner.lineRecords[X];
      for (int column = 0; column < PICTURE_WIDTH; ++column) {
        const int s = line.coverage[column];
        if (s <= 0 || s > count) continue;
        const SpriteRecord& sprite = owner.sprites[s - 1];
        const long long row = static_cast<long long>(X) - sprite.y, col = static_cast<long long>(column) - sprite.x;
        if (row < 0 || row >= SPRITE_SIZE || col < 0 || col >= SPRITE_SIZE) continue;
        shown(s - 1, static_cast<int>(row * SPRITE_SIZE + col), (X * PICTURE_WIDTH + column) * 3);
      }
    }
  };
  visit([&](int i, int p, int at) {
    auto& sum = sums[static_cast<size_t>(owner.sprites[i].group)][pens[i][p]];
    for (int c = 0; c < 3; ++c) sum[c] += Clamp(2 * picture[at + c] - owner.resultPicture[at + c], 0, 255);
    ++sum[3];
  });
  for (int i = 0; i < count; ++i) {
    SpriteRecord& sprite = frame.sprites[i];
    const SpriteRecord& from = owner.sprites[i];
    sprite.palette = from.palette;
    for (int q = 0; q < PENS - 1; ++q) {
      const auto& sum = sums[static_cast<size_t>(from.group)][q];
      if (sum[3] == 0) continue;
      uint8_t* channel[3] = {&sprite.palette[q].r, &sprite.palette[q].g, &sprite.palette[q].b};
      const uint8_t base[3] = {from.palette[q].r, from.palette[q].g, from.palette[q].b};
      for (int c = 0; c < 3; ++c) {
        int v = GridLevel(static_cast<int>((sum[c] + sum[3] / 2) / sum[3]));
        if (levels >= 0) v = Clamp(v, base[c] - 16 * levels, base[c] + 16 * levels);
        *channel[c] = static_cast<uint8_t>(v);
      }
    }
    for (int p = 0; p < SPRITE_PIXELS; ++p)
      sprite.pixels[p] = from.mask[p] ? sprite.palette[pens[i][p]] : from.pixels[p];
  }
  visit([&](int i, int p, int at) {
    const Rgb c = frame.sprites[i].pixels[p];
    frame.resultPicture[at] = c.r;
    frame.resultPicture[at + 1] = c.g;
    frame.resultPicture[at + 2] = c.b;
  });
  RecordSpritePens(frame);
}

// Summed squared error of the mean of two frames against the picture.
long long MeanError(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& a,
                    const std::vector<uint8_t>& b) {
  long long sum = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    const int d = 2 * picture[i] - a[i] - b[i];  // twice the error, exactly
    sum += static_cast<long long>(d) * d;
  }
  return sum;
}

bool WithinBound(const ConversionState& a, const ConversionState& b, int levels) {
  if (levels < 0) return true;
  const int within = PixelsWithinFlicker(a.resultPicture.data(), b.resultPicture.data(), levels);
  return within >= FLICKER_SHARE * MODE0_PIXELS * PICTURE_HEIGHT;
}

void SetPenAt(uint8_t* screen, int Z, int pen) {
  const int left = (Z & 1) ? ScreenLinePen(screen, Z - 1) : pen;
  const int right = (Z & 1) ? pen : ScreenLinePen(screen, Z + 1);
  screen[Z / 2] = PackMode0Byte(left, right);
}

// Brings screen pixels of `frame` that flicker beyond the bound beside
// `other` back within it where a pen of their line allows: the in-bound pen
// nearest what the frame wants there (2P - other). A pixel keeps its pen
// when it is under a sprite, among the line's last four (the first-write
// fix-up at the end of the frame's pass read them) or when every in-bound pen is one that the next line's
// writes 0 or 1 target (they land while this line is shown).
void PullWithinBound(ConversionState& frame, const ConversionState& other, const std::vector<uint8_t>& picture,
                     int levels) {
  const int limit = 16 * levels;
  for (int X = 0; X < PICTURE_HEIGHT; ++X) {
    const LineRecord& line = frame.lineRecords[X];
    std::array<bool, PENS> allowed;
    allowed.fill(true);
    if (X + 1 < PICTURE_HEIGHT) {
      for (int w = 0; w < 2; ++w) {
        const int pen = (frame.lineRecords[X + 1].rasterAddress[w] - PEN_REGISTER) / 2;
        if (pen >= 0 && pen < PENS) allowed[pen] = false;
      }
    }
    uint8_t* screen = frame.screenImage.data() + ScreenLineOffset(X);
    for (int Z = 0; Z < MODE0_PIXELS - FIRST_WRITE_TAIL; ++Z) {
      if (line.coverage[2 * Z] || line.coverage[2 * Z + 1]) continue;
      const int at = (X * PICTURE_WIDTH + 2 * Z) * 3;
      const uint8_t* mine = &frame.resultPicture[at];
      const uint8_t* theirs = &other.resultPicture[at];
      auto within = [&](Rgb c) {
        const uint8_t v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 6; ++k)
          if (std::abs(v[k % 3] - theirs[k]) > limit) return false;
        return true;
      };
      if (within(Rgb{mine[0], mine[1], mine[2]})) continue;
      int best = -1;
      long long bestDistance = 0;
      for (int p = 0; p < PENS; ++p) {
        if (!allowed[p] || !within(line.palette[p])) continue;
        const uint8_t v[3] = {line.palette[p].r, line.palette[p].g, line.palette[p].b};
        long long d = 0;
        for (int k = 0; k < 6; ++k) {
          const int want = Clamp(2 * picture[at + k] - theirs[k], 0, 255);
          d += static_cast<long long>(want - v[k % 3]) * (want - v[k % 3]);
        }
        if (best < 0 || d < bestDistance) {
          best = p;
          bestDistance = d;
        }
      }
      if (best < 0) continue;
      SetPenAt(screen, Z, best);
      const Rgb c = line.palette[best];
      for (int half = 0; half < 2; ++half) {
        frame.resultPicture[at + 3 * half] = c.r;
        frame.resultPicture[at + 3 * half + 1] = c.g;
        frame.resultPicture[at + 3 * half + 2] = c.b;
      }
    }
  }
}

// A quality pass of `base`'s sprites and sliders aimed at `target`, its
// sprites then showing `owner`'s pens.
Status FrameAimedAt(const ConversionState& base, const std::vector<uint8_t>& target, const ConversionState& owner,
                    const std::vector<uint8_t>& picture, ConversionState& out) {
  out = base;
  std::copy(target.begin(), target.end(), out.workPicture());
  if (Status s = RunQualityPass(out); !s.ok()) return s;
  FollowSprites(out, owner, picture, base.flickerLevels);
  if (!WithinBound(out, owner, base.flickerLevels)) PullWithinBound(out, owner, picture, base.flickerLevels);
  return Status();
}

}  // namespace

std::vector<uint8_t> MeanPicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> mean(std::min(a.size(), b.size()));
  for (size_t i = 0; i < mean.size(); ++i) mean[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
  return mean;
}

int PixelsWithinFlicker(const uint8_t* a, const uint8_t* b, int levels) {
  const int limit = 16 * levels;
  int within = 0;
  for (int i = 0; i < MODE0_PIXELS * PICTURE_HEIGHT; ++i) {
    bool ok = true;
    for (int k = 0; k < 6; ++k) ok = ok && std::abs(a[6 * i + k] - b[6 * i + k]) <= limit;
    within += ok ? 1 : 0;
  }
  return within;
}

Status RunTwoFramePass(ConversionState& state) {
  const std::vector<uint8_t> picture(state.workPicture(), state.workPicture() + PICTURE_BYTES);
  const int levels = state.flickerLevels < 0 ? FLICKER_OFF : std::min(state.flickerLevels, MAX_FLICKER_LEVELS);
  ConversionState base = state;
  base.flickerLevels = levels;
  base.frameResults.clear();

  ConversionState a = base;
  if (Status s = RunQualityPass(a); !s.ok()) return s;
  ConversionState b;
  if (Status s = FrameAimedAt(base, TargetBeside(picture, a.resultPicture, levels), a, picture, b); !s.ok())
    return s;
  long long error = MeanError(picture, a.resultPicture, a.resultPicture);
  const long long withB = MeanError(picture, a.resultPicture, b.resultPicture);
  if (WithinBound(a, b, levels) && withB < error)
    error = withB;
  else
    b = a;

  // Each frame in turn aimed again at what the other leaves, kept while the
  // mean gets closer and the bound holds.
  for (int pass = 2; pass < kPasses; ++pass) {
    ConversionState& again = pass % 2 == 0 ? a : b;
    const ConversionState& other = pass % 2 == 0 ? b : a;
    ConversionState trial;
    if (Status s = FrameAimedAt(base, TargetBeside(picture, other.resultPicture, levels), other, picture, trial);
        !s.ok())
      return s;
    const long long e = MeanError(picture, trial.resultPicture, other.resultPicture);
    if (e >= error || !WithinBound(trial, other, levels)) break;
    error = e;
    again = std::move(trial);
  }
  // Frame B's sprites show the pens frame A's sprite pack stores.
  FollowSprites(b, a, picture, levels);
  if (!WithinBound(a, b, levels)) b = a;

  state.frameResults.clear();
  state.frameResults.push_back(TakeFrame(a));
  state.frameResults.push_back(TakeFrame(b));
  PutFrame(state, state.frameResults[0]);
  state.artefactCount = a.artefactCount + b.artefactCount;  // both frames' lines
  state.currentSprite = a.currentSprite;
  state.groupCount = a.groupCount;
  state.resultPicture = MeanPicture(a.resultPicture, b.resultPicture);
  return Status();
}

ConversionState FrameState(const ConversionState& state, int frame) {
  ConversionState s = state;
  s.frameResults.clear();
  if (state.frameResults.size() != 2 || frame < 0 || frame > 1) return s;
  PutFrame(s, state.frameResults[static_cast<size_t>(frame)]);
  if (frame == 1) {
    s.asmPath = state.asm2Path;
    s.sc1Path = state.sc3Path;
    s.sc2Path = state.sc4Path;
  }
  return s;
}
