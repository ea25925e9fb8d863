// Benchmarks of the editor, without a window: the redraw of the whole window
// content with 16 sprites into an off-screen buffer, one full recompute (the
// conversion pass) followed by the redraw, which is what every edit costs, and
// one input turn, idle and while a sprite is dragged, and the status line's
// drawing and its per-turn check. The platform is an
// in-memory stand-in whose sleep returns at once, so only the editor's own
// work is timed. Built only with the editor (VELMORA_BENCH_UI).
#ifdef VELMORA_BENCH_UI
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/photo_picture.h"
#include "convert/engine.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "ui/status_line.h"
#include "ui/text.h"

namespace {

// Surface in memory, a fixed pointer and button state, no keys, no sleep.
class BenchPlatform final : public Platform {
 public:
  std::vector<uint32_t> surface = std::vector<uint32_t>(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  std::vector<uint8_t> keys = std::vector<uint8_t>(KEYBOARD_STATE_SIZE, 0);
  uint32_t buttons = 0;
  int x = 0, y = 0;

  uint32_t* LockSurface() override { return surface.data(); }
  void UnlockSurface() override {}
  void Present() override {}
  void PumpEvents() override {}
  uint32_t MouseState(int* px, int* py) override {
    *px = x;
    *py = y;
    return buttons;
  }
  const uint8_t* KeyboardState() override { return keys.data(); }
  void Delay(uint32_t) override {}
  uint32_t Ticks() override { return 0; }
};

// The photo picture, converted once, with `sprites` sprites spread over it,
// some of them with holes in their masks.
std::unique_ptr<ConversionState> MakeState(int sprites) {
  auto state = std::make_unique<ConversionState>();
  InstallPicture(*state, photo::MakePhotoPicture());
  for (int k = 0; k < sprites; ++k) {
    SpriteRecord& s = state->sprites[k];
    s.x = (k * 89) % 368;
    s.y = (k * 47) % 254;
    s.mask.fill(1);
    if (k % 3 == 0)
      for (int i = 0; i < SPRITE_PIXELS; i += 5) s.mask[i] = 0;
  }
  state->spriteCount = sprites;
  state->currentSprite = sprites > 0 ? sprites / 2 : 0;
  if (!RunFirstConversion(*state).ok()) std::abort();  // cannot happen on these records
  return state;
}

void BM_RenderPreview(benchmark::State& bench) {
  auto state = MakeState(int(bench.range(0)));
  EditorState editor;
  BenchPlatform platform;
  for (auto _ : bench) {
    RenderPreview(*state, editor, platform);
    benchmark::DoNotOptimize(platform.surface.data());
  }
}
BENCHMARK(BM_RenderPreview)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

// What a drag step, a bar click or a mask click leads to in the next turn.
void BM_RecomputeAndRedraw(benchmark::State& bench) {
  auto state = MakeState(int(bench.range(0)));
  EditorState editor;
  BenchPlatform platform;
  for (auto _ : bench) {
    if (!RunConversionPass(*state).ok()) bench.SkipWithError("the pass failed");
    RenderPreview(*state, editor, platform);
    benchmark::DoNotOptimize(platform.surface.data());
  }
}
BENCHMARK(BM_RecomputeAndRedraw)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

// An idle turn's input phase: nothing held, nothing changes.
void BM_HandleInputIdle(benchmark::State& bench) {
  auto state = MakeState(16);
  EditorState editor;
  editor.keysReleased = true;
  BenchPlatform platform;
  platform.x = 400;
  platform.y = 300;
  for (auto _ : bench) {
    HandleInput(*state, editor, platform);
    benchmark::DoNotOptimize(editor.redrawPending);
  }
}
BENCHMARK(BM_HandleInputIdle);

// The input phase of a drag over 16 sprites: the pointer moves every turn.
void BM_HandleInputDrag(benchmark::State& bench) {
  auto state = MakeState(16);
  EditorState editor;
  BenchPlatform platform;
  platform.buttons = MOUSE_LEFT;
  int step = 0;
  for (auto _ : bench) {
    platform.x = 100 + (step % 400);
    platform.y = 100 + (step % 300);
    ++step;
    HandleInput(*state, editor, platform);
    editor.recomputePending = false;
    benchmark::DoNotOptimize(state->sprites.data());
  }
}
BENCHMARK(BM_HandleInputDrag);

// The status line drawn with the editor's own font (part of every redraw
// when a font is found), with the heat map's scale and the figures shown.
void BM_PaintStatusLine(benchmark::State& bench) {
  auto state = MakeState(16);
  EditorState editor;
  editor.showHeatMap = true;
  editor.figuresShown = true;
  std::string report;
  std::unique_ptr<TextPainter> font = OpenEditorFont(12, report);
  if (!font) {
    bench.SkipWithError(("no font: " + report).c_str());
    return;
  }
  std::vector<uint32_t> surface(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  for (auto _ : bench) {
    PaintStatusLine(StatusLines(*state, editor), *font, surface.data());
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_PaintStatusLine)->Unit(benchmark::kMicrosecond);

// What every turn of the loop adds with a font: the status texts compared
// with those last drawn.
void BM_StatusUnchangedCheck(benchmark::State& bench) {
  auto state = MakeState(16);
  EditorState editor;
  editor.shownStatus = StatusKey(StatusLines(*state, editor));
  for (auto _ : bench) {
    const bool changed = StatusKey(StatusLines(*state, editor)) != editor.shownStatus;
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_StatusUnchangedCheck);

}  // namespace
#endif  // VELMORA_BENCH_UI
