/*
 * Evaluates one expression by recursive descent over a view of its text. Parse starts at Sum,
 * which takes its terms from Term; Term strips the signs and hands over to Value, which reads a
 * number, '$' or a label and leaves digits to Digits. They share the position pos_, which only
 * moves forward, and the message in error_: when one of them returns false, Fail has set it and
 * the false passes straight up to Parse.
 */
#include "asm/expression.h"

#include <cctype>

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base passed to Digits, so a character that is no digit ends its loop without a
  // test of its own.
  return 99;
}

class Parser {
 public:
  Parser(std::string_view text, const ExpressionContext& context)
      : text_(text), context_(context) {}

  bool Parse(int64_t& value, std::string& error) {
    if (!Sum(value)) {
      error = error_;
      return false;
    }
    SkipBlanks();
    // Sum returns at the first character that is not a sign, so "1 2" stops after the 1 and is
    // refused here.
    if (pos_ != text_.size()) {
      error = "unexpected '" + std::string(text_.substr(pos_)) + "' in expression '" + Text() + "'";
      return false;
    }
    return true;
  }

 private:
  std::string Text() const { return std::string(text_); }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

  bool Sum(int64_t& value) {
    if (!Term(value)) return false;
    // Folding into value at once keeps the order left to right: 10-3+2 is 7, then 9.
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return true;
      const char op = text_[pos_++];
      int64_t right = 0;
      if (!Term(right)) return false;
      value = op == '+' ? value + right : value - right;
    }
  }

  bool Digits(int base, int64_t& value) {
    const size_t start = pos_;
    value = 0;
    while (pos_ < text_.size() && DigitValue(text_[pos_]) < base) {
      value = value * base + DigitValue(text_[pos_]);
      // Tested after each digit, so value has at most 32 bits before the next multiplication and
      // cannot overflow: #FFFFFFFF passes, #100000000 fails.
      if (value > 0xFFFFFFFF) return Fail("number too large in '" + Text() + "'");
      ++pos_;
    }
    if (pos_ == start) return Fail("missing digits in '" + Text() + "'");
    // 12ab is refused at the a instead of ending as 12 with text left over.
    if (pos_ < text_.size() && IsNameChar(text_[pos_]))
      return Fail("bad digit '" + std::string(1, text_[pos_]) + "' in '" + Text() + "'");
    return true;
  }

  // A value with its unary signs, read in a loop: a long run of signs must
  // not deepen the stack.
  bool Term(int64_t& value) {
    bool negative = false;
    SkipBlanks();
    while (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      if (text_[pos_] == '-') negative = !negative;
      ++pos_;
      SkipBlanks();
    }
    if (!Value(value)) return false;
    // The sign binds to this one value: -2+3 is 1, and --5 is 5.
    if (negative) value = -value;
    return true;
  }

  bool Value(int64_t& value) {
    if (pos_ >= text_.size()) return Fail("missing value in '" + Text() + "'");
    const char c = text_[pos_];
    if (c == '#' || c == '&') {
      ++pos_;
      return Digits(16, value);
    }
    if (c == '%') {
      ++pos_;
      return Digits(2, value);
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return Digits(10, value);
    if (c == '$') {
      ++pos_;
      value = context_.here;
      return true;
    }
    if (IsNameStart(c) || c == '.') {
      const size_t start = pos_++;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      const std::string_view name = text_.substr(start, pos_ - start);
      // The scan above also lets through a lone '.' and ".1"; neither is a name.
      if (!IsLabelName(name)) return Fail("bad label name '" + std::string(name) + "'");
      // Global names are looked up as they stand; only local ones are built.
      const auto found = name[0] == '.'
                             ? context_.symbols->find(QualifiedLabel(name, context_.scope))
                             : context_.symbols->find(name);
      if (found != context_.symbols->end()) {
        value = found->second;
        return true;
      }
      if (context_.allowUndefined) {
        value = 0;
        return true;
      }
      return Fail("label '" + std::string(name) + "' is not defined");
    }
    return Fail("unexpected '" + std::string(text_.substr(pos_)) + "' in expression '" + Text() +
                "'");
  }

  std::string_view text_;
  const ExpressionContext& context_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// With an empty scope ".x" stays ".x"; a global name ignores the scope.
std::string QualifiedLabel(std::string_view name, std::string_view scope) {
  std::string full;
  if (!name.empty() && name[0] == '.') full = scope;
  full += name;
  return full;
}

bool IsLabelName(std::string_view text) {
  size_t i = !text.empty() && text[0] == '.' ? 1 : 0;
  if (i >= text.size() || !IsNameStart(text[i])) return false;
  for (; i < text.size(); ++i)
    if (!IsNameChar(text[i])) return false;
  return true;
}

// On failure value may hold a partial result, such as 1 for "1+", so use it only after true.
// context.symbols must not be null when the text names a label.
bool EvaluateExpression(std::string_view text, const ExpressionContext& context, int64_t& value,
                        std::string& error) {
  Parser parser(text, context);
  return parser.Parse(value, error);
}
