// The cartridge build script: a fixed text with four file names, compared
// whole with the text as the format gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

// The 42 pieces, with the names of an input picture pics/a.png.
const char* const kExpected =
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
    "jr RastaLoop\n"
    "read 'pics/a.asm'\n"
    "EI\n"
    "JP mainloopraster\n"
    "SelectUpperRom:and %11: or %10000100: ld b,#7F: out (c),a: ld a,e: or #80: and %10011111: ld "
    "b,#DF: out (c),a: ret\n"
    "myinit\n"
    "bank 1\n"
    "incbin 'pics/a.spr'\n"
    "bank 2\n"
    "incbin 'pics/a.sc1'\n"
    "bank 3\n"
    "incbin 'pics/a.sc2'\n"
    ";EOF\n";

TEST(BuildScript, WholeTextWithTheFourNamesOfARelativePicturePath) {
  outtest::ScratchDir scratch;
  ASSERT_EQ(::system("mkdir pics"), 0);
  auto state = std::make_unique<ConversionState>();
  outtest::SetPathsFor(*state, "pics/a.png");
  ASSERT_EQ(state->cprPath, "pics/acpr.asm");
  outtest::WriteFile("pics/acpr.asm", "an older script, longer than the new one would be? no");
  WriteBuildScript(*state);
  const std::string actual = outtest::ReadFile("pics/acpr.asm");
  const std::string expected = outtest::Crlf(kExpected);
  EXPECT_TRUE(outtest::FirstDifference(expected, actual).empty())
      << outtest::FirstDifference(expected, actual);
  // Closed and renamed: nothing else is left beside it.
  EXPECT_EQ(outtest::ListDir("pics"), std::vector<std::string>{"acpr.asm"});
}

TEST(BuildScript, UnlockSequenceIsTheSeventeenPublishedBytes) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::SetPathsFor(*state, "a.png");
  WriteBuildScript(*state);
  const std::string text = outtest::ReadFile("acpr.asm");
  const std::string head = "asicunlockseq: defb ";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  const std::string list = text.substr(at + head.size(), text.find('\r', at) - at - head.size());
  const unsigned char published[17] = {0xff, 0x00, 0xff, 0x77, 0xb3, 0x51, 0xa8, 0xd4, 0x62,
                                       0x39, 0x9c, 0x46, 0x2b, 0x15, 0x8a, 0xcd, 0xee};
  ASSERT_EQ(list.size(), 17u * 4 - 1);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(list[4 * i], '#');
    EXPECT_EQ(std::strtol(list.substr(4 * i + 1, 2).c_str(), nullptr, 16), published[i]) << i;
    if (i < 16) {
      EXPECT_EQ(list[4 * i + 3], ',');
    }
  }
}

}  // namespace
