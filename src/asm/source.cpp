/*
 * Cuts source text into statements that are views with a file and a line number. SplitSource walks
 * each line from left to right: it skips blanks, asks PathKeywordAt whether a quoted path follows,
 * and otherwise cuts at the next ':' or ';' outside quotes. A path statement takes the rest of its
 * line; any other leaves the walk at its separator, where the next one starts. The remaining
 * functions are small text helpers.
 */
#include "asm/source.h"

namespace {

// Counting the carriage return as blank keeps the ends of \r\n lines out of the statements.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The keyword of a path-taking directive at `pos`, followed by blanks and a
// quote; empty when the statement there is something else.
std::string_view PathKeywordAt(std::string_view line, size_t pos) {
  for (std::string_view k : {std::string_view("read"), std::string_view("incbin")}) {
    if (line.size() < pos + k.size()) continue;
    if (!EqualsLower(line.substr(pos, k.size()), k)) continue;
    size_t after = pos + k.size();
    // A blank must follow, so "reader 'x'" is not taken for read.
    if (after >= line.size() || !IsBlank(line[after])) continue;
    while (after < line.size() && IsBlank(line[after])) ++after;
    if (after < line.size() && line[after] == '\'') return line.substr(pos, k.size());
  }
  return {};
}

}  // namespace

std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerChar(c);
  return lower;
}

std::string_view TrimSpaces(std::string_view text) {
  // Plain loops: find_first_not_of scans its set with memchr for every character.
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

void SplitFirstWord(std::string_view text, std::string_view& word, std::string_view& rest) {
  size_t blank = 0;
  while (blank < text.size() && text[blank] != ' ' && text[blank] != '\t') ++blank;
  word = text.substr(0, blank);
  // A word with nothing after it gives an empty rest. A leading blank would give an empty word,
  // hence the need for trimmed text.
  rest = TrimSpaces(text.substr(blank));
}

std::string StatementError(const SourceStatement& statement, const std::string& message) {
  std::string error(statement.file);
  error += ":" + std::to_string(statement.line) + ": " + message + " in '";
  error += statement.text;
  return error + "'";
}

bool SplitSource(std::string_view file, std::string_view text, std::vector<SourceStatement>& out,
                 std::string& error) {
  int lineNumber = 0;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    // May land one past the end when the last line has no newline; the loop test allows for that.
    // A final newline adds no empty line.
    lineStart = lineEnd + 1;
    ++lineNumber;

    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      if (pos >= line.size() || line[pos] == ';') break;
      SourceStatement s;
      s.file = file;
      s.line = lineNumber;
      const std::string_view keyword = PathKeywordAt(line, pos);
      if (!keyword.empty()) {
        // PathKeywordAt has seen the opening quote, so both searches succeed; if they meet at the
        // same place, there is no closing one.
        const size_t open = line.find('\'', pos);
        const size_t close = line.find_last_of('\'');
        const std::string_view rest = Trim(line.substr(close + 1));
        s.text = Trim(line.substr(pos, close + 1 - pos));
        if (close == open) {
          s.text = Trim(line.substr(pos));
          error = StatementError(s, "path without its closing quote");
          return false;
        }
        // Only a comment may follow, so a second statement after ':' is refused too.
        if (!rest.empty() && rest[0] != ';') {
          error = StatementError(s, "unexpected text after the path: '" + std::string(rest) + "'");
          return false;
        }
        s.takesPath = true;
        s.keyword = keyword;
        // Empty for '', with takesPath still set.
        s.path = line.substr(open + 1, close - open - 1);
        out.push_back(s);
        break;
      }
      // Up to the next ':' or ';' outside quotes.
      size_t end = pos;
      // Starts afresh for each statement. In 'a:b' the colon does not split; a quote left open
      // runs to the end of the line, ';' included.
      bool quoted = false;
      while (end < line.size()) {
        const char c = line[end];
        if (c == '\'') quoted = !quoted;
        if (!quoted && (c == ':' || c == ';')) break;
        ++end;
      }
      s.text = Trim(line.substr(pos, end - pos));
      // Drops what "::" leaves between its colons.
      if (!s.text.empty()) out.push_back(s);
      // A ';' is not stepped over: the next turn finds it and ends the line.
      pos = end;
      if (pos < line.size() && line[pos] == ':') ++pos;
    }
  }
  return true;
}
