// XML reader of the utility library. The file is read through the file table
// in blocks of 65536 bytes and every byte goes once through a six-state
// scanner (between tokens, tag name, attributes, text, comment, CDATA); a
// token in progress simply carries over into the next block. Completed tokens
// become nodes of an owned tree below a synthetic "XML_ROOT".
//
// Not modelled: entity and character references (kept as written), schemas,
// DOCTYPE internals. A syntax error logs the message and the remaining input
// of the block, closes the file, frees the partial tree and yields no tree.
#include "util/xml.h"

#include <cstring>
#include <string_view>

#include "util/file_table.h"
#include "util/library_v046.h"
#include "util/log.h"

XMLNode::~XMLNode() {
  std::vector<std::unique_ptr<XMLNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<XMLNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }  // each node dies here with no children left
}

namespace {

constexpr int BLOCK_SIZE = 65536;

// Character classes on Latin-1 bytes.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7;
}

bool IsForbiddenControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

enum class Scan { BETWEEN, TAG_NAME, ATTRIBUTES, TEXT, COMMENT, CDATA };

// Where an ordinary tag's attribute text stands.
enum class Attr {
  NONE,      // between attributes
  WOULD_BE,  // a '/' or '?' that only a '>' may follow
  NAME,      // name begun, no '=' yet
  EQUAL,     // '=' seen, the opening quote must come next
  VALUE      // inside the quotes
};

// The input from the current character on, for the second error line. Only
// the bytes left in the block are shown; nothing past them is touched.
struct Cursor {
  const unsigned char* at = nullptr;
  size_t left = 0;
};

void LogBufferLine(int line, Cursor cur) {
  char shown[51];
  const size_t n = cur.left < 50 ? cur.left : 50;
  if (n > 0) std::memcpy(shown, cur.at, n);
  shown[n] = '\0';
  LogMessage(LOG_ERROR, LIBRARY_MODULE, line, "XMLLoadFile", "buffer=[%-50.50s]", shown);
}

// Logs a syntax error and its buffer line, then makes the scanning step fail.
// A macro so that every format stays a literal checked against its arguments.
#define XML_SYNTAX_ERROR(line, cur, ...)                                           \
  do {                                                                             \
    LogMessage(LOG_ERROR, LIBRARY_MODULE, (line), "XMLLoadFile", __VA_ARGS__);     \
    LogBufferLine((line) + 1, (cur));                                              \
    return false;                                                                  \
  } while (0)

struct Scanner {
  XMLTree root;
  XMLNode* current = nullptr;
  Scan state = Scan::BETWEEN;

  // The token in progress.
  std::string name;
  bool special = false;      // began with '?' or '!'
  bool closed = false;
  bool nameStarted = false;  // the tag-name state has seen its first character
  bool markKept = false;     // the last name character was a kept '/' or '?'
  bool hasPrefix = false;
  std::string prefix;        // name characters before its ':'
  std::string attrText;      // every character of the attribute part
  Attr attr = Attr::NONE;
  bool escaped = false;      // the previous attribute character was a backslash
  bool attrColon = false;    // some attribute name holds a ':'
  char quote = 0;
  size_t attrNameStart = 0, attrEqual = 0, attrValueStart = 0;
  std::vector<std::string> attrNames, attrValues;
  std::string text, comment, cdata;
  bool isComment = false, isCdata = false;

  void ClearToken() {
    name.clear();
    special = closed = nameStarted = markKept = hasPrefix = false;
    prefix.clear();
    attrText.clear();
    attr = Attr::NONE;
    escaped = attrColon = false;
    quote = 0;
    attrNameStart = attrEqual = attrValueStart = 0;
    attrNames.clear();
    attrValues.clear();
    text.clear();
    comment.clear();
    cdata.clear();
    isComment = isCdata = false;
    state = Scan::BETWEEN;
  }
};

bool Declares(const std::vector<std::string>& prefixes, const std::string& prefix) {
  for (const std::string& p : prefixes) {
    if (p == prefix) return true;
  }
  return false;
}

// Leading blanks and tabs go; trailing blanks and other bytes up to 0x20 go.
std::string TrimValue(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin) {
    const unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x01 || c > 0x20) break;
    --end;
  }
  return text.substr(begin, end - begin);
}

bool CompleteToken(Scanner& s, Cursor cur) {
  // Names are C texts to the rest of the library: a NUL (possible only in a
  // special tag) ends them.
  s.name.resize(std::strlen(s.name.c_str()));

  std::vector<std::string> declared;
  if (s.attrColon) {
    for (const std::string& n : s.attrNames) {
      if (n.compare(0, 6, "xmlns:") == 0) declared.push_back(n.substr(6));
    }
  }

  const bool endTag = !s.name.empty() && s.name[0] == '/';
  if (s.hasPrefix) {
    std::string prefix = s.prefix;
    if (endTag && !prefix.empty() && prefix[0] == '/') prefix.erase(0, 1);
    bool found = Declares(declared, prefix);
    for (const XMLNode* n = s.current; !found && n != nullptr; n = n->parent) {
      found = Declares(n->namespaces, prefix);
    }
    if (!found) {
      XML_SYNTAX_ERROR(7024, cur, "Wrong XML file, the namespace of the tag [%s] is not defined",
                       s.name.c_str());
    }
  }

  if (endTag) {
    // The synthetic root has no end tag of its own.
    if (s.current->is_root || s.name.compare(1, std::string::npos, s.current->name) != 0) {
      XML_SYNTAX_ERROR(7040, cur, "cannot close the marker [%s] within [%s]", s.name.c_str() + 1,
                       s.current->name.c_str());
    }
    s.current = s.current->parent;
    s.ClearToken();
    return true;
  }

  const std::string value = TrimValue(s.text);
  XMLTree node = XMLCreateNode(s.name.c_str(), std::move(s.attrNames), std::move(s.attrValues),
                               value.c_str(), s.cdata.c_str(), s.comment.c_str(), s.closed,
                               false, s.isCdata, s.isComment);
  node->namespaces = std::move(declared);
  node->parent = s.current;
  XMLNode* added = node.get();
  s.current->children.push_back(std::move(node));
  s.current->child_count = static_cast<int32_t>(s.current->children.size());
  if (!s.closed) s.current = added;
  s.ClearToken();
  return true;
}

bool ScanBetween(Scanner& s, unsigned char c, Cursor cur) {
  if (c == '<') {
    s.ClearToken();
    s.state = Scan::TAG_NAME;
  } else if (c == '>') {
    XML_SYNTAX_ERROR(6753, cur, "Wrong XML file, cannot close marker before opening it!");
  }
  // Anything else between tokens is dropped, text after a closed tag included.
  return true;
}

bool ScanTagName(Scanner& s, unsigned char c, Cursor cur) {
  if (c == ' ') {
    s.state = Scan::ATTRIBUTES;
    s.attr = Attr::NONE;
    return true;
  }
  if (c == '>') {
    if (!s.name.empty() && s.name.back() == '/') {
      s.name.pop_back();
      s.closed = true;
      return CompleteToken(s, cur);
    }
    if (!s.name.empty() && s.name[0] == '/') return CompleteToken(s, cur);
    if (s.name.empty()) XML_SYNTAX_ERROR(6780, cur, "Wrong XML file, marker has no name!");
    s.state = Scan::TEXT;
    return true;
  }
  if (!s.nameStarted) {
    s.nameStarted = true;
    if (c == '?' || c == '!') {
      s.special = true;
      return true;
    }
  }
  if (!s.special) {
    if (s.markKept) {
      const unsigned char mark = static_cast<unsigned char>(s.name.back());
      XML_SYNTAX_ERROR(6792, cur, "Wrong XML file, the %s tag [%s...] has an invalid char '%c' (0x%x)",
                       "", s.name.c_str(), mark, static_cast<unsigned>(mark));
    }
    const size_t pos = s.name.size();
    if (pos == 0 || (pos == 1 && s.name[0] == '/')) {
      // A '/' in front is the end-tag mark; the name proper starts after it.
      if (!(pos == 0 && c == '/') && !IsNameStart(c)) {
        XML_SYNTAX_ERROR(6798, cur, "Wrong XML file, the tag cannot start with the char '%c' (0x%x)",
                         c, static_cast<unsigned>(c));
      }
    } else if (c == '/' || c == '?') {
      s.markKept = true;  // only a '>' may follow
    } else if (!IsNameChar(c)) {
      XML_SYNTAX_ERROR(6806, cur, "Wrong XML file, the tag [%s...] has an invalid char '%c' (0x%x)",
                       s.name.c_str(), c, static_cast<unsigned>(c));
    }
  }
  if (c == ':') {
    if (s.hasPrefix) {
      XML_SYNTAX_ERROR(6814, cur, "Wrong XML file, the tag [%s:...] has more than one namespace",
                       s.name.c_str());
    }
    s.hasPrefix = true;
    s.prefix = s.name;
  }
  s.name.push_back(static_cast<char>(c));
  if (s.special) {
    if (s.name == "--") {
      s.name.clear();
      s.comment.clear();
      s.isComment = true;
      s.state = Scan::COMMENT;
    } else if (s.name == "[CDATA[") {
      s.name = "CDATA";
      s.cdata.clear();
      s.isCdata = true;
      s.state = Scan::CDATA;
    }
  }
  return true;
}

// A special tag's attribute part is kept uninterpreted and never recorded.
bool ScanSpecialAttributes(Scanner& s, unsigned char c, Cursor cur) {
  if (c != '>') {
    s.attrText.push_back(static_cast<char>(c));
    return true;
  }
  if (!s.attrText.empty() && (s.attrText.back() == '/' || s.attrText.back() == '?')) {
    s.closed = true;
    return CompleteToken(s, cur);
  }
  s.state = Scan::TEXT;
  return true;
}

bool ScanAttributes(Scanner& s, unsigned char c, Cursor cur) {
  if (s.special) return ScanSpecialAttributes(s, c, cur);
  if (c == '>' && s.attr != Attr::VALUE) {
    if (s.attr == Attr::NAME || s.attr == Attr::EQUAL) {
      XML_SYNTAX_ERROR(6848, cur, "Wrong XML file, invalid attribute for the tag [%s]",
                       s.name.c_str());
    }
    if (!s.attrText.empty() && (s.attrText.back() == '/' || s.attrText.back() == '?')) {
      s.attrText.pop_back();
      s.closed = true;
      return CompleteToken(s, cur);
    }
    s.state = Scan::TEXT;
    return true;
  }
  if (s.attr == Attr::WOULD_BE) {
    XML_SYNTAX_ERROR(6862, cur, "Wrong XML file, tag [%s], char %c is forbidden as attribute name",
                     s.name.c_str(), s.attrText.back());
  }
  s.attrText.push_back(static_cast<char>(c));
  if (s.escaped) {  // the escaped character means nothing here
    s.escaped = false;
    return true;
  }
  if (c == '\\') {
    if (s.attr == Attr::NAME) {
      XML_SYNTAX_ERROR(6875, cur, "Wrong XML file, tag [%s], attribute name has an invalid char '\\'",
                       s.name.c_str());
    }
    // Right after '=' only a quote will do, a backslash included.
    if (s.attr != Attr::EQUAL) {
      s.escaped = true;
      return true;
    }
  }
  switch (s.attr) {
    case Attr::NONE:
      if (c == ' ') return true;
      if (c == '/' || c == '?') {
        s.attr = Attr::WOULD_BE;
        return true;
      }
      if (c == '=') {
        XML_SYNTAX_ERROR(6887, cur, "Wrong XML file, tag [%s], attribute name cannot be empty",
                         s.name.c_str());
      }
      s.attr = Attr::NAME;
      s.attrNameStart = s.attrText.size() - 1;
      return true;
    case Attr::NAME:
      // Blanks belong to the name here; the name check rejects them later.
      if (c == '=') {
        s.attr = Attr::EQUAL;
        s.attrEqual = s.attrText.size() - 1;
      } else if (c == ':') {
        s.attrColon = true;
      }
      return true;
    case Attr::EQUAL:
      if (c != '"' && c != '\'') {
        XML_SYNTAX_ERROR(6907, cur,
                         "Wrong XML file, tag [%s], attribute value must immediatly follow equal "
                         "sign with single or double quotes -> %c ou %c",
                         s.name.c_str(), '"', '\'');
      }
      s.quote = static_cast<char>(c);
      s.attr = Attr::VALUE;
      s.attrValueStart = s.attrText.size();
      return true;
    case Attr::VALUE: {
      if (static_cast<char>(c) != s.quote) return true;
      const std::string attrName = s.attrText.substr(s.attrNameStart, s.attrEqual - s.attrNameStart);
      s.attrNames.push_back(attrName);
      s.attrValues.push_back(
          s.attrText.substr(s.attrValueStart, s.attrText.size() - 1 - s.attrValueStart));
      s.attr = Attr::NONE;
      const unsigned char first = static_cast<unsigned char>(attrName[0]);
      if (!IsNameStart(first)) {
        XML_SYNTAX_ERROR(6922, cur, "Wrong XML file, tag [%s] attribute name cannot start with char %c (%x)",
                         s.name.c_str(), first, static_cast<unsigned>(first));
      }
      for (size_t i = 1; i < attrName.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(attrName[i]);
        if (!IsNameChar(ch)) {
          XML_SYNTAX_ERROR(6927, cur, "Wrong XML file, tag [%s] attribute name has an invalid char %c (0x%x)",
                           s.name.c_str(), ch, static_cast<unsigned>(ch));
        }
      }
      return true;
    }
    case Attr::WOULD_BE:
      break;  // handled above
  }
  return true;
}

bool ScanText(Scanner& s, unsigned char c, Cursor cur) {
  if (c == '<') {
    // The '<' ends the text and opens the next token.
    if (!CompleteToken(s, cur)) return false;
    return ScanBetween(s, c, cur);
  }
  if (IsForbiddenControl(c)) {
    XML_SYNTAX_ERROR(6952, cur, "Wrong XML file, tag [%s] text value has an invalid char %c (0x%x)",
                     s.name.c_str(), c, static_cast<unsigned>(c));
  }
  s.text.push_back(static_cast<char>(c));
  return true;
}

bool ScanComment(Scanner& s, unsigned char c, Cursor cur) {
  if (IsForbiddenControl(c)) {
    XML_SYNTAX_ERROR(6726, cur, "Wrong XML file, a comment has an invalid char %c (0x%x)", c,
                     static_cast<unsigned>(c));
  }
  s.comment.push_back(static_cast<char>(c));
  if (c == '>' && EndsWith(s.comment, "-->")) {
    s.comment.resize(s.comment.size() - 3);
    s.closed = true;
    return CompleteToken(s, cur);
  }
  return true;
}

bool ScanCdata(Scanner& s, unsigned char c, Cursor cur) {
  if (IsForbiddenControl(c)) {
    XML_SYNTAX_ERROR(6698, cur, "Wrong XML file, a CDATA segment has an invalid char  %c (0x%x)", ' ',
                     static_cast<unsigned>(c));
  }
  s.cdata.push_back(static_cast<char>(c));
  if (EndsWith(s.cdata, "]]>")) {
    s.cdata.resize(s.cdata.size() - 3);
    s.closed = true;
    return CompleteToken(s, cur);
  }
  return true;
}

// One input byte. Outside CDATA, tab, line feed and carriage return become a
// blank in the block itself, before any rule sees them.
bool ScanByte(Scanner& s, unsigned char* at, size_t left) {
  if (s.state != Scan::CDATA && (*at == '\t' || *at == '\n' || *at == '\r')) *at = ' ';
  const unsigned char c = *at;
  const Cursor cur{at, left};
  switch (s.state) {
    case Scan::BETWEEN: return ScanBetween(s, c, cur);
    case Scan::TAG_NAME: return ScanTagName(s, c, cur);
    case Scan::ATTRIBUTES: return ScanAttributes(s, c, cur);
    case Scan::TEXT: return ScanText(s, c, cur);
    case Scan::COMMENT: return ScanComment(s, c, cur);
    case Scan::CDATA: return ScanCdata(s, c, cur);
  }
  return true;
}

// Checks after a short last block: what was left open.
bool EndOfInputChecks(const Scanner& s) {
  const Cursor none;
  if (s.state == Scan::CDATA) {
    XML_SYNTAX_ERROR(6970, none, "Wrong XML file, a CDATA segment was not closed!");
  }
  if (s.state == Scan::COMMENT) {
    XML_SYNTAX_ERROR(6974, none, "Wrong XML file, a comment was not closed!");
  }
  if (s.state == Scan::TAG_NAME || s.state == Scan::ATTRIBUTES) {
    XML_SYNTAX_ERROR(6978, none, "Wrong XML file, the last marker was not closed!");
  }
  return true;
}

// Checks run by every read that reaches the end, also when the file ended
// right on a block boundary. A start tag still collecting its text is dropped.
bool FinalChecks(const Scanner& s) {
  const Cursor none;
  if (s.state == Scan::CDATA) {
    XML_SYNTAX_ERROR(7085, none, "XML file is corrupted, an opened CDATA segment was not closed!");
  }
  if (s.state == Scan::COMMENT) {
    XML_SYNTAX_ERROR(7088, none, "XML file is corrupted, an opened comment segment was not closed!");
  }
  if (!s.current->is_root) {
    XML_SYNTAX_ERROR(7091, none, "XML file is corrupted, there is a missing closing tag for %s",
                     s.current->name.c_str());
  }
  return true;
}

#undef XML_SYNTAX_ERROR

// Splits a query path at each '>'.
std::vector<std::string_view> SplitPath(const char* path) {
  std::vector<std::string_view> names;
  std::string_view rest(path);
  for (;;) {
    const size_t cut = rest.find('>');
    names.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return names;
}

XMLNode* FirstChild(XMLNode* node, std::string_view name) {
  for (auto& child : node->children) {
    if (child->name == name) return child.get();
  }
  return nullptr;
}

// Follows every name but the last, always through the first child of that
// name (no backtracking); gives the node whose children the last name selects.
XMLNode* WalkToLast(XMLNode* node, const std::vector<std::string_view>& names) {
  for (size_t i = 0; node != nullptr && i + 1 < names.size(); ++i) {
    node = FirstChild(node, names[i]);
  }
  return node;
}

}  // namespace

XMLTree XMLCreateNode(const char* name, std::vector<std::string> attribute_names,
                      std::vector<std::string> attribute_values, const char* value,
                      const char* cdata, const char* comment, bool closed, bool is_root,
                      bool has_cdata, bool has_comment) {
  XMLTree node = std::make_unique<XMLNode>();
  if (name != nullptr) node->name = name;
  node->attribute_names = std::move(attribute_names);
  node->attribute_values = std::move(attribute_values);
  if (value != nullptr) node->value = value;
  if (has_cdata && cdata != nullptr) node->cdata = cdata;
  if (has_comment && comment != nullptr) node->comment = comment;
  node->closed = closed;
  node->is_root = is_root;
  node->has_cdata = has_cdata;
  node->has_comment = has_comment;
  return node;
}

void XMLFreeNode(XMLTree node) { node.reset(); }

XMLTree XMLLoadFile(const char* path) {
  FileClearFailure();
  Scanner s;
  s.root = XMLCreateNode("XML_ROOT", {}, {}, "", nullptr, nullptr, true, true, false, false);
  s.current = s.root.get();

  std::vector<unsigned char> block(BLOCK_SIZE);
  bool ok = true;
  for (;;) {
    const int n = FileReadBinary(path, block.data(), BLOCK_SIZE);
    if (n < 0) return nullptr;  // the file table has logged why
    for (int i = 0; ok && i < n; ++i) {
      ok = ScanByte(s, block.data() + i, static_cast<size_t>(n - i));
    }
    if (!ok) break;
    if (n == BLOCK_SIZE) continue;  // the file table keeps the file open
    // A short block ends the input; an empty read after a full block meets
    // only the final checks.
    if (n > 0) ok = EndOfInputChecks(s);
    if (ok) ok = FinalChecks(s);
    break;
  }
  if (ok) return std::move(s.root);

  _internal_fgetsmulti(path, 1);  // closes the file, reopening it if it was done
  XMLFreeNode(std::move(s.root));
  return nullptr;
}

XMLNode* XMLGetNode(XMLNode* node, const char* path) {
  if (node == nullptr || path == nullptr) return nullptr;
  const std::vector<std::string_view> names = SplitPath(path);
  XMLNode* parent = WalkToLast(node, names);
  return parent == nullptr ? nullptr : FirstChild(parent, names.back());
}

std::vector<XMLNode*> XMLGetNodes(XMLNode* node, const char* path) {
  std::vector<XMLNode*> found;
  if (node == nullptr || path == nullptr) return found;
  const std::vector<std::string_view> names = SplitPath(path);
  XMLNode* parent = WalkToLast(node, names);
  if (parent == nullptr) return found;
  // Room for 3 at first, doubled whenever it is full.
  found.reserve(3);
  for (auto& child : parent->children) {
    if (child->name != names.back()) continue;
    if (found.size() == found.capacity()) found.reserve(2 * found.capacity());
    found.push_back(child.get());
  }
  return found;
}
