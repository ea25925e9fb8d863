// Timing check of the raster code as written: a tiny Z80 tracer that runs
// the build script's main loop with the raster code spliced in at its "read"
// statement and adds up the duration of every instruction it passes.
//
// The texts are read as the assembler reads them: statements split by
// asm/source.h, mnemonics and operands by asm/instructions.h, values by
// asm/expression.h. Each instruction is then matched to its form in the
// timing table (z80_timing.h), which gives its duration and size; the raster
// code writer is built against the same table.
//
// Modelled: the forms of that table on the path the main loop takes (NOP, DI
// and EI count as NOP, DEFS n,0 as n NOPs), and the B, HL and
// program-counter effects that steer the loops. Not modelled: anything else;
// meeting it on the path is reported as a fault, so a change to the emitted
// text cannot slip past the check unseen. HALT ends the measured frame start
// (the interrupt comes when it comes).
//
// A line block starts at each "LD IX,nn" and lasts until the next one, or,
// for the last block, until the end of the raster code.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asm/expression.h"
#include "asm/instructions.h"
#include "asm/source.h"
#include "output/raster_timing.h"
#include "util/library_v046.h"

namespace {

struct Statement {
  enum class Kind : uint8_t { Label, Timed, Untimed };
  Kind kind = Kind::Untimed;    // Untimed: a fault if it is ever executed
  Z80Op form = Z80Op::Nop;      // Timed: its row of the timing table (DJNZ: DjnzLast)
  std::string_view text;        // as written, for fault reports (points into the texts)
  int value = 0;                // immediate operand or address
  int units = 0;                // duration in NOP units (DJNZ: not taken)
  int bytes = 0;                // size in memory, for "$"-relative targets
  int target = -1;              // jump to a label: the label's statement, -1 if none
  int offset = 0;               // jump to "$", "$-k", "$+k": the byte offset
  bool relative = false;        // the jump target is "$"-relative
  bool rasterCode = false;      // comes from the raster code text
  bool blockStart = false;      // LD IX,nn: first instruction of a line block
  bool loadsHl = false;         // LD HL,nn
};

// An expression without labels, '$' standing for 0.
bool EvaluateWithoutLabels(std::string_view text, int64_t& value) {
  static const SymbolTable kNoSymbols;
  ExpressionContext context;
  context.symbols = &kNoSymbols;
  std::string error;
  return EvaluateExpression(text, context, value, error);
}

// A value written as a number or a sum of numbers, in 0..`most`; labels and
// "$" name places, which no timed operand holds.
bool Number(const Operand& operand, int most, int& value) {
  int64_t v = 0;
  if (operand.kind != Operand::Kind::Value || operand.name.find('$') != std::string_view::npos ||
      !EvaluateWithoutLabels(operand.name, v) || v < 0 || v > most)
    return false;
  value = static_cast<int>(v);
  return true;
}

bool IsRegister(const Operand& operand, Register reg) {
  return operand.kind == Operand::Kind::Register && operand.reg == reg;
}

void Time(Statement& s, Z80Op form, int times = 1) {
  s.kind = Statement::Kind::Timed;
  s.form = form;
  s.units = UnitsOf(form) * times;
  s.bytes = BytesOf(form) * times;
}

// The form of an LD, or Untimed.
void TimeLoad(Statement& s, const Operand& to, const Operand& from) {
  if (IsRegister(to, Register::B) && Number(from, 0xFF, s.value)) {
    Time(s, Z80Op::LoadB);
  } else if ((IsRegister(to, Register::BC) || IsRegister(to, Register::DE) ||
              IsRegister(to, Register::HL)) &&
             Number(from, 0xFFFF, s.value)) {
    Time(s, Z80Op::LoadPair);
    s.loadsHl = to.reg == Register::HL;
  } else if (IsRegister(to, Register::IX) && Number(from, 0xFFFF, s.value)) {
    Time(s, Z80Op::LoadIndex);
    s.blockStart = true;
  } else if (to.kind == Operand::Kind::Indirect && to.reg == Register::HL &&
             Number(from, 0xFF, s.value)) {
    Time(s, Z80Op::StoreAtHl);
  } else if (to.kind == Operand::Kind::Memory && from.kind == Operand::Kind::Register) {
    Operand address = to;
    address.kind = Operand::Kind::Value;
    if (!Number(address, 0xFFFF, s.value)) return;
    if (from.reg == Register::HL) Time(s, Z80Op::StoreHl);
    else if (from.reg == Register::BC || from.reg == Register::DE) Time(s, Z80Op::StorePair);
    else if (from.reg == Register::IX) Time(s, Z80Op::StoreIndex);
  }
}

// Labels met so far by full name (".x" within its global label), and the
// jumps whose label is looked up once all are known.
struct Labels {
  std::map<std::string, int, std::less<>> at;
  std::vector<std::pair<int, std::string>> wanted;  // jump's statement, full label name
  std::string_view scope;                           // the last global label
};

// A jump's target: "$"-relative, or a label.
void Target(Statement& s, const Operand& target, int index, Labels& labels) {
  int64_t offset = 0;  // '$' is 0: the value is the offset
  if (!target.name.empty() && target.name[0] == '$' && EvaluateWithoutLabels(target.name, offset)) {
    s.relative = true;
    s.offset = static_cast<int>(offset);
    return;
  }
  if (IsLabelName(target.name))
    labels.wanted.emplace_back(index, QualifiedLabel(target.name, labels.scope));
}

// Appends the statement, matched to its form, to `program`. `operands` is
// scratch space.
void AppendStatement(const SourceStatement& source, bool rasterCode, std::vector<Statement>& program,
                     Labels& labels, std::vector<Operand>& operands) {
  Statement s;
  s.text = source.text;
  s.rasterCode = rasterCode;
  const int index = static_cast<int>(program.size());
  std::string_view word, rest;
  SplitFirstWord(source.text, word, rest);
  operands.clear();
  std::string error;
  const Mnemonic mnemonic = FindMnemonic(word);
  if (!ParseOperands(rest, operands, error)) {
    program.push_back(s);
    return;
  }
  const size_t count = operands.size();
  int fill = 0, times = 0;
  if (EqualsLower(word, "defs")) {
    // NOP is the zero byte: DEFS n,0 is n NOPs.
    if (count == 2 && Number(operands[0], 0xFFFF, times) && Number(operands[1], 0xFF, fill) &&
        fill == 0)
      Time(s, Z80Op::Nop, times);
  } else if (mnemonic == Mnemonic::None) {
    if (rest.empty() && IsLabelName(word) && !IsOtherZ80Mnemonic(word)) {
      s.kind = Statement::Kind::Label;
      if (word[0] != '.') labels.scope = word;
      labels.at.emplace(QualifiedLabel(word, labels.scope), index);
    }
  } else if (count == 0) {
    if (mnemonic == Mnemonic::Nop || mnemonic == Mnemonic::Di || mnemonic == Mnemonic::Ei)
      Time(s, Z80Op::Nop);
    else if (mnemonic == Mnemonic::Halt)
      Time(s, Z80Op::Halt);
  } else if (count == 1 && operands[0].kind == Operand::Kind::Value &&
             (mnemonic == Mnemonic::Djnz || mnemonic == Mnemonic::Jr || mnemonic == Mnemonic::Jp)) {
    // Conditional and indirect jumps are not modelled; a DJNZ that jumps
    // takes DjnzTaken instead.
    Time(s, mnemonic == Mnemonic::Djnz  ? Z80Op::DjnzLast
            : mnemonic == Mnemonic::Jr ? Z80Op::JumpRelative
                                       : Z80Op::Jump);
    Target(s, operands[0], index, labels);
  } else if (mnemonic == Mnemonic::Inc && count == 1 && IsRegister(operands[0], Register::L)) {
    Time(s, Z80Op::IncL);
  } else if (mnemonic == Mnemonic::Ld && count == 2) {
    TimeLoad(s, operands[0], operands[1]);
  } else if (mnemonic == Mnemonic::Out && count == 2 && operands[0].kind == Operand::Kind::Indirect &&
             operands[0].reg == Register::C && operands[1].kind == Operand::Kind::Register) {
    Time(s, Z80Op::OutC);
  }
  program.push_back(s);
}

bool IsJump(const Statement& s) {
  return s.kind == Statement::Kind::Timed &&
         (s.form == Z80Op::DjnzLast || s.form == Z80Op::JumpRelative || s.form == Z80Op::Jump);
}

// Index of the statement a jump lands on, or -1.
int ResolveTarget(const std::vector<Statement>& program, int from) {
  const Statement& jump = program[from];
  if (!jump.relative) return jump.target;
  // Walk statement sizes until the byte offset is met exactly.
  const int offset = jump.offset;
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

bool IsPenRegister(int address) { return address >= PEN_REGISTER && address < PEN_REGISTER + 0x40; }

}  // namespace

RasterTiming MeasureRasterTiming(const std::string& rasterCode, const std::string& buildScript,
                                 const std::string& readPath, const std::string& startLabel) {
  RasterTiming timing;
  std::vector<SourceStatement> script, raster;
  raster.reserve(rasterCode.size() / 8 + 16);  // about a statement per line
  std::string error;
  if (!SplitSource("build script", buildScript, script, error) ||
      !SplitSource("raster code", rasterCode, raster, error)) {
    timing.fault = error;
    return timing;
  }
  std::vector<Statement> program;
  program.reserve(script.size() + raster.size());
  Labels labels;
  std::vector<Operand> operands;
  bool spliced = false;
  // A statement "read '<path>'" is replaced by the raster code (with a
  // path given, only the one that reads it; the others are left out).
  for (const SourceStatement& s : script) {
    if (s.takesPath && EqualsLower(s.keyword, "read")) {
      if (!readPath.empty() && s.path != readPath) continue;
      for (const SourceStatement& r : raster) AppendStatement(r, true, program, labels, operands);
      spliced = true;
      continue;
    }
    AppendStatement(s, false, program, labels, operands);
  }
  if (!spliced) {
    timing.fault = "the build script does not read the raster code";
    return timing;
  }
  for (const auto& [jump, name] : labels.wanted) {
    const auto found = labels.at.find(name);
    if (found != labels.at.end()) program[jump].target = found->second;
  }
  const auto start = labels.at.find(startLabel);
  if (start == labels.at.end()) {
    timing.fault = "the build script has no label " + startLabel;
    return timing;
  }
  int pc = start->second;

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
    if (s.kind == Statement::Kind::Untimed) {
      timing.fault = "cannot time '" + std::string(s.text) + "'";
      return timing;
    }
    const bool leavingRasterCode = halted && !s.rasterCode && s.kind != Statement::Kind::Label;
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
    if (s.kind == Statement::Kind::Timed) {
      switch (s.form) {
        case Z80Op::Halt:
          if (halted) {
            timing.fault = "a second HALT in one frame";
            return timing;
          }
          halted = true;
          clock = 0;  // the measured time restarts at the interrupt
          break;
        case Z80Op::DjnzLast:
        case Z80Op::DjnzTaken:
          b = (b - 1) & 0xFF;
          if (b != 0) {
            clock += UnitsOf(Z80Op::DjnzTaken);
            next = ResolveTarget(program, pc);
          } else {
            clock += UnitsOf(Z80Op::DjnzLast);
          }
          break;
        case Z80Op::StoreHl:
        case Z80Op::StorePair:
        case Z80Op::StoreIndex:
        case Z80Op::StoreAtHl: {
          clock += s.units;
          const int address = s.form == Z80Op::StoreAtHl ? hl : s.value;
          if (lastBlockEnd >= 0 && IsPenRegister(address)) {
            timing.mainLoopUnits = static_cast<int>(clock - lastBlockEnd);
            return timing;
          }
          break;
        }
        default:
          clock += s.units;
          if (s.form == Z80Op::LoadB) b = s.value;
          if (s.form == Z80Op::LoadPair && s.loadsHl) hl = s.value;
          if (s.form == Z80Op::IncL) hl = (hl & 0xFF00) | ((hl + 1) & 0xFF);
          if (IsJump(s)) next = ResolveTarget(program, pc);
          break;
      }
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
