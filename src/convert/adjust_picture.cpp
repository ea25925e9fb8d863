// The adjustment pass: rebuilds the working picture from the pristine one,
// luma sharpening first, then a contrast stretch around 128 through a lookup
// table. Adjustments never accumulate because every pass starts again from
// the untouched copy.
#include "convert/engine_internal.h"

std::array<uint8_t, 256> BuildContrastTable(int strength) {
  std::array<uint8_t, 256> table{};
  const double factor = strength / 100.0 + 1.0;
  // Built by repeated addition, not as i * factor: entry 128 of a factor
  // of 1.1 lands just below 128 and truncates to 127.
  double v = 128.0 - 128.0 * factor;
  for (int i = 0; i < 256; ++i) {
    int t = v < 0.0 ? 0 : (v > 255.0 ? 255 : static_cast<int>(v));
    table[i] = static_cast<uint8_t>(t);
    v = v + factor;
  }
  return table;
}

void AdjustPicture(ConversionState& state) {
  std::vector<uint8_t>& work = state.sourceImage->data;
  work = state.pristinePicture;

  // Thresholds are tested on the slider value in double, strengths are the
  // slider value times 20 in single precision, truncated.
  if (static_cast<double>(state.sharpenAmount) > 0.1) {
    int strength = static_cast<int>(state.sharpenAmount * 20.0f);
    work = ImageSharpen(work.data(), PICTURE_WIDTH, PICTURE_HEIGHT, strength);
  }
  if (static_cast<double>(state.contrastAmount) > 0.1) {
    int strength = static_cast<int>(state.contrastAmount * 20.0f);
    const std::array<uint8_t, 256> table = BuildContrastTable(strength);
    for (uint8_t& byte : work) byte = table[byte];
  }
}
