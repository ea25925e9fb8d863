// The G action: the six outputs in their fixed order, on the state of the
// last conversion pass as it stands (no recompute first). The writers only
// read the state; G keeps the colour count in it. All six are staged
// before any is renamed, so a G that fails while writing replaces nothing.
// Then the cartridge is assembled from the bytes of the five files it is
// made of, as this G wrote them (kept in memory, never read back).
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/two_frames.h"
#include "output/output_files.h"
#include "measure/figures.h"
#include "output/cartridge.h"
#include "output/writers.h"
#include "output/raster_timing.h"
#include "util/library_v046.h"
#include "util/log.h"
#include "util/run_beside.h"
#include "util/stop_signal.h"
#include "util/test_pause.h"

namespace {

// The start refuses such paths; this keeps G from ever replacing the picture
// even for a state set up some other way.
bool ReplacesInput(const ConversionState& state) {
  for (const OutputFile& file : OUTPUT_FILES) {
    const std::string* path = &(state.*file.stored);
    if (*path == state.inputPath) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 1455, "Build",
                 "output [%s] would replace the input picture, nothing written", path->c_str());
      return true;
    }
  }
  return false;
}

// A directory where an output goes: an empty one is removed (as replacing
// the output would), any other makes the G fail before anything is renamed.
bool PlaceIsFree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
  if (::rmdir(path.c_str()) == 0) return true;
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1752, "Build",
             "cannot replace [%s]: a directory stands there (%s)", path.c_str(),
             std::strerror(errno));
  return false;
}

// The description the start could not use is kept beside the new one before
// it is replaced. False (logged) when it cannot be kept.
bool KeepDamagedDescription(ConversionState& state) {
  if (state.damagedDescription.empty() || state.damagedDescription != state.xmlPath) return true;
  struct stat info {};
  if (::lstat(state.xmlPath.c_str(), &info) != 0) {
    state.damagedDescription.clear();  // gone meanwhile: nothing to keep
    return true;
  }
  const std::string backup = state.xmlPath + ".bak";
  if (std::rename(state.xmlPath.c_str(), backup.c_str()) != 0) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1753, "Build",
               "cannot keep the unusable sprite description [%s] as [%s] (%s), nothing replaced",
               state.xmlPath.c_str(), backup.c_str(), std::strerror(errno));
    return false;
  }
  LogMessage(LOG_WARN, DRIVER_MODULE, 1754, "Build",
             "the sprite description read at start was unusable; it is kept as [%s]",
             backup.c_str());
  state.damagedDescription.clear();
  return true;
}

// G's figures, measured once into state.figures and logged right after the
// colour count. They are measured beside the rest of G, which reads neither
// picture: waiting for them there made one picture's whole run some 20 %
// longer. So what G logs meanwhile is held back and follows the figures
// line, whichever way G ends.
struct FiguresFirst {
  ConversionState& state;
  QualityFigures figures;
  std::jthread measure;  // after `figures`: joined before they go
  explicit FiguresFirst(ConversionState& measured) : state(measured) {
    measure = RunOnThreadIfAny([this] { figures = ComputeQuality(state); });
    LogHold();
  }
  ~FiguresFirst() {
    const HeldLog held = LogTakeHeld();
    if (measure.joinable()) measure.join();
    state.figures = figures;
    LogQualityFigures(figures);
    LogReplay(held);
  }
  FiguresFirst(const FiguresFirst&) = delete;
  FiguresFirst& operator=(const FiguresFirst&) = delete;
};

bool Failed() {
  LogMessage(LOG_ERROR, DRIVER_MODULE, 1751, "Build",
             "G failed: the outputs not written keep their previous version");
  return false;
}

// Places in the staged outputs: the six of every G, then a two-frame G's
// three of frame B.
enum : size_t { kScript, kRaster, kSc1, kSc2, kPack, kDescription, kRaster2, kSc3, kSc4, kMostOutputs };

// A frame's raster code (with its artefact warning) and screens, then the
// colour count that closes the raster code.
bool WriteFrameFiles(ConversionState& frame, StagedOutput& raster, StagedOutput& first, StagedOutput& second,
                     const char* labelSuffix) {
  const bool rasterWritten = WriteRasterCode(frame, raster, labelSuffix);  // stays open for the colour report
  if (frame.artefactCount > 0) {
    std::printf("WARNING: %d artefact%s detected\n", frame.artefactCount, frame.artefactCount > 1 ? "s" : "");
  }
  if (!rasterWritten || !WriteScreens(frame, first, second)) return false;
  return CountColours(frame, raster, frame.distinctColours);  // closes the raster code
}

// G on the state; for two frames, on a copy of each frame (FrameState) for
// the files that are per frame, the state itself for the rest and the
// figures (of the mean).
bool WriteFiles(ConversionState& state, WrittenFiles* kept) {
  if (ReplacesInput(state)) return false;
  const bool two = state.frameResults.size() == 2;
  std::vector<ConversionState> copies;
  if (two) copies = {FrameState(state, 0), FrameState(state, 1)};
  ConversionState* frames[2] = {two ? &copies[0] : &state, two ? &copies[1] : nullptr};
  size_t count = two ? kMostOutputs : kRaster2;
  // The detail mask, when the state holds one, after the others.
  const size_t detailSlot = state.detailMask.empty() ? kMostOutputs : count++;
  // Publication order: build script, raster code, screens, sprites,
  // description (then frame B's raster code and screens, then the detail
  // mask).
  std::array<StagedOutput, kMostOutputs + 1> out;
  // Their texts as written, for the timing check at the end.
  std::string scriptText;
  std::array<std::string, 2> rasterText;
  out[kScript].textCopy = &scriptText;
  out[kRaster].textCopy = &rasterText[0];
  out[kRaster2].textCopy = &rasterText[1];
  // All are synced together once all are written (see SyncOutputs).
  for (StagedOutput& staged : out) staged.syncLater = true;
  // The bytes of all but the description, for the cartridge.
  std::array<std::string, kMostOutputs + 1> bytes;
  for (size_t k = 0; k < count; ++k)
    if (k != kDescription && k != detailSlot) out[k].bytesCopy = &bytes[k];
  if (!WriteBuildScript(state, out[kScript])) return Failed();
  bool framesWritten = WriteFrameFiles(*frames[0], out[kRaster], out[kSc1], out[kSc2], "");
  if (framesWritten && two) framesWritten = WriteFrameFiles(*frames[1], out[kRaster2], out[kSc3], out[kSc4], "2");
  if (!framesWritten) return Failed();
  // The texts are complete: their timing is measured beside the figures and
  // the syncs, and reported after the renames. Joined before the texts go,
  // whichever way G ends.
  std::array<RasterTiming, 2> timing;
  auto measure = [&] {
    if (!two) {
      timing[0] = MeasureRasterTiming(rasterText[0], scriptText);
      return;
    }
    timing[0] = MeasureRasterTiming(rasterText[0], scriptText, state.asmPath, "mainloopraster");
    timing[1] = MeasureRasterTiming(rasterText[1], scriptText, state.asm2Path, "mainloopraster2");
  };
  std::jthread timer = RunOnThreadIfAny(measure);
  FiguresFirst figures(state);  // PSNR and mean dE2000, logged beside the colour count
  if (!WriteSpritePack(*frames[0], out[kPack]) || !WriteSpriteDescription(state, out[kDescription]))
    return Failed();
  if (detailSlot < count && !WriteDetailMask(state, out[detailSlot])) return Failed();
  if (!SyncOutputs(out.data(), count)) return Failed();
  TestPause("renames");
  // A stop asked for now leaves every output as it was; once the renames
  // have begun they all go through, so that no set is half old, half new.
  if (StopSignal() != 0) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1764, "Build",
               "stopped by signal %d before the renames: nothing replaced", StopSignal());
    return false;
  }
  if (!KeepDamagedDescription(state)) return Failed();
  for (size_t k = 0; k < count; ++k) {
    if (!PlaceIsFree(out[k].path)) return Failed();
  }
  // The files replaced are let go of only after the renames, off this
  // thread (see ReplacedFiles); `replaced` waits for them when G ends.
  ReplacedFiles replaced;
  for (size_t k = 0; k < count; ++k) HoldReplaced(replaced, out[k].path);
  for (size_t k = 0; k < count; ++k) {
    if (!PublishOutput(out[k])) return Failed();
    if (k == kRaster) TestPause("publish");
  }
  ReleaseReplaced(replaced);
  if (timer.joinable()) timer.join();
  for (int f = 0; f < (two ? 2 : 1); ++f) ReportRasterTiming(*frames[f], timing[f]);
  if (two) state.distinctColours = DistinctColourCount(state.resultPicture);  // the colours the eye sees
  TestPause("cartridge");
  // From this G's own bytes: the cartridge is what the files it published
  // mean, whatever another run has put in their place since.
  WrittenFiles written;
  for (size_t k = 0; k < count; ++k)
    if (k != kDescription && k != detailSlot) written[out[k].path] = std::move(bytes[k]);
  HoldReplaced(replaced, state.cartridgePath);
  if (!WriteCartridge(state, written)) return Failed();
  LogMessage(LOG_INFO, DRIVER_MODULE, 1520, "Build", "done");
  if (kept != nullptr) *kept = std::move(written);
  return true;
}

}  // namespace

bool WriteOutputs(ConversionState& state, WrittenFiles* kept) { return WriteFiles(state, kept); }
