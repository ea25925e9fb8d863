// The start of a conversion run shared by the editor and the batch converter.
#include "app/core/start_run.h"

#include "app/core/output_paths.h"
#include "convert/detail_mask.h"
#include "convert/engine.h"
#include "output/writers.h"
#include "util/log.h"

Status StartConversionRun(ConversionState& state, const char* inputPath) {
  return StartConversionRun(state, inputPath, DeriveOutputPaths(inputPath));
}

Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths) {
  return StartConversionRun(state, inputPath, paths, std::string(), SettingsOverride{});
}

Status StartConversionRun(ConversionState& state, const char* inputPath, const OutputPaths& paths,
                          const std::string& descriptionPath, const SettingsOverride& given) {
  if (Status s = SetOutputPaths(state, inputPath, paths); !s.ok()) return s;
  // The stored framing must be known before loading, so the description is
  // read first and its lines are held until the picture is in.
  LogHold();
  const Status read = ReadSpriteDescription(state, descriptionPath.empty() ? state.xmlPath : descriptionPath);
  const HeldLog held = LogTakeHeld();
  ApplyOverride(state, given);
  if (Status s = LoadPicture(state, inputPath); !s.ok()) return s;
  LogReplay(held);
  return read;
}

Status ReadStartDetail(ConversionState& state, const char* inputPath, const std::string& givenMask) {
  if (!givenMask.empty()) return ReadDetailMask(state, givenMask, DetailSource::Given);
  return ReadDetailMask(state, DeriveOutputPaths(inputPath).detail, DetailSource::Saved);
}
