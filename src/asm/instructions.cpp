/*
 * Turns a mnemonic and its operand text into Z80 bytes. ParseOperands sorts each operand into a
 * kind by its look alone, without evaluating it; EncodeInstruction then picks the opcode from the
 * mnemonic, the operand count and the kinds, and Encoder evaluates the expressions and appends to
 * the caller's vector. The opcode goes out before its operand is evaluated, so a failed call can
 * leave the first bytes of an instruction behind: use the bytes only after true. A form that
 * matches no case ends in an "unknown form" error.
 */
#include "asm/instructions.h"

#include <array>

#include "asm/source.h"

namespace {

using Kind = Operand::Kind;

struct MnemonicName {
  std::string_view name;
  Mnemonic mnemonic;
  uint8_t prefix, opcode;  // implied forms: prefix (0 for none) and opcode
};

// From ld on the zeros are only fillers: prefix and opcode are read just for the mnemonics that
// IsImplied accepts.
constexpr std::array<MnemonicName, 20> MNEMONICS = {{
    {"nop", Mnemonic::Nop, 0, 0x00},    {"halt", Mnemonic::Halt, 0, 0x76},
    {"di", Mnemonic::Di, 0, 0xF3},      {"ei", Mnemonic::Ei, 0, 0xFB},
    {"ret", Mnemonic::Ret, 0, 0xC9},    {"rrca", Mnemonic::Rrca, 0, 0x0F},
    {"ldi", Mnemonic::Ldi, 0xED, 0xA0}, {"ldir", Mnemonic::Ldir, 0xED, 0xB0},
    {"ld", Mnemonic::Ld, 0, 0},         {"inc", Mnemonic::Inc, 0, 0},
    {"dec", Mnemonic::Dec, 0, 0},       {"and", Mnemonic::And, 0, 0},
    {"or", Mnemonic::Or, 0, 0},         {"xor", Mnemonic::Xor, 0, 0},
    {"out", Mnemonic::Out, 0, 0},       {"im", Mnemonic::Im, 0, 0},
    {"jr", Mnemonic::Jr, 0, 0},         {"djnz", Mnemonic::Djnz, 0, 0},
    {"jp", Mnemonic::Jp, 0, 0},         {"call", Mnemonic::Call, 0, 0},
}};

const MnemonicName& Entry(Mnemonic m) {
  for (const MnemonicName& entry : MNEMONICS)
    if (entry.mnemonic == m) return entry;
  return MNEMONICS[0];  // not reached: every mnemonic but None is listed
}

// Rests on the order of the enum: a new implied mnemonic must stand between Nop and Ldir, any
// other outside that range.
bool IsImplied(Mnemonic m) { return m >= Mnemonic::Nop && m <= Mnemonic::Ldir; }

struct RegisterName {
  std::string_view name;
  Register reg;
};

constexpr std::array<RegisterName, 12> REGISTERS = {{{"a", Register::A},
                                                     {"b", Register::B},
                                                     {"c", Register::C},
                                                     {"d", Register::D},
                                                     {"e", Register::E},
                                                     {"h", Register::H},
                                                     {"l", Register::L},
                                                     {"bc", Register::BC},
                                                     {"de", Register::DE},
                                                     {"hl", Register::HL},
                                                     {"sp", Register::SP},
                                                     {"ix", Register::IX}}};

Register FindRegister(std::string_view text) {
  for (const RegisterName& r : REGISTERS)
    if (EqualsLower(text, r.name)) return r.reg;
  return Register::None;
}

// Registers that may stand in brackets.
bool TakesBrackets(Register r) {
  // sp, ix and c are listed although few or no forms take them in brackets: as Indirect, "ld
  // (sp),a" is an unknown form, where as Memory it would look up a label called sp. Names left
  // out, such as (a), do become Memory and are read as labels.
  return r == Register::HL || r == Register::DE || r == Register::BC || r == Register::C ||
         r == Register::SP || r == Register::IX;
}

// 8-bit register codes in the opcode fields; (hl) is 6.
int Reg8(const Operand& o) {
  // -1 means that the operand has no 8-bit code; callers test for >= 0 before they shift it into
  // an opcode.
  if (o.kind == Kind::Indirect && o.reg == Register::HL) return 6;
  if (o.kind != Kind::Register) return -1;
  switch (o.reg) {
    case Register::B:
      return 0;
    case Register::C:
      return 1;
    case Register::D:
      return 2;
    case Register::E:
      return 3;
    case Register::H:
      return 4;
    case Register::L:
      return 5;
    case Register::A:
      return 7;
    default:
      return -1;
  }
}

// Register pair codes (bc, de, hl, sp); ix is handled apart.
int Pair(const Operand& o) {
  if (o.kind != Kind::Register) return -1;
  switch (o.reg) {
    case Register::BC:
      return 0;
    case Register::DE:
      return 1;
    case Register::HL:
      return 2;
    case Register::SP:
      return 3;
    default:
      return -1;
  }
}

bool IsReg(const Operand& o, Register r) { return o.kind == Kind::Register && o.reg == r; }

// Condition codes; jr knows only the first four.
int Condition(const Operand& o, bool relative) {
  static constexpr std::array<std::string_view, 8> codes = {"nz", "z",  "nc", "c",
                                                            "po", "pe", "p",  "m"};
  // ParseOperands cannot tell the condition c from the register c, so both kinds are accepted and
  // the text as written decides. The index in the table is the code itself.
  if (o.kind != Kind::Register && o.kind != Kind::Value) return -1;
  for (size_t i = 0; i < codes.size(); ++i)
    if (EqualsLower(o.text, codes[i])) return relative && i > 3 ? -1 : static_cast<int>(i);
  return -1;
}

class Encoder {
 public:
  Encoder(int64_t here, bool checkRanges, const ExpressionContext& context,
          std::vector<uint8_t>& bytes, std::string& error)
      : here_(here), checkRanges_(checkRanges), context_(context), bytes_(bytes), error_(error) {}

  void Emit(std::initializer_list<int> values) {
    for (int v : values) bytes_.push_back(static_cast<uint8_t>(v));
  }

  bool Byte(std::string_view text) {
    int64_t v = 0;
    if (!EvaluateExpression(text, context_, v, error_)) return false;
    // Signed and unsigned readings are both accepted: -1 and 255 give FF, while 256 fails.
    if (v < -128 || v > 255) return Fail("value " + std::to_string(v) + " does not fit a byte");
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    return true;
  }

  bool Word(std::string_view text) {
    int64_t v = 0;
    if (!EvaluateExpression(text, context_, v, error_)) return false;
    if (v < -32768 || v > 65535) return Fail("value " + std::to_string(v) + " does not fit a word");
    // Low byte first: #1234 becomes 34 12, and -2 becomes FE FF.
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return true;
  }

  // Displacement from the end of a two-byte relative jump.
  bool Relative(std::string_view text) {
    int64_t target = 0;
    if (!EvaluateExpression(text, context_, target, error_)) return false;
    // The processor counts from the next instruction, so a jump to its own address has offset -2,
    // stored as FE.
    const int64_t offset = target - (here_ + 2);
    // Needed beside the reach test: from 65520 the target 65540 is only 18 bytes away, but it lies
    // past the last address.
    if (checkRanges_ && (target < 0 || target > 0xFFFF))
      return Fail("jump target " + std::to_string(target) + " is not an address");
    // Reach is from here - 126 to here + 129.
    if (checkRanges_ && (offset < -128 || offset > 127))
      return Fail("jump target " + std::to_string(target) + " out of reach (" +
                  std::to_string(offset) + " bytes)");
    bytes_.push_back(static_cast<uint8_t>(offset & 0xFF));
    return true;
  }

  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

 private:
  int64_t here_;
  bool checkRanges_;
  const ExpressionContext& context_;
  // The caller's vector, appended to and never cleared, so earlier instructions may already be in
  // it.
  std::vector<uint8_t>& bytes_;
  std::string& error_;
};

bool EncodeLd(Encoder& e, const Operand& d, const Operand& s) {
  const int rd = Reg8(d), rs = Reg8(s);
  // Code 6 on both sides would give 0x40 | 6 << 3 | 6 = 0x76, which is halt, so that pair is kept
  // out. "ld a,b" gives 0x40 | 7 << 3 | 0 = 0x78.
  if (rd >= 0 && rs >= 0 && !(rd == 6 && rs == 6)) {
    e.Emit({0x40 | rd << 3 | rs});
    return true;
  }
  if (rd >= 0 && s.kind == Kind::Value) {
    // "ld a,n" gives 0x06 | 7 << 3 = 0x3E, and "ld (hl),n" 0x36.
    e.Emit({0x06 | rd << 3});
    return e.Byte(s.name);
  }
  const int pd = Pair(d);
  if (pd >= 0 && s.kind == Kind::Value) {
    // "ld hl,nn" gives 0x01 | 2 << 4 = 0x21.
    e.Emit({0x01 | pd << 4});
    return e.Word(s.name);
  }
  if (IsReg(d, Register::IX) && s.kind == Kind::Value) {
    // The DD prefix makes the opcode for hl work on ix; the other ix forms here are built the same
    // way.
    e.Emit({0xDD, 0x21});
    return e.Word(s.name);
  }
  if (d.kind == Kind::Memory) {
    const int ps = Pair(s);
    // hl is tested before the general pair form because it has an opcode one byte shorter; the
    // last branch would give it ED 63. That leaves bc, de and sp there: ED 43, ED 53 and ED 73.
    if (IsReg(s, Register::A))
      e.Emit({0x32});
    else if (IsReg(s, Register::HL))
      e.Emit({0x22});
    else if (IsReg(s, Register::IX))
      e.Emit({0xDD, 0x22});
    else if (ps >= 0)
      e.Emit({0xED, 0x43 | ps << 4});
    else
      return e.Fail("unknown form of ld");
    return e.Word(d.name);
  }
  // A store through (hl) has been handled above as register code 6; through bc or de only a can be
  // stored.
  if (d.kind == Kind::Indirect && (d.reg == Register::BC || d.reg == Register::DE) &&
      IsReg(s, Register::A)) {
    e.Emit({d.reg == Register::BC ? 0x02 : 0x12});
    return true;
  }
  return e.Fail("unknown form of ld");
}

bool EncodeIncDec(Encoder& e, bool inc, const Operand& o) {
  // At most one of the two codes is valid, so the order of the tests is free. "inc a" gives 0x04 |
  // 7 << 3 = 0x3C, "dec de" 0x0B | 1 << 4 = 0x1B.
  const int r = Reg8(o), p = Pair(o);
  if (r >= 0)
    e.Emit({(inc ? 0x04 : 0x05) | r << 3});
  else if (p >= 0)
    e.Emit({(inc ? 0x03 : 0x0B) | p << 4});
  else if (IsReg(o, Register::IX))
    e.Emit({0xDD, inc ? 0x23 : 0x2B});
  else
    return e.Fail(std::string("unknown form of ") + (inc ? "inc" : "dec"));
  return true;
}

}  // namespace

Mnemonic FindMnemonic(std::string_view word) {
  // No name in MNEMONICS is longer than four letters, so longer words skip the search; raise the
  // limit if a longer name is added.
  if (word.size() > 4) return Mnemonic::None;
  for (const MnemonicName& entry : MNEMONICS)
    if (EqualsLower(word, entry.name)) return entry.mnemonic;
  return Mnemonic::None;
}

bool IsOtherZ80Mnemonic(std::string_view w) {
  // Shares no word with MNEMONICS; one that gains an encoding there must leave this list.
  static constexpr std::string_view others[] = {
      "adc",  "add", "bit",  "ccf",  "cp",   "cpd",  "cpdr", "cpi",  "cpir", "cpl",  "daa",  "ex",
      "exx",  "in",  "ind",  "indr", "ini",  "inir", "ldd",  "lddr", "neg",  "otdr", "otir", "outd",
      "outi", "pop", "push", "res",  "reti", "retn", "rl",   "rla",  "rlc",  "rlca", "rld",  "rr",
      "rra",  "rrc", "rrd",  "rst",  "sbc",  "scf",  "set",  "sla",  "sll",  "sra",  "srl",  "sub"};
  for (std::string_view m : others)
    if (EqualsLower(w, m)) return true;
  return false;
}

bool ParseOperands(std::string_view text, std::vector<Operand>& operands, std::string& error) {
  // Only truly empty text means no operands. Blanks alone, or a trailing comma as in "a,", reach
  // the loop and fail as an empty operand.
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view part = TrimSpaces(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (part.empty()) {
      error = "empty operand";
      return false;
    }
    // Stays a Value unless a test below matches. Whether the text is a valid expression shows only
    // when the encoder evaluates it.
    Operand o;
    o.text = part;
    o.name = part;
    o.reg = FindRegister(part);
    if (o.reg != Register::None) {
      o.kind = Kind::Register;
    } else if (part.front() == '(' && part.back() == ')') {
      // Only the first and last characters were compared, so "(1)+(2)" becomes Memory with the
      // text "1)+(2", which the evaluation then refuses.
      const std::string_view inner = TrimSpaces(part.substr(1, part.size() - 2));
      o.kind = Kind::Memory;
      o.name = inner;
      const Register r = FindRegister(inner);
      if (TakesBrackets(r)) {
        o.kind = Kind::Indirect;
        o.reg = r;
      }
    }
    operands.push_back(o);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool EncodeInstruction(Mnemonic m, const Operand* ops, size_t n, int64_t here, bool checkRanges,
                       const ExpressionContext& context, std::vector<uint8_t>& bytes,
                       std::string& error) {
  // Each form below tests n before it reads ops, so ops is not touched when n is 0.
  Encoder e(here, checkRanges, context, bytes, error);
  const MnemonicName& entry = Entry(m);
  const std::string_view name = entry.name;
  if (IsImplied(m)) {
    if (n != 0) return e.Fail(std::string(name) + " takes no operand");
    if (entry.prefix != 0) e.Emit({entry.prefix});
    e.Emit({entry.opcode});
    return true;
  }
  if (m == Mnemonic::Ld && n == 2) return EncodeLd(e, ops[0], ops[1]);
  if ((m == Mnemonic::Inc || m == Mnemonic::Dec) && n == 1)
    return EncodeIncDec(e, m == Mnemonic::Inc, ops[0]);
  if ((m == Mnemonic::And || m == Mnemonic::Or || m == Mnemonic::Xor) && n == 1) {
    // The register code fills the low three bits: "and a" gives 0xA0 | 7 = A7.
    const int base = m == Mnemonic::And ? 0xA0 : m == Mnemonic::Xor ? 0xA8 : 0xB0;
    const int r = Reg8(ops[0]);
    if (r >= 0) {
      e.Emit({base | r});
      return true;
    }
    if (ops[0].kind == Kind::Value) {
      e.Emit({base + 0x46});  // and n = E6, xor n = EE, or n = F6
      return e.Byte(ops[0].name);
    }
  }
  if (m == Mnemonic::Out && n == 2 && ops[0].kind == Kind::Indirect && ops[0].reg == Register::C) {
    const int r = Reg8(ops[1]);
    // Code 6 stands for (hl), which cannot be sent to a port this way. "out (c),a" gives ED 79.
    if (r >= 0 && r != 6) {
      e.Emit({0xED, 0x41 | r << 3});
      return true;
    }
  }
  if (m == Mnemonic::Im && n == 1 && ops[0].kind == Kind::Value) {
    const std::string_view mode = ops[0].text;
    // Compared as text and not evaluated, so "im 0+1" or a label is an unknown form.
    if (mode == "0" || mode == "1" || mode == "2") {
      e.Emit({0xED, mode == "0" ? 0x46 : mode == "1" ? 0x56 : 0x5E});
      return true;
    }
  }
  if (m == Mnemonic::Djnz && n == 1 && ops[0].kind == Kind::Value) {
    // Exactly one opcode byte may precede the displacement, because Relative counts from here + 2.
    e.Emit({0x10});
    return e.Relative(ops[0].name);
  }
  if (m == Mnemonic::Jr && n == 1 && ops[0].kind == Kind::Value) {
    e.Emit({0x18});
    return e.Relative(ops[0].name);
  }
  if (m == Mnemonic::Jr && n == 2 && ops[1].kind == Kind::Value) {
    const int cc = Condition(ops[0], true);
    if (cc >= 0) {
      // "jr nc,e" has code 2 and gives 0x20 | 2 << 3 = 0x30.
      e.Emit({0x20 | cc << 3});
      return e.Relative(ops[1].name);
    }
  }
  const bool jp = m == Mnemonic::Jp;
  if ((jp || m == Mnemonic::Call) && n == 1 && ops[0].kind == Kind::Value) {
    e.Emit({jp ? 0xC3 : 0xCD});
    return e.Word(ops[0].name);
  }
  if ((jp || m == Mnemonic::Call) && n == 2 && ops[1].kind == Kind::Value) {
    const int cc = Condition(ops[0], false);
    if (cc >= 0) {
      // "jp m,nn" gives 0xC2 | 7 << 3 = FA, and "call c,nn" 0xC4 | 3 << 3 = DC.
      e.Emit({(jp ? 0xC2 : 0xC4) | cc << 3});
      return e.Word(ops[1].name);
    }
  }
  // Reached when no form matched; nothing has been appended on this path.
  return e.Fail("unknown form of " + std::string(name));
}
