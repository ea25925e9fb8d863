// Timing check of the raster code as written: a tiny Z80 tracer that runs
// the build script's main loop with the raster code spliced in at its "read"
// line and adds up the duration of every instruction it passes.
//
// Modelled: the instructions the two texts use on the path the main loop
// takes (NOP, HALT, DI, EI, DEFS n,0, LD B,n, DJNZ, JR, JP, LD rr,nn,
// LD (nn),rr, LD (HL),n, INC L), with the durations and sizes of the
// timing table (z80_timing.h) that the raster code writer is built against,
// and the B, HL and program-counter effects that steer the loops. Not
// modelled: anything else; meeting it on the path is reported as a fault,
// so a change to the emitted text cannot slip past the check unseen. HALT
// ends the measured frame start (the interrupt comes when it comes).
//
// A line block starts at each "LD IX,nn" and lasts until the next one, or,
// for the last block, until the end of the raster code.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "output/raster_timing.h"
#include "util/library_v046.h"

namespace {

enum class Op {
  Label,      // a name that marks a place
  Nop,        // NOP, DI, EI (1 unit)
  Halt,       // waits for the next interrupt
  Defs,       // DEFS n,0: n NOPs
  LdB,        // LD B,n
  Djnz,       // DJNZ target
  Jr,         // JR target
  Jp,         // JP target
  LdPair,     // LD BC/DE/HL/IX/IY,nn
  StorePair,  // LD (nn),BC/DE/HL/IX/IY
  StoreAtHl,  // LD (HL),n
  IncL,       // INC L
  Unknown,    // anything else: a fault if it is ever executed
};

struct Statement {
  Op op = Op::Unknown;
  std::string_view text;    // as written, for fault reports (points into the texts)
  std::string_view target;  // jump target: label name, or "$", "$-k", "$+k"
  int value = 0;        // immediate operand or address
  int units = 0;        // duration in NOP units (DJNZ: not taken)
  int bytes = 0;        // size in memory, for "$"-relative targets
  bool rasterCode = false;  // comes from the raster code text
  bool blockStart = false;  // LD IX,nn: first instruction of a line block
  bool pairIsHl = false;    // LD HL,nn
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && IsSpace(s[a])) ++a;
  while (b > a && IsSpace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Whether `s` reads `upper` (given in capitals) regardless of case.
bool IsWord(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (UpperChar(s[i]) != upper[i]) return false;
  return true;
}

// "#1F", "&1F", "%101", "31": false when the text is not a number in 0..#FFFF.
// Takes what strtol takes after the prefix: an optional sign, and for
// hexadecimal an optional "0x".
bool ParseNumber(std::string_view text, int& value) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  int base = 10;
  if (t[0] == '#' || t[0] == '&') base = 16, t.remove_prefix(1);
  else if (t[0] == '%') base = 2, t.remove_prefix(1);
  if (t.empty()) return false;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') negative = t[0] == '-', t.remove_prefix(1);
  if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(t[2])))
    t.remove_prefix(2);
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc() || end != t.data() + t.size() || v > 0xFFFF) return false;
  if (negative && v != 0) return false;
  value = static_cast<int>(v);
  return true;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '.'))
    return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  });
}

Statement Decode(std::string_view raw, bool firstOfLine) {
  Statement s;
  s.text = Trim(raw);
  size_t space = 0;
  while (space < s.text.size() && !IsSpace(s.text[space])) ++space;
  const std::string_view mnemonic = s.text.substr(0, space);
  // Operands without blanks, in capitals (short: kept in place, no heap).
  char operandBuffer[64];
  size_t operandLength = 0;
  bool operandsTooLong = false;
  for (char c : s.text.substr(space)) {
    if (IsSpace(c)) continue;
    if (operandLength == sizeof operandBuffer) {
      operandsTooLong = true;
      break;
    }
    operandBuffer[operandLength++] = UpperChar(c);
  }
  const std::string_view operands(operandBuffer, operandLength);
  // Operands keep the case of the text for label targets.
  const std::string_view rawOperands = Trim(s.text.substr(space));

  // Duration and size from the timing table (z80_timing.h).
  auto simple = [&](Op op, Z80Op timing) {
    s.op = op;
    s.units = UnitsOf(timing);
    s.bytes = BytesOf(timing);
  };
  if (operandsTooLong) return s;  // nothing modelled has such operands
  if (operands.empty()) {
    if (IsWord(mnemonic, "NOP") || IsWord(mnemonic, "DI") || IsWord(mnemonic, "EI"))
      simple(Op::Nop, Z80Op::Nop);
    else if (IsWord(mnemonic, "HALT")) simple(Op::Halt, Z80Op::Halt);
    else if (firstOfLine && IsIdentifier(s.text)) s.op = Op::Label;
    return s;
  }
  if (IsWord(mnemonic, "DEFS")) {
    const size_t comma = operands.find(',');
    int count = 0, fill = 0;
    if (comma != std::string_view::npos && ParseNumber(operands.substr(0, comma), count) &&
        ParseNumber(operands.substr(comma + 1), fill) && fill == 0) {
      s.op = Op::Defs;  // NOP is the zero byte: count NOPs
      s.units = count * UnitsOf(Z80Op::Nop);
      s.bytes = count * BytesOf(Z80Op::Nop);
    }
    return s;
  }
  const bool djnz = IsWord(mnemonic, "DJNZ"), jr = IsWord(mnemonic, "JR"), jp = IsWord(mnemonic, "JP");
  if (djnz || jr || jp) {
    if (operands.find(',') != std::string_view::npos ||
        operands.find('(') != std::string_view::npos) {
      return s;  // conditional or indirect jumps are not modelled
    }
    s.target = rawOperands;
    if (djnz) simple(Op::Djnz, Z80Op::DjnzLast);  // a jump takes DjnzTaken instead
    else if (jr) simple(Op::Jr, Z80Op::JumpRelative);
    else simple(Op::Jp, Z80Op::Jump);
    return s;
  }
  if (IsWord(mnemonic, "INC") && operands == "L") {
    simple(Op::IncL, Z80Op::IncL);
    return s;
  }
  if (!IsWord(mnemonic, "LD")) return s;
  const size_t comma = operands.find(',');
  if (comma == std::string_view::npos) return s;
  const std::string_view dst = operands.substr(0, comma);
  const std::string_view src = operands.substr(comma + 1);
  int number = 0;
  if (dst == "B" && ParseNumber(src, number) && number <= 0xFF) {
    simple(Op::LdB, Z80Op::LoadB);
    s.value = number;
  } else if ((dst == "BC" || dst == "DE" || dst == "HL") && ParseNumber(src, number)) {
    simple(Op::LdPair, Z80Op::LoadPair);
    s.value = number;
    s.pairIsHl = dst == "HL";
  } else if ((dst == "IX" || dst == "IY") && ParseNumber(src, number)) {
    simple(Op::LdPair, Z80Op::LoadIndex);
    s.value = number;
    s.blockStart = dst == "IX";
  } else if (dst == "(HL)" && ParseNumber(src, number) && number <= 0xFF) {
    simple(Op::StoreAtHl, Z80Op::StoreAtHl);
    s.value = number;
  } else if (dst.size() > 2 && dst.front() == '(' && dst.back() == ')' &&
             ParseNumber(dst.substr(1, dst.size() - 2), number)) {
    if (src == "HL") simple(Op::StorePair, Z80Op::StoreHl);
    else if (src == "BC" || src == "DE") simple(Op::StorePair, Z80Op::StorePair);
    else if (src == "IX" || src == "IY") simple(Op::StorePair, Z80Op::StoreIndex);
    else return s;
    s.value = number;
  }
  return s;
}

// Splits one line into statements: the comment goes, ':' separates
// statements.
void AppendLine(std::string_view line, bool rasterCode, std::vector<Statement>& out) {
  std::string_view code = line.substr(0, line.find(';'));
  size_t start = 0;
  bool first = true;
  while (start <= code.size()) {
    const size_t colon = code.find(':', start);
    const std::string_view piece =
        code.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!Trim(piece).empty()) {
      Statement s = Decode(piece, first);
      s.rasterCode = rasterCode;
      out.push_back(s);
    }
    first = false;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
}

// Calls `each` with every line of `text` (line feed or CR LF).
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    start = end + 1;
  }
}

// Index of the statement a jump lands on, or -1.
int ResolveTarget(const std::vector<Statement>& program, int from, std::string_view target) {
  if (!target.empty() && target[0] == '$') {
    int offset = 0;
    const std::string_view rest = Trim(target.substr(1));
    if (!rest.empty()) {
      int magnitude = 0;
      if ((rest[0] != '-' && rest[0] != '+') || !ParseNumber(rest.substr(1), magnitude)) return -1;
      offset = rest[0] == '-' ? -magnitude : magnitude;
    }
    // Walk statement sizes until the byte offset is met exactly.
    int index = from;
    int distance = 0;
    while (distance > offset) {
      if (--index < 0) return -1;
      distance -= program[index].bytes;
    }
    while (distance < offset) {
      if (index >= static_cast<int>(program.size())) return -1;
      distance += program[index++].bytes;
    }
    return distance == offset ? index : -1;
  }
  for (size_t i = 0; i < program.size(); ++i) {
    if (program[i].op == Op::Label && program[i].text == target) return static_cast<int>(i);
  }
  return -1;
}

bool IsPenRegister(int address) { return address >= PEN_REGISTER && address < PEN_REGISTER + 0x40; }

}  // namespace

RasterTiming MeasureRasterTiming(const std::string& rasterCode, const std::string& buildScript) {
  RasterTiming timing;
  std::vector<Statement> program;
  program.reserve(rasterCode.size() / 8 + 512);  // about a statement per line
  bool spliced = false;
  // A line "read '<path>'" is replaced by the raster code.
  ForEachLine(buildScript, [&](std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.size() >= 5 && IsWord(trimmed.substr(0, 5), "READ ")) {
      ForEachLine(rasterCode, [&](std::string_view rasterLine) {
        AppendLine(rasterLine, true, program);
      });
      spliced = true;
      return;
    }
    AppendLine(line, false, program);
  });
  if (!spliced) {
    timing.fault = "the build script does not read the raster code";
    return timing;
  }
  int pc = ResolveTarget(program, 0, "mainloopraster");
  if (pc < 0) {
    timing.fault = "the build script has no label mainloopraster";
    return timing;
  }

  // Runs one pass of the main loop: the frame start up to HALT, the line
  // blocks, and back round to the first pen store of the next frame.
  int b = 0, hl = 0;
  long long clock = 0;
  long long blockStart = -1;
  long long lastBlockEnd = -1;
  bool halted = false;
  constexpr long long STEP_LIMIT = 10'000'000;
  for (long long step = 0; step < STEP_LIMIT; ++step) {
    if (pc < 0 || pc >= static_cast<int>(program.size())) {
      timing.fault = "execution runs off the end of the program";
      return timing;
    }
    const Statement& s = program[pc];
    const bool leavingRasterCode = halted && !s.rasterCode && s.op != Op::Label;
    if (leavingRasterCode && lastBlockEnd < 0) {
      if (blockStart >= 0) timing.blockUnits.push_back(static_cast<int>(clock - blockStart));
      lastBlockEnd = clock;
    }
    if (s.blockStart && lastBlockEnd < 0) {
      if (!halted) {
        timing.fault = "a line block runs before the wait for the frame: " + std::string(s.text);
        return timing;
      }
      if (blockStart >= 0) timing.blockUnits.push_back(static_cast<int>(clock - blockStart));
      blockStart = clock;
      ++timing.blockCount;
    }
    int next = pc + 1;
    switch (s.op) {
      case Op::Label:
        break;
      case Op::Nop:
      case Op::Defs:
      case Op::IncL:
        clock += s.units;
        if (s.op == Op::IncL) hl = (hl & 0xFF00) | ((hl + 1) & 0xFF);
        break;
      case Op::Halt:
        if (halted) {
          timing.fault = "a second HALT in one frame";
          return timing;
        }
        halted = true;
        clock = 0;  // the measured time restarts at the interrupt
        break;
      case Op::LdB:
        b = s.value;
        clock += s.units;
        break;
      case Op::LdPair:
        if (s.pairIsHl) hl = s.value;
        clock += s.units;
        break;
      case Op::StorePair:
      case Op::StoreAtHl: {
        clock += s.units;
        const int address = s.op == Op::StorePair ? s.value : hl;
        if (lastBlockEnd >= 0 && IsPenRegister(address)) {
          timing.mainLoopUnits = static_cast<int>(clock - lastBlockEnd);
          return timing;
        }
        break;
      }
      case Op::Djnz:
        b = (b - 1) & 0xFF;
        if (b != 0) {
          clock += UnitsOf(Z80Op::DjnzTaken);
          next = ResolveTarget(program, pc, s.target);
        } else {
          clock += UnitsOf(Z80Op::DjnzLast);
        }
        break;
      case Op::Jr:
      case Op::Jp:
        clock += s.units;
        next = ResolveTarget(program, pc, s.target);
        break;
      case Op::Unknown:
        timing.fault = "cannot time '" + std::string(s.text) + "'";
        return timing;
    }
    if (next < 0) {
      timing.fault = "jump target not found in '" + std::string(s.text) + "'";
      return timing;
    }
    pc = next;
  }
  timing.fault = "the main loop does not come back to a pen store";
  return timing;
}

void CheckRasterTiming(const ConversionState& state, const std::string& rasterCode,
                       const std::string& buildScript) {
  ReportRasterTiming(state, MeasureRasterTiming(rasterCode, buildScript));
}

void ReportRasterTiming(const ConversionState& state, const RasterTiming& timing) {
  if (!timing.fault.empty()) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1490, "Build", "raster code %s cannot be timed: %s",
               state.asmPath.c_str(), timing.fault.c_str());
    return;
  }
  if (timing.blockCount != LINE_BLOCKS) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1491, "Build",
               "raster code %s holds %d line blocks instead of %d", state.asmPath.c_str(),
               timing.blockCount, LINE_BLOCKS);
  }
  int wrong = 0;
  int firstWrong = -1;
  for (size_t i = 0; i < timing.blockUnits.size(); ++i) {
    if (timing.blockUnits[i] != LINE_UNITS) {
      if (firstWrong < 0) firstWrong = static_cast<int>(i);
      ++wrong;
    }
  }
  if (wrong > 0) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1492, "Build",
               "raster code %s: %d line block(s) do not last %d us (first: line %d, %d us)",
               state.asmPath.c_str(), wrong, LINE_UNITS, firstWrong + 2,
               timing.blockUnits[firstWrong]);
  }
  if (timing.mainLoopUnits < LINE_UNITS) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1493, "Build",
               "raster code %s: the next frame's first pen write comes %d us after the last "
               "line block, less than one line",
               state.asmPath.c_str(), timing.mainLoopUnits);
  }
}
