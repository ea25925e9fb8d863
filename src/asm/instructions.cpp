#include "asm/instructions.h"

#include <array>
#include <map>

#include "asm/source.h"

namespace {

using Kind = Operand::Kind;

// 8-bit register codes in the opcode fields; (hl) is 6.
int Reg8(const Operand& o) {
  static const std::map<std::string, int> codes = {{"b", 0}, {"c", 1}, {"d", 2}, {"e", 3},
                                                   {"h", 4}, {"l", 5}, {"a", 7}};
  if (o.kind == Kind::Indirect && o.name == "hl") return 6;
  if (o.kind != Kind::Register) return -1;
  const auto it = codes.find(o.name);
  return it == codes.end() ? -1 : it->second;
}

// Register pair codes (bc, de, hl, sp); ix is handled apart.
int Pair(const Operand& o) {
  static const std::map<std::string, int> codes = {{"bc", 0}, {"de", 1}, {"hl", 2}, {"sp", 3}};
  if (o.kind != Kind::Register) return -1;
  const auto it = codes.find(o.name);
  return it == codes.end() ? -1 : it->second;
}

bool IsReg(const Operand& o, const char* name) {
  return o.kind == Kind::Register && o.name == name;
}

// Condition codes; jr knows only the first four.
int Condition(const Operand& o, bool relative) {
  static const std::map<std::string, int> codes = {{"nz", 0}, {"z", 1},  {"nc", 2}, {"c", 3},
                                                   {"po", 4}, {"pe", 5}, {"p", 6},  {"m", 7}};
  if (o.kind != Kind::Register && o.kind != Kind::Value) return -1;
  const auto it = codes.find(ToLower(o.text));
  if (it == codes.end() || (relative && it->second > 3)) return -1;
  return it->second;
}

class Encoder {
 public:
  Encoder(int64_t here, bool checkRanges, const OperandEvaluator& evaluate,
          std::vector<uint8_t>& bytes, std::string& error)
      : here_(here), checkRanges_(checkRanges), evaluate_(evaluate), bytes_(bytes), error_(error) {}

  void Emit(std::initializer_list<int> values) {
    for (int v : values) bytes_.push_back(static_cast<uint8_t>(v));
  }

  bool Byte(const std::string& text) {
    int64_t v = 0;
    if (!evaluate_(text, v, error_)) return false;
    if (v < -128 || v > 255) return Fail("value " + std::to_string(v) + " does not fit a byte");
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    return true;
  }

  bool Word(const std::string& text) {
    int64_t v = 0;
    if (!evaluate_(text, v, error_)) return false;
    if (v < -32768 || v > 65535) return Fail("value " + std::to_string(v) + " does not fit a word");
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return true;
  }

  // Displacement from the end of a two-byte relative jump.
  bool Relative(const std::string& text) {
    int64_t target = 0;
    if (!evaluate_(text, target, error_)) return false;
    const int64_t offset = target - (here_ + 2);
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
  const OperandEvaluator& evaluate_;
  std::vector<uint8_t>& bytes_;
  std::string& error_;
};

const std::map<std::string, std::array<int, 2>>& Implied() {
  // Mnemonic -> prefix (0 for none) and opcode.
  static const std::map<std::string, std::array<int, 2>> table = {
      {"nop", {0, 0x00}}, {"halt", {0, 0x76}}, {"di", {0, 0xF3}},     {"ei", {0, 0xFB}},
      {"ret", {0, 0xC9}}, {"rrca", {0, 0x0F}}, {"ldi", {0xED, 0xA0}}, {"ldir", {0xED, 0xB0}}};
  return table;
}

bool EncodeLd(Encoder& e, const Operand& d, const Operand& s) {
  const int rd = Reg8(d), rs = Reg8(s);
  if (rd >= 0 && rs >= 0 && !(rd == 6 && rs == 6)) {
    e.Emit({0x40 | rd << 3 | rs});
    return true;
  }
  if (rd >= 0 && s.kind == Kind::Value) {
    e.Emit({0x06 | rd << 3});
    return e.Byte(s.name);
  }
  const int pd = Pair(d);
  if (pd >= 0 && s.kind == Kind::Value) {
    e.Emit({0x01 | pd << 4});
    return e.Word(s.name);
  }
  if (IsReg(d, "ix") && s.kind == Kind::Value) {
    e.Emit({0xDD, 0x21});
    return e.Word(s.name);
  }
  if (d.kind == Kind::Memory) {
    const int ps = Pair(s);
    if (IsReg(s, "a"))
      e.Emit({0x32});
    else if (IsReg(s, "hl"))
      e.Emit({0x22});
    else if (IsReg(s, "ix"))
      e.Emit({0xDD, 0x22});
    else if (ps >= 0)
      e.Emit({0xED, 0x43 | ps << 4});
    else
      return e.Fail("unknown form of ld");
    return e.Word(d.name);
  }
  if (d.kind == Kind::Indirect && (d.name == "bc" || d.name == "de") && IsReg(s, "a")) {
    e.Emit({d.name == "bc" ? 0x02 : 0x12});
    return true;
  }
  return e.Fail("unknown form of ld");
}

bool EncodeIncDec(Encoder& e, bool inc, const Operand& o) {
  const int r = Reg8(o), p = Pair(o);
  if (r >= 0)
    e.Emit({(inc ? 0x04 : 0x05) | r << 3});
  else if (p >= 0)
    e.Emit({(inc ? 0x03 : 0x0B) | p << 4});
  else if (IsReg(o, "ix"))
    e.Emit({0xDD, inc ? 0x23 : 0x2B});
  else
    return e.Fail(std::string("unknown form of ") + (inc ? "inc" : "dec"));
  return true;
}

}  // namespace

bool IsMnemonic(const std::string& w) {
  if (Implied().count(w)) return true;
  for (const char* m :
       {"ld", "inc", "dec", "and", "or", "xor", "out", "im", "jr", "djnz", "jp", "call"})
    if (w == m) return true;
  return false;
}

bool IsOtherZ80Mnemonic(const std::string& w) {
  static const char* const others[] = {
      "adc",  "add", "bit",  "ccf",  "cp",   "cpd",  "cpdr", "cpi",  "cpir", "cpl",  "daa",  "ex",
      "exx",  "in",  "ind",  "indr", "ini",  "inir", "ldd",  "lddr", "neg",  "otdr", "otir", "outd",
      "outi", "pop", "push", "res",  "reti", "retn", "rl",   "rla",  "rlc",  "rlca", "rld",  "rr",
      "rra",  "rrc", "rrd",  "rst",  "sbc",  "scf",  "set",  "sla",  "sll",  "sra",  "srl",  "sub"};
  for (const char* m : others)
    if (w == m) return true;
  return false;
}

bool ParseOperands(const std::string& text, std::vector<Operand>& operands, std::string& error) {
  static const char* const registers[] = {"a", "b",  "c",  "d",  "e",  "h",
                                          "l", "bc", "de", "hl", "sp", "ix"};
  static const char* const indirect[] = {"hl", "de", "bc", "c", "sp", "ix"};
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t b = part.find_first_not_of(" \t");
    const size_t e = part.find_last_not_of(" \t");
    part = b == std::string::npos ? "" : part.substr(b, e - b + 1);
    if (part.empty()) {
      error = "empty operand";
      return false;
    }
    Operand o;
    o.text = part;
    o.name = part;
    const std::string lower = ToLower(part);
    for (const char* r : registers)
      if (lower == r) {
        o.kind = Kind::Register;
        o.name = lower;
      }
    if (o.kind != Kind::Register && part.front() == '(' && part.back() == ')') {
      std::string inner = part.substr(1, part.size() - 2);
      const size_t ib = inner.find_first_not_of(" \t");
      const size_t ie = inner.find_last_not_of(" \t");
      inner = ib == std::string::npos ? "" : inner.substr(ib, ie - ib + 1);
      o.kind = Kind::Memory;
      o.name = inner;
      for (const char* r : indirect)
        if (ToLower(inner) == r) {
          o.kind = Kind::Indirect;
          o.name = r;
        }
    }
    operands.push_back(o);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool EncodeInstruction(const std::string& m, const std::vector<Operand>& ops, int64_t here,
                       bool checkRanges, const OperandEvaluator& evaluate,
                       std::vector<uint8_t>& bytes, std::string& error) {
  Encoder e(here, checkRanges, evaluate, bytes, error);
  const size_t n = ops.size();
  const auto implied = Implied().find(m);
  if (implied != Implied().end()) {
    if (n != 0) return e.Fail(m + " takes no operand");
    if (implied->second[0] != 0) e.Emit({implied->second[0]});
    e.Emit({implied->second[1]});
    return true;
  }
  if (m == "ld" && n == 2) return EncodeLd(e, ops[0], ops[1]);
  if ((m == "inc" || m == "dec") && n == 1) return EncodeIncDec(e, m == "inc", ops[0]);
  if ((m == "and" || m == "or" || m == "xor") && n == 1) {
    const int base = m == "and" ? 0xA0 : m == "xor" ? 0xA8 : 0xB0;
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
  if (m == "out" && n == 2 && ops[0].kind == Kind::Indirect && ops[0].name == "c") {
    const int r = Reg8(ops[1]);
    if (r >= 0 && r != 6) {
      e.Emit({0xED, 0x41 | r << 3});
      return true;
    }
  }
  if (m == "im" && n == 1 && ops[0].kind == Kind::Value) {
    static const std::map<std::string, int> modes = {{"0", 0x46}, {"1", 0x56}, {"2", 0x5E}};
    const auto mode = modes.find(ops[0].text);
    if (mode != modes.end()) {
      e.Emit({0xED, mode->second});
      return true;
    }
  }
  if (m == "djnz" && n == 1 && ops[0].kind == Kind::Value) {
    e.Emit({0x10});
    return e.Relative(ops[0].name);
  }
  if (m == "jr" && n == 1 && ops[0].kind == Kind::Value) {
    e.Emit({0x18});
    return e.Relative(ops[0].name);
  }
  if (m == "jr" && n == 2 && ops[1].kind == Kind::Value) {
    const int cc = Condition(ops[0], true);
    if (cc >= 0) {
      e.Emit({0x20 | cc << 3});
      return e.Relative(ops[1].name);
    }
  }
  if ((m == "jp" || m == "call") && n == 1 && ops[0].kind == Kind::Value) {
    e.Emit({m == "jp" ? 0xC3 : 0xCD});
    return e.Word(ops[0].name);
  }
  if ((m == "jp" || m == "call") && n == 2 && ops[1].kind == Kind::Value) {
    const int cc = Condition(ops[0], false);
    if (cc >= 0) {
      e.Emit({(m == "jp" ? 0xC2 : 0xC4) | cc << 3});
      return e.Word(ops[1].name);
    }
  }
  return e.Fail("unknown form of " + m);
}
