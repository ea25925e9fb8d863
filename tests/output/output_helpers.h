// Shared pieces of the output writer tests: a scratch directory that the test
// works in, whole-file reading, CR LF conversion and a small fixed state that
// needs no conversion pass.
#pragma once
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "output/writers.h"

namespace outtest {

// A fresh directory under the system's temporary directory that becomes the
// working directory for the life of the object; removed with its contents
// afterwards, and the previous working directory restored.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole file, or an empty string with `exists` false when it cannot be read.
std::string ReadFile(const std::string& path, bool* exists = nullptr);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Every "\n" of the text stored as "\r\n", as the text outputs hold it.
// Pen of mode-0 pixel Z of line L in the two screen files (.sc1 then .sc2,
// joined).
int ScreenPen(const std::string& screens, int L, int Z);

std::string Crlf(const std::string& text);
// A sprite description without its settings line: the sprites part, as a
// description written before settings were stored holds it.
std::string SpritesPart(const std::string& description);
// Names in `dir` (no "." or ".."), sorted.
std::vector<std::string> ListDir(const std::string& dir);

// Sets the six output paths as the editor forms them for a picture path
// ending in ".png" (every ".png" replaced, "cpr.asm" for the build script).
void SetPathsFor(ConversionState& state, const std::string& inputPath);

// A state with a black picture installed, all line records as a pass would
// leave them for a picture of one colour, and no sprite: every line's four
// writes load pens 0..3 with black, palettes hold black in pen 0.
void MakeQuietState(ConversionState& state, const std::string& inputPath);

// Each writer as G runs it: staged, then renamed over its output. False when
// a step failed (logged).
bool RunBuildScript(const ConversionState& state);
bool RunRasterCode(ConversionState& state);  // with the colour count
bool RunScreens(const ConversionState& state);
bool RunSpritePack(const ConversionState& state);
bool RunSpriteDescription(const ConversionState& state);

// For a child process only: files may grow to `bytes` at most, and a write
// past that fails with EFBIG instead of raising SIGXFSZ (a full disk).
void LimitFileSize(long bytes);

// Position of the first difference of two byte strings with its line number
// (1-based) and a short view of both sides; empty when equal.
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace outtest
