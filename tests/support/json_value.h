// A minimal JSON reader for test data: objects, arrays, numbers, strings
// (escapes other than \" and \\ are kept as written), true, false, null.
// Parse returns false on malformed text; no exceptions.
#pragma once
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace json {

// Turns JSON text into a tree of Value nodes by recursive descent. The free Parse builds a Parser
// over the text, whose one cursor moves forward through the mutually nested value and string
// readers, each leaving it just past what it consumed. Results are written straight into the
// caller's Value, so a failed parse can leave it partly filled. Pass a fresh Value: null and false
// rely on its default fields.
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<Value> items;                 // Array
  std::map<std::string, Value> members;     // Object

  // Member or item access that yields a null value when missing.
  const Value& operator[](const std::string& key) const {
    // A shared static null keeps the returned reference valid and lets lookups chain: v["a"]["b"]
    // is null even when "a" is missing.
    static const Value none;
    auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  const Value& operator[](size_t i) const {
    static const Value none;
    return i < items.size() ? items[i] : none;
  }
  size_t size() const { return kind == Array ? items.size() : members.size(); }
  int asInt() const { return static_cast<int>(number); }
  bool has(const std::string& key) const { return members.count(key) != 0; }
};

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  bool Parse(Value& out) {
    // Blanks may follow the value but nothing else may, so "1 2" fails with the cursor at the 2.
    if (!ParseValue(out, 0)) return false;
    SkipBlanks();
    return pos_ == s_.size();
  }

 private:
  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  bool ParseString(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      // A backslash as the very last character is copied as plain text, and the missing closing
      // quote then fails the string.
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
        const char e = s_[pos_ + 1];
        if (e == '"' || e == '\\' || e == '/') {
          out += e;
        } else {
          out += '\\';
          out += e;
        }
        // Skipping both characters keeps an escaped quote from ending the string.
        pos_ += 2;
      } else {
        out += s_[pos_++];
      }
    }
    if (pos_ >= s_.size()) return false;
    ++pos_;
    return true;
  }

  bool ParseValue(Value& out, int depth) {
    // Bounds the recursion: the outermost value has depth 0, so 65 nested arrays parse and a 66th
    // fails.
    if (depth > 64) return false;
    SkipBlanks();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') {
      out.kind = Value::Object;
      ++pos_;
      SkipBlanks();
      if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
      for (;;) {
        SkipBlanks();
        std::string key;
        if (!ParseString(key)) return false;
        SkipBlanks();
        if (pos_ >= s_.size() || s_[pos_] != ':') return false;
        ++pos_;
        if (!ParseValue(out.members[key], depth + 1)) return false;
        SkipBlanks();
        // After a comma another key must follow, so {"a":1,} is rejected.
        if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        return false;
      }
    }
    if (c == '[') {
      out.kind = Value::Array;
      ++pos_;
      SkipBlanks();
      if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
      for (;;) {
        // The element is parsed in place; deeper calls grow only its own containers, so the
        // reference from back() stays valid.
        out.items.emplace_back();
        if (!ParseValue(out.items.back(), depth + 1)) return false;
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        return false;
      }
    }
    if (c == '"') {
      out.kind = Value::String;
      return ParseString(out.text);
    }
    // compare clips at the end of the text, so a cut-off "tru" simply doesn't match.
    if (s_.compare(pos_, 4, "true") == 0) return out.kind = Value::Bool, out.boolean = true, pos_ += 4, true;
    if (s_.compare(pos_, 5, "false") == 0) return out.kind = Value::Bool, pos_ += 5, true;
    if (s_.compare(pos_, 4, "null") == 0) return pos_ += 4, true;
    char* end = nullptr;
    out.number = std::strtod(s_.c_str() + pos_, &end);
    // strtod consuming nothing means no value starts here, which also rejects the "]" in [1,].
    if (end == s_.c_str() + pos_) return false;
    out.kind = Value::Number;
    pos_ = static_cast<size_t>(end - s_.c_str());
    return true;
  }

  // Held by reference, so the text must outlive the parser.
  const std::string& s_;
  size_t pos_ = 0;
};

inline bool Parse(const std::string& text, Value& out) { return Parser(text).Parse(out); }

}  // namespace json
