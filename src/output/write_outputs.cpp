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
#include <system_error>
#include <thread>
#include <utility>

#include "convert/two_frames.h"
#include "output/output_files.h"
#include "measure/figures.h"
#include "output/cartridge.h"
#include "output/writers.h"
#include "output/raster_timing.h"
#include "util/library_v046.h"
#include "util/log.h"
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

// The figures line keeps its place right after the colour count while the
// figures are measured beside the rest of G: what G logs meanwhile is held
// back and follows that line, whichever way G ends.
struct FiguresFirst {
  QualityInFlight flight;
  explicit FiguresFirst(const ConversionState& state) {
    StartQuality(state, flight);
    LogHold();
  }
  ~FiguresFirst() {
    const HeldLog held = LogTakeHeld();
    FinishQualityAndLog(flight);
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

// G on the files of `state`, with the figures of `measured` (the same state,
// or for two frames the mean beside frame A's files).
bool WriteFiles(ConversionState& state, const ConversionState& measured, WrittenFiles* kept) {
  if (ReplacesInput(state)) return false;
  // Publication order: build script, raster code, screens, sprites, description.
  std::array<StagedOutput, 6> out;
  StagedOutput& cpr = out[0];
  StagedOutput& rasterCode = out[1];
  // Their texts as written, for the timing check at the end.
  std::string scriptText, rasterText;
  cpr.textCopy = &scriptText;
  rasterCode.textCopy = &rasterText;
  // The six are synced together once all are written (see SyncOutputs).
  for (StagedOutput& staged : out) staged.syncLater = true;
  // The bytes of all but the description, for the cartridge.
  std::array<std::string, 5> bytes;
  for (size_t k = 0; k < bytes.size(); ++k) out[k].bytesCopy = &bytes[k];
  if (!WriteBuildScript(state, cpr)) return Failed();
  const bool rasterWritten = WriteRasterCode(state, rasterCode);  // stays open for the colour report
  if (state.artefactCount > 0) {
    std::printf("WARNING: %d artefact%s detected\n", state.artefactCount,
                state.artefactCount > 1 ? "s" : "");
  }
  if (!rasterWritten || !WriteScreens(state, out[2], out[3])) return Failed();
  if (!CountColours(state, rasterCode, state.distinctColours)) return Failed();  // closes the raster code
  // The texts are complete: their timing is measured beside the figures and
  // the syncs, and reported after the renames. Joined before the texts go,
  // whichever way G ends.
  RasterTiming timing;
  std::jthread timer;
  try {
    timer = std::jthread([&] { timing = MeasureRasterTiming(rasterText, scriptText); });
  } catch (const std::system_error&) {
    timing = MeasureRasterTiming(rasterText, scriptText);  // no thread to be had
  }
  FiguresFirst figures(measured);  // PSNR and mean dE2000, logged beside the colour count
  if (!WriteSpritePack(state, out[4]) || !WriteSpriteDescription(state, out[5])) return Failed();
  if (!SyncOutputs(out.data(), out.size())) return Failed();
  TestPause("renames");
  // A stop asked for now leaves every output as it was; once the renames
  // have begun they all go through, so that no set is half old, half new.
  if (StopSignal() != 0) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1764, "Build",
               "stopped by signal %d before the renames: nothing replaced", StopSignal());
    return false;
  }
  if (!KeepDamagedDescription(state)) return Failed();
  for (const StagedOutput& staged : out) {
    if (!PlaceIsFree(staged.path)) return Failed();
  }
  // The files replaced are let go of only after the renames, off this
  // thread (see ReplacedFiles); `replaced` waits for them when G ends.
  ReplacedFiles replaced;
  for (const StagedOutput& staged : out) HoldReplaced(replaced, staged.path);
  for (size_t k = 0; k < out.size(); ++k) {
    if (!PublishOutput(out[k])) return Failed();
    if (k == 1) TestPause("publish");
  }
  ReleaseReplaced(replaced);
  if (timer.joinable()) timer.join();
  ReportRasterTiming(state, timing);
  TestPause("cartridge");
  // From this G's own bytes: the cartridge is what the files it published
  // mean, whatever another run has put in their place since.
  WrittenFiles written;
  for (size_t k = 0; k < bytes.size(); ++k) written[out[k].path] = std::move(bytes[k]);
  HoldReplaced(replaced, state.cartridgePath);
  if (!WriteCartridge(state, written)) return Failed();
  LogMessage(LOG_INFO, DRIVER_MODULE, 1520, "Build", "done");
  if (kept != nullptr) *kept = std::move(written);
  return true;
}

}  // namespace

bool WriteOutputs(ConversionState& state, WrittenFiles* kept) {
  if (state.frameResults.size() != 2) return WriteFiles(state, state, kept);
  // Two frames: frame A's files, the figures of the mean.
  ConversionState first = FrameState(state, 0);
  const bool written = WriteFiles(first, state, kept);
  state.artefactCount = first.artefactCount;
  state.distinctColours = DistinctColourCount(state.resultPicture);  // the colours the eye sees
  state.damagedDescription = first.damagedDescription;
  return written;
}
