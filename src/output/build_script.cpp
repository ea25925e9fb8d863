// The cartridge build script: a fixed assembler text for a cross-assembler
// that knows buildcpr, bank, org, read and incbin. It sets the machine up,
// unpacks the sprite pack and copies both screen halves from cartridge banks,
// then runs the raster code in its main loop. Only the four file names vary.
// Nothing here checks that the named files exist.
#include <string>
#include <utility>

#include "output/machine_setup.h"
#include "output/writers.h"
#include "output/staged_output.h"

namespace {

// Both build scripts page the ASIC in, set the video up and copy the sprite
// pack (bank 1) to the sprite pixels at #4000, high nibble first.
const char* const kSpriteSetUp[] = {
    "ld bc,#7fb8: out (c),c\n",
    "; reset SSR / split screen line 136 / all colors to black\n",
    SETUP_VIDEO_CODE,
    SETUP_RASTER_INTERRUPT_CODE,
    "; init sprites/zoom coordinates\n",
    SETUP_SPRITE_POSITIONS_START,
    SETUP_SPRITE_POSITIONS_LOOP,
    "; hardware sprite copy\n",
    "ld a,0: ld e,1: call SelectUpperRom\n",
    "ld hl,#C000: ld de,#4000: ld bc,2048+256\n",
    "HSPCopyLoop: ld a,(hl): and #F0: rrca: rrca: rrca: rrca: ld (de),a: inc e\n",
    "ld a,(hl): inc hl: and #F: ld (de),a: inc de\n",
    "dec c: jr nz,HSPCopyLoop: djnz HSPCopyLoop\n",
};

// Pieces before the raster code is read, one append each: kHead, then
// kSpriteSetUp, then kBeforeRaster.
const char* const kHead[] = {
    "; Velmora+ v3 automatic CPR generated code\n",
    "buildcpr\nbank 0\norg 0\njr afterint38\n",
    // CRTC registers R0..R15.
    SETUP_CRTC_DATA,
    // The Plus ASIC's published 17-byte unlock sequence.
    SETUP_UNLOCK_DATA,
    "org #38\n int38vector\n ei\n ret\n afterint38\n\n",
    "ld hl,0: ld de,0: ld bc,myinit: ldir\n",
    "rom_entry:ld hl,#c9fb: ld (#38),hl: im 1: ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: "
    "ld bc,#f600: out (c),c: ld bc,#7fc0: out (c),c\n",
    "; mode 0 and small stack\n",
    "ld b,#7F: ld c,%10001100: out (c),c: ld sp,#38: ei\n",
    SETUP_UNLOCK_CODE,
    SETUP_CRTC_CODE,
};

// The single frame's pieces after the sprites (kSpriteSetUp), up to the
// raster code.
const char* const kBeforeRaster[] = {
    "; upper screen\n",
    "ld a,0: ld e,3: call SelectUpperRom: ld hl,#C000: ld de,#8000: ld bc,16384: ldir\n",
    "; bottom screen\n",
    "ld a,0: ld e,2: call SelectUpperRom: ld hl,#C000: ld de,#C000: ld bc,16384: ldir\n",
    // The wait of one whole scanline (2 + 15 x 4 + 3 us) keeps the last
    // picture line's pens until it has been shown: the raster code's first
    // step reloads the pens of the top of the picture.
    "mainloopraster:\nld b,16: djnz $\n",
    "jr RastaLoop\n",  // skips the sprite position table
};

// Two frames (docs/outputs.md, "Memory plan"): the four screen halves fill
// the RAM, so the code runs from the ROM, frame A's in bank 0 and frame B's
// in bank 4, and each frame ends by pointing the CRTC and the split at the
// other's screen and switching the lower ROM page to the other's code.
const char* const kTwoFrameHead[] = {
    "; Velmora+ v3 automatic CPR generated code, two frames\n",
    "buildcpr\nbank 0\norg 0\njr afterint38\n",
    SETUP_CRTC_DATA,
    SETUP_UNLOCK_DATA,
    "org #38\n int38vector\n ei\n ret\n afterint38\n\n",
    "im 1: ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: ld bc,#f600: out (c),c: ld bc,#7fc0: out (c),c\n",
    "; mode 0, the lower ROM stays on; the stack in the undisplayed end of a block at #8000\n",
    "ld b,#7F: ld c,%10001000: out (c),c: ld sp,#8800\n",
    "; the four screen halves, while #4000-#7FFF is still RAM for the CPU\n",
    "ld a,0: ld e,2: call SelectUpperRom: ld hl,#C000: ld de,#C000: ld bc,16384: ldir\n",
    "ld a,0: ld e,3: call SelectUpperRom: ld hl,#C000: ld de,#8000: ld bc,16384: ldir\n",
    "ld a,0: ld e,5: call SelectUpperRom: ld hl,#C000: ld de,#4000: ld bc,16384: ldir\n",
    "ld a,0: ld e,6: call SelectUpperRom: ld hl,#C000: ld de,#0000: ld bc,16384: ldir\n",
    SETUP_UNLOCK_CODE,
    SETUP_CRTC_CODE,
    "; the ASIC page on, lower ROM page 0\n",
};

// Two frames, after the sprites.
const char* const kTwoFrameAfterSprites[] = {
    "; the upper ROM off\n",
    "ld b,#7F: ld c,%10001000: out (c),c: ei\n",
};

// One frame's main loop and raster code, then the hand-over to the other
// frame: CRTC R12 (#30: #C000, #10: #4000) and the split address (#0020:
// #8000, #0000: #0000) for the next frame, and the other bank's RMR2 value
// for the switch. The same one-line wait as the single frame's main loop
// comes after the switch, so the last line keeps its pens until shown.
void AppendFrameLoop(StagedOutput& out, const char* suffix, const std::string& rasterPath, int otherR12,
                     int otherSplit, int otherRmr2) {
  AppendFormat(out, "mainloopraster%s:\nld b,16: djnz $\n", suffix);
  AppendFormat(out, "jr RastaLoop%s\n", suffix);
  AppendFormat(out, "read '%s'\n", rasterPath.c_str());
  AppendFormat(out, "ld bc,#bc0c: out (c),c: ld bc,#bd%02X: out (c),c\n", otherR12);
  AppendFormat(out, "ld hl,#%04X: ld (#6802),hl\n", otherSplit);
  AppendText(out, "EI\n");
  AppendFormat(out, "ld bc,#7f%02X\n", otherRmr2);
  AppendFormat(out, "JP FrameSwitch%s\n", suffix);
}

// The switch at the same address in both banks: after the out, the next
// instruction comes from the other bank, whose own jump it is.
void AppendSwitch(StagedOutput& out, const char* suffix) {
  AppendFormat(out, "org #3FF0\nFrameSwitch%s: out (c),c\nJP mainloopraster%s\n", suffix, suffix);
}

bool WriteTwoFrameBuildScript(const ConversionState& state, StagedOutput& out) {
  for (const char* piece : kTwoFrameHead) AppendText(out, piece);
  for (const char* piece : kSpriteSetUp) AppendText(out, piece);
  for (const char* piece : kTwoFrameAfterSprites) AppendText(out, piece);
  AppendFrameLoop(out, "", state.asmPath, 0x10, 0x0000, 0xBC);
  // Both ROMs on: the code runs from the lower one while the upper one is read.
  AppendText(out,
             "SelectUpperRom:and %11: or %10000000: ld b,#7F: out (c),a: ld a,e: or #80: "
             "and %10011111: ld b,#DF: out (c),a: ret\n");
  AppendSwitch(out, "");
  AppendText(out, "bank 4\norg #38\n ei\n ret\n");
  AppendFrameLoop(out, "2", state.asm2Path, 0x30, 0x0020, 0xB8);
  AppendSwitch(out, "2");
  const std::pair<int, const std::string*> banks[] = {
      {1, &state.sprPath}, {2, &state.sc1Path}, {3, &state.sc2Path}, {5, &state.sc3Path}, {6, &state.sc4Path}};
  for (const auto& [bank, path] : banks) AppendFormat(out, "bank %d\nincbin '%s'\n", bank, path->c_str());
  AppendText(out, ";EOF\n");
  return CloseOutput(out);
}

}  // namespace

bool WriteBuildScript(const ConversionState& state, StagedOutput& out) {
  if (!BeginOutput(out, state.cprPath)) return false;
  if (state.frameResults.size() == 2) return WriteTwoFrameBuildScript(state, out);
  for (const char* piece : kHead) AppendText(out, piece);
  for (const char* piece : kSpriteSetUp) AppendText(out, piece);
  for (const char* piece : kBeforeRaster) AppendText(out, piece);
  AppendFormat(out, "read '%s'\n", state.asmPath.c_str());
  AppendText(out, "EI\n");
  AppendText(out, "JP mainloopraster\n");
  AppendText(out,
             "SelectUpperRom:and %11: or %10000100: ld b,#7F: out (c),a: ld a,e: or #80: "
             "and %10011111: ld b,#DF: out (c),a: ret\n");
  AppendText(out, "myinit\n");
  AppendText(out, "bank 1\n");
  AppendFormat(out, "incbin '%s'\n", state.sprPath.c_str());
  AppendText(out, "bank 2\n");
  AppendFormat(out, "incbin '%s'\n", state.sc1Path.c_str());
  AppendText(out, "bank 3\n");
  AppendFormat(out, "incbin '%s'\n", state.sc2Path.c_str());
  AppendText(out, ";EOF\n");
  return CloseOutput(out);
}
