// The status line: its texts for each state of the editor, its drawing with
// the real font into the panel's free area only, the font search, and the
// editing loop drawing it again whenever what it says changes.
#include "ui/status_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/editor.h"
#include "ui/heat_map.h"
#include "ui/input.h"
#include "ui/preview.h"
#include "ui/scripted_platform.h"
#include "ui/text.h"
#include "ui/ui_helpers.h"

namespace {

// Flattens the lines for comparison. A line with a colour scale gets a [scale] mark where the
// scale goes, so "heat map 0" followed by "16+ CIEDE2000" reads "heat map 0[scale]16+ CIEDE2000".
// Empty lines stay in as empty strings, which lets a test check the row a text stands in.
std::vector<std::string> Texts(const std::vector<StatusText>& lines) {
  std::vector<std::string> texts;
  for (const StatusText& line : lines) texts.push_back(line.text + (line.scale ? "[scale]" + line.afterScale : ""));
  return texts;
}

TEST(StatusLines, SayWhatTheEditorIsDoing) {
  // `set` changes a fresh state into the situation named. `expected` holds seven rows in a fixed
  // order: sliders, pass, heat map, sprite, figures, result of G, and the rest of a long failure
  // message.
  struct Case {
    const char* name;
    std::function<void(ConversionState&, EditorState&)> set;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"start", [](ConversionState&, EditorState&) {},
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "no sprite", "", "", ""}},
      {"bar clicks, quality, two frames, detail",
       [](ConversionState& s, EditorState& e) {
         // Both fractions are exact in binary and need rounding to two decimals: 0.6484375 must
         // read 0.65 and 0.2578125 must read 0.26.
         s.ditherStrength = 0.6484375f;
         s.sharpenAmount = 1.0f;
         s.contrastAmount = 0.2578125f;
         s.qualityMode = true;
         s.frames = 2;
         e.paintingDetail = true;
       },
       {"dither 0.65  sharpen 1.00  contrast 0.26", "quality pass, two frames, detail", "", "no sprite", "", "",
        ""}},
      {"heat map, third of five sprites, figures",
       [](ConversionState& s, EditorState& e) {
         for (int k = 0; k < 5; ++k) AddSprite(s, 20 * k, 30);
         // The index counts from zero and the text from one, so index 2 of five reads "sprite
         // 3/5".
         s.currentSprite = 2;
         e.showHeatMap = true;
         e.figuresShown = true;
         // The two figures are shown with different precision: 32.414 becomes 32.41 and 2.5764
         // becomes 2.576.
         e.shownPsnr = 32.414;
         e.shownMeanDeltaE = 2.5764;
       },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "heat map 0[scale]16+ CIEDE2000", "sprite 3/5",
        "PSNR 32.41 dB, mean dE2000 2.576", "", ""}},
      {"current sprite placed by A",
       [](ConversionState& s, EditorState&) {
         AddSprite(s, 20, 30);
         AddSprite(s, 60, 30);
         s.sprites[1].automatic = true;
         s.currentSprite = 1;
       },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "sprite 2/2, placed by A", "", "", ""}},
      {"no current sprite, G written",
       [](ConversionState& s, EditorState& e) {
         AddSprite(s, 20, 30);
         // -1 means that no sprite is selected. The sprite still counts, so the text differs from
         // the "no sprite" of an empty list.
         s.currentSprite = -1;
         // Only the file name may appear in the text: the folder "shots/" is dropped.
         s.cartridgePath = "shots/pic.cpr";
         e.lastWrite = 1;
       },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "no sprite selected, 1 in all", "",
        "written: pic.cpr and the other files beside it", ""}},
      {"G failed without a message caught",
       [](ConversionState&, EditorState& e) { e.lastWrite = -1; },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "no sprite", "",
        "G failed: the previous files are kept (see the console)", ""}},
      {"G failed with a short message",
       [](ConversionState&, EditorState& e) {
         e.lastWrite = -1;
         e.writeFailure = "no room left";
       },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "no sprite", "", "G failed: no room left",
        ""}},
      {"G failed with a long message, broken at a blank and cut",
       [](ConversionState&, EditorState& e) {
         e.lastWrite = -1;
         // The first row stops after "to write" at 60 characters, as the next word would bring it
         // to 76. The second row ends at 72: two blanks of indent, 35 characters of message, 32 of
         // the 80 x's and three dots.
         e.writeFailure = "cannot create [shots/.pic.asm.4242-0.tmp] to write [shots/pic.asm] (Permission denied)" +
                          std::string(80, 'x');
       },
       {"dither 0.30  sharpen 0.00  contrast 0.00", "default pass", "", "no sprite", "",
        "G failed: cannot create [shots/.pic.asm.4242-0.tmp] to write",
        "  [shots/pic.asm] (Permission denied)" + std::string(32, 'x') + "..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State and editor are built anew for each case, so that nothing set by one case shows in the
    // next.
    auto state = MakeEditorState();
    EditorState editor;
    c.set(*state, editor);
    EXPECT_EQ(Texts(StatusLines(*state, editor)), c.expected);
  }
}

// Opens an installed font through the same search the editor tests exercise below. The checks here
// are EXPECTs because the fatal ASSERT macros need a function returning void; callers must
// therefore test the result for null before using it.
std::unique_ptr<TextPainter> RealFont() {
  std::string why, error;
  const std::string path = FindFontFile(why);
  EXPECT_FALSE(path.empty()) << why << " (tools/install-deps.sh installs fonts-dejavu-core)";
  auto painter = CreateTtfTextPainter(path, 12, error);
  EXPECT_NE(painter, nullptr) << error;
  return painter;
}

// Pixels of the status area, and whether anything outside it changed.
std::vector<uint32_t> Area(const std::vector<uint32_t>& surface) {
  std::vector<uint32_t> area;
  // STATUS_BOTTOM is exclusive. Pixels are collected row by row, so two areas are equal exactly
  // when their vectors are.
  for (int y = STATUS_TOP; y < STATUS_BOTTOM; ++y)
    for (int x = STATUS_LEFT; x < WINDOW_WIDTH; ++x) area.push_back(surface[y * WINDOW_WIDTH + x]);
  return area;
}

TEST(PaintStatusLine, DrawsTextOnlyInTheFreeAreaBelowTheMaskGrid) {
  std::unique_ptr<TextPainter> font = RealFont();
  ASSERT_NE(font, nullptr);
  EXPECT_GE(font->LineHeight(), 10);
  // StatusLines gives seven rows, so a larger font or an eighth row has to pass this limit, which
  // keeps two pixels spare.
  EXPECT_LE(7 * font->LineHeight(), STATUS_BOTTOM - STATUS_TOP - 2) << "seven lines fit";
  EXPECT_GT(font->Width("dither"), font->Width("d"));

  auto state = MakeEditorState();
  EditorState editor;
  // The fill is a colour other than black, so clearing or drawing beyond the area shows up as a
  // changed pixel.
  std::vector<uint32_t> before(WINDOW_WIDTH * WINDOW_HEIGHT, 0xFF123456);
  std::vector<uint32_t> surface = before;
  PaintStatusLine(StatusLines(*state, editor), *font, surface.data());
  int lit = 0;
  for (int y = 0; y < WINDOW_HEIGHT; ++y)
    for (int x = 0; x < WINDOW_WIDTH; ++x) {
      const uint32_t p = surface[y * WINDOW_WIDTH + x];
      const bool inside = x >= STATUS_LEFT && y >= STATUS_TOP && y < STATUS_BOTTOM;
      if (!inside) {
        // The fatal form ends the test at the first stray pixel instead of reporting thousands of
        // them.
        ASSERT_EQ(p, before[y * WINDOW_WIDTH + x]) << x << "," << y;
      }
      if (inside && p != COLOUR_BLACK) ++lit;
    }
  EXPECT_GT(lit, 300) << "the text is drawn";

  // Each change of what it says changes the pixels; the heat map brings its scale.
  const std::vector<uint32_t> plain = Area(surface);
  state->qualityMode = true;
  PaintStatusLine(StatusLines(*state, editor), *font, surface.data());
  const std::vector<uint32_t> quality = Area(surface);
  EXPECT_NE(quality, plain);
  editor.showHeatMap = true;
  PaintStatusLine(StatusLines(*state, editor), *font, surface.data());
  const std::vector<uint32_t> heat = Area(surface);
  EXPECT_NE(heat, quality);
  bool scaleEnds = false;
  // The match is exact: the colour for the full scale value itself must appear, not merely one
  // close to it.
  for (uint32_t p : heat) scaleEnds |= p == HeatMapColour(kHeatMapFullScale);
  EXPECT_TRUE(scaleEnds) << "the scale reaches the last colour";
  editor.showHeatMap = false;
  state->qualityMode = false;
  // Both flags are back at their first values, so the pixels must equal the first drawing. Any
  // remains of the longer pass text or the heat map scale would make them differ.
  PaintStatusLine(StatusLines(*state, editor), *font, surface.data());
  EXPECT_EQ(Area(surface), plain) << "the area is cleared before each drawing";
}

// Text running off the right edge, or above the top, is cut there and never
// wraps into the next row; `right` cuts it earlier.
TEST(PaintStatusLine, TheFontPainterClipsAtTheEdges) {
  std::unique_ptr<TextPainter> font = RealFont();
  ASSERT_NE(font, nullptr);
  const std::string text(40, 'W');
  struct Case {
    int x, y, right;
  };
  // In turn: text running off the right edge, text starting six rows above the top, text limited
  // to the 50 columns from 800 to 849, and text with only five rows left above the bottom edge.
  for (const Case& c : {Case{1250, 300, WINDOW_WIDTH}, Case{900, -6, WINDOW_WIDTH}, Case{800, 200, 850},
                        Case{1000, WINDOW_HEIGHT - 5, WINDOW_WIDTH}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " right " + std::to_string(c.right));
    std::vector<uint32_t> surface(WINDOW_WIDTH * WINDOW_HEIGHT, COLOUR_BLACK);
    font->Draw(surface.data(), c.x, c.y, c.right, text, COLOUR_WHITE);
    int lit = 0;
    for (int y = 0; y < WINDOW_HEIGHT; ++y)
      for (int x = 0; x < WINDOW_WIDTH; ++x) {
        if (surface[y * WINDOW_WIDTH + x] == COLOUR_BLACK) continue;
        ++lit;
        // A pixel that wrapped round would land in the next row left of c.x and fail here. The
        // maximum with 0 covers the start at y = -6, where the visible rows begin at 0.
        ASSERT_TRUE(x >= c.x && x < c.right && y >= std::max(c.y, 0) && y < c.y + font->LineHeight())
            << "lit at " << x << "," << y;
      }
    // Without this a painter that draws nothing would pass the loop above.
    EXPECT_GT(lit, 0);
  }
}

TEST(FontSearch, FindsReadableFilesAndHonoursVelmoraFont) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora_font_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "sub");
  const std::string notFont = (dir / "notes.txt").string();
  FILE* file = std::fopen(notFont.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("not a font\n", file);
  std::fclose(file);
  // The empty name, the missing file and the folder are passed over. The text file is accepted,
  // since the search asks only whether a file can be read, not whether it is a font.
  EXPECT_EQ(FirstReadableFile({"", (dir / "missing.ttf").string(), (dir / "sub").string(), notFont}), notFont);
  EXPECT_EQ(FirstReadableFile({(dir / "missing.ttf").string()}), "");

  std::string why, error;
  // A path given in the variable is final: when it is missing the search returns nothing rather
  // than falling back to an installed font, and the reason names the variable.
  ASSERT_EQ(setenv("VELMORA_FONT", (dir / "missing.ttf").c_str(), 1), 0);
  EXPECT_EQ(FindFontFile(why), "");
  EXPECT_NE(why.find("VELMORA_FONT"), std::string::npos) << why;
  EXPECT_EQ(OpenEditorFont(12, error), nullptr);
  EXPECT_NE(error.find("missing.ttf"), std::string::npos) << error;
  // A file that is no font: found, but the painter cannot open it.
  ASSERT_EQ(setenv("VELMORA_FONT", notFont.c_str(), 1), 0);
  EXPECT_EQ(FindFontFile(why), notFont);
  EXPECT_EQ(OpenEditorFont(12, error), nullptr);
  EXPECT_NE(error.find("cannot open the font"), std::string::npos) << error;
  // The environment belongs to the whole process, so the variable must go before the installed
  // fonts can be searched, here and in any test that runs later.
  ASSERT_EQ(unsetenv("VELMORA_FONT"), 0);
  EXPECT_NE(FindFontFile(why), "") << why;
  std::filesystem::remove_all(dir);
}

// A painter that keeps what it was asked to draw.
class RecordingPainter final : public TextPainter {
 public:
  // Texts pile up over all drawings and are not cleared, so Drew tells whether a text was drawn at
  // some time, not whether it is on screen now.
  std::vector<std::string> drawn;
  int LineHeight() const override { return 15; }
  // Fixed sizes keep the layout independent of the fonts installed.
  int Width(const std::string& text) const override { return 7 * static_cast<int>(text.size()); }
  void Draw(uint32_t*, int, int, int, const std::string& text, uint32_t) override { drawn.push_back(text); }
  bool Drew(const std::string& text) const {
    for (const std::string& d : drawn)
      if (d.find(text) != std::string::npos) return true;
    return false;
  }
};

// In the loop: drawn with the first turn, again after Q, once the figures are
// in, and after G; without a painter nothing of it runs.
TEST(StatusLineInTheLoop, DrawnAgainWheneverWhatItSaysChanges) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora_ui_status_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto state = MakeEditorState();
  const std::string base = (dir / "pic").string();
  // G really writes files, hence the temporary folder.
  SetFilePaths(*state, base);
  EditorState editor;
  RecordingPainter painter;
  ScriptedPlatform platform;
  platform.text = &painter;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_Q}));
  // These frames carry no `after`, so the script's clock moves only by the loop's own calls of
  // Delay.
  platform.Push(Idle(), 60);  // idle long enough for the figures
  platform.Push(Keys({SCANCODE_G}));
  platform.Push(Idle(), 3);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(painter.Drew("default pass"));
  EXPECT_TRUE(painter.Drew("quality pass"));
  EXPECT_TRUE(painter.Drew("PSNR "));
  EXPECT_TRUE(painter.Drew("written: pic.cpr"));
  // The last drawing is the status as it stands: no frame was left out.
  EXPECT_EQ(editor.shownStatus, StatusKey(StatusLines(*state, editor)));
  // First turn, Q's pass, the figures, G: four drawings, no more.
  EXPECT_EQ(editor.framesDrawn, 4);
  fs::remove_all(dir);

  auto quiet = MakeEditorState();
  EditorState plain;
  // `text` stays null here, so the loop gets no painter. The script has no G, so no file paths are
  // set.
  ScriptedPlatform none;
  none.Push(Idle());
  none.Push(Keys({SCANCODE_Q}));
  none.Push(Idle(), 60);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunEditingLoop(*quiet, plain, none).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(plain.framesDrawn, 2) << "without a font the figures bring no redraw";
  EXPECT_TRUE(plain.shownStatus.empty());
}

// A G that fails says why on the status line: the first ERROR it logged.
TEST(StatusLineInTheLoop, AFailedGShowsItsFirstError) {
  auto state = MakeEditorState();
  // The folder does not exist, so G cannot create its files there.
  const std::string base = "/nonexistent-velmora-folder/pic";
  SetFilePaths(*state, base);
  EditorState editor;
  RecordingPainter painter;
  ScriptedPlatform platform;
  platform.text = &painter;
  platform.Push(Idle());
  platform.Push(Keys({SCANCODE_G}));
  platform.Push(Idle(), 2);
  testing::internal::CaptureStdout();
  // Stderr is kept as well, because the message on the status line is compared with what the
  // console received.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(RunEditingLoop(*state, editor, platform).ok());
  testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(editor.lastWrite, -1);
  EXPECT_NE(editor.writeFailure.find("/nonexistent-velmora-folder/"), std::string::npos) << editor.writeFailure;
  // The stored message must occur word for word in the console output. The check before this one
  // makes sure that it is not empty, as an empty string would be found in any text.
  EXPECT_NE(errors.find(editor.writeFailure), std::string::npos) << "the console's first ERROR: " << errors;
  EXPECT_TRUE(painter.Drew("G failed: "));
}

}  // namespace
