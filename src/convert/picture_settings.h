// A picture's settings: what G keeps in the sprite description beside the
// sprites and the next start reads back, the batch included, so that a
// restart converts the picture as it was left.
//
// Three records:
//   PictureSettings   the stored values, one of each (the bars, the modes, the
//                     framing);
//   SettingsOverride  what a command line gave; each value given replaces the
//                     stored one, the others stay;
//   the state's own fields (conversion_state.h), which the passes read:
//   SettingsOf and ApplySettings copy between them.
//
// Stored form: one element inside <sprites>, after the sprite elements,
//   <settings dither="0.3" sharpen="0" contrast="0" quality="off" frames="1" gravity="center"/>
// with fit="cut" / "pad" / "stretch" after frames when a fit was chosen.
// Numbers are the shortest text that reads back to the same float. A
// description without the element leaves the state's values as they are.
#pragma once
#include <cstdint>
#include <optional>

#include "convert/conversion_state.h"
#include "convert/framing.h"

struct PictureSettings {
  float ditherStrength = 0.3f;  // dithering bar, 0..1
  float sharpenAmount = 0.0f;   // sharpening bar, 0..1
  float contrastAmount = 0.0f;  // contrast bar, 0..1
  bool qualityMode = false;     // the quality pass (key Q, --quality)
  int32_t frames = 1;           // 1, or 2 for two-frame mode
  Framing framing;              // how a picture of another shape is framed
};

inline bool operator==(const PictureSettings& a, const PictureSettings& b) {
  return a.ditherStrength == b.ditherStrength && a.sharpenAmount == b.sharpenAmount &&
         a.contrastAmount == b.contrastAmount && a.qualityMode == b.qualityMode &&
         a.frames == b.frames && a.framing == b.framing;
}

// Values a command line gave; an empty one keeps what the description stored
// (or the start value without a description).
struct SettingsOverride {
  std::optional<float> ditherStrength;
  std::optional<float> sharpenAmount;
  std::optional<float> contrastAmount;
  std::optional<bool> qualityMode;
  std::optional<int32_t> frames;
  std::optional<FitMode> fit;
  std::optional<Gravity> gravity;
};

// The stored values, copied field by field between the record and a state
// (both name them alike).
template <typename To, typename From>
void CopySettings(To& to, const From& from) {
  to.ditherStrength = from.ditherStrength;
  to.sharpenAmount = from.sharpenAmount;
  to.contrastAmount = from.contrastAmount;
  to.qualityMode = from.qualityMode;
  to.frames = from.frames;
  to.framing = from.framing;
}

inline PictureSettings SettingsOf(const ConversionState& state) {
  PictureSettings s;
  CopySettings(s, state);
  return s;
}

inline void ApplySettings(ConversionState& state, const PictureSettings& s) { CopySettings(state, s); }

// Each value the command line gave replaces the state's.
inline void ApplyOverride(ConversionState& state, const SettingsOverride& given) {
  if (given.ditherStrength) state.ditherStrength = *given.ditherStrength;
  if (given.sharpenAmount) state.sharpenAmount = *given.sharpenAmount;
  if (given.contrastAmount) state.contrastAmount = *given.contrastAmount;
  if (given.qualityMode) state.qualityMode = *given.qualityMode;
  if (given.frames) state.frames = *given.frames;
  if (given.fit) state.framing.fit = *given.fit;
  if (given.gravity) state.framing.gravity = *given.gravity;
}
