// Encoding of the Z80 instruction forms the dialect knows:
//   nop halt di ei ret rrca ldi ldir; im 0/1/2
//   ld r,r' / ld r,n / ld (hl),n / ld r,(hl) / ld (hl),r
//   ld bc|de|hl|sp|ix,nn / ld (nn),a|bc|de|hl|sp|ix / ld (bc)|(de),a
//   inc|dec r, (hl), bc|de|hl|sp|ix
//   and|or|xor r, (hl), n
//   out (c),r
//   jr e / jr nz|z|nc|c,e / djnz e / jp nn / jp cc,nn / call nn / call cc,nn
// (r is one of a b c d e h l). Other forms are errors.
//
// Operands are views into the statement's text, which must outlive them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asm/expression.h"

enum class Mnemonic : uint8_t {
  None,
  Nop,
  Halt,
  Di,
  Ei,
  Ret,
  Rrca,
  Ldi,
  Ldir,  // implied
  Ld,
  Inc,
  Dec,
  And,
  Or,
  Xor,
  Out,
  Im,
  Jr,
  Djnz,
  Jp,
  Call,
};

enum class Register : uint8_t { None, B, C, D, E, H, L, A, BC, DE, HL, SP, IX };

struct Operand {
  enum class Kind { Register, Indirect, Memory, Value };
  Kind kind = Kind::Value;
  Register reg = Register::None;  // Register, Indirect
  std::string_view name;          // expression text (Memory: inside the brackets)
  std::string_view text;          // as written
};

// The mnemonic this word names in any case; None for any other word.
Mnemonic FindMnemonic(std::string_view word);
// A Z80 mnemonic this assembler does not encode (any case), so that it is an
// error rather than taken for a label without a colon.
bool IsOtherZ80Mnemonic(std::string_view word);

// Appends the operands of "hl,(#38)" to `operands`. False with `error` set
// for an empty one.
bool ParseOperands(std::string_view text, std::vector<Operand>& operands, std::string& error);

// Appends the bytes of one instruction at address `here` (also the context's
// '$'), its expressions evaluated in `context`. In the first pass
// (`checkRanges` false) relative jumps are not range-checked, since labels
// ahead are not known yet; sizes never depend on values. False with `error`
// set for a form the dialect does not know or a value out of range.
bool EncodeInstruction(Mnemonic mnemonic, const Operand* operands, size_t count, int64_t here,
                       bool checkRanges, const ExpressionContext& context,
                       std::vector<uint8_t>& bytes, std::string& error);
