// Benchmarks of the conversion engine: the whole conversion pass (sort and
// group the sprites, sprite palettes and coverage, line palettes, the line
// loop) on a photo-like 384 x 270 picture with no sprite and with 16 sprites,
// which the editor reruns on every drag step, with the AVX2 kernels where the
// processor has them and with the baseline ones; a copy of a whole state;
// and the adjustment pass with sharpening and contrast both at 0.5.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/photo_picture.h"
#include "convert/engine_internal.h"
#include "convert/two_frames.h"
#include "gfx/libgfx_v012.h"

namespace {

std::unique_ptr<ConversionState> PhotoState(int sprites) {
  auto state = std::make_unique<ConversionState>();
  InstallPicture(*state, photo::MakePhotoPicture());
  // Sixteen sprites in five groups over sky, sun, house and ground, masks
  // mostly opaque with a few holes; two of them overlap.
  const int positions[16][2] = {{20, 10},  {60, 14},  {280, 40},  {300, 48},  {120, 80},
                                {140, 84}, {200, 90}, {180, 130}, {196, 136}, {230, 140},
                                {40, 180}, {90, 186}, {300, 190}, {10, 240}, {200, 236},
                                {368, 254}};
  for (int i = 0; i < sprites; ++i) {
    SpriteRecord& sprite = state->sprites[i];
    sprite.x = positions[i][0];
    sprite.y = positions[i][1];
    for (int k = 0; k < SPRITE_PIXELS; ++k) sprite.mask[k] = (k * 7 + i) % 11 == 0 ? 0 : 1;
  }
  state->spriteCount = sprites;
  return state;
}

void BM_ConversionPass(benchmark::State& bench) {
  auto state = PhotoState(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    if (!RunConversionPass(*state).ok()) bench.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConversionPass)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

// The same pass with the baseline kernels only, as on a processor without
// AVX2 and FMA.
void BM_ConversionPassBaseline(benchmark::State& bench) {
  auto state = PhotoState(static_cast<int>(bench.range(0)));
  UseWideKernels(false);
  for (auto _ : bench) {
    if (!RunConversionPass(*state).ok()) bench.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
  UseWideKernels(true);
}
BENCHMARK(BM_ConversionPassBaseline)->Arg(16)->Unit(benchmark::kMicrosecond);

// The line loop alone (pen steps, diffusion, screen bytes, sprite pixels) on
// the records the pass leaves before it: the fast loop with the AVX2 kernels
// (Arg 1) or the baseline ones (Arg 0), and the literal loop it is checked
// against. The line records are put back before each run (a copy of about
// 130 KB, timed with the loop in all three).
std::unique_ptr<ConversionState> BeforeLineLoop(int sprites) {
  auto state = PhotoState(sprites);
  ResetPassRecords(*state);
  SortAndGroupSprites(*state);
  if (!BuildSpriteGroups(*state).ok() || !ComputeLinePalettes(*state).ok()) std::abort();
  return state;
}

void BM_LineLoop(benchmark::State& bench) {
  auto state = BeforeLineLoop(16);
  const std::vector<LineRecord> records = state->lineRecords;
  UseWideKernels(bench.range(0) != 0);
  for (auto _ : bench) {
    state->lineRecords = records;
    if (!ConvertLines(*state).ok()) bench.SkipWithError("the loop failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
  UseWideKernels(true);
}
BENCHMARK(BM_LineLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LineLoopLiteral(benchmark::State& bench) {
  auto state = BeforeLineLoop(16);
  const std::vector<LineRecord> records = state->lineRecords;
  for (auto _ : bench) {
    state->lineRecords = records;
    if (!ConvertLinesLiterally(*state).ok()) bench.SkipWithError("the loop failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LineLoopLiteral)->Unit(benchmark::kMicrosecond);

// A copy of a converted state with 16 sprites, as a search over sprites or
// settings makes before each trial pass.
void BM_CopyState(benchmark::State& bench) {
  auto state = PhotoState(16);
  if (!RunConversionPass(*state).ok()) std::abort();  // cannot happen on these records
  for (auto _ : bench) {
    ConversionState copy = *state;
    benchmark::DoNotOptimize(copy.resultPicture.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyState)->Unit(benchmark::kMicrosecond);

// The same into a copy made before, whose buffers are reused.
void BM_AssignState(benchmark::State& bench) {
  auto state = PhotoState(16);
  if (!RunConversionPass(*state).ok()) std::abort();  // cannot happen on these records
  ConversionState copy = *state;
  for (auto _ : bench) {
    copy = *state;
    benchmark::DoNotOptimize(copy.resultPicture.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AssignState)->Unit(benchmark::kMicrosecond);

// The quality pass on the same states, one thread.
void BM_QualityPass(benchmark::State& bench) {
  auto state = PhotoState(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    if (!RunQualityPass(*state).ok()) bench.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QualityPass)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

// Both passes on the real photographs of tests/data/photos, with no sprite
// and with the 16 sprites above: photographs have more colours per line than
// the made-up picture. Registered for every photograph of the set.
void BM_PhotoPass(benchmark::State& bench, std::string photo, bool quality) {
  auto state = PhotoState(static_cast<int>(bench.range(0)));
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + photo + ".png";
  const std::unique_ptr<PNGImage> image = PNGRead(path.c_str(), 1, 0);
  InstallPicture(*state, image->data);
  for (auto _ : bench) {
    const Status status = quality ? RunQualityPass(*state) : RunConversionPass(*state);
    if (!status.ok()) bench.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(state->screenImage.data());
    benchmark::ClobberMemory();
  }
}
// A two-frame conversion (frame A, frame B and the passes that aim each at
// what the other leaves, default flicker bound) on the same photographs.
void BM_TwoFramePhoto(benchmark::State& bench, std::string photo) {
  auto state = PhotoState(static_cast<int>(bench.range(0)));
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + photo + ".png";
  const std::unique_ptr<PNGImage> image = PNGRead(path.c_str(), 1, 0);
  InstallPicture(*state, image->data);
  for (auto _ : bench) {
    if (!RunTwoFramePass(*state).ok()) bench.SkipWithError("the pass failed");
    benchmark::DoNotOptimize(state->resultPicture.data());
    benchmark::ClobberMemory();
  }
}

const bool photoPassesRegistered = [] {
  for (const char* photo : {"aqua", "coldripple", "colorfulcups", "eveningglow", "fallenleaf", "freshflower",
                            "ladybird", "path", "storm", "twowings", "yellowflower"}) {
    benchmark::RegisterBenchmark((std::string("BM_QualityPassPhoto/") + photo).c_str(), BM_PhotoPass, photo, true)
        ->Arg(0)
        ->Arg(16)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_ConversionPassPhoto/") + photo).c_str(), BM_PhotoPass, photo,
                                 false)
        ->Arg(0)
        ->Arg(16)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_TwoFramePassPhoto/") + photo).c_str(), BM_TwoFramePhoto, photo)
        ->Arg(0)
        ->Arg(16)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

void BM_AdjustPicture(benchmark::State& bench) {
  auto state = PhotoState(0);
  state->sharpenAmount = 0.5f;
  state->contrastAmount = 0.5f;
  for (auto _ : bench) {
    AdjustPicture(*state);
    benchmark::DoNotOptimize(state->sourceImage->data.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AdjustPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
