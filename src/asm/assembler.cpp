// Two passes over the statements of the whole program (read files spliced in
// where they are read, incbin files loaded once): the first places every
// label, the second encodes and checks. Instruction sizes never depend on
// values, so both passes agree on every address. Statements are split and
// their operands parsed once, as views into the texts read; the passes only
// evaluate and encode, without copying text.
#include "asm/assembler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>

#include "asm/expression.h"
#include "asm/instructions.h"
#include "asm/source.h"

namespace {

constexpr int kMaxReadDepth = 16;  // a file that reads itself stops here

// What a statement's first word names; found once, before the passes.
enum class Word : uint8_t { Buildcpr, Read, Incbin, Bank, Org, Defb, Defw, Defs, Mnemonic, Other };

constexpr std::string_view DIRECTIVES[] = {"buildcpr", "read", "incbin", "bank",
                                           "org",      "defb", "defw",   "defs"};

// A statement split once for both passes: its first word, the rest, and for
// an instruction its operands (views into the source text).
struct Prepared {
  std::string_view word, rest;  // the word as written
  Word kind = Word::Other;
  Mnemonic mnemonic = Mnemonic::None;
  bool operandsOk = true;  // false: the operands do not split ("empty operand")
  uint32_t firstOperand = 0, operandCount = 0;
  int included = -1;  // incbin: index of its bytes
};

struct Program {
  // The texts and names of the files read, which the statements point into;
  // a deque keeps them in place as more are added.
  std::deque<std::string> texts, names;
  std::vector<SourceStatement> statements;
  std::vector<Prepared> prepared;
  std::vector<Operand> operands;
  std::vector<std::string> included;  // incbin bytes
};

void Prepare(Program& program, const SourceStatement& s, int included) {
  Prepared p;
  SplitFirstWord(s.text, p.word, p.rest);
  p.included = included;
  p.kind = Word::Mnemonic;
  for (size_t k = 0; k < std::size(DIRECTIVES); ++k)
    if (EqualsLower(p.word, DIRECTIVES[k])) p.kind = static_cast<Word>(k);
  if (p.kind == Word::Mnemonic) {
    p.mnemonic = FindMnemonic(p.word);
    if (p.mnemonic == Mnemonic::None) {
      p.kind = Word::Other;
    } else {
      std::string unused;
      p.firstOperand = static_cast<uint32_t>(program.operands.size());
      p.operandsOk = ParseOperands(p.rest, program.operands, unused);
      p.operandCount = static_cast<uint32_t>(program.operands.size()) - p.firstOperand;
    }
  }
  program.statements.push_back(s);
  program.prepared.push_back(p);
}

bool Collect(std::string_view file, std::string_view text, const SourceReader& reader, int depth,
             Program& program, std::string& error) {
  std::vector<SourceStatement> statements;
  statements.reserve(text.size() / 8);  // about what the files G writes hold
  if (!SplitSource(file, text, statements, error)) return false;
  program.statements.reserve(program.statements.size() + statements.size());
  program.prepared.reserve(program.prepared.size() + statements.size());
  program.operands.reserve(program.operands.size() + 2 * statements.size());
  for (const SourceStatement& s : statements) {
    if (!s.takesPath) {
      Prepare(program, s, -1);
      continue;
    }
    std::string bytes, reason;
    const std::string path(s.path);
    if (path.empty()) {
      error = StatementError(s, "empty path");
      return false;
    }
    const bool binary = EqualsLower(s.keyword, "incbin");
    if (!reader(path, binary ? ASM_BANK_BYTES : ASM_MAX_TEXT_BYTES, bytes, reason)) {
      error = StatementError(s, "cannot read '" + path + "': " + reason);
      return false;
    }
    if (binary) {
      program.included.push_back(std::move(bytes));
      Prepare(program, s, static_cast<int>(program.included.size()) - 1);
      continue;
    }
    if (depth >= kMaxReadDepth) {
      error = StatementError(s, "files read inside each other too deeply");
      return false;
    }
    program.names.push_back(path);
    program.texts.push_back(std::move(bytes));
    if (!Collect(program.names.back(), program.texts.back(), reader, depth + 1, program, error))
      return false;
  }
  return true;
}

bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The next operand of a directive from `start`, up to a comma; `start`
// moves past the comma, to npos after the last item.
std::string_view NextItem(std::string_view text, size_t& start) {
  const size_t comma = text.find(',', start);
  const std::string_view item =
      text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
  start = comma == std::string_view::npos ? std::string_view::npos : comma + 1;
  return TrimSpaces(item);
}

class Assembly {
 public:
  explicit Assembly(const Program& program) : program_(program) {}

  bool Pass(bool final, std::string& error) {
    final_ = final;
    bank_ = 0;
    address_ = runStart_ = 0;
    scope_ = {};
    highestBank_ = -1;
    if (final) {
      // Banks are made as code lands in them; the untouched ones below the
      // highest are zeros (see Banks).
      banks_.assign(ASM_MAX_BANKS, {});
      filled_.assign(ASM_MAX_BANKS, {});
    }
    for (size_t i = 0; i < program_.statements.size(); ++i) {
      std::string message;
      if (!Statement(program_.prepared[i], message)) {
        error = StatementError(program_.statements[i], message);
        return false;
      }
    }
    return true;
  }

  std::vector<std::vector<uint8_t>> Banks() {
    banks_.resize(static_cast<size_t>(std::max(highestBank_, 0) + 1));
    for (std::vector<uint8_t>& bank : banks_)
      if (bank.empty()) bank.assign(ASM_BANK_BYTES, 0);
    return std::move(banks_);
  }

 private:
  ExpressionContext Context(bool mustBeKnown) const {
    ExpressionContext context;
    context.symbols = &symbols_;
    context.scope = scope_;
    context.here = address_;
    context.allowUndefined = !final_ && !mustBeKnown;
    return context;
  }

  bool Evaluate(std::string_view text, int64_t& value, std::string& error, bool mustBeKnown) {
    return EvaluateExpression(text, Context(mustBeKnown), value, error);
  }

  bool Label(std::string_view name, std::string& error) {
    if (!IsLabelName(name)) {
      error = "bad label name '" + std::string(name) + "'";
      return false;
    }
    if (name[0] != '.') scope_ = name;
    if (!final_) {
      if (!symbols_.emplace(QualifiedLabel(name, scope_), address_).second) {
        error = "label '" + std::string(name) + "' defined twice";
        return false;
      }
    }
    return true;
  }

  void UseBank(int bank) {
    bank_ = bank;
    highestBank_ = std::max(highestBank_, bank);
  }

  bool Store(const uint8_t* bytes, size_t count, std::string& error) {
    if (highestBank_ < 0) UseBank(0);  // code before any bank statement goes to bank 0
    if (count == 0) return true;
    // Offsets run on from the last org or bank: a run that passes the end of
    // the bank overflows it rather than wrapping to its start.
    const int64_t size = static_cast<int64_t>(count);
    const int64_t offset = runStart_ % ASM_BANK_BYTES + (address_ - runStart_);
    if (offset + size > ASM_BANK_BYTES) {
      error = "bank " + std::to_string(bank_) + " overflows 16 KB (" +
              std::to_string(offset + size) + " bytes)";
      return false;
    }
    if (address_ + size > 0x10000) {
      error = "code runs past address #FFFF";
      return false;
    }
    if (final_) {
      std::vector<uint8_t>& bank = banks_[bank_];
      std::vector<uint8_t>& filled = filled_[bank_];
      if (bank.empty()) {
        bank.assign(ASM_BANK_BYTES, 0);
        filled.assign(ASM_BANK_BYTES, 0);
      }
      uint8_t* const mark = filled.data() + offset;
      if (const void* twice = std::memchr(mark, 1, count)) {
        error = "bank " + std::to_string(bank_) + " offset " +
                std::to_string(static_cast<const uint8_t*>(twice) - filled.data()) +
                " is assembled into twice";
        return false;
      }
      std::memset(mark, 1, count);
      std::memcpy(bank.data() + offset, bytes, count);
    }
    address_ += size;
    return true;
  }

  bool Store(std::string& error) { return Store(bytes_.data(), bytes_.size(), error); }

  // Name of a directive in lower case, for its messages.
  static std::string Name(Word kind) { return std::string(DIRECTIVES[static_cast<size_t>(kind)]); }

  bool Directive(const Prepared& p, std::string& error) {
    const std::string_view rest = p.rest;
    bytes_.clear();
    switch (p.kind) {
      case Word::Buildcpr:
        if (!rest.empty()) return Fail(error, "buildcpr takes no operand");
        return true;
      case Word::Read:
      case Word::Incbin: {
        if (p.included < 0) return Fail(error, Name(p.kind) + " needs a path in single quotes");
        const std::string& bytes = program_.included[static_cast<size_t>(p.included)];
        return Store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
      }
      case Word::Bank:
      case Word::Org: {
        int64_t v = 0;
        if (rest.empty()) return Fail(error, Name(p.kind) + " needs a value");
        if (!Evaluate(rest, v, error, true)) return false;
        if (p.kind == Word::Bank) {
          if (v < 0 || v >= ASM_MAX_BANKS)
            return Fail(error, "bank " + std::to_string(v) + " is not 0.." +
                                   std::to_string(ASM_MAX_BANKS - 1));
          UseBank(static_cast<int>(v));
          address_ = runStart_ = 0;
        } else {
          if (v < 0 || v > 0xFFFF)
            return Fail(error, "org " + std::to_string(v) + " is not an address");
          if (highestBank_ < 0) UseBank(0);
          address_ = runStart_ = v;
        }
        return true;
      }
      case Word::Defb:
      case Word::Defw: {
        if (rest.empty()) return Fail(error, Name(p.kind) + " needs values");
        const bool byte = p.kind == Word::Defb;
        for (size_t start = 0; start != std::string_view::npos;) {
          const std::string_view item = NextItem(rest, start);
          int64_t v = 0;
          if (item.empty()) return Fail(error, "empty value");
          if (!Evaluate(item, v, error, false)) return false;
          if (v < (byte ? -128 : -32768) || v > (byte ? 255 : 65535))
            return Fail(error, "value " + std::to_string(v) + " does not fit a " +
                                   (byte ? "byte" : "word"));
          bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
          if (!byte) bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        return Store(error);
      }
      case Word::Defs: {
        std::string_view items[2];
        size_t count = 0;
        for (size_t start = 0; start != std::string_view::npos; ++count) {
          const std::string_view item = NextItem(rest, start);
          if (count < 2) items[count] = item;
        }
        if (rest.empty() || count > 2)
          return Fail(error, "defs needs a count and an optional fill");
        int64_t n = 0, fill = 0;
        if (!Evaluate(items[0], n, error, true)) return false;
        if (count == 2 && !Evaluate(items[1], fill, error, false)) return false;
        if (n < 0 || n > ASM_BANK_BYTES)
          return Fail(error, "defs count " + std::to_string(n) + " out of range");
        if (fill < -128 || fill > 255)
          return Fail(error, "fill " + std::to_string(fill) + " does not fit a byte");
        bytes_.assign(static_cast<size_t>(n), static_cast<uint8_t>(fill & 0xFF));
        return Store(error);
      }
      default:
        return true;  // not a directive: not reached
    }
  }

  bool Statement(const Prepared& p, std::string& error) {
    if (p.kind != Word::Mnemonic && p.kind != Word::Other) return Directive(p, error);
    if (p.kind == Word::Mnemonic) {
      if (!p.operandsOk) return Fail(error, "empty operand");
      bytes_.clear();
      if (!EncodeInstruction(p.mnemonic, program_.operands.data() + p.firstOperand, p.operandCount,
                             address_, final_, Context(false), bytes_, error))
        return false;
      return Store(error);
    }
    if (IsOtherZ80Mnemonic(p.word)) {
      error = "instruction '" + std::string(p.word) + "' is not supported";
      return false;
    }
    // A word alone that is no mnemonic or directive is a label.
    if (p.rest.empty()) return Label(p.word, error);
    error = "unknown statement '" + std::string(p.word) + "'";
    return false;
  }

  const Program& program_;
  SymbolTable symbols_;
  std::vector<std::vector<uint8_t>> banks_;
  std::vector<std::vector<uint8_t>> filled_;  // 1 where a byte was assembled
  std::vector<uint8_t> bytes_;                // the current statement's bytes
  bool final_ = false;
  int bank_ = 0;
  int highestBank_ = -1;
  int64_t address_ = 0;
  int64_t runStart_ = 0;    // address of the last org or bank
  std::string_view scope_;  // the last global label, in the source text
};

}  // namespace

bool ReadSourceFile(const std::string& path, size_t limit, std::string& bytes,
                    std::string& reason) {
  // Non-blocking, so that opening a pipe with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = "not a regular file";
    ::close(fd);
    return false;
  }
  bytes.clear();
  char chunk[65536];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      reason = "larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      bytes.clear();
      return false;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) {
    reason = "read error";
    return false;
  }
  return true;
}

AssembleResult AssembleText(const std::string& name, const std::string& text,
                            const SourceReader& reader) {
  AssembleResult result;
  Program program;
  if (!Collect(name, text, reader, 0, program, result.error)) return result;
  Assembly assembly(program);
  if (!assembly.Pass(false, result.error) || !assembly.Pass(true, result.error)) return result;
  result.banks = assembly.Banks();
  result.ok = true;
  return result;
}

AssembleResult AssembleFile(const std::string& path, const SourceReader& reader) {
  std::string text, reason;
  if (!reader(path, ASM_MAX_TEXT_BYTES, text, reason)) {
    AssembleResult result;
    result.error = path + ": " + reason;
    return result;
  }
  return AssembleText(path, text, reader);
}
