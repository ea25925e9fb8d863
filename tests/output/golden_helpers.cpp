#include "output/golden_helpers.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "output/output_helpers.h"

namespace outtest {

namespace {

std::string Format(const char* format, int a, int b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// A block of the raster code with no sprite pens, from the prescribed texts.
std::string PlainBlock(const LineRecord& r) {
  char text[512];
  std::snprintf(text, sizeof text,
                "LD IX,#%04X\nLD BC,#%04X\nLD DE,#%04X\nLD HL,#%04X\nLD (#%04X),IX\n"
                "LD (#%04X),BC\nLD (#%04X),DE\nLD (#%04X),HL\n",
                r.rasterColour[0], r.rasterColour[1], r.rasterColour[2], r.rasterColour[3],
                r.rasterAddress[0], r.rasterAddress[1], r.rasterAddress[2], r.rasterAddress[3]);
  // Counted in NOP times on the CPC, the loads take 4+3+3+3, the stores 6+6+6+5 and this tail
  // 4+24, which makes 64, one scan line. The 24 are LD B,4 (2), four rounds of NOP and DJNZ
  // (5+5+5+4) and three NOPs.
  return std::string(text) + "NOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
}

void SetTail(ConversionState& state, int line, Rgb colour);

}  // namespace

void PutPen(uint8_t* screen, int line, int z, int pen) {
  const int start = line < 136 ? (line % 8) * 2048 + (line / 8) * 96
                               : 16384 + ((line - 136) % 8) * 2048 + ((line - 136) / 8) * 96;
  uint8_t& byte = screen[start + z / 2];
  const int s = z % 2 == 0 ? 1 : 0;
  const int bits[4] = {6, 2, 4, 0};
  for (int b = 0; b < 4; ++b) {
    const uint8_t bit = static_cast<uint8_t>(1 << (bits[b] + s));
    // Bits are cleared as well as set, so an earlier pen is fully replaced while the neighbouring
    // pixel in the byte keeps its own. Pen 5 in a left pixel sets bits 7 and 5, #A0 on a zero
    // byte.
    byte = static_cast<uint8_t>(((pen >> b) & 1) ? (byte | bit) : (byte & ~bit));
  }
}

// Touches just the last four mode-0 pixels of each line, so it can be run again after the rest of
// the screen was filled with other bytes.
void SetFixedTails(uint8_t* screen) {
  for (int line = 0; line < 270; ++line) {
    for (int z = 188; z < 192; ++z) {
      int pen = 0;                      // black, which no write of the state changes first
      if (line == 2) pen = 1;           // the pen line 3's first write changes
      if (line == 3) pen = 8 + z - 188;  // pens 8..11, all four changed by line 4
      PutPen(screen, line, z, pen);
    }
  }
}

// The index k is also the register order of a block: IX, BC, DE, HL. Pens lie two bytes apart, so
// pen 15 lands 30 bytes above PEN_REGISTER, the #641E of the expected text.
void SetWrites(LineRecord& r, std::array<int, 4> pens, std::array<int, 4> colours) {
  for (int k = 0; k < 4; ++k) {
    r.rasterAddress[k] = PEN_REGISTER + 2 * pens[k];
    r.rasterColour[k] = colours[k];
  }
}

namespace {
// A mode-0 pixel spans two picture columns, so columns 376..383 are the pixels 188..191 that
// SetFixedTails sets on the screen.
void SetTail(ConversionState& state, int line, Rgb colour) {
  for (int column = 376; column < 384; ++column) {
    uint8_t* p = &state.resultPicture[(line * PICTURE_WIDTH + column) * 3];
    p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
  }
}
}  // namespace

std::unique_ptr<ConversionState> FixedState() {
  auto state = std::make_unique<ConversionState>();
  // Has to come first: it rewrites the four writes and the palette count of every line and would
  // undo the cases below.
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 2;
  state->sprites[0].x = 368, state->sprites[0].y = 254;
  state->sprites[1].x = 10, state->sprites[1].y = 20;
  for (int k = 0; k < PENS; ++k) state->initialPens[k] = 0xABC + k;  // upper-case digits
  for (int m = 0; m < PENS - 1; ++m) state->initialSpritePens[m] = 0xF00 + 0x11 * m;

  // Line 2: the example block; line 1 shows pen 0 only, the first write is pen 1.
  SetWrites(state->lineRecords[2], {1, 0, 2, 15}, {0x0F0, 0x000, 0x888, 0xFFF});
  // Line 3: line 2 ends on pen 1, which the first write changes; the second
  // write (pen 5) is free, so the two are exchanged.
  LineRecord& two = state->lineRecords[2];
  two.paletteCount = 2;
  two.palette[1] = Rgb{0x40, 0x80, 0xC0};
  SetTail(*state, 2, Rgb{0x40, 0x80, 0xC0});
  SetWrites(state->lineRecords[3], {1, 5, 6, 7}, {0x123, 0x456, 0x789, 0xDEF});
  // Line 4: line 3 ends on pens 8..11 and all four writes change them.
  LineRecord& three = state->lineRecords[3];
  three.paletteCount = 12;
  for (int i = 1; i < 12; ++i) three.palette[i] = Rgb{uint8_t(16 * i), 0, 0};
  for (int i = 0; i < 4; ++i) {
    const Rgb c{uint8_t(16 * (8 + i)), 0, 0};
    // i = 0 paints columns 376 and 377 in red 128, palette entry 8; i = 3 paints 382 and 383 in
    // red 176, entry 11.
    for (int column = 376 + 2 * i; column < 378 + 2 * i; ++column) {
      uint8_t* p = &state->resultPicture[(3 * PICTURE_WIDTH + column) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  SetWrites(state->lineRecords[4], {8, 9, 10, 11}, {1, 2, 3, 4});
  // Line 5: loads sprite pens 3 and 4.
  state->lineRecords[5].spritePenAddress = 0x6426;
  state->lineRecords[5].spritePenColour = {0x05B, 0xF00};

  // Sprite 0: top-left pixel opaque and exactly palette entry 4; sprite 1
  // fully opaque in entry 0.
  for (SpriteRecord& s : state->sprites) {
    // All 15 entries differ, so a pixel equal to entry 4, (64, 64, 0), matches no other entry.
    for (int i = 0; i < 15; ++i) s.palette[i] = Rgb{uint8_t(16 * i), uint8_t(16 * i), 0};
  }
  state->sprites[0].mask[0] = 1;
  state->sprites[0].pixels[0] = state->sprites[0].palette[4];
  state->sprites[1].mask.fill(1);
  SetFixedTails(state->screenImage.data());
  return state;
}


std::string FixedRasterCode(int colours) {
  const std::unique_ptr<ConversionState> fixed = FixedState();
  const std::vector<LineRecord>& quiet = fixed->lineRecords;
  std::string e = "; VELMO5 v2.0 - code genere pour le fichier pic.png\n;\n;\n"
                  "HSP_coordinates ; zoom=9 #6804 etc.\n"
                  "DEFW #2E0,#FE ; x/y sprite 0\n"
                  "DEFW #14,#14 ; x/y sprite 1\n"
                  "\n\nRastaLoop\n";
  for (int k = 0; k < 16; ++k) e += Format("LD HL,#%04X\nLD (#%04X),HL\n", 0xABC + k, 0x6400 + 2 * k);
  for (int m = 0; m < 15; ++m) {
    e += Format("LD HL,#%04X\nLD (#%04X),HL\n", 0xF00 + 0x11 * m, 0x6422 + 2 * m);
  }
  e += "HALT\nDI\nDEFS 5,0\nLD B,3\nDJNZ $\n";
  e += "LD IX,#00F0\nLD BC,#0000\nLD DE,#0888\nLD HL,#0FFF\nLD (#6402),IX\nLD (#6400),BC\n"
       "LD (#6404),DE\nLD (#641E),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0456\nLD BC,#0123\nLD DE,#0789\nLD HL,#0DEF\nLD (#640A),IX\nLD (#6402),BC\n"
       "LD (#640C),DE\nLD (#640E),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0001\nLD BC,#0002\nLD DE,#0003\nLD HL,#0004\nLD (#6410),IX\nLD (#6412),BC\n"
       "LD (#6414),DE\nLD (#6416),HL\nNOP\nNOP\nNOP\nNOP\nLD B,4\nNOP\nDJNZ $-1\nNOP : NOP : NOP\n";
  e += "LD IX,#0000\nLD BC,#0000\nLD DE,#0000\nLD HL,#0000\nLD (#6408),IX\nLD (#640A),BC\n"
       "LD (#640C),DE\nLD (#640E),HL\nNOP\nNOP\nNOP\nNOP\n"
       "LD HL,#6426\nLD (HL),#5B\nINC L\nLD (HL),#00\nINC L\nLD (HL),#00\nINC L\nLD (HL),#0F\n"
       "LD B,1\nDJNZ $\nNOP\n";
  for (int line = 6; line < 270; ++line) e += PlainBlock(quiet[line]);
  // The picture is black apart from the line tails set above.
  e += "; " + std::to_string(colours) + " couleurs differentes\n; maximum theorique 1328";
  return e;
}

std::string BuildScriptFor(const std::string& base) {
  std::string s =
    "; Velmora+ v3 automatic CPR generated code\n"
    "buildcpr\nbank 0\norg 0\njr afterint38\n"
    "crtc_data: defb #3f, 48, 50, #8e, 38, 0, 34, 35, #00, #07, #00,#00,#30,#00,#c0,#00\n"
    "end_crtc_data:\n"
    "asicunlockseq: defb #ff,#00,#ff,#77,#b3,#51,#a8,#d4,#62,#39,#9c,#46,#2b,#15,#8a,#cd,#ee\n"
    "org #38\n int38vector\n ei\n ret\n afterint38\n\n"
    "ld hl,0: ld de,0: ld bc,myinit: ldir\n"
    "rom_entry:ld hl,#c9fb: ld (#38),hl: im 1: ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: ld "
    "bc,#f600: out (c),c: ld bc,#7fc0: out (c),c\n"
    "; mode 0 and small stack\n"
    "ld b,#7F: ld c,%10001100: out (c),c: ld sp,#38: ei\n"
    "ld b,#bc: ld hl,asicunlockseq: ld e,17: seq: ld a,(hl): out (c),a: inc hl: dec e: jr nz,seq\n"
    "ld hl,end_crtc_data: ld bc,#bc0f: crtc_loop: out (c),c: dec hl: ld a,(hl): inc b: out (c),a: "
    "dec b: dec c: jp p,crtc_loop\n"
    "ld bc,#7fb8: out (c),c\n"
    "; reset SSR / split screen line 136 / all colors to black\n"
    "xor a: ld (#6804),a: ld a,135: ld (#6801),a: ld hl,#0020: ld (#6802),hl: ld hl,#6400: ld "
    "b,66: .loop: ld (hl),0: inc l: djnz .loop\n"
    "ld a,1:ld (#6800),a\n"
    "; init sprites/zoom coordinates\n"
    "ld bc,#10FF: ld hl,HSP_coordinates: ld de,#6000: ld a,9 ; sprite zoom like mode 1\n"
    "HSPLoopInit: ldi: ldi: ldi: ldi: ld (de),a: inc e: inc e: inc e: inc e: djnz HSPLoopInit\n"
    "; hardware sprite copy\n"
    "ld a,0: ld e,1: call SelectUpperRom\n"
    "ld hl,#C000: ld de,#4000: ld bc,2048+256\n"
    "HSPCopyLoop: ld a,(hl): and #F0: rrca: rrca: rrca: rrca: ld (de),a: inc e\n"
    "ld a,(hl): inc hl: and #F: ld (de),a: inc de\n"
    "dec c: jr nz,HSPCopyLoop: djnz HSPCopyLoop\n"
    "; upper screen\n"
    "ld a,0: ld e,3: call SelectUpperRom: ld hl,#C000: ld de,#8000: ld bc,16384: ldir\n"
    "; bottom screen\n"
    "ld a,0: ld e,2: call SelectUpperRom: ld hl,#C000: ld de,#C000: ld bc,16384: ldir\n"
    "mainloopraster:\nld b,16: djnz $\n"
    "jr RastaLoop\n";
  // The raster code is read in at this point because it defines RastaLoop and HSP_coordinates,
  // which the script uses, and its last block runs on into the EI and JP below.
  s += "read '" + base + ".asm'\n";
  s += "EI\n"
    "JP mainloopraster\n"
    "SelectUpperRom:and %11: or %10000100: ld b,#7F: out (c),a: ld a,e: or #80: and %10011111: ld "
    "b,#DF: out (c),a: ret\n"
    "myinit\n"
    "bank 1\n";
  // Bank numbers must match the values passed in E to SelectUpperRom: 1 for the sprites, 2 for the
  // half copied to #C000, 3 for the half copied to #8000.
  s += "incbin '" + base + ".spr'\n";
  s += "bank 2\n";
  s += "incbin '" + base + ".sc1'\n";
  s += "bank 3\n";
  s += "incbin '" + base + ".sc2'\n";
  s += ";EOF\n";
  return s;
}

}  // namespace outtest
