// Encoding of the Z80 instruction forms the dialect knows:
//   nop halt di ei ret rrca ldi ldir; im 0/1/2
//   ld r,r' / ld r,n / ld (hl),n / ld r,(hl) / ld (hl),r
//   ld bc|de|hl|sp|ix,nn / ld (nn),a|bc|de|hl|sp|ix / ld (bc)|(de),a
//   inc|dec r, (hl), bc|de|hl|sp|ix
//   and|or|xor r, (hl), n
//   out (c),r
//   jr e / jr nz|z|nc|c,e / djnz e / jp nn / jp cc,nn / call nn / call cc,nn
// (r is one of a b c d e h l). Other forms are errors.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Operand {
  enum class Kind { Register, Indirect, Memory, Value };
  Kind kind = Kind::Value;
  std::string name;  // lower-case register (Register, Indirect) or expression text
  std::string text;  // as written
};

bool IsMnemonic(const std::string& lowerWord);
// A Z80 mnemonic this assembler does not encode, so that it is an error
// rather than taken for a label without a colon.
bool IsOtherZ80Mnemonic(const std::string& lowerWord);

// Splits "hl,(#38)" into operands. False with `error` set for an empty one.
bool ParseOperands(const std::string& text, std::vector<Operand>& operands, std::string& error);

// Evaluates an expression of an operand (see expression.h).
using OperandEvaluator =
    std::function<bool(const std::string& text, int64_t& value, std::string& error)>;

// Appends the bytes of one instruction at address `here`. In the first pass
// (`checkRanges` false) relative jumps are not range-checked, since labels
// ahead are not known yet; sizes never depend on values. False with `error`
// set for a form the dialect does not know or a value out of range.
bool EncodeInstruction(const std::string& mnemonic, const std::vector<Operand>& operands,
                       int64_t here, bool checkRanges, const OperandEvaluator& evaluate,
                       std::vector<uint8_t>& bytes, std::string& error);
