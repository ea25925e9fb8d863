// Benchmarks of the automatic sprite placement on the test photographs, whole
// placement included (reference pass, gain maps, greedy search, local search,
// final pass), with the figures it reaches as counters: mean CIEDE2000 and the
// 95th percentile of the 16 x 16 window means, before and after, and their
// change in percent, and the most 16 half-pair sprites could lower the mean
// (bound_pct); also with the quality pass (quality:1). One iteration each: a placement takes about a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "convert/auto_sprites.h"
#include "convert/engine.h"
#include "measure/error_map.h"

namespace {

const char* const kPhotos[] = {"aqua",       "coldripple", "colorfulcups", "eveningglow",
                               "fallenleaf", "freshflower", "ladybird",    "path",
                               "storm",      "twowings",   "yellowflower"};

std::unique_ptr<ConversionState> PhotoState(const char* name) {
  auto state = std::make_unique<ConversionState>();
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/data/photos/" + name + ".png";
  std::unique_ptr<PNGImage> image = PNGRead(path.c_str(), 1, 0);
  InstallPicture(*state, std::move(image->data));
  return state;
}

// What 16 half-pair sprites could win at most, in percent of the summed
// difference: 16 non-overlapping windows chosen greedily, each taking away
// the whole difference of the worse-shown half of every mode-0 pixel (as if
// the sprite showed that half exactly and nothing else changed).
double HalfPairBound(const std::vector<float>& map) {
  std::vector<uint8_t> used(map.size(), 0);
  double total = 0.0, won = 0.0;
  for (float v : map) total += v;
  for (int k = 0; k < MAX_SPRITES; ++k) {
    double best = -1.0;
    int bx = 0, by = 0;
    for (int y = 0; y <= SPRITE_MAX_Y; y += 2)
      for (int x = 0; x <= SPRITE_MAX_X; x += 2) {
        double sum = 0.0;
        bool free = true;
        for (int r = 0; r < SPRITE_SIZE && free; ++r)
          for (int c = 0; c < SPRITE_SIZE; c += 2) {
            const int i = (y + r) * PICTURE_WIDTH + x + c;
            if (used[i]) {
              free = false;
              break;
            }
            sum += std::max(map[i], map[i + 1]);
          }
        if (free && sum > best) {
          best = sum;
          bx = x;
          by = y;
        }
      }
    won += best;
    for (int r = 0; r < SPRITE_SIZE; ++r)
      for (int c = 0; c < SPRITE_SIZE; ++c) used[(by + r) * PICTURE_WIDTH + bx + c] = 1;
  }
  return 100.0 * won / total;
}

struct Figures {
  double mean, p95, bound;
};

Figures Measure(const ConversionState& state) {
  std::vector<float> map;
  FillDeltaEMap(state.workPicture(), state.resultPicture.data(), map);
  return Figures{SumDeltaE(map) / map.size(), WindowMeanPercentile(map, 95.0), HalfPairBound(map)};
}

void BM_AutoSprites(benchmark::State& bench) {
  const char* name = kPhotos[bench.range(0)];
  const int threads = static_cast<int>(bench.range(1));
  const bool quality = bench.range(2) != 0;
  Figures before{}, after{};
  AutoSpritesReport report;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto state = PhotoState(name);
    state->qualityMode = quality;
    if (!RunSelectedPass(*state).ok()) std::abort();  // cannot happen on these records
    before = Measure(*state);
    bench.ResumeTiming();
    report = PlaceAutoSprites(*state, MAX_SPRITES, threads);
    bench.PauseTiming();
    after = Measure(*state);
    bench.ResumeTiming();
  }
  bench.SetLabel(name);
  bench.counters["placed"] = report.placed;
  bench.counters["passes"] = report.passes;
  bench.counters["dE"] = before.mean;
  bench.counters["dE_auto"] = after.mean;
  bench.counters["dE_pct"] = 100.0 * (after.mean - before.mean) / before.mean;
  bench.counters["p95"] = before.p95;
  bench.counters["p95_auto"] = after.p95;
  bench.counters["p95_pct"] = 100.0 * (after.p95 - before.p95) / before.p95;
  bench.counters["bound_pct"] = -before.bound;
}

void PhotoArgs(benchmark::internal::Benchmark* b) {
  for (int k = 0; k < static_cast<int>(std::size(kPhotos)); ++k) b->Args({k, 4, 0});
  for (int t : {1, 2, 8}) b->Args({0, t, 0});
  for (int t : {1, 2, 8}) b->Args({6, t, 0});
  // With the quality pass: the search on default passes, the choice on quality ones.
  for (int k = 0; k < static_cast<int>(std::size(kPhotos)); ++k) b->Args({k, 4, 1});
}
BENCHMARK(BM_AutoSprites)->Apply(PhotoArgs)->ArgNames({"photo", "threads", "quality"})->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
