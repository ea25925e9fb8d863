// One conversion pass on the working picture, headless: every pass starts from
// the same records, so its result depends only on the picture, the sprites and
// the slider values, never on the editing that came before.
#include "convert/engine_internal.h"

void ResetPassRecords(ConversionState& state) {
  state.lineRecords.assign(PICTURE_HEIGHT, LineRecord{});
  for (SpriteRecord& sprite : state.sprites) sprite.pixels.fill(Rgb{0, 0, 0});
  state.frameResults.clear();
}

Status StartSpritePass(ConversionState& state) {
  if (state.resultPicture.size() != static_cast<size_t>(PICTURE_BYTES))
    state.resultPicture.assign(PICTURE_BYTES, 0);
  // Clears, among the rest, the sprite pen writes and the coverage.
  ResetPassRecords(state);
  SortAndGroupSprites(state);
  return BuildSpriteGroups(state);
}

Status StartPass(ConversionState& state) {
  if (Status s = StartSpritePass(state); !s.ok()) return s;
  return ComputeLinePalettes(state);
}

Status RunConversionPass(ConversionState& state) {
  if (Status s = StartPass(state); !s.ok()) return s;
  if (Status s = ConvertLines(state); !s.ok()) return s;
  FixFirstWrites(state);
  return Status();
}

Status RunFirstConversion(ConversionState& state) {
  AdjustPicture(state);
  return RunSelectedPass(state);
}
