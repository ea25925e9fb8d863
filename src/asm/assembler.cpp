// Two passes over the statements of the whole program (read files spliced in
// where they are read, incbin files loaded once): the first places every
// label, the second encodes and checks. Instruction sizes never depend on
// values, so both passes agree on every address.
#include "asm/assembler.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "asm/expression.h"
#include "asm/instructions.h"
#include "asm/source.h"

namespace {

constexpr int kMaxReadDepth = 16;  // a file that reads itself stops here

struct Program {
  std::vector<SourceStatement> statements;
  std::map<size_t, std::string> included;  // incbin bytes by statement index
};

bool Collect(const std::string& file, const std::string& text, const SourceReader& reader,
             int depth, Program& program, std::string& error) {
  std::vector<SourceStatement> statements;
  if (!SplitSource(file, text, statements, error)) return false;
  for (const SourceStatement& s : statements) {
    if (!s.takesPath) {
      program.statements.push_back(s);
      continue;
    }
    std::string bytes, reason;
    if (s.path.empty()) {
      error = StatementError(s, "empty path");
      return false;
    }
    if (!reader(s.path, bytes, reason)) {
      error = StatementError(s, "cannot read '" + s.path + "': " + reason);
      return false;
    }
    if (ToLower(s.keyword) == "incbin") {
      program.included[program.statements.size()] = std::move(bytes);
      program.statements.push_back(s);
      continue;
    }
    if (depth >= kMaxReadDepth) {
      error = StatementError(s, "files read inside each other too deeply");
      return false;
    }
    if (!Collect(s.path, bytes, reader, depth + 1, program, error)) return false;
  }
  return true;
}

bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// First word of a statement and the rest.
void SplitWord(const std::string& text, std::string& word, std::string& rest) {
  const size_t blank = text.find_first_of(" \t");
  word = text.substr(0, blank);
  rest = blank == std::string::npos ? "" : text.substr(text.find_first_not_of(" \t", blank));
}

// Operands of a directive, split at commas.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t b = item.find_first_not_of(" \t");
    const size_t e = item.find_last_not_of(" \t");
    items.push_back(b == std::string::npos ? "" : item.substr(b, e - b + 1));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

class Assembly {
 public:
  explicit Assembly(const Program& program) : program_(program) {}

  bool Pass(bool final, std::string& error) {
    final_ = final;
    bank_ = 0;
    address_ = runStart_ = 0;
    scope_.clear();
    highestBank_ = -1;
    if (final) {
      banks_.assign(ASM_MAX_BANKS, std::vector<uint8_t>(ASM_BANK_BYTES, 0));
      filled_.assign(ASM_MAX_BANKS, std::vector<bool>(ASM_BANK_BYTES, false));
    }
    for (size_t i = 0; i < program_.statements.size(); ++i) {
      const SourceStatement& s = program_.statements[i];
      std::string message;
      if (!Statement(i, s, message)) {
        error = StatementError(s, message);
        return false;
      }
    }
    return true;
  }

  std::vector<std::vector<uint8_t>> Banks() {
    banks_.resize(static_cast<size_t>(std::max(highestBank_, 0) + 1));
    return std::move(banks_);
  }

 private:
  bool Evaluate(const std::string& text, int64_t& value, std::string& error, bool mustBeKnown) {
    ExpressionContext context;
    context.symbols = &symbols_;
    context.scope = scope_;
    context.here = address_;
    context.allowUndefined = !final_ && !mustBeKnown;
    return EvaluateExpression(text, context, value, error);
  }

  bool Label(const std::string& name, std::string& error) {
    if (!IsLabelName(name)) {
      error = "bad label name '" + name + "'";
      return false;
    }
    if (name[0] != '.') scope_ = name;
    const std::string full = QualifiedLabel(name, scope_);
    if (!final_) {
      if (!symbols_.emplace(full, address_).second) {
        error = "label '" + name + "' defined twice";
        return false;
      }
    }
    return true;
  }

  void UseBank(int bank) {
    bank_ = bank;
    highestBank_ = std::max(highestBank_, bank);
  }

  bool Store(const std::vector<uint8_t>& bytes, std::string& error) {
    if (highestBank_ < 0) UseBank(0);  // code before any bank statement goes to bank 0
    if (bytes.empty()) return true;
    // Offsets run on from the last org or bank: a run that passes the end of
    // the bank overflows it rather than wrapping to its start.
    const int64_t offset = runStart_ % ASM_BANK_BYTES + (address_ - runStart_);
    if (offset + static_cast<int64_t>(bytes.size()) > ASM_BANK_BYTES) {
      error = "bank " + std::to_string(bank_) + " overflows 16 KB (" +
              std::to_string(offset + static_cast<int64_t>(bytes.size())) + " bytes)";
      return false;
    }
    if (address_ + static_cast<int64_t>(bytes.size()) > 0x10000) {
      error = "code runs past address #FFFF";
      return false;
    }
    if (final_) {
      for (size_t k = 0; k < bytes.size(); ++k) {
        const size_t at = static_cast<size_t>(offset) + k;
        if (filled_[bank_][at]) {
          error = "bank " + std::to_string(bank_) + " offset " + std::to_string(at) +
                  " is assembled into twice";
          return false;
        }
        filled_[bank_][at] = true;
        banks_[bank_][at] = bytes[k];
      }
    }
    address_ += static_cast<int64_t>(bytes.size());
    return true;
  }

  bool Directive(size_t index, const std::string& word, const std::string& rest, std::string& error,
                 bool& handled) {
    handled = true;
    std::vector<uint8_t> bytes;
    if (word == "buildcpr") {
      if (!rest.empty()) return Fail(error, "buildcpr takes no operand");
      return true;
    }
    if (word == "read" || word == "incbin") {
      if (program_.included.count(index))
        return Store(std::vector<uint8_t>(program_.included.at(index).begin(),
                                          program_.included.at(index).end()),
                     error);
      return Fail(error, word + " needs a path in single quotes");
    }
    if (word == "bank" || word == "org") {
      int64_t v = 0;
      if (rest.empty()) return Fail(error, word + " needs a value");
      if (!Evaluate(rest, v, error, true)) return false;
      if (word == "bank") {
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
    if (word == "defb" || word == "defw") {
      if (rest.empty()) return Fail(error, word + " needs values");
      for (const std::string& item : SplitList(rest)) {
        int64_t v = 0;
        if (item.empty()) return Fail(error, "empty value");
        if (!Evaluate(item, v, error, false)) return false;
        const bool byte = word == "defb";
        if (v < (byte ? -128 : -32768) || v > (byte ? 255 : 65535))
          return Fail(error, "value " + std::to_string(v) + " does not fit a " +
                                 (byte ? "byte" : "word"));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        if (!byte) bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
      return Store(bytes, error);
    }
    if (word == "defs") {
      const std::vector<std::string> items = SplitList(rest);
      if (rest.empty() || items.size() > 2)
        return Fail(error, "defs needs a count and an optional fill");
      int64_t count = 0, fill = 0;
      if (!Evaluate(items[0], count, error, true)) return false;
      if (items.size() == 2 && !Evaluate(items[1], fill, error, false)) return false;
      if (count < 0 || count > ASM_BANK_BYTES)
        return Fail(error, "defs count " + std::to_string(count) + " out of range");
      if (fill < -128 || fill > 255)
        return Fail(error, "fill " + std::to_string(fill) + " does not fit a byte");
      return Store(
          std::vector<uint8_t>(static_cast<size_t>(count), static_cast<uint8_t>(fill & 0xFF)),
          error);
    }
    handled = false;
    return true;
  }

  bool Statement(size_t index, const SourceStatement& s, std::string& error) {
    std::string word, rest;
    SplitWord(s.text, word, rest);
    const std::string lower = ToLower(word);
    bool handled = false;
    if (!Directive(index, lower, rest, error, handled)) return false;
    if (handled) return true;
    if (IsMnemonic(lower)) {
      std::vector<Operand> operands;
      if (!ParseOperands(rest, operands, error)) return false;
      std::vector<uint8_t> bytes;
      const OperandEvaluator evaluate = [&](const std::string& text, int64_t& value,
                                            std::string& message) {
        return Evaluate(text, value, message, false);
      };
      if (!EncodeInstruction(lower, operands, address_, final_, evaluate, bytes, error))
        return false;
      return Store(bytes, error);
    }
    if (IsOtherZ80Mnemonic(lower)) {
      error = "instruction '" + word + "' is not supported";
      return false;
    }
    // A word alone that is no mnemonic or directive is a label.
    if (rest.empty()) return Label(word, error);
    error = "unknown statement '" + word + "'";
    return false;
  }

  const Program& program_;
  std::map<std::string, int64_t> symbols_;
  std::vector<std::vector<uint8_t>> banks_;
  std::vector<std::vector<bool>> filled_;
  bool final_ = false;
  int bank_ = 0;
  int highestBank_ = -1;
  int64_t address_ = 0;
  int64_t runStart_ = 0;  // address of the last org or bank
  std::string scope_;
};

}  // namespace

bool ReadSourceFile(const std::string& path, std::string& bytes, std::string& reason) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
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
  if (!reader(path, text, reason)) {
    AssembleResult result;
    result.error = path + ": " + reason;
    return result;
  }
  return AssembleText(path, text, reader);
}
