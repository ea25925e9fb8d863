#include "asm/source.h"

#include <cctype>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The keyword of a path-taking directive at `pos`, followed by blanks and a
// quote; empty when the statement there is something else.
std::string PathKeywordAt(const std::string& line, size_t pos) {
  for (const char* keyword : {"read", "incbin"}) {
    const std::string k = keyword;
    if (line.size() < pos + k.size()) continue;
    if (ToLower(line.substr(pos, k.size())) != k) continue;
    size_t after = pos + k.size();
    if (after >= line.size() || !IsBlank(line[after])) continue;
    while (after < line.size() && IsBlank(line[after])) ++after;
    if (after < line.size() && line[after] == '\'') return line.substr(pos, k.size());
  }
  return "";
}

}  // namespace

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string StatementError(const SourceStatement& statement, const std::string& message) {
  return statement.file + ":" + std::to_string(statement.line) + ": " + message + " in '" +
         statement.text + "'";
}

bool SplitSource(const std::string& file, const std::string& text,
                 std::vector<SourceStatement>& out, std::string& error) {
  int lineNumber = 0;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    ++lineNumber;

    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      if (pos >= line.size() || line[pos] == ';') break;
      SourceStatement s;
      s.file = file;
      s.line = lineNumber;
      const std::string keyword = PathKeywordAt(line, pos);
      if (!keyword.empty()) {
        const size_t open = line.find('\'', pos);
        const size_t close = line.find_last_of('\'');
        const std::string rest = Trim(line.substr(close + 1));
        s.text = Trim(line.substr(pos, close + 1 - pos));
        if (close == open) {
          s.text = Trim(line.substr(pos));
          error = StatementError(s, "path without its closing quote");
          return false;
        }
        if (!rest.empty() && rest[0] != ';') {
          error = StatementError(s, "unexpected text after the path: '" + rest + "'");
          return false;
        }
        s.takesPath = true;
        s.keyword = keyword;
        s.path = line.substr(open + 1, close - open - 1);
        out.push_back(s);
        break;
      }
      // Up to the next ':' or ';' outside quotes.
      size_t end = pos;
      bool quoted = false;
      while (end < line.size()) {
        const char c = line[end];
        if (c == '\'') quoted = !quoted;
        if (!quoted && (c == ':' || c == ';')) break;
        ++end;
      }
      s.text = Trim(line.substr(pos, end - pos));
      if (!s.text.empty()) out.push_back(s);
      pos = end;
      if (pos < line.size() && line[pos] == ':') ++pos;
    }
  }
  return true;
}
