// Source text to statements: lines split at ':' (outside quotes), ';'
// comments dropped, blanks trimmed. A read or incbin statement takes its
// quoted path up to the last quote of the line, so that a path may hold
// quotes, colons or semicolons. Nothing here knows mnemonics.
//
// Statements are views: they point into the text and the file name given to
// SplitSource, which the caller keeps alive as long as the statements.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct SourceStatement {
  std::string_view file;  // the path the statement was read from
  int line = 0;           // 1-based
  std::string_view text;  // trimmed, comment removed
  // For read and incbin: the keyword as written and the path between the quotes.
  bool takesPath = false;
  std::string_view keyword;
  std::string_view path;
};

// Appends the statements of one file's text to `out`. Returns false with
// `error` set for a line it cannot split (a path without its closing quote,
// text after the path).
bool SplitSource(std::string_view file, std::string_view text, std::vector<SourceStatement>& out,
                 std::string& error);

// "<file>:<line>: <message> in '<statement>'".
std::string StatementError(const SourceStatement& statement, const std::string& message);

std::string ToLower(std::string_view text);

// `text` without the spaces and tabs at either end (a carriage return stays).
std::string_view TrimSpaces(std::string_view text);

// A trimmed statement's first word (up to a space or tab) and the rest,
// trimmed: "ld  hl,#38" gives "ld" and "hl,#38". Views into `text`.
void SplitFirstWord(std::string_view text, std::string_view& word, std::string_view& rest);

// True when `text` in lower case (ASCII) is `lower`; no copy made. Inline:
// statements are classified by it many times each.
inline bool EqualsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
  }
  return true;
}
