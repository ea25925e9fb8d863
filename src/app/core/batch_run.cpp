// The batch conversion of velmora-convert. Each picture gets a fresh state
// and goes through the editor's own steps in the editor's order: output
// paths, the sprite description with its settings, the settings the options
// give, loading (StartConversionRun), the first turn of the editing loop
// (adjustments, then the conversion pass) and the G action. Only the paths
// and the source of the sprites differ when the options ask for it.
#include "app/core/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/batch_jobs.h"
#include "app/core/batch_png.h"
#include "app/core/start_run.h"
#include "convert/auto_sprites.h"
#include "convert/engine.h"
#include "output/exports.h"
#include "output/slideshow.h"
#include "output/snapshot.h"
#include "output/writers.h"
#include "util/stop_signal.h"

namespace fs = std::filesystem;

namespace {

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A path in a form in which two spellings of one place compare equal
// ("./a.png" and "a.png", "out//a.asm" and "out/a.asm").
std::string Normalised(const std::string& path) {
  return fs::path(path).lexically_normal().generic_string();
}

// True when both name one existing file (through links or other spellings).
bool SameExistingFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

Status Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "velmora-convert: %s\n", message.c_str());
  return Status::Failure(1);
}

}  // namespace

std::string PictureBaseName(const std::string& picture) {
  const std::string name = FileName(picture);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

OutputPaths BatchOutputPaths(const BatchOptions& options, const std::string& picture) {
  if (options.outputDir.empty()) return DeriveOutputPaths(picture);
  OutputPaths p = DeriveOutputPaths(FileName(picture));
  for (const OutputFile& file : OUTPUT_FILES) p.*file.derived = JoinPath(options.outputDir, p.*file.derived);
  return p;
}

std::vector<std::string> ExtraOutputPaths(const BatchOptions& options, const std::string& picture) {
  const std::string placed = options.outputDir.empty() ? picture : JoinPath(options.outputDir, FileName(picture));
  std::vector<std::string> paths;
  if (options.snapshot) paths.push_back(DeriveOutputPath(placed, "", ".sna"));
  for (const ExportFile& file : EXPORT_FILES)
    if (file.kind & options.exports) paths.push_back(DeriveOutputPath(placed, file.stem, file.extension));
  return paths;
}

std::string PreviewPathFor(const std::string& pattern, const std::string& picture) {
  const std::string base = PictureBaseName(picture);
  std::string path = pattern;
  size_t pos = 0;
  while ((pos = path.find("%s", pos)) != std::string::npos) {
    path.replace(pos, 2, base);
    pos += base.size();
  }
  return path;
}

std::string PrepareBatch(const BatchOptions& options) {
  std::error_code ec;
  if (!options.spritesPath.empty() && !fs::is_regular_file(options.spritesPath, ec)) {
    const fs::file_status kind = fs::status(options.spritesPath, ec);
    const char* what = fs::is_directory(kind)                            ? "a directory, not a file"
                       : fs::is_character_file(kind) || fs::is_block_file(kind) ? "a device, not a file"
                       : fs::is_fifo(kind)                               ? "a pipe, not a file"
                       : fs::is_socket(kind)                             ? "a socket, not a file"
                       : fs::exists(kind)                                ? "not a regular file"
                                                                         : "no such file";
    return "cannot read the sprite description '" + options.spritesPath + "': " + what;
  }
  if (!options.detailPath.empty() && !fs::is_regular_file(options.detailPath, ec))
    return "cannot read the detail mask '" + options.detailPath + "': no such file";
  if (!options.outputDir.empty() && fs::exists(options.outputDir, ec) &&
      !fs::is_directory(options.outputDir, ec))
    return "'" + options.outputDir + "' is not a directory";
  // A picture that cannot be read would end the batch half-way, after the
  // output folder was made.
  for (const std::string& picture : options.pictures) {
    std::FILE* file = std::fopen(picture.c_str(), "rb");
    if (file == nullptr)
      return "cannot read the picture '" + picture + "': " + std::strerror(errno);
    std::fclose(file);
    if (fs::is_directory(picture, ec)) return "cannot read the picture '" + picture + "': a directory";
  }

  // Every file the batch writes, with the picture that writes it.
  std::map<std::string, std::string> picturesByName;
  for (const std::string& picture : options.pictures) picturesByName[Normalised(picture)] = picture;
  std::map<std::string, std::string> writers;
  for (const std::string& picture : options.pictures) {
    const OutputPaths p = BatchOutputPaths(options, picture);
    std::vector<std::string> written;
    for (const OutputFile& file : OUTPUT_FILES) written.push_back(p.*file.derived);
    for (const std::string& extra : ExtraOutputPaths(options, picture)) written.push_back(extra);
    // G rewrites the mask it read, framed: a mask picture named with --detail
    // must not be one of the files G writes.
    if (!options.detailPath.empty()) {
      for (const std::string& path : written)
        if (Normalised(path) == Normalised(options.detailPath) || SameExistingFile(path, options.detailPath))
          return "the detail mask '" + options.detailPath + "' is one of the files written for '" + picture +
                 "'; leave --detail out to use the saved mask";
    }
    if (!options.previewPath.empty()) written.push_back(PreviewPathFor(options.previewPath, picture));
    for (const std::string& path : written) {
      const std::string key = Normalised(path);
      auto input = picturesByName.find(key);
      if (input != picturesByName.end() || SameExistingFile(path, picture))
        return "writing '" + path + "' would replace the picture '" +
               (input != picturesByName.end() ? input->second : picture) + "'";
      auto [it, added] = writers.emplace(key, picture);
      if (!added && Normalised(it->second) != Normalised(picture))
        return "pictures '" + it->second + "' and '" + picture + "' would both write '" + path +
               "'";
    }
    if (options.previewPath.empty()) continue;
    // The preview must not take the place of anything the run reads or
    // writes: the picture's own outputs, the sprite file, the description
    // beside the picture.
    const std::string preview = PreviewPathFor(options.previewPath, picture);
    std::vector<std::pair<std::string, std::string>> taken;
    for (const OutputFile& file : OUTPUT_FILES) taken.push_back({p.*file.derived, "an output"});
    for (const std::string& extra : ExtraOutputPaths(options, picture)) taken.push_back({extra, "an output"});
    if (!options.spritesPath.empty()) taken.push_back({options.spritesPath, "the sprite file"});
    taken.push_back({DeriveOutputPaths(picture).xml, "the sprite description beside the picture"});
    if (!options.detailPath.empty()) taken.push_back({options.detailPath, "the detail mask"});
    taken.push_back({DeriveOutputPaths(picture).detail, "the detail mask beside the picture"});
    for (const auto& [path, what] : taken) {
      if (Normalised(path) == Normalised(preview) || IsSameFile(path, preview))
        return "the preview '" + preview + "' would replace " + what + " ('" + path + "')";
    }
    // Its folder is checked now, not after the six files are written.
    const fs::path folder = fs::path(preview).parent_path();
    const bool madeHere = !options.outputDir.empty() &&
                          Normalised(folder.empty() ? "." : folder.string()) ==
                              Normalised(options.outputDir);
    if (!madeHere && !fs::is_directory(folder.empty() ? fs::path(".") : folder, ec))
      return "the folder of the preview '" + preview + "' does not exist";
  }
  if (!options.slideshowPath.empty()) {
    // The slideshow is one more file of the batch: never a picture or
    // another file the batch writes (outputs and previews), and its folder
    // must be there.
    const std::string key = Normalised(options.slideshowPath);
    if (picturesByName.count(key) != 0)
      return "the slideshow '" + options.slideshowPath + "' would replace the picture '" + picturesByName[key] + "'";
    for (const std::string& picture : options.pictures)
      if (SameExistingFile(options.slideshowPath, picture))
        return "the slideshow '" + options.slideshowPath + "' would replace the picture '" + picture + "'";
    if (writers.count(key) != 0)
      return "the slideshow '" + options.slideshowPath + "' would replace a file of the picture '" + writers[key] +
             "'";
    const fs::path folder = fs::path(options.slideshowPath).parent_path();
    if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, ec))
      return "the folder of the slideshow '" + options.slideshowPath + "' does not exist";
  }
  // Made last, so that a refused batch leaves nothing behind.
  if (!options.outputDir.empty() && !fs::exists(options.outputDir, ec) &&
      !fs::create_directories(options.outputDir, ec) && ec)
    return "cannot create the directory '" + options.outputDir + "': " + ec.message();
  return "";
}

namespace {

// True, the status set to 128 + the signal, once a stop signal came.
bool Stopped(PictureResult& result) {
  if (StopSignal() == 0) return false;
  result.status = Status::Failure(128 + StopSignal());
  return true;
}

}  // namespace

PictureResult ConvertPicture(const BatchOptions& options, const std::string& picture, WrittenFiles* kept) {
  PictureResult result;
  auto state = std::make_unique<ConversionState>();  // the editor's initial state
  const std::vector<std::string> extras = ExtraOutputPaths(options, picture);
  for (const std::string& extra : extras) {
    result.status = CheckOutputPath(picture, extra);
    if (!result.status.ok()) return result;
  }
  // The sprites and settings come from the description beside the picture,
  // as in the editor, unless --sprites names another; G writes to the
  // output's name. The options given replace the stored settings.
  const std::string description =
      options.spritesPath.empty() ? DeriveOutputPaths(picture).xml : options.spritesPath;
  result.status = StartConversionRun(*state, picture.c_str(), BatchOutputPaths(options, picture), description,
                                     options.settings);
  if (!result.status.ok() || Stopped(result)) return result;
  // A snapshot shows one frame: two-frame mode, asked for or stored in the
  // description, is refused before anything is written.
  if (state->frames == 2 && (options.snapshot || options.exports != 0 || !options.slideshowPath.empty())) {
    const char* option = options.snapshot ? "--sna" : options.exports != 0 ? "--export" : "--slideshow";
    const char* as = options.snapshot ? "a snapshot" : options.exports != 0 ? "exports" : "a slideshow";
    result.status = Fail("'" + picture + "': " + option + " shows one frame; two-frame mode (--frames 2, or " +
                         "frames=\"2\" in the description) cannot be written as " + as);
    return result;
  }
  state->flickerLevels = options.flickerLevels;
  // The detail mask beside the picture, unless --detail names another.
  result.status = ReadStartDetail(*state, picture.c_str(), options.detailPath);
  if (!result.status.ok()) return result;
  result.status = RunFirstConversion(*state);  // the editing loop's first turn
  if (!result.status.ok() || Stopped(result)) return result;
  if (options.autoSprites > 0) {
    // Key A, limited to the count asked for; ends with a pass of its own.
    const auto start = std::chrono::steady_clock::now();
    const AutoSpritesReport report = PlaceAutoSprites(*state, options.autoSprites, ThreadsPerPicture(options));
    result.status = report.status;
    if (!result.status.ok()) return result;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    LogAutoSprites(report, took.count());
    if (Stopped(result)) return result;
  }

  // Key G; a failed write has been logged, and the picture fails with status
  // 1 as it always did.
  WrittenFiles written;
  if (!WriteOutputs(*state, &written)) {
    if (!Stopped(result)) result.status = Status::Failure(1);
    return result;
  }
  // The optional outputs, from the bytes G has just written.
  if (options.snapshot && !WriteSnapshot(*state, written, extras[0])) {
    result.status = Status::Failure(1);
    return result;
  }
  if (options.exports != 0) {
    const std::vector<std::string> exportPaths(extras.begin() + (options.snapshot ? 1 : 0), extras.end());
    const std::string prefix =
        options.labelPrefix.empty() ? DefaultExportPrefix(PictureBaseName(picture)) : options.labelPrefix;
    if (!WriteExports(*state, written, options.exports, prefix, exportPaths)) {
      result.status = Status::Failure(1);
      return result;
    }
  }

  if (kept != nullptr) *kept = std::move(written);

  result.colours = state->distinctColours;
  result.figures = state->figures;  // G's
  if (!options.previewPath.empty()) {
    const std::string previewPath = PreviewPathFor(options.previewPath, picture);
    std::string error;
    if (!WriteRgbPng(previewPath, state->resultPicture.data(), PICTURE_WIDTH, PICTURE_HEIGHT,
                     error))
      result.status = Fail("cannot write the preview '" + previewPath + "': " + error);
  }
  return result;
}

namespace {

void PrintFigures(FILE* progress, int index, int total, const std::string& picture,
                  const PictureResult& result) {
  if (total > 1) std::fprintf(progress, "[%d/%d] ", index + 1, total);
  std::fprintf(progress, "%s: %d colours, PSNR %.2f dB, mean dE2000 %.2f\n", picture.c_str(),
               result.colours, result.figures.psnr, result.figures.meanDeltaE);
  std::fflush(progress);
}

// What the workers of a batch share: the options and where the lines go.
struct BatchSink {
  const BatchOptions* options;
  FILE* progress;
  BatchOutcome* outcome;
};

PictureResult ConvertInWorker(int index, const void* context) {
  const auto* sink = static_cast<const BatchSink*>(context);
  return ConvertPicture(*sink->options, sink->options->pictures[static_cast<size_t>(index)]);
}

void ReportPicture(int index, const WorkerEnd& end, void* context) {
  auto* sink = static_cast<BatchSink*>(context);
  const std::vector<std::string>& pictures = sink->options->pictures;
  const int total = static_cast<int>(pictures.size());
  if (end.converted) {
    PrintFigures(sink->progress, index, total, pictures[static_cast<size_t>(index)], end.result);
    ++sink->outcome->converted;
    return;
  }
  if (StopSignal() != 0 && end.status == 128 + StopSignal())
    std::fprintf(sink->progress, "[%d/%d] %s: stopped by signal %d, nothing replaced\n", index + 1,
                 total, pictures[static_cast<size_t>(index)].c_str(), StopSignal());
  else if (!end.notStarted.empty())
    std::fprintf(sink->progress, "[%d/%d] %s: not converted, %s\n", index + 1, total,
                 pictures[static_cast<size_t>(index)].c_str(), end.notStarted.c_str());
  else
    std::fprintf(sink->progress, "[%d/%d] %s: failed with status %d\n", index + 1, total,
                 pictures[static_cast<size_t>(index)].c_str(), end.status);
  std::fflush(sink->progress);
  if (sink->outcome->failed++ == 0) sink->outcome->status = end.status;
}

}  // namespace

int BatchJobs(const BatchOptions& options) {
  return options.jobs > 0 ? options.jobs : AvailableCores();
}

int ThreadsPerPicture(const BatchOptions& options) {
  const int total = static_cast<int>(options.pictures.size());
  if (total <= 1) return AvailableCores();
  // The cores not taken by workers go to each picture's own threads.
  return std::max(1, AvailableCores() / std::min(BatchJobs(options), total));
}

namespace {

// The pictures one after the other, their files kept, then the slideshow.
BatchOutcome RunSlideshow(const BatchOptions& options, FILE* progress) {
  const auto start = std::chrono::steady_clock::now();
  const int total = static_cast<int>(options.pictures.size());
  BatchOutcome outcome;
  std::vector<SlideshowPicture> shown;
  for (int i = 0; i < total; ++i) {
    const std::string& picture = options.pictures[static_cast<size_t>(i)];
    WrittenFiles files;
    const PictureResult result = ConvertPicture(options, picture, &files);
    if (!result.status.ok()) {
      if (total > 1) {
        std::fprintf(progress, "[%d/%d] %s: failed with status %d, no slideshow written\n", i + 1, total,
                     picture.c_str(), result.status.exitStatus());
        std::fflush(progress);
      }
      outcome.failed = 1;
      outcome.status = result.status.exitStatus();
      return outcome;
    }
    PrintFigures(progress, i, total, picture, result);
    ++outcome.converted;
    const OutputPaths paths = BatchOutputPaths(options, picture);
    shown.push_back({picture, files[paths.asmFile], files[paths.spr], files[paths.sc1], files[paths.sc2]});
  }
  if (!WriteSlideshow(shown, options.seconds, options.slideshowPath)) {
    outcome.failed = 1;
    outcome.status = 1;
    return outcome;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::fprintf(progress, "%d picture%s converted into the slideshow %s in %.2f s\n", outcome.converted,
               outcome.converted > 1 ? "s" : "", options.slideshowPath.c_str(), elapsed.count());
  std::fflush(progress);
  return outcome;
}

}  // namespace

BatchOutcome RunBatch(const BatchOptions& options, FILE* progress) {
  if (!options.slideshowPath.empty()) return RunSlideshow(options, progress);
  const auto start = std::chrono::steady_clock::now();
  const int total = static_cast<int>(options.pictures.size());
  BatchOutcome outcome;
  if (total == 1) {
    // One picture: converted here; a failure stops the run, its message out.
    const PictureResult result = ConvertPicture(options, options.pictures[0]);
    if (!result.status.ok()) {
      outcome.failed = 1;
      outcome.status = result.status.exitStatus();
      return outcome;
    }
    PrintFigures(progress, 0, 1, options.pictures[0], result);
    outcome.converted = 1;
    if (StopSignal() != 0) outcome.status = 128 + StopSignal();  // came once it was published
    return outcome;
  }
  const int jobs = std::min(BatchJobs(options), total);
  SetQualityThreads(ThreadsPerPicture(options));
  BatchSink sink{&options, progress, &outcome};
  const WorkersRun run = RunInWorkers(total, jobs, ConvertInWorker, &sink, ReportPicture, &sink);
  if (!run.limited.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "velmora-convert: ran %d worker%s at a time instead of %d (%s)\n",
                 run.mostAtOnce, run.mostAtOnce == 1 ? "" : "s", jobs, run.limited.c_str());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (StopSignal() != 0) {
    std::fflush(progress);
    std::fprintf(stderr, "velmora-convert: stopped by signal %d, %d of %d pictures converted\n",
                 StopSignal(), outcome.converted, total);
    outcome.status = 128 + StopSignal();
    return outcome;
  }
  if (outcome.failed == 0)
    std::fprintf(progress, "%d pictures converted in %.2f s\n", outcome.converted, elapsed.count());
  else
    std::fprintf(progress, "%d pictures converted, %d failed in %.2f s\n", outcome.converted,
                 outcome.failed, elapsed.count());
  std::fflush(progress);
  return outcome;
}
