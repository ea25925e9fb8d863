// Benchmarks of the picture-quality figures that G logs and velmora-convert
// prints: a measure of a converted photo-like picture (PSNR and the mean
// CIEDE2000 over its 103680 pixels) on the default threads and on one. The
// whole batch run is timed against ImageMagick by bench/batch.sh.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/support/photo_picture.h"
#include "convert/engine.h"
#include "measure/figures.h"

namespace {

std::unique_ptr<ConversionState> ConvertedPhoto() {
  auto state = std::make_unique<ConversionState>();
  InstallPicture(*state, photo::MakePhotoPicture());
  AdjustPicture(*state);
  if (!RunConversionPass(*state).ok()) std::abort();  // cannot happen on these records
  return state;
}

void BM_QualityFiguresFreshPass(benchmark::State& bench) {
  const std::unique_ptr<ConversionState> state = ConvertedPhoto();
  for (auto _ : bench) {
    state->resultPicture[0] ^= 16;  // a pass of its own each time
    benchmark::DoNotOptimize(ComputeQuality(*state));
  }
}
BENCHMARK(BM_QualityFiguresFreshPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the calling thread alone, as each worker of a parallel batch
// measures.
void BM_QualityFiguresOneThread(benchmark::State& bench) {
  const std::unique_ptr<ConversionState> state = ConvertedPhoto();
  SetQualityThreads(1);
  for (auto _ : bench) {
    state->resultPicture[0] ^= 16;
    benchmark::DoNotOptimize(ComputeQuality(*state));
  }
  SetQualityThreads(0);
}
BENCHMARK(BM_QualityFiguresOneThread)->Unit(benchmark::kMillisecond);

}  // namespace
