// Benchmarks of the graphics library: colour reduction of one line's colours
// (192 mode-0 pixels, or 384 for the shared first two lines) with no presets,
// twelve presets and the sprite limit of 15, the resize of a 768 x 540
// picture to the 384 x 270 target, the luma sharpening of the target picture
// and the loading of a 768 x 540 RGB PNG.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

// Photo-like colours: a slow drift through the colour space with a little
// noise, like neighbouring pixels of a picture line, so most colours are
// distinct at 8 bits and share cells with their neighbours at 4 bits.
std::vector<Rgb> photoLine(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Rgb> line(static_cast<size_t>(count));
  double r = 120, g = 90, b = 60;
  for (auto& p : line) {
    r += int(rng() % 13) - 6;
    g += int(rng() % 11) - 5;
    b += int(rng() % 15) - 7;
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    const int n = int(rng() % 7) - 3;
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    p = {clamp(r + n), clamp(g + n), clamp(b - n)};
  }
  return line;
}

void BM_ColorReduce(benchmark::State& state) {
  const int count = int(state.range(0));
  const int presetCount = int(state.range(1));
  const auto line = photoLine(count, 7);
  std::array<Rgb, 16> presets{};
  for (int i = 0; i < 16; ++i) presets[i] = line[size_t(i * count / 16)];
  int result = 0;
  for (auto _ : state) {
    std::array<Rgb, 16> palette = presets;
    result = ColorReduce(line.data(), count, palette.data(), presetCount);
    benchmark::DoNotOptimize(palette);
  }
  state.counters["colours"] = result;
}
BENCHMARK(BM_ColorReduce)
    ->ArgNames({"pixels", "presets"})
    ->ArgsProduct({{192, 384}, {0, 12, -1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ImageResize(benchmark::State& state) {
  const int w = 768, h = 540;
  std::vector<uint8_t> source(size_t(w) * h * 3);
  std::mt19937 rng(3);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i / 3 % w) / 3 + rng() % 32);
  for (auto _ : state) {
    auto out = ImageResize(source.data(), w, h, 384, 270);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ImageResize)->Unit(benchmark::kMillisecond);

// A smooth picture with a little noise, 8-bit RGB.
std::vector<uint8_t> photoPicture(int w, int h) {
  std::vector<uint8_t> pic(size_t(w) * h * 3);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pic[(size_t(y) * w + x) * 3];
      p[0] = uint8_t((x * 255 / w + rng() % 9) & 255);
      p[1] = uint8_t((y * 255 / h + rng() % 9) & 255);
      p[2] = uint8_t(((x + y) * 127 / (w + h) + 64 + rng() % 9) & 255);
    }
  }
  return pic;
}

void BM_ImageSharpen(benchmark::State& state) {
  const auto pic = photoPicture(384, 270);
  for (auto _ : state) {
    auto out = ImageSharpen(pic.data(), 384, 270, 10);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ImageSharpen)->Unit(benchmark::kMillisecond);

void BM_PNGRead(benchmark::State& state) {
  const int w = 768, h = 540;
  char path[] = "/tmp/velmora_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  {
    const auto pic = photoPicture(w, h);
    FILE* out = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &pic[size_t(y) * w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
  }
  for (auto _ : state) {
    auto img = PNGRead(path, 1, 0);
    benchmark::DoNotOptimize(img->data.data());
  }
  std::remove(path);
}
BENCHMARK(BM_PNGRead)->Unit(benchmark::kMillisecond);

}  // namespace
