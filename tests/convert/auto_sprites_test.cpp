// Automatic placement on real photographs: it never raises the mean colour
// error, keeps within the sixteen records and the picture, never lets two
// sprites share a mode-0 pixel, leaves the user's sprites alone, and places
// the same sprites whatever the thread count. The error maps it measures
// with are checked against the plain formula.
#include "convert/auto_sprites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/engine.h"
#include "measure/error_map.h"
#include "measure/figures.h"
#include "support/without_threads.h"

namespace {

std::unique_ptr<ConversionState> PhotoState(const std::string& name) {
  auto state = std::make_unique<ConversionState>();
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + name + ".png";
  std::unique_ptr<PNGImage> image = PNGRead(path.c_str(), 1, 0);
  InstallPicture(*state, std::move(image->data));
  return state;
}

// Picture pixels covered by each sprite's opaque cells (inside the picture),
// and which sprite (index + 1) covers each last.
struct Cover {
  std::vector<int> count, owner;
};

Cover CoverOf(const ConversionState& state) {
  Cover cover{std::vector<int>(PICTURE_WIDTH * PICTURE_HEIGHT, 0), std::vector<int>(PICTURE_WIDTH * PICTURE_HEIGHT, 0)};
  for (int k = 0; k < state.spriteCount; ++k) {
    const SpriteRecord& s = state.sprites[k];
    for (int i = 0; i < SPRITE_PIXELS; ++i)
      if (s.mask[i]) {
        const int at = (s.y + i / SPRITE_SIZE) * PICTURE_WIDTH + s.x + i % SPRITE_SIZE;
        ++cover.count[at];
        cover.owner[at] = k + 1;
      }
  }
  return cover;
}

void ExpectSoundPlacement(const ConversionState& state, const std::string& name) {
  ASSERT_LE(state.spriteCount, MAX_SPRITES) << name;
  for (int k = 0; k < state.spriteCount; ++k) {
    const SpriteRecord& s = state.sprites[k];
    EXPECT_TRUE(s.x >= 0 && s.x <= SPRITE_MAX_X && s.y >= 0 && s.y <= SPRITE_MAX_Y) << name << " sprite " << k;
    int opaque = 0;
    for (uint8_t m : s.mask) opaque += m ? 1 : 0;
    EXPECT_GT(opaque, 0) << name << " sprite " << k << " shows nothing";
  }
  // A mode-0 pixel may be opaque on both halves only inside one placed
  // sprite's full-pair mask (it then leaves its line's colour list, which a
  // real pass judged worth it); two sprites never share a mode-0 pixel, so
  // a half-pair sprite's free halves stay with the line palettes.
  const Cover cover = CoverOf(state);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int z = 0; z < MODE0_PIXELS; ++z) {
      const int left = y * PICTURE_WIDTH + 2 * z, right = left + 1;
      ASSERT_LE(cover.count[left], 1) << name << ": boxes overlap at " << 2 * z << "," << y;
      ASSERT_LE(cover.count[right], 1) << name << ": boxes overlap at " << 2 * z + 1 << "," << y;
      if (cover.count[left] && cover.count[right]) {
        ASSERT_EQ(cover.owner[left], cover.owner[right])
            << name << ": mode-0 pixel " << z << " of line " << y << " shared by two sprites";
      }
    }
}

TEST(AutoSprites, NeverRaisesTheMeanErrorNorSharesAPixelBetweenSprites) {
  struct Case {
    const char* photo;
    int count;
  };
  int fullPairs = 0;  // mode-0 pixels a placed sprite covers on both halves, over the cases
  for (const Case& c : {Case{"coldripple", 6}, Case{"ladybird", 4}, Case{"storm", 2}}) {
    auto state = PhotoState(c.photo);
    ASSERT_TRUE(RunConversionPass(*state).ok());
    const double before = ComputeQuality(*state).meanDeltaE;
    const AutoSpritesReport report = PlaceAutoSprites(*state, c.count, 2);
    EXPECT_EQ(report.placed, state->spriteCount) << c.photo;
    EXPECT_LE(report.placed, c.count) << c.photo;
    EXPECT_GT(report.placed, 0) << c.photo;
    ExpectSoundPlacement(*state, c.photo);
    // The state holds the pass of the placed sprites, and its figure is the
    // one the search arrived at.
    const double after = ComputeQuality(*state).meanDeltaE;
    EXPECT_LT(after, before) << c.photo;
    EXPECT_NEAR(report.meanBefore, before, 1e-4) << c.photo;
    EXPECT_NEAR(report.meanAfter, after, 1e-4) << c.photo;
    const Cover cover = CoverOf(*state);
    for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; i += 2) fullPairs += cover.count[i] && cover.count[i + 1];
  }
  // Full-pair masks are proposed, and on these photographs some win.
  EXPECT_GT(fullPairs, 0);
}

// With the quality pass (or two frames of it) the search runs on default
// passes and the slow pass keeps only as many of the sprites as it shows to
// help.
TEST(AutoSprites, WithTheQualityPassNeverWorseThanTheQualityPassAlone) {
  for (const int frames : {1, 2}) {
    SCOPED_TRACE(frames == 2 ? "two frames" : "quality pass");
    auto state = PhotoState("colorfulcups");
    state->qualityMode = true;
    state->frames = frames;
    ASSERT_TRUE(RunSelectedPass(*state).ok());
    const double before = ComputeQuality(*state).meanDeltaE;
    const AutoSpritesReport report = PlaceAutoSprites(*state, 3, 0);
    ExpectSoundPlacement(*state, "colorfulcups");
    EXPECT_LE(report.placed, 3);
    const double after = ComputeQuality(*state).meanDeltaE;
    EXPECT_LE(after, before);
    EXPECT_NEAR(report.meanBefore, before, 1e-4);
    EXPECT_NEAR(report.meanAfter, after, 1e-4);
    // What the state holds is the slow pass of its sprites.
    ConversionState again = *state;
    ASSERT_TRUE(RunSelectedPass(again).ok());
    EXPECT_EQ(again.resultPicture, state->resultPicture);
    EXPECT_EQ(state->frameResults.size(), frames == 2 ? 2u : 0u);
  }
}

TEST(AutoSprites, FillsOnlyTheFreeRecordsAroundTheUsersSprites) {
  auto state = PhotoState("twowings");
  // Fourteen fully opaque user sprites in two rows, one at an odd column so
  // that its edge splits mode-0 pixels.
  for (int k = 0; k < 14; ++k) {
    SpriteRecord& s = state->sprites[k];
    s.x = 7 + 26 * (k % 7);
    s.y = 40 + 120 * (k / 7);
    s.mask.fill(1);
  }
  state->spriteCount = 14;
  AdjustPicture(*state);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  std::vector<SpriteRecord> users(state->sprites.begin(), state->sprites.begin() + 14);
  const double before = ComputeQuality(*state).meanDeltaE;

  ASSERT_TRUE(PlaceAutoSprites(*state, 16, 0).status.ok());
  ASSERT_GE(state->spriteCount, 14);
  EXPECT_LE(state->spriteCount, MAX_SPRITES);
  EXPECT_LE(ComputeQuality(*state).meanDeltaE, before);
  // The user's sprites keep their places and masks (the pass may reorder).
  for (const SpriteRecord& user : users) {
    bool found = false;
    for (int k = 0; k < state->spriteCount; ++k)
      found |= state->sprites[k].x == user.x && state->sprites[k].y == user.y && state->sprites[k].mask == user.mask;
    EXPECT_TRUE(found) << "user sprite at " << user.x << "," << user.y;
  }
  // A user sprite covers both halves of its own pixels; the placed ones may
  // not add a second cover anywhere, nor take a half of a user's pixel.
  const Cover cover = CoverOf(*state);
  for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; ++i) ASSERT_LE(cover.count[i], 1) << i;
  for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; i += 2)
    if (cover.count[i] && cover.count[i + 1]) {
      ASSERT_EQ(cover.owner[i], cover.owner[i + 1]) << i;
    }

  // On this photograph both free records are filled. Placing again puts
  // the two placed sprites back where they were; once they are the user's,
  // the records are full, there is nothing to place and nothing changes.
  ASSERT_EQ(state->spriteCount, MAX_SPRITES);
  const std::vector<uint8_t> result = state->resultPicture;
  const AutoSpritesReport again = PlaceAutoSprites(*state, 16, 0);
  EXPECT_EQ(again.replaced, 2);
  EXPECT_EQ(again.placed, 2);
  EXPECT_EQ(state->resultPicture, result);
  for (SpriteRecord& s : state->sprites) s.automatic = false;
  EXPECT_EQ(PlaceAutoSprites(*state, 16, 0).placed, 0);
  EXPECT_EQ(state->spriteCount, MAX_SPRITES);
  EXPECT_EQ(state->resultPicture, result);
}

// A flat picture the screen already shows exactly leaves nothing to win:
// no sprite is placed and the conversion stays the plain one.
TEST(AutoSprites, WhereNothingHelpsNothingIsPlaced) {
  auto state = std::make_unique<ConversionState>();
  std::vector<uint8_t> flat(PICTURE_BYTES);
  for (int i = 0; i < PICTURE_BYTES; i += 3) {
    flat[i] = 0x40;
    flat[i + 1] = 0x80;
    flat[i + 2] = 0xC0;
  }
  InstallPicture(*state, flat);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  const std::vector<uint8_t> plain = state->resultPicture;
  const AutoSpritesReport report = PlaceAutoSprites(*state, 16, 2);
  EXPECT_TRUE(report.status.ok());
  EXPECT_EQ(report.placed, 0);
  EXPECT_EQ(state->spriteCount, 0);
  EXPECT_EQ(state->resultPicture, plain);
  EXPECT_EQ(report.meanAfter, report.meanBefore);
}

// Placing again drops the marked sprites first: the same sprites, not more;
// a placed sprite whose mark is cleared stays as the user's.
TEST(AutoSprites, PlacingAgainReplacesTheMarkedSpritesAndKeepsTheUnmarked) {
  auto state = PhotoState("ladybird");
  state->sprites[0].x = 100;
  state->sprites[0].y = 100;
  state->sprites[0].mask.fill(1);
  state->spriteCount = 1;
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ASSERT_TRUE(PlaceAutoSprites(*state, 3, 2).status.ok());
  const int count = state->spriteCount;
  ASSERT_GT(count, 1);
  int marked = 0;
  for (int k = 0; k < count; ++k) marked += state->sprites[k].automatic ? 1 : 0;
  EXPECT_EQ(marked, count - 1) << "the user's sprite is not marked, every placed one is";
  const std::vector<SpriteRecord> first(state->sprites.begin(), state->sprites.begin() + count);
  const std::vector<uint8_t> screen = state->screenImage;

  const AutoSpritesReport again = PlaceAutoSprites(*state, 3, 2);
  EXPECT_EQ(again.replaced, count - 1);
  ASSERT_EQ(state->spriteCount, count);
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(state->sprites[k].x, first[k].x) << k;
    EXPECT_EQ(state->sprites[k].y, first[k].y) << k;
    EXPECT_EQ(state->sprites[k].mask, first[k].mask) << k;
    EXPECT_EQ(state->sprites[k].automatic, first[k].automatic) << k;
  }
  EXPECT_EQ(state->screenImage, screen);

  // One placed sprite becomes the user's: it stays where it is, and the
  // placement around it is made afresh.
  int adopted = -1;
  for (int k = 0; k < count && adopted < 0; ++k)
    if (state->sprites[k].automatic) adopted = k;
  state->sprites[adopted].automatic = false;
  const SpriteRecord user = state->sprites[adopted];
  ASSERT_TRUE(PlaceAutoSprites(*state, 3, 2).status.ok());
  int found = 0;
  for (int k = 0; k < state->spriteCount; ++k) {
    const SpriteRecord& s = state->sprites[k];
    if (!s.automatic && s.x == user.x && s.y == user.y && s.mask == user.mask) ++found;
  }
  EXPECT_EQ(found, 1);
  EXPECT_LE(state->spriteCount, 2 + 3);
  ExpectSoundPlacement(*state, "ladybird");
}

TEST(AutoSprites, DropKeepsTheOrderAndTheCurrentSprite) {
  ConversionState state;
  const bool marks[] = {true, false, true, false, false};
  for (int k = 0; k < 5; ++k) {
    state.sprites[k].x = 10 * k;
    state.sprites[k].automatic = marks[k];
  }
  state.spriteCount = 5;
  state.currentSprite = 3;
  EXPECT_EQ(DropAutomaticSprites(state), 2);
  ASSERT_EQ(state.spriteCount, 3);
  EXPECT_EQ(state.sprites[0].x, 10);
  EXPECT_EQ(state.sprites[1].x, 30);
  EXPECT_EQ(state.sprites[2].x, 40);
  EXPECT_EQ(state.currentSprite, 1);
  EXPECT_EQ(state.sprites[3].x, 0) << "a freed record is cleared";
  state.sprites[0].automatic = true;
  state.currentSprite = 0;
  EXPECT_EQ(DropAutomaticSprites(state), 1);
  EXPECT_EQ(state.currentSprite, 0);
  EXPECT_EQ(state.sprites[0].x, 30);
}

TEST(AutoSprites, TheSameSpritesWhateverTheThreadCount) {
  std::vector<std::vector<SpriteRecord>> runs;
  std::vector<std::vector<uint8_t>> screens;
  for (int threads : {1, 3}) {
    auto state = PhotoState("path");
    ASSERT_TRUE(RunConversionPass(*state).ok());
    ASSERT_TRUE(PlaceAutoSprites(*state, 3, threads).status.ok());
    runs.emplace_back(state->sprites.begin(), state->sprites.begin() + state->spriteCount);
    screens.push_back(state->screenImage);
  }
  ASSERT_FALSE(runs[0].empty());
  for (size_t r = 1; r < runs.size(); ++r) {
    ASSERT_EQ(runs[r].size(), runs[0].size()) << r;
    for (size_t k = 0; k < runs[0].size(); ++k) {
      EXPECT_EQ(runs[r][k].x, runs[0][k].x) << r << " " << k;
      EXPECT_EQ(runs[r][k].y, runs[0][k].y) << r << " " << k;
      EXPECT_EQ(runs[r][k].mask, runs[0][k].mask) << r << " " << k;
      EXPECT_EQ(runs[r][k].pixels, runs[0][k].pixels) << r << " " << k;
    }
    EXPECT_EQ(screens[r], screens[0]) << r;
  }
}

// With no thread to be had (a process limit of 0, as a full system gives),
// placement on three threads runs on the calling one alone and places what
// it places on one thread. In a child process, since the limit cannot be
// undone; where root cannot shed the limit's exemption the test is skipped.
TEST(AutoSprites, WithoutThreadsThePlacementOfOneThread) {
  using namespace withoutthreads;
  const int status = StatusInChild([] {
    auto one = PhotoState("path");
    if (!RunConversionPass(*one).ok()) return 4;
    auto none = std::make_unique<ConversionState>(*one);
    PlaceAutoSprites(*one, 3, 1);
    if (!RefuseThreads()) return kNoLimit;
    const AutoSpritesReport report = PlaceAutoSprites(*none, 3, 3);
    if (!report.status.ok() || none->spriteCount != one->spriteCount || none->spriteCount == 0) return 2;
    for (int k = 0; k < one->spriteCount; ++k) {
      const SpriteRecord &a = one->sprites[k], &b = none->sprites[k];
      if (a.x != b.x || a.y != b.y || a.mask != b.mask || a.pixels != b.pixels) return 2;
    }
    return none->screenImage == one->screenImage ? 0 : 2;
  });
  if (status == kNoLimit) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0) << "2: other sprites than on one thread, 4: the first pass failed, 5: an exception "
                          "escaped, above 128: ended by a signal";
}

TEST(ErrorMap, AgreesWithTheFormulaAndMeasuresOnlyWhatChanged) {
  auto state = PhotoState("fallenleaf");
  ASSERT_TRUE(RunConversionPass(*state).ok());
  const std::vector<Lab> lab = PictureLab(state->workPicture());
  std::vector<float> map;
  FillDeltaEMap(state->workPicture(), state->resultPicture.data(), map);
  ASSERT_EQ(map.size(), static_cast<size_t>(PICTURE_WIDTH * PICTURE_HEIGHT));
  // Converted colours through the table, and one colour off the 12-bit grid.
  const uint8_t* work = state->workPicture();
  const uint8_t* result = state->resultPicture.data();
  for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; i += 997) {
    const Lab target = SrgbToLab(Rgb{work[3 * i], work[3 * i + 1], work[3 * i + 2]});
    EXPECT_FLOAT_EQ(map[i], DeltaE2000(target, SrgbToLab(Rgb{result[3 * i], result[3 * i + 1], result[3 * i + 2]})));
    EXPECT_FLOAT_EQ(PixelDeltaE(target, Rgb{7, 200, 33}), DeltaE2000(target, SrgbToLab(Rgb{7, 200, 33})));
  }
  EXPECT_NEAR(SumDeltaE(map) / map.size(), ComputeQuality(*state).meanDeltaE, 1e-5);

  // A changed copy: the change of the sum is that of the whole maps.
  std::vector<uint8_t> changed = state->resultPicture;
  for (int i = 5000; i < 5600; ++i) changed[i] = static_cast<uint8_t>(changed[i] ^ 0x30);
  changed[PICTURE_BYTES - 1] = static_cast<uint8_t>(changed[PICTURE_BYTES - 1] ^ 0x10);
  std::vector<float> changedMap, fresh;
  const double change = DeltaESumChange(lab, state->resultPicture.data(), map, changed.data(), &changedMap);
  FillDeltaEMap(state->workPicture(), changed.data(), fresh);
  EXPECT_EQ(changedMap, fresh);
  EXPECT_NEAR(change, SumDeltaE(fresh) - SumDeltaE(map), 1e-6 * SumDeltaE(map));
  EXPECT_NE(change, 0.0);
  // Through a cache the same, also once it holds the colours (and more of
  // them per pixel than it keeps).
  DeltaECache cache;
  std::vector<uint8_t> other = changed;
  for (int i = 5000; i < 5600; ++i) other[i] = static_cast<uint8_t>(other[i] ^ 0xC0);
  for (int round = 0; round < 3; ++round)
    for (const std::vector<uint8_t>* candidate : {&changed, &other, &changed}) {
      std::vector<float> cachedMap, plainMap;
      const double plain = DeltaESumChange(lab, state->resultPicture.data(), map, candidate->data(), &plainMap);
      EXPECT_EQ(DeltaESumChange(lab, state->resultPicture.data(), map, candidate->data(), &cachedMap, &cache), plain);
      EXPECT_EQ(cachedMap, plainMap);
    }
  // Nine colours in turn at one pixel: some still held, some replaced, one off the 12-bit grid.
  for (int i = 0; i < 64; ++i) {
    const int k = (i * 7) % 9;
    const Rgb colour{static_cast<uint8_t>(16 * k), static_cast<uint8_t>(k == 8 ? 0x75 : 0x30), 0x70};
    EXPECT_EQ(cache.Get(lab, 1234, colour), PixelDeltaE(lab[1234], colour)) << i;
  }
  EXPECT_EQ(DeltaESumChange(lab, state->resultPicture.data(), map, state->resultPicture.data(), nullptr), 0.0);
}

TEST(ErrorMap, WindowPercentileByNearestRankOverWindowsEveryEightPixels) {
  // Zero everywhere but one 16 x 16 square of 8 at (104, 104): of the
  // 47 x 33 windows (the last row flush at line 254), the one on the square
  // has mean 8, the four overlapping it by half 4, the four corner ones 2.
  std::vector<float> map(PICTURE_WIDTH * PICTURE_HEIGHT, 0.0f);
  for (int y = 104; y < 120; ++y)
    for (int x = 104; x < 120; ++x) map[y * PICTURE_WIDTH + x] = 8.0f;
  const int windows = 47 * 33;
  struct Case {
    int rank;  // of the window asked for, in ascending order
    double expected;
  };
  for (const Case& c : {Case{windows, 8.0}, Case{windows - 1, 4.0}, Case{windows - 4, 4.0},
                        Case{windows - 5, 2.0}, Case{windows - 8, 2.0}, Case{windows - 9, 0.0}, Case{1, 0.0}}) {
    const double percentile = 100.0 * (c.rank - 0.5) / windows;
    EXPECT_DOUBLE_EQ(WindowMeanPercentile(map, percentile), c.expected) << c.rank;
  }
  EXPECT_DOUBLE_EQ(WindowMeanPercentile(map, 95.0), 0.0);
  // The flush last row reaches line 269.
  std::vector<float> bottom(PICTURE_WIDTH * PICTURE_HEIGHT, 0.0f);
  bottom[269 * PICTURE_WIDTH + 383] = 256.0f;
  EXPECT_DOUBLE_EQ(WindowMeanPercentile(bottom, 100.0), 1.0);
}

}  // namespace
