// The editing loop driven by the scripted stand-in: which phases run in which
// turn, the idle sleep, the quit key's release rule, a drag across the sort of
// each recompute, the G key, the controls on the console, and the SDL window
// seam's set-up failures.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "convert/engine.h"
#include "ui/editor.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "ui/scripted_platform.h"
#include "ui/ui_helpers.h"

namespace {

// The loop's first turn converts and draws before it reads any input.
TEST(EditingLoop, FirstTurnConvertsAndDrawsThenIdleTurnsOnlySleep) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 100, 100, Rgb{250, 10, 10});
  ScriptedPlatform platform;
  platform.Push(Idle(), 4);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();

  // 4 idle turns, then the stand-in's idle / Escape pair (the first Escape
  // follows a frame with no key, so it acts).
  EXPECT_EQ(platform.pumps, 6);
  EXPECT_EQ(platform.presentsAtPump, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(platform.calls, "LUP");
  EXPECT_EQ(platform.delays, std::vector<uint32_t>(6, 5));
  EXPECT_FALSE(editor.running);
  EXPECT_FALSE(editor.firstPass || editor.adjustPending || editor.recomputePending ||
               editor.adjustRecomputePending || editor.redrawPending);

  // What was drawn is the pass on the loaded picture, at twice its size.
  auto headless = MakeEditorState();
  AddSprite(*headless, 100, 100, Rgb{250, 10, 10});
  ASSERT_TRUE(RunFirstConversion(*headless).ok());
  ASSERT_EQ(state->resultPicture, headless->resultPicture);
  std::vector<uint32_t> expected(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  PaintPreview(*headless, EditorState{}, expected.data());
  EXPECT_EQ(platform.surface, expected);
  for (int r = 0; r < PICTURE_HEIGHT; r += 7) {
    for (int c = 0; c < PICTURE_WIDTH; c += 5) {
      const uint8_t* p = &headless->resultPicture[(r * PICTURE_WIDTH + c) * 3];
      // (2c + 1, 2r + 1) meets the sprite's box only in its right column and bottom row.
      const bool boxLine = (c == 115 || r == 115) && c >= 100 && c <= 115 && r >= 100 && r <= 115;
      if (!boxLine) {
        ASSERT_EQ(platform.At(2 * c + 1, 2 * r + 1), SurfaceColour(Rgb{p[0], p[1], p[2]}));
      }
    }
  }
}

TEST(EditingLoop, EscapeHeldFromTheStartQuitsOnlyAfterARelease) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Keys({SCANCODE_ESCAPE}), 5);
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_ESCAPE}));
  platform.Push(Idle(), 3);  // never reached
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(platform.pumps, 7);
  EXPECT_FALSE(editor.running);
}

TEST(EditingLoop, BarsAndKeysReachTheRightPhaseOnTheNextTurn) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Mouse(MOUSE_LEFT, 1024, 40));  // sharpen 0.5: adjustment, then conversion and redraw
  platform.Push(Mouse(0, 1024, 40));           // released where it was: nothing more to apply
  platform.Push(Idle(), 2);
  platform.Push(Keys({SCANCODE_T}));           // boxes: redraw only
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_P}));           // pressed: a step
  platform.Push(Later(Keys({SCANCODE_P}), 400));  // held 400 ms: the first repeat
  platform.Push(Later(Keys({SCANCODE_P}), 100));  // and one every 100 ms
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(platform.presentsAtPump,
            (std::vector<int>{1, 2, 2, 2, 2, 3, 3, 4, 5, 6, 6, 6, 6}));
  EXPECT_EQ(state->sharpenAmount, 0.5f);
  EXPECT_EQ(editor.showSpriteBoxes, 0);
  EXPECT_FLOAT_EQ(state->ditherStrength, 0.6f);
  // No sleep in the turns that asked for a redraw (T and the three P turns).
  EXPECT_EQ(platform.delays.size(), platform.presentsAtPump.size() - 4);

  // The final picture is the pass with those settings.
  auto headless = MakeEditorState();
  headless->sharpenAmount = 0.5f;
  headless->ditherStrength = state->ditherStrength;
  ASSERT_TRUE(RunFirstConversion(*headless).ok());
  EXPECT_EQ(state->resultPicture, headless->resultPicture);
}

// A button held still asks for nothing: no pass, no redraw, the idle sleep;
// the edit resumes as soon as the pointer moves, and a release at a new place
// still lands there.
TEST(EditingLoop, AButtonHeldStillRunsNoPassAndNoRedraw) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_LEFT, 400, 60), 6);  // new sprite, then held still
  platform.Push(Mouse(MOUSE_LEFT, 420, 80), 4);  // moved once, then still again
  platform.Push(Mouse(0, 440, 100));             // released further on
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(platform.presentsAtPump,
            (std::vector<int>{1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}));
  // Every held-still turn slept as an idle one.
  EXPECT_EQ(platform.delays.size(), platform.presentsAtPump.size());
  ASSERT_EQ(state->spriteCount, 1);
  EXPECT_EQ(state->sprites[0].x, 212);  // 440 / 2 - 8
  EXPECT_EQ(state->sprites[0].y, 42);
  EXPECT_EQ(editor.mouseMode, 0);
}

// A new sprite above an existing one moves to index 0 in the recompute that
// its creation triggers; the drag must keep moving the new sprite.
TEST(EditingLoop, ADragSurvivesTheSortOfEachRecompute) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 100, 200);
  state->sprites[0].mask[5] = 0;  // a drag of the wrong record would make this opaque
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_LEFT, 400, 60));  // empty spot: sprite 1 at (192, 22)
  platform.Push(Mouse(MOUSE_LEFT, 420, 80));  // after the sort it is record 0
  platform.Push(Mouse(MOUSE_LEFT, 440, 100));
  platform.Push(Mouse(0, 450, 110));
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();

  ASSERT_EQ(state->spriteCount, 2);
  EXPECT_EQ(state->sprites[0].x, 217);
  EXPECT_EQ(state->sprites[0].y, 47);
  EXPECT_EQ(state->sprites[1].x, 100);
  EXPECT_EQ(state->sprites[1].y, 200);
  EXPECT_EQ(state->sprites[1].mask[5], 0);
  EXPECT_EQ(state->currentSprite, 0);
  EXPECT_EQ(editor.dragSprite, 0);
}

// A right click that selects a sprite is drawn on the next turn, and a fill
// in the mask grid is converted there too, so that what G would write (the
// last pass) is the pass of the mask as it now stands.
TEST(EditingLoop, RightClicksShowTheSelectionAndConvertTheFilledMask) {
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 100, 100);
  AddSprite(*state, 200, 150);
  state->sprites[1].mask.fill(0);
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_RIGHT, 416, 316));  // inside sprite 1
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_RIGHT, 900 + 16 * 3, 132 + 16 * 3));  // its cell (3, 3)
  platform.Push(Mouse(MOUSE_RIGHT, 900 + 16 * 3, 132 + 16 * 3), 3);  // held
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();

  // Drawn after the selection and after the fill's pass; nothing while held.
  EXPECT_EQ(platform.presentsAtPump, (std::vector<int>{1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(editor.passesRun, 2);
  ASSERT_EQ(state->currentSprite, 1);
  EXPECT_EQ(platform.At(800, 520), COLOUR_GREEN);  // strip highlight on slot 1
  EXPECT_NE(platform.At(768, 520), COLOUR_GREEN);
  EXPECT_EQ(state->sprites[1].mask[3 * SPRITE_SIZE + 3], 1);

  auto headless = MakeEditorState();
  AddSprite(*headless, 100, 100);
  AddSprite(*headless, 200, 150);
  headless->sprites[1].mask = state->sprites[1].mask;
  ASSERT_TRUE(RunFirstConversion(*headless).ok());
  EXPECT_EQ(state->resultPicture, headless->resultPicture);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(state->sprites[k].pixels, headless->sprites[k].pixels) << k;
}

TEST(EditingLoop, TheControlsAreLoggedAtTheStartAndListedInTheReadme) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();

  std::ifstream readmeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << readmeFile.rdbuf();
  std::istringstream lines(out);
  std::string line;
  size_t seen = 0;
  while (std::getline(lines, line) && seen < EditorControls().size()) {
    const std::string text = EditorControls()[seen];
    const std::string tail = " (velmov4) L" + std::to_string(470 + seen) + " - Build - " + text;
    ASSERT_GE(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_NE(readme.str().find("    " + text + "\n"), std::string::npos) << text;
    ++seen;
  }
  EXPECT_EQ(seen, EditorControls().size());
  // Every key the input reads is named.
  std::string all;
  for (const char* text : EditorControls()) all += text;
  for (const char* name : {"left click", "right click", "drag", " O ", " P ", " R ", " C ", " T ", " Q ",
                           "keypad + / -", " G ", "Escape", " F ", " D ", "Shift+D", "[ / ]"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
}

// G writes the outputs of the last pass from inside the input phase; a second
// G needs a release, and Escape while G is held does nothing.
TEST(EditingLoop, GWritesTheSixFilesOncePerPress) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora_ui_g_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto state = MakeEditorState();
  EditorState editor;
  AddSprite(*state, 20, 30);
  const std::string base = (dir / "pic").string();
  SetFilePaths(*state, base);

  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_G}));
  platform.Push(Keys({SCANCODE_G, SCANCODE_ESCAPE}), 3);
  platform.Push(Keys({SCANCODE_ESCAPE}));  // still no release in between
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_ESCAPE}));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();

  size_t done = 0;
  for (size_t at = out.find("- done"); at != std::string::npos; at = out.find("- done", at + 1)) ++done;
  EXPECT_EQ(done, 1u) << out;
  EXPECT_EQ(platform.pumps, 8);  // Escape acted only after the idle frame
  for (const std::string& path : {state->cprPath, state->asmPath, state->xmlPath})
    EXPECT_TRUE(fs::exists(path)) << path;
  std::error_code error;
  for (const std::string& path : {state->sc1Path, state->sc2Path})
    EXPECT_EQ(fs::file_size(path, error), 16384u) << path;
  EXPECT_EQ(fs::file_size(state->sprPath, error), 128u);
  EXPECT_EQ(fs::file_size(state->cartridgePath, error), 12u + 4 * (8 + 16384)) << "banks 0 to 3";
  fs::remove_all(dir);
}

// The real window seam: a video driver that does not exist makes SDL_Init
// fail, which gives no platform after the message (in a child process, so
// that the driver setting stays there).
TEST(SdlPlatformDeathTest, InitFailureGivesNoPlatform) {
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        const bool none = CreateSdlPlatform() == nullptr;
        std::_Exit(none ? 3 : 4);
      },
      testing::ExitedWithCode(3), "^SDL_Init error\n$");
}

// With SDL's dummy driver the window and both surfaces exist: the off-screen
// surface is zero-filled, a redraw goes through and the input can be polled.
void OpenDummyWindowAndReport() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto platform = CreateSdlPlatform();
  uint32_t* pixels = platform->LockSurface();
  int nonZero = 0;
  for (int i = 0; i < WINDOW_WIDTH * WINDOW_HEIGHT; ++i) nonZero += pixels[i] != 0;
  platform->UnlockSurface();
  auto state = MakeEditorState();
  EditorState editor;
  RenderPreview(*state, editor, *platform);
  pixels = platform->LockSurface();
  const bool drawn = pixels[95 * WINDOW_WIDTH + 768] == COLOUR_WHITE && pixels[1279] == 0;
  platform->UnlockSurface();
  platform->PumpEvents();
  int x = -1, y = -1;
  const uint32_t buttons = platform->MouseState(&x, &y);
  const bool keys = platform->KeyboardState() != nullptr;
  platform->Delay(1);
  platform.reset();
  std::fprintf(stderr, "nonzero %d drawn %d buttons %u keys %d\n", nonZero, drawn, buttons, keys);
  std::_Exit(0);  // SDL's own allocations are not this test's business
}

TEST(SdlPlatformDeathTest, DummyDriverGivesAZeroFilledSurface) {
  EXPECT_EXIT(OpenDummyWindowAndReport(), testing::ExitedWithCode(0),
              "nonzero 0 drawn 1 buttons 0 keys 1");
}

// Button events queued between two turns: a click shorter than a turn, then a
// press, a release and a press again. Each change is reported to one call in
// order, so no turn misses a press or a release.
void ReportQueuedButtons() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto platform = CreateSdlPlatform();
  auto push = [](Uint32 type, Uint8 button) {
    SDL_Event event{};
    event.type = type;
    event.button.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
  };
  std::string seen;
  int x, y;
  platform->PumpEvents();
  seen += std::to_string(platform->MouseState(&x, &y)) + " ";
  push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  push(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
  platform->PumpEvents();
  for (int turn = 0; turn < 3; ++turn) seen += std::to_string(platform->MouseState(&x, &y)) + " ";
  push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
  push(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
  push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  platform->PumpEvents();
  for (int turn = 0; turn < 5; ++turn) seen += std::to_string(platform->MouseState(&x, &y)) + " ";
  platform.reset();
  std::fprintf(stderr, "masks %s\n", seen.c_str());
  std::_Exit(0);
}

TEST(SdlPlatformDeathTest, EveryQueuedPressAndReleaseReachesATurn) {
  EXPECT_EXIT(ReportQueuedButtons(), testing::ExitedWithCode(0), "masks 0 1 0 0 1 5 4 5 5 \n");
}

// Key events queued between two turns (G tapped with a repeat of its own,
// then Escape tapped): each press and release reaches a call of its own, in
// order; the repeat is no change.
void ReportQueuedKeys() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto platform = CreateSdlPlatform();
  auto push = [](Uint32 type, SDL_Scancode scancode, Uint8 repeat) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
  };
  push(SDL_KEYDOWN, SDL_SCANCODE_G, 0);
  push(SDL_KEYDOWN, SDL_SCANCODE_G, 1);
  push(SDL_KEYUP, SDL_SCANCODE_G, 0);
  push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, 0);
  push(SDL_KEYUP, SDL_SCANCODE_ESCAPE, 0);
  platform->PumpEvents();
  std::string seen;
  for (int turn = 0; turn < 5; ++turn) {
    const uint8_t* keys = platform->KeyboardState();
    std::string held;
    for (int k = 0; k < KEYBOARD_STATE_SIZE; ++k)
      if (keys[k]) held += std::to_string(k);
    seen += (held.empty() ? "-" : held) + " ";
  }
  platform.reset();
  std::fprintf(stderr, "keys %s\n", seen.c_str());
  std::_Exit(0);
}

TEST(SdlPlatformDeathTest, EveryQueuedKeyPressAndReleaseReachesATurn) {
  EXPECT_EXIT(ReportQueuedKeys(), testing::ExitedWithCode(0), "keys 10 - 41 - - \n");
}

}  // namespace

// Q turns the quality pass on; while the button drags a sprite the quick
// default pass is shown, and the quality pass once it is released.
TEST(EditingLoop, QualityModeShowsTheDefaultPassWhileAButtonIsHeld) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_Q}));
  platform.Push(Idle());
  platform.Push(Mouse(MOUSE_LEFT, 400, 60), 3);  // a new sprite at (192, 22), held
  platform.Push(Mouse(0, 400, 60));              // released
  platform.Push(Idle(), 2);
  platform.snapshotAtPump = 6;  // after two passes with the button held
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("L1650 - Build - quality mode on"), std::string::npos);
  EXPECT_TRUE(state->qualityMode);
  EXPECT_FALSE(editor.draftShown);

  auto headless = MakeEditorState();
  AddSprite(*headless, 192, 22);
  AdjustPicture(*headless);
  std::vector<uint32_t> expected(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  ASSERT_TRUE(RunConversionPass(*headless).ok());
  PaintPreview(*headless, EditorState{}, expected.data());
  EXPECT_TRUE(platform.snapshot == expected) << "the held drag shows the default pass";
  const std::vector<uint8_t> quick = headless->resultPicture;
  headless->qualityMode = true;
  ASSERT_TRUE(RunSelectedPass(*headless).ok());
  EXPECT_EQ(state->resultPicture, headless->resultPicture);
  EXPECT_NE(state->resultPicture, quick);
  PaintPreview(*headless, EditorState{}, expected.data());
  EXPECT_TRUE(platform.surface == expected) << "the release shows the quality pass";
}

// F turns two frames on and, pressed again after a release, off: the
// preview is the mean of the two frames, then the single pass again.
TEST(EditingLoop, FTogglesTwoFrames) {
  auto state = MakeEditorState();
  EditorState editor;
  ScriptedPlatform platform;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_F}));
  platform.Push(Idle(), 2);
  platform.snapshotAtPump = 4;  // after the two-frame pass
  platform.Push(Keys({SCANCODE_F}));
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t on = out.find("L1651 - Build - two frames on");
  ASSERT_NE(on, std::string::npos);
  EXPECT_NE(out.find("L1651 - Build - two frames off", on), std::string::npos);
  EXPECT_EQ(state->frames, 1);
  EXPECT_TRUE(state->frameResults.empty());

  auto headless = MakeEditorState();
  AdjustPicture(*headless);
  std::vector<uint32_t> expected(WINDOW_WIDTH * WINDOW_HEIGHT, 0);
  ASSERT_TRUE(RunConversionPass(*headless).ok());
  EXPECT_EQ(state->resultPicture, headless->resultPicture);
  headless->frames = 2;
  ASSERT_TRUE(RunSelectedPass(*headless).ok());
  ASSERT_EQ(headless->frameResults.size(), 2u);
  PaintPreview(*headless, EditorState{}, expected.data());
  EXPECT_TRUE(platform.snapshot == expected) << "two frames show the mean of the frames";
}
