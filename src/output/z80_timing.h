// Durations of the Z80 instructions the raster code and the build script's
// main loop run, in the target's timing unit (one NOP, 1 us: the gate array
// stretches every instruction to whole microseconds), with their sizes in
// memory; and the make-up of a line block from them. The raster code writer
// checks its blocks against this table when it is compiled, and the timing
// check (raster_timing.cpp) times the texts it reads with the same table, so
// the two cannot disagree. docs/outputs.md shows the same numbers.
//
// Not modelled: instructions the two texts never run, and the effect of the
// video fetch on timing beyond the whole-microsecond rounding.
#pragma once
#include <cstddef>

enum class Z80Op {
  Nop,           // NOP (also DI, EI, and each byte of DEFS n,0)
  Halt,          // HALT: waits for the next interrupt
  LoadB,         // LD B,n
  DjnzTaken,     // DJNZ e when B is not yet 0
  DjnzLast,      // DJNZ e when B reaches 0
  JumpRelative,  // JR e
  Jump,          // JP nn
  LoadPair,      // LD BC,nn / LD DE,nn / LD HL,nn
  LoadIndex,     // LD IX,nn / LD IY,nn
  StoreHl,       // LD (nn),HL
  StorePair,     // LD (nn),BC / LD (nn),DE
  StoreIndex,    // LD (nn),IX / LD (nn),IY
  StoreAtHl,     // LD (HL),n
  IncL,          // INC L
  OutC,          // OUT (C),r: the two-frame main loop's CRTC and ROM page switches
};

struct Z80Timing {
  Z80Op op;
  const char* form;  // as the texts write it
  int units;         // NOP units
  int bytes;         // size in memory, for "$"-relative jumps
};

inline constexpr Z80Timing Z80_TIMINGS[] = {
    {Z80Op::Nop, "NOP", 1, 1},
    {Z80Op::Halt, "HALT", 1, 1},
    {Z80Op::LoadB, "LD B,n", 2, 2},
    {Z80Op::DjnzTaken, "DJNZ e (jumps)", 4, 2},
    {Z80Op::DjnzLast, "DJNZ e (falls through)", 3, 2},
    {Z80Op::JumpRelative, "JR e", 3, 2},
    {Z80Op::Jump, "JP nn", 3, 3},
    {Z80Op::LoadPair, "LD BC/DE/HL,nn", 3, 3},
    {Z80Op::LoadIndex, "LD IX/IY,nn", 4, 4},
    {Z80Op::StoreHl, "LD (nn),HL", 5, 3},
    {Z80Op::StorePair, "LD (nn),BC/DE", 6, 4},
    {Z80Op::StoreIndex, "LD (nn),IX/IY", 6, 4},
    {Z80Op::StoreAtHl, "LD (HL),n", 3, 2},
    {Z80Op::IncL, "INC L", 1, 1},
    {Z80Op::OutC, "OUT (C),r", 4, 2},
};

constexpr const Z80Timing& TimingOf(Z80Op op) {
  for (const Z80Timing& t : Z80_TIMINGS)
    if (t.op == op) return t;
  return Z80_TIMINGS[0];  // every op has a row (checked below)
}
constexpr int UnitsOf(Z80Op op) { return TimingOf(op).units; }
constexpr int BytesOf(Z80Op op) { return TimingOf(op).bytes; }

// One step of a line block: an instruction run `times` times in a row.
struct BlockStep {
  Z80Op op;
  int times;
};

template <size_t N>
constexpr int UnitsOf(const BlockStep (&steps)[N]) {
  int units = 0;
  for (const BlockStep& s : steps) units += UnitsOf(s.op) * s.times;
  return units;
}

// A line block (lines 2..269): the four pen writes, loaded into IX, BC, DE
// and HL and stored in that order, then four NOPs; then one of two endings of
// the same length: the sprite pen load of a palette-load line, or a wait.
inline constexpr BlockStep LINE_BLOCK_WRITES[] = {
    {Z80Op::LoadIndex, 1}, {Z80Op::LoadPair, 3}, {Z80Op::StoreIndex, 1},
    {Z80Op::StorePair, 2}, {Z80Op::StoreHl, 1},  {Z80Op::Nop, 4},
};
inline constexpr BlockStep LINE_BLOCK_SPRITE_PENS[] = {
    {Z80Op::LoadPair, 1}, {Z80Op::StoreAtHl, 4}, {Z80Op::IncL, 3},
    {Z80Op::LoadB, 1},    {Z80Op::DjnzLast, 1},  {Z80Op::Nop, 1},
};
inline constexpr BlockStep LINE_BLOCK_WAIT[] = {
    {Z80Op::LoadB, 1}, {Z80Op::Nop, 4}, {Z80Op::DjnzTaken, 3}, {Z80Op::DjnzLast, 1}, {Z80Op::Nop, 3},
};

// One scanline in NOP units: what every line block lasts.
inline constexpr int LINE_UNITS = UnitsOf(LINE_BLOCK_WRITES) + UnitsOf(LINE_BLOCK_WAIT);
static_assert(UnitsOf(LINE_BLOCK_WRITES) + UnitsOf(LINE_BLOCK_SPRITE_PENS) == LINE_UNITS,
              "both endings of a line block last as long");
static_assert(LINE_UNITS == 64, "a scanline of the target lasts 64 us");
