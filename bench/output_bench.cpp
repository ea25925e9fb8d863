// Benchmarks of key G on a converted photo-like picture: the whole G (six
// staged files, colour count, quality figures, timing check) in a scratch
// directory, and the timing check alone on the texts G wrote, which it now
// takes from memory instead of reading the files back, and the cartridge's
// assembly from the files G wrote.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../tests/support/photo_picture.h"
#include "app/core/output_paths.h"
#include "asm/assembler.h"
#include "convert/engine.h"
#include "output/cartridge.h"
#include "output/raster_timing.h"
#include "output/writers.h"

namespace {

// A converted photo whose outputs go to a fresh directory under /tmp.
struct GScene {
  std::unique_ptr<ConversionState> state = std::make_unique<ConversionState>();
  std::filesystem::path dir;
  GScene() {
    char pattern[] = "/tmp/velmora-g-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir = pattern;
    const std::string input = (dir / "pic.png").string();
    StoreOutputPaths(*state, input, DeriveOutputPaths(input));
    InstallPicture(*state, photo::MakePhotoPicture());
    AdjustPicture(*state);
    if (!RunConversionPass(*state).ok()) std::abort();  // cannot happen on these records
  }
  ~GScene() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Log lines go to /dev/null while measuring.
struct Silence {
  int saved = dup(1);
  Silence() {
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
  ~Silence() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void BM_WriteOutputs(benchmark::State& bench) {
  GScene scene;
  Silence quiet;
  for (auto _ : bench) {
    scene.state->resultPicture[0] ^= 16;  // fresh quality figures each time
    if (!WriteOutputs(*scene.state)) bench.SkipWithError("G failed");
  }
}
BENCHMARK(BM_WriteOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RasterTimingCheck(benchmark::State& bench) {
  GScene scene;
  {
    Silence quiet;
    if (!WriteOutputs(*scene.state)) bench.SkipWithError("G failed");
  }
  const std::string code = ReadAll(scene.state->asmPath);
  const std::string script = ReadAll(scene.state->cprPath);
  for (auto _ : bench) {
    const RasterTiming timing = MeasureRasterTiming(code, script);
    benchmark::DoNotOptimize(timing.mainLoopUnits);
  }
}
BENCHMARK(BM_RasterTimingCheck)->Unit(benchmark::kMicrosecond);

// The cartridge's assembly as G makes it: from the bytes G wrote (build
// script, raster code, sprites, screens), held in memory.
void BM_AssembleCartridge(benchmark::State& bench) {
  GScene scene;
  WrittenFiles written;
  {
    Silence quiet;
    if (!WriteOutputs(*scene.state, &written)) bench.SkipWithError("G failed");
  }
  for (auto _ : bench) {
    const AssembleResult assembled = AssembleWrittenFiles(*scene.state, written);
    if (!assembled.ok) bench.SkipWithError(assembled.error.c_str());
    benchmark::DoNotOptimize(assembled.banks.data());
  }
}
BENCHMARK(BM_AssembleCartridge)->Unit(benchmark::kMicrosecond);

}  // namespace
