// The cartridge build script: a fixed assembler text for a cross-assembler
// that knows buildcpr, bank, org, read and incbin. It sets the machine up,
// unpacks the sprite pack and copies both screen halves from cartridge banks,
// then runs the raster code in its main loop. Only the four file names vary.
// Nothing here checks that the named files exist.
#include "output/writers.h"
#include "output/staged_output.h"

namespace {

// Pieces before the raster code is read, one append each.
const char* const kHead[] = {
    "; Velmora+ v3 automatic CPR generated code\n",
    "buildcpr\nbank 0\norg 0\njr afterint38\n",
    // CRTC registers R0..R15.
    "crtc_data: defb #3f, 48, 50, #8e, 38, 0, 34, 35, #00, #07, #00,#00,#30,#00,#c0,#00\n"
    "end_crtc_data:\n",
    // The Plus ASIC's published 17-byte unlock sequence.
    "asicunlockseq: defb #ff,#00,#ff,#77,#b3,#51,#a8,#d4,#62,#39,#9c,#46,#2b,#15,#8a,#cd,#ee\n",
    "org #38\n int38vector\n ei\n ret\n afterint38\n\n",
    "ld hl,0: ld de,0: ld bc,myinit: ldir\n",
    "rom_entry:ld hl,#c9fb: ld (#38),hl: im 1: ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: "
    "ld bc,#f600: out (c),c: ld bc,#7fc0: out (c),c\n",
    "; mode 0 and small stack\n",
    "ld b,#7F: ld c,%10001100: out (c),c: ld sp,#38: ei\n",
    "ld b,#bc: ld hl,asicunlockseq: ld e,17: seq: ld a,(hl): out (c),a: inc hl: dec e: jr nz,seq\n",
    "ld hl,end_crtc_data: ld bc,#bc0f: crtc_loop: out (c),c: dec hl: ld a,(hl): inc b: "
    "out (c),a: dec b: dec c: jp p,crtc_loop\n",
    "ld bc,#7fb8: out (c),c\n",
    "; reset SSR / split screen line 136 / all colors to black\n",
    "xor a: ld (#6804),a: ld a,135: ld (#6801),a: ld hl,#0020: ld (#6802),hl: ld hl,#6400: "
    "ld b,66: .loop: ld (hl),0: inc l: djnz .loop\n",
    "ld a,1:ld (#6800),a\n",
    "; init sprites/zoom coordinates\n",
    "ld bc,#10FF: ld hl,HSP_coordinates: ld de,#6000: ld a,9 ; sprite zoom like mode 1\n",
    "HSPLoopInit: ldi: ldi: ldi: ldi: ld (de),a: inc e: inc e: inc e: inc e: djnz HSPLoopInit\n",
    "; hardware sprite copy\n",
    "ld a,0: ld e,1: call SelectUpperRom\n",
    "ld hl,#C000: ld de,#4000: ld bc,2048+256\n",
    "HSPCopyLoop: ld a,(hl): and #F0: rrca: rrca: rrca: rrca: ld (de),a: inc e\n",
    "ld a,(hl): inc hl: and #F: ld (de),a: inc de\n",
    "dec c: jr nz,HSPCopyLoop: djnz HSPCopyLoop\n",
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

}  // namespace

bool WriteBuildScript(const ConversionState& state, StagedOutput& out) {
  if (!BeginOutput(out, state.cprPath)) return false;
  for (const char* piece : kHead) AppendText(out, piece);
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
