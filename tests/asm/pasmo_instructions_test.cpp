// Every instruction form and directive the assembler knows, with each
// register it accepts, assembled by it and by pasmo from the same plain
// statement: the bytes must be the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"
#include "support/pasmo.h"

namespace {

std::vector<std::string> Statements() {
  // "(hl)" is listed among the registers because the Z80 encodes it as one of the eight operands,
  // in this order from 0 to 7 with (hl) as 6.
  const std::vector<std::string> r8 = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
  const std::vector<std::string> pairs = {"bc", "de", "hl", "sp"};
  // Forms that the loops below do not build. The relative jumps include both limits: $-126 and
  // $+129 are measured from the end of the two-byte jr, so they store -128 and +127.
  std::vector<std::string> s = {
      "nop", "halt", "di", "ei", "ret", "rrca", "ldi", "ldir", "im 0", "im 1", "im 2",
      // The files' own spellings: upper case, every number form, sums, '$'.
      "LD (#6400),IX", "LD IX,#00F0", "LD HL,#0FFF", "LD (#641E),HL", "LD (#6402),BC",
      "LD (#6404),DE", "LD (HL),#5B", "INC L", "DJNZ $", "DJNZ $-1", "NOP", "HALT", "DI", "EI",
      "ld c,%10001100", "ld hl,#c9fb", "ld bc,2048+256", "ld a,&FF", "ld a,-1", "ld b,#7F",
      "and %11", "or %10000100", "and %10011111", "and #F0", "and #F", "or #80", "xor a",
      "ld (#38),hl", "ld (#6804),a", "ld sp,#38", "ld bc,#f782", "jr $+5", "jr $-126", "jr $+129",
      "jp #1234", "JP 0", "call #C3A0", "ld (de),a", "ld (bc),a",
      "defb #3f, 48, 50, #8e, 38, 0, 34, 35, #00, #07, #00,#00,#30,#00,#c0,#00",
      "defb #ff,#00,#ff,#77,#b3,#51,#a8,#d4", "DEFW #2E0,#FE", "defw $, -2", "DEFS 5,0", "defs 3",
      "defs 2,#AA"};
  // Gives 63 of the 64 pairs: the code that ld (hl),(hl) would have is halt on the Z80.
  for (const std::string& d : r8)
    for (const std::string& src : r8)
      if (!(d == "(hl)" && src == "(hl)")) s.push_back("ld " + d + "," + src);
  for (const std::string& r : r8) {
    s.push_back("ld " + r + ",#5A");
    for (const char* op : {"inc", "dec", "and", "or", "xor"})
      s.push_back(std::string(op) + " " + r);
    // out (c),(hl) is not a form the assembler accepts; assembler_test.cpp expects an error for
    // it.
    if (r != "(hl)") s.push_back("out (c)," + r);
  }
  for (const std::string& p : pairs) {
    s.push_back("ld " + p + ",#1234");
    s.push_back("inc " + p);
    s.push_back("dec " + p);
    s.push_back("ld (#4321)," + p);
  }
  for (const char* x : {"inc ix", "dec ix", "ld ix,#1234", "ld (#4321),ix", "ld (#4321),a"})
    s.push_back(x);
  // jr has only these four conditions, while jp and call below take all eight.
  for (const char* cc : {"nz", "z", "nc", "c"}) {
    s.push_back(std::string("jr ") + cc + ",$+10");
    s.push_back(std::string("jr ") + cc + ",$-10");
  }
  for (const char* cc : {"nz", "z", "nc", "c", "po", "pe", "p", "m"}) {
    s.push_back(std::string("jp ") + cc + ",#ABCD");
    s.push_back(std::string("call ") + cc + ",#ABCD");
  }
  return s;
}

TEST(AssemblerAgainstPasmo, EveryFormGivesPasmosBytes) {
  ASSERT_TRUE(pasmo::Available()) << "pasmo is missing: run tools/install-deps.sh";
  for (const std::string& statement : Statements()) {
    SCOPED_TRACE(statement);
    // At #100, so that '$' and relative jumps mean the same to both.
    const AssembleResult ours = AssembleText("t.asm", "org #100\n" + statement + "\n");
    ASSERT_TRUE(ours.ok) << ours.error;
    std::string theirs, error;
    ASSERT_TRUE(pasmo::Assemble(" org #100\n " + statement + "\n", theirs, error)) << error;
    // Two empty strings would compare equal, so empty output from pasmo must fail here rather than
    // pass as a match.
    ASSERT_FALSE(theirs.empty());
    // The bank is always full size, so it is cut to pasmo's length before comparing. With no bank
    // statement the code is in bank 0, and org #100 puts its first byte at offset 0x100.
    const std::string mine(ours.banks[0].begin() + 0x100,
                           ours.banks[0].begin() + 0x100 + static_cast<long>(theirs.size()));
    EXPECT_TRUE(mine == theirs) << "pasmo and Velmora differ";
    // Nothing beyond pasmo's bytes.
    EXPECT_EQ(ours.banks[0][0x100 + theirs.size()], 0);
  }
}

}  // namespace
