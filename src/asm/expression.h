// Expressions of the dialect: numbers (decimal, '#' or '&' hex, '%' binary),
// '$', labels (".name" is local to the current global label), unary '+' and
// '-', and binary '+' and '-' from left to right. Nothing else.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// Label values by full name; looked up by view, without a copy.
using SymbolTable = std::map<std::string, int64_t, std::less<>>;

struct ExpressionContext {
  const SymbolTable* symbols = nullptr;
  std::string_view scope;       // the last global label, for local names
  int64_t here = 0;             // value of '$': the start of the statement
  bool allowUndefined = false;  // first pass: an unknown label counts as 0
};

// The full name of a label as written in `scope` (".x" becomes "scope.x").
std::string QualifiedLabel(std::string_view name, std::string_view scope);

bool IsLabelName(std::string_view text);

// Evaluates `text`. Returns false with `error` set when it is not an
// expression of the dialect or names a label that is not defined.
bool EvaluateExpression(std::string_view text, const ExpressionContext& context, int64_t& value,
                        std::string& error);
