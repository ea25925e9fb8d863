// pasmo (a Debian Z80 assembler, run by the tests only) as a second opinion
// on Velmora's assembler: a statement or a whole program in Velmora's dialect
// is rewritten into pasmo's syntax and assembled by it.
//
// The rewriting changes only syntax pasmo lacks: one statement per line
// instead of ':' separators, labels always with a colon, local labels
// (".name") renamed after their global label, `read` spliced in as text,
// `buildcpr` dropped, `bank N` splitting the program into one source per
// bank, `incbin` paths in double quotes. Everything else is passed as it is.
#pragma once
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pasmo {

inline std::string Slurp(const std::string& path, bool* ok = nullptr) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (ok != nullptr) *ok = static_cast<bool>(in);
  return bytes.str();
}

inline bool Available() { return std::system("command -v pasmo >/dev/null 2>&1") == 0; }

// Assembles `source` (pasmo syntax) with `pasmo --bin`; the bytes from the
// lowest address used. False with pasmo's messages in `error`.
inline bool Assemble(const std::string& source, std::string& bytes, std::string& error) {
  char dir[] = "/tmp/velmora-pasmo-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    error = "cannot make a scratch directory";
    return false;
  }
  const std::string base = dir;
  std::ofstream(base + "/in.asm", std::ios::binary) << source;
  const std::string command =
      "pasmo --bin '" + base + "/in.asm' '" + base + "/out.bin' >'" + base + "/log.txt' 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  bytes = Slurp(base + "/out.bin");
  error = ran ? "" : Slurp(base + "/log.txt");
  std::system(("rm -rf '" + base + "'").c_str());
  return ran;
}

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// One program rewritten per bank.
struct Rewrite {
  std::map<int, std::string> banks;  // pasmo source per bank
  int bank = 0;
  std::string scope;  // last global label
  std::string error;

  void Emit(const std::string& line) { banks[bank] += line + "\n"; }

  std::string Localised(const std::string& statement) const {
    static const std::regex local(R"((^|[^A-Za-z0-9_#&%])\.([A-Za-z_][A-Za-z0-9_]*))");
    return std::regex_replace(statement, local, "$1" + scope + "__$2");
  }

  void Statement(const std::string& s) {
    static const char* const alone[] = {"nop", "ei", "di", "ret", "halt", "ldi", "ldir", "rrca"};
    static const std::regex word(R"(^\.?[A-Za-z_][A-Za-z0-9_]*$)");
    if (std::regex_match(s, word)) {
      const std::string w = Lower(s);
      if (w == "buildcpr") return;
      for (const char* m : alone)
        if (w == m) return Emit(" " + s);
      if (s[0] != '.') scope = s;
      return Emit(Localised(s) + ":");
    }
    const std::string w = Lower(s.substr(0, s.find_first_of(" \t")));
    if (w == "bank") {
      bank = std::stoi(Trim(s.substr(4)));
      banks[bank];
      return;
    }
    Emit(" " + Localised(s));
  }

  void File(const std::string& path) {
    bool ok = false;
    const std::string text = Slurp(path, &ok);
    if (!ok) {
      error = "cannot read " + path;
      return;
    }
    std::istringstream lines(text);
    std::string line;
    while (error.empty() && std::getline(lines, line)) {
      line = Trim(line);
      const std::string w = Lower(line.substr(0, line.find_first_of(" \t")));
      if ((w == "read" || w == "incbin") && line.find('\'') != std::string::npos) {
        const size_t open = line.find('\''), close = line.rfind('\'');
        const std::string name = line.substr(open + 1, close - open - 1);
        if (w == "read") {
          File(name);
        } else {
          Emit(" incbin \"" + name + "\"");
        }
        continue;
      }
      // Split at ':' outside quotes; stop at ';'.
      std::string piece;
      bool quoted = false;
      for (char c : line) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == ';') break;
        if (!quoted && c == ':') {
          if (!Trim(piece).empty()) Statement(Trim(piece));
          piece.clear();
          continue;
        }
        piece += c;
      }
      if (!Trim(piece).empty()) Statement(Trim(piece));
    }
  }
};

// The program of `topPath` rewritten for pasmo, one source per bank.
inline std::map<int, std::string> RewriteProgram(const std::string& topPath, std::string& error) {
  Rewrite rewrite;
  rewrite.File(topPath);
  error = rewrite.error;
  return rewrite.banks;
}

// Each bank of the program assembled by pasmo, as 16384 bytes: pasmo's
// output placed at the bank offset of the bank's first org (0 without one),
// zeros elsewhere. False with the reason in `error`.
inline bool AssembleBanks(const std::string& topPath, std::map<int, std::string>& banks,
                          std::string& error) {
  const std::map<int, std::string> sources = RewriteProgram(topPath, error);
  if (!error.empty()) return false;
  static const std::regex org(R"(^\s*org\s+(#|&|\$)?([0-9A-Fa-f]+)\s*$)", std::regex::icase);
  for (const auto& [bank, source] : sources) {
    std::string code;
    if (!Assemble(source, code, error)) {
      error = "bank " + std::to_string(bank) + ": " + error;
      return false;
    }
    size_t start = 0;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      if (std::regex_match(line, m, org)) {
        start = std::stoul(m[2], nullptr, m[1].length() ? 16 : 10) % 16384;
        break;
      }
      if (!Trim(line).empty() && Trim(line).back() != ':') break;  // code before any org
    }
    if (start + code.size() > 16384) {
      error = "bank " + std::to_string(bank) + " does not fit 16 KB in pasmo's output";
      return false;
    }
    std::string image(16384, '\0');
    image.replace(start, code.size(), code);
    banks[bank] = image;
  }
  return true;
}

}  // namespace pasmo
