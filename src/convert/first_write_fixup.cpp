// The first-write fix-up, the last step of every pass. The first pen write of
// a line block lands while the line above is still on screen, so a write to
// a pen that the end of that line shows would change it there: the fix-up
// moves the first write to the place of the first later write whose pen the
// end of the line above does not show. A line whose four writes all target
// such pens keeps them and counts as an artefact.
#include <array>
#include <utility>

#include "convert/engine_internal.h"

namespace {

int PenOf(int32_t address) { return (address - PEN_REGISTER) / 2; }

bool IsPen(int32_t address) {
  return address >= PEN_REGISTER && address < PEN_REGISTER + 2 * PENS && (address & 1) == 0;
}

// Moves line `line`'s first write off the tail pens of the line above.
// Returns false when all four writes target such pens.
bool FixFirstWrite(ConversionState& state, int line) {
  std::array<bool, PENS> tailPens{};
  FirstWriteTailPens(state, line - 1, tailPens);
  // A write that is not a pen register cannot disturb the previous line.
  auto shown = [&](int32_t address) { return IsPen(address) && tailPens[PenOf(address)]; };

  LineRecord& record = state.lineRecords[line];
  if (!shown(record.rasterAddress[0])) return true;
  for (int k = 1; k < 4; ++k) {
    if (!shown(record.rasterAddress[k])) {
      std::swap(record.rasterAddress[0], record.rasterAddress[k]);
      std::swap(record.rasterColour[0], record.rasterColour[k]);
      return true;
    }
  }
  return false;
}

}  // namespace

void FirstWriteTailPens(const ConversionState& state, int X, std::array<bool, PENS>& pens) {
  pens.fill(false);
  // Sprite colours are not pens of the line: a pixel under sprites on both
  // halves shows none.
  for (int Z = MODE0_PIXELS - FIRST_WRITE_TAIL; Z < MODE0_PIXELS; ++Z) {
    const int pen = ShownScreenPen(state, X, Z);
    if (pen >= 0) pens[pen] = true;
  }
}

void FixFirstWrites(ConversionState& state) {
  state.artefactCount = 0;
  for (int line = 2; line < PICTURE_HEIGHT; ++line)
    if (!FixFirstWrite(state, line)) ++state.artefactCount;
}
