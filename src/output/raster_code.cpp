// The raster code: Z80 source that sets the 16 screen pens and 15 sprite pens
// of the top of the picture once per frame, then rewrites four pens (and on
// some lines two sprite pens) in one block per line 2..269, each block one
// scanline long. It also carries the sprite position table that the build
// script copies into the sprite registers.
//
// All numbers come from the conversion pass, the first-write fix-up included
// (FixFirstWrites, the pass's last step); the state is only read.
#include <cstdio>

#include "convert/engine.h"
#include "output/writers.h"
#include "output/staged_output.h"
#include "output/z80_timing.h"

// The blocks written below are these steps of the timing table, in order.
static_assert(UnitsOf(LINE_BLOCK_WRITES) == 40 && UnitsOf(LINE_BLOCK_SPRITE_PENS) == 24 &&
                  UnitsOf(LINE_BLOCK_WAIT) == 24,
              "the block text below follows the steps of the timing table");

bool WriteRasterCode(const ConversionState& state, StagedOutput& out, const char* labelSuffix) {
  if (!BeginOutput(out, state.asmPath)) return false;

  AppendText(out, "; VELMO5 v2.0 - code genere pour le fichier ");
  AppendText(out, state.inputPath.c_str());
  AppendFormat(out, "\n;\n;\nHSP_coordinates%s ; zoom=9 #6804 etc.\n", labelSuffix);
  // The target's horizontal sprite unit is half a picture pixel.
  for (int k = 0; k < ActiveSpriteCount(state); ++k) {
    AppendFormat(out, "DEFW #%X,#%X ; x/y sprite %d\n", 2 * state.sprites[k].x,
                 state.sprites[k].y, k);
  }
  AppendFormat(out, "\n\nRastaLoop%s\n", labelSuffix);

  for (int k = 0; k < PENS; ++k) {
    AppendFormat(out, "LD HL,#%04X\nLD (#%04X),HL\n", state.initialPens[k], PEN_REGISTER + 2 * k);
  }
  // Sprite pens 1..15; the border register between them is left alone.
  for (int m = 0; m < PENS - 1; ++m) {
    AppendFormat(out, "LD HL,#%04X\nLD (#%04X),HL\n", state.initialSpritePens[m],
                 SPRITE_PEN_REGISTER + 2 * m);
  }
  // Wait for the frame interrupt, then a fixed delay before the first block.
  AppendText(out, "HALT\nDI\nDEFS 5,0\nLD B,3\nDJNZ $\n");

  char block[640];
  for (int line = 2; line < PICTURE_HEIGHT; ++line) {
    const LineRecord& r = state.lineRecords[line];
    // LINE_BLOCK_WRITES of z80_timing.h: loads and stores, 4 + 3 + 3 + 3 +
    // 6 + 6 + 6 + 5 = 36 units, then 4 NOPs.
    int used = std::snprintf(
        block, sizeof block,
        "LD IX,#%04X\nLD BC,#%04X\nLD DE,#%04X\nLD HL,#%04X\n"
        "LD (#%04X),IX\nLD (#%04X),BC\nLD (#%04X),DE\nLD (#%04X),HL\n"
        "NOP\nNOP\nNOP\nNOP\n",
        r.rasterColour[0], r.rasterColour[1], r.rasterColour[2], r.rasterColour[3],
        r.rasterAddress[0], r.rasterAddress[1], r.rasterAddress[2], r.rasterAddress[3]);
    // Both endings last 24 units: LINE_BLOCK_SPRITE_PENS, 3 + 4 x 3 + 3 x 1
    // + 2 + 3 + 1, or LINE_BLOCK_WAIT, 2 + 4 x 1 + 3 x 4 + 3 + 3.
    if (r.spritePenAddress != 0) {
      std::snprintf(block + used, sizeof block - used,
                    "LD HL,#%04X\nLD (HL),#%02X\nINC L\nLD (HL),#%02X\nINC L\nLD (HL),#%02X\n"
                    "INC L\nLD (HL),#%02X\nLD B,1\nDJNZ $\nNOP\n",
                    r.spritePenAddress, r.spritePenColour[0] & 0xFF,
                    (r.spritePenColour[0] >> 8) & 0xFF, r.spritePenColour[1] & 0xFF,
                    (r.spritePenColour[1] >> 8) & 0xFF);
    } else {
      std::snprintf(block + used, sizeof block - used, "LD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n");
    }
    AppendText(out, block);
  }
  // A failed write is reported (name and reason) as a failed close is.
  if (out.failed) return CloseOutput(out);
  // The file stays open: the colour count appends its comment and closes it.
  return true;
}
