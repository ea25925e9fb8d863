#include "asm/expression.h"

#include <cctype>

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

class Parser {
 public:
  Parser(const std::string& text, const ExpressionContext& context)
      : text_(text), context_(context) {}

  bool Parse(int64_t& value, std::string& error) {
    if (!Sum(value)) {
      error = error_;
      return false;
    }
    SkipBlanks();
    if (pos_ != text_.size()) {
      error = "unexpected '" + text_.substr(pos_) + "' in expression '" + text_ + "'";
      return false;
    }
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

  bool Sum(int64_t& value) {
    if (!Term(value)) return false;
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
      if (value > 0xFFFFFFFF) return Fail("number too large in '" + text_ + "'");
      ++pos_;
    }
    if (pos_ == start) return Fail("missing digits in '" + text_ + "'");
    if (pos_ < text_.size() && IsNameChar(text_[pos_]))
      return Fail("bad digit '" + std::string(1, text_[pos_]) + "' in '" + text_ + "'");
    return true;
  }

  bool Term(int64_t& value) {
    SkipBlanks();
    if (pos_ >= text_.size()) return Fail("missing value in '" + text_ + "'");
    const char c = text_[pos_];
    if (c == '+' || c == '-') {
      ++pos_;
      if (!Term(value)) return false;
      if (c == '-') value = -value;
      return true;
    }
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
      const std::string name = text_.substr(start, pos_ - start);
      if (!IsLabelName(name)) return Fail("bad label name '" + name + "'");
      const auto found = context_.symbols->find(QualifiedLabel(name, context_.scope));
      if (found != context_.symbols->end()) {
        value = found->second;
        return true;
      }
      if (context_.allowUndefined) {
        value = 0;
        return true;
      }
      return Fail("label '" + name + "' is not defined");
    }
    return Fail("unexpected '" + text_.substr(pos_) + "' in expression '" + text_ + "'");
  }

  const std::string& text_;
  const ExpressionContext& context_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string QualifiedLabel(const std::string& name, const std::string& scope) {
  return !name.empty() && name[0] == '.' ? scope + name : name;
}

bool IsLabelName(const std::string& text) {
  size_t i = !text.empty() && text[0] == '.' ? 1 : 0;
  if (i >= text.size() || !IsNameStart(text[i])) return false;
  for (; i < text.size(); ++i)
    if (!IsNameChar(text[i])) return false;
  return true;
}

bool EvaluateExpression(const std::string& text, const ExpressionContext& context, int64_t& value,
                        std::string& error) {
  Parser parser(text, context);
  return parser.Parse(value, error);
}
