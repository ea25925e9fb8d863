// Tests of the XML reader: the trees built from small inputs, every syntax
// error with its line number and the remaining input shown after it, tokens
// that straddle the 65536-byte block boundary, the end-of-input checks against
// the checks of a file that ends on a block boundary, the sprite description
// format, the path queries and the release of deep trees.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/file_table.h"
#include "util/util_test_support.h"
#include "util/xml.h"

using namespace std::string_literals;

namespace {

// A compact text of a tree: name, [attributes], 'value', #comment#, {cdata},
// '/' when closed, (children). The root shows only its children.
std::string Summary(const XMLNode& node) {
  // The parts follow in a fixed order, so one string compares a whole subtree: <a x='1'y='2'>v</a>
  // becomes a[x=1,y=2]'v'. The function calls itself once per level, so it suits shallow trees;
  // the deep nesting test walks its tree with a loop.
  std::string out = node.name;
  if (!node.attribute_names.empty()) {
    out += '[';
    for (size_t i = 0; i < node.attribute_names.size(); ++i) {
      if (i > 0) out += ',';
      out += node.attribute_names[i] + "=" + node.attribute_values[i];
    }
    out += ']';
  }
  // An empty value leaves no trace here, while comment and CDATA go by their flags, so an empty
  // CDATA section still shows as {}.
  if (!node.value.empty()) out += "'" + node.value + "'";
  if (node.has_comment) out += "#" + node.comment + "#";
  if (node.has_cdata) out += "{" + node.cdata + "}";
  if (node.closed) out += '/';
  if (!node.children.empty()) {
    out += '(';
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out += ' ';
      out += Summary(*node.children[i]);
    }
    out += ')';
  }
  return out;
}

// The root itself is left out, since Check tests its name and flags separately. A root without
// children gives an empty string, which is what an empty input file is expected to produce.
std::string RootSummary(const XMLNode& root) {
  std::string out;
  for (size_t i = 0; i < root.children.size(); ++i) {
    if (i > 0) out += ' ';
    out += Summary(*root.children[i]);
  }
  return out;
}

// The result of one load, for success and failure alike. The node pointers used in the tests point
// into this tree, so the object has to outlive them.
struct Loaded {
  XMLTree tree;
  std::vector<std::string> lines;  // standard error, timestamp and module cut off
  bool badPrefix = false;          // some line did not start as a log line should
  bool leftOpen = false;           // the file table still holds the path
};

// Writes the bytes to a scratch file and loads it, capturing standard error.
Loaded Load(const std::string& bytes) {
  // The directory and the file go away when Load returns. The tests go on using the tree after
  // that, so it must not depend on the file.
  util_test::ScratchDir dir;
  const std::string path = dir / "in.xml";
  util_test::WriteFile(path, bytes);
  Loaded result;
  testing::internal::CaptureStderr();
  result.tree = XMLLoadFile(path.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  // The table is asked by path after the load has finished. A record found here means that the
  // reader returned without closing its file.
  result.leftOpen = FileGetStructFromName(path.c_str()) != nullptr;
  // Built once and kept, because the tests call Load many times and compiling a regular expression
  // is slow.
  static const std::regex prefix("[0-9]{8}\\|[0-9]{2}:[0-9]{2}:[0-9]{2} \\(library_v046\\) ");
  // Worked out: 18 characters of stamp with its blank, 14 for the module name in parentheses and 1
  // for the blank after it.
  const size_t prefixSize = 33;  // "YYYYMMDD|HH:MM:SS (library_v046) "
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    // A line without the usual start is kept whole, so that the failure output shows what was
    // really written.
    if (line.size() < prefixSize || !std::regex_match(line.substr(0, prefixSize), prefix)) {
      result.badPrefix = true;
      result.lines.push_back(line);
    } else {
      result.lines.push_back(line.substr(prefixSize));
    }
    start = end + 1;
  }
  return result;
}

// The two lines of a syntax error: the message, then what was left of the
// block from the current character on, padded to 50.
std::vector<std::string> ErrorLines(int line, const std::string& message, const std::string& rest) {
  // The rest is cut or padded to exactly 50 characters. ">b" is thus expected with 48 blanks
  // behind it, and a longer rest loses its end.
  std::string shown = rest.substr(0, 50);
  shown.resize(50, ' ');
  // The second line carries a number one higher than the first, so a case states just the first:
  // 6753 implies 6754.
  return {"L" + std::to_string(line) + " - XMLLoadFile - " + message,
          "L" + std::to_string(line + 1) + " - XMLLoadFile - buffer=[" + shown + "]"};
}

// One input with its expected outcome. The line number selects which fields count: 0 means that
// tree is compared, any other value that message and rest are. The input is a std::string so that
// it can hold a NUL.
struct Case {
  const char* label;
  std::string input;
  std::string tree;     // expected summary when the file loads
  int line;             // 0 when the file loads, else the error's line
  std::string message;  // the error message
  std::string rest;     // the input shown after it
};

// The two checks before the branch hold for both outcomes, so every failing input also proves that
// the reader closes its file on that error path.
void Check(const Case& c) {
  SCOPED_TRACE(c.label);
  Loaded got = Load(c.input);
  EXPECT_FALSE(got.leftOpen) << "the file is still in the file table";
  EXPECT_FALSE(got.badPrefix);
  if (c.line == 0) {
    // A fatal check, because the lines after it dereference the tree.
    ASSERT_NE(got.tree, nullptr);
    EXPECT_TRUE(got.tree->is_root);
    EXPECT_TRUE(got.tree->closed);
    EXPECT_EQ(got.tree->name, "XML_ROOT");
    EXPECT_EQ(RootSummary(*got.tree), c.tree);
    // The text behind << is evaluated just when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(got.lines.empty()) << got.lines.front();
  } else {
    // An error yields no tree at all, not the part built so far. Comparing the whole vector below
    // also proves that a single error is reported and nothing follows it.
    EXPECT_EQ(got.tree, nullptr);
    EXPECT_EQ(got.lines, ErrorLines(c.line, c.message, c.rest));
  }
}

TEST(XmlReader, BuildsTreesAsWritten) {
  // The slash in the expected text separates nodes complete in themselves, such as <b/>, comments
  // and CDATA, from elements ended by an end tag, which stay without it. Text before the first
  // child is kept and text after it is dropped. Entity references and escaped quotes come through
  // exactly as written.
  const Case cases[] = {
      {"empty file", "", "", 0, "", ""},
      {"text after a child is lost", "<a>hello<b/>world</a>", "a'hello'(b/)", 0, "", ""},
      {"attributes in document order", "<a x='1' y=\"2\"/>", "a[x=1,y=2]/", 0, "", ""},
      {"attributes need no blank between them", "<a x='1'y='2'>v</a>", "a[x=1,y=2]'v'", 0, "", ""},
      {"quoted value keeps '>' and blanks", "<a x=' > b '/>", "a[x= > b ]/", 0, "", ""},
      {"escaped quote stays in the value", "<a x='it\\'s'/>", "a[x=it\\'s]/", 0, "", ""},
      {"blank before the closing slash", "<a />", "a/", 0, "", ""},
      {"comment at top level, line ends become blanks", "<!-- two\r\nlines -->",
       "# two  lines #/", 0, "", ""},
      {"comment inside an element", "<a><!--c--></a>", "a(#c#/)", 0, "", ""},
      {"empty CDATA section", "<![CDATA[]]>", "CDATA{}/", 0, "", ""},
      {"CDATA ends at the first ]]>", "<a><![CDATA[x]]]>]]</a>", "a(CDATA{x]}/)", 0, "", ""},
      {"CDATA keeps tabs and line ends", "<![CDATA[\t<b>\r\n]]>", "CDATA{\t<b>\r\n}/", 0, "", ""},
      {"XML declaration is a closed node", "<?xml version=\"1.0\"?>\n<r/>", "xml/ r/", 0, "", ""},
      {"unclosed special tag encloses what follows", "<!DOCTYPE r><r/></DOCTYPE>",
       "DOCTYPE(r/)", 0, "", ""},
      {"open start tag at top level is dropped", "<a>hello", "", 0, "", ""},
      {"references are not decoded", "<a>&lt;&#65;&amp;</a>", "a'&lt;&#65;&amp;'", 0, "", ""},
      {"value trimmed at both ends", "<a> \t x  y \r\n</a>", "a'x  y'", 0, "", ""},
      {"bytes from 0x80 are not trimmed", "<a>\xA0x\xA0</a>", "a'\xA0x\xA0'", 0, "", ""},
      {"Latin-1 letters in names", "<\xE9t\xB7 \xC0='1'/>", "\xE9t\xB7[\xC0=1]/", 0, "", ""},
      {"prefix declared on the element itself", "<p:a xmlns:p='u'/>", "p:a[xmlns:p=u]/", 0, "", ""},
      {"prefix declared further up, end tags included",
       "<p:r xmlns:p='u'><m><p:b></p:b></m></p:r>", "p:r[xmlns:p=u](m(p:b))", 0, "", ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST(XmlReader, ReportsEverySyntaxError) {
  // Shared ending of the message for a value that does not start with a quote; two cases below use
  // it.
  const std::string quotes = " -> \" ou '";
  // The rest shows where the reader stood when it noticed the error, which may be later than the
  // faulty character. A digit at the start of a name is reported on the spot, with "1a/>" left. A
  // bad attribute name is reported at the closing quote of its value, so "-x='1'/>" leaves "'/>".
  // An undeclared prefix is noticed at the end of the tag. For the NUL case the shown rest is
  // blank, since the text ends at the NUL.
  const Case cases[] = {
      {"'>' between tokens", "a>b", "", 6753,
       "Wrong XML file, cannot close marker before opening it!", ">b"},
      {"empty tag", "<>x", "", 6780, "Wrong XML file, marker has no name!", ">x"},
      {"slash inside a name", "<a/b>", "", 6792,
       "Wrong XML file, the  tag [a/...] has an invalid char '/' (0x2f)", "b>"},
      {"name starting with a digit", "<1a/>", "", 6798,
       "Wrong XML file, the tag cannot start with the char '1' (0x31)", "1a/>"},
      {"end tag name starting with '-'", "<a></-a>", "", 6798,
       "Wrong XML file, the tag cannot start with the char '-' (0x2d)", "-a>"},
      {"bad character in a name", "<a%>", "", 6806,
       "Wrong XML file, the tag [a...] has an invalid char '%' (0x25)", "%>"},
      {"NUL in a name", "<a\0b>"s, "", 6806,
       "Wrong XML file, the tag [a...] has an invalid char '\0' (0x0)"s, ""},
      {"two prefixes", "<a:b:c/>", "", 6814,
       "Wrong XML file, the tag [a:b:...] has more than one namespace", ":c/>"},
      {"attribute without value", "<a x>", "", 6848,
       "Wrong XML file, invalid attribute for the tag [a]", ">"},
      {"attribute with '=' only", "<a x=>", "", 6848,
       "Wrong XML file, invalid attribute for the tag [a]", ">"},
      {"slash not followed by '>'", "<a / >", "", 6862,
       "Wrong XML file, tag [a], char / is forbidden as attribute name", " >"},
      {"backslash in an attribute name", "<a x\\y='1'/>", "", 6875,
       "Wrong XML file, tag [a], attribute name has an invalid char '\\'", "\\y='1'/>"},
      {"attribute without name", "<a ='1'/>", "", 6887,
       "Wrong XML file, tag [a], attribute name cannot be empty", "='1'/>"},
      {"blank after the equal sign", "<a x = '1'/>", "", 6907,
       "Wrong XML file, tag [a], attribute value must immediatly follow equal sign with single "
       "or double quotes" + quotes,
       " '1'/>"},
      {"backslash right after the equal sign", "<a x=\\'1'/>", "", 6907,
       "Wrong XML file, tag [a], attribute value must immediatly follow equal sign with single "
       "or double quotes" + quotes,
       "\\'1'/>"},
      {"attribute name starting with '-'", "<a -x='1'/>", "", 6922,
       "Wrong XML file, tag [a] attribute name cannot start with char - (2d)", "'/>"},
      {"blank before the equal sign", "<a x ='1'/>", "", 6927,
       "Wrong XML file, tag [a] attribute name has an invalid char   (0x20)", "'/>"},
      {"control character in a text", "<a>x\x01y</a>", "", 6952,
       "Wrong XML file, tag [a] text value has an invalid char \x01 (0x1)", "\x01y</a>"},
      {"control character in a comment", "<!--a\x02-->", "", 6726,
       "Wrong XML file, a comment has an invalid char \x02 (0x2)", "\x02-->"},
      {"control character in CDATA", "<![CDATA[\x1f]]>", "", 6698,
       "Wrong XML file, a CDATA segment has an invalid char    (0x1f)", "\x1f]]>"},
      {"CDATA not closed", "<![CDATA[abc", "", 6970,
       "Wrong XML file, a CDATA segment was not closed!", ""},
      {"comment not closed", "<!-- abc", "", 6974, "Wrong XML file, a comment was not closed!", ""},
      {"tag not closed", "<a x='1'", "", 6978, "Wrong XML file, the last marker was not closed!", ""},
      {"undeclared prefix", "<q:a/>", "", 7024,
       "Wrong XML file, the namespace of the tag [q:a] is not defined", ">"},
      {"undeclared prefix on an end tag", "<a></q:a>", "", 7024,
       "Wrong XML file, the namespace of the tag [/q:a] is not defined", ">"},
      {"a sibling's declaration does not count", "<r><p:a xmlns:p='u'/><p:b/></r>", "", 7024,
       "Wrong XML file, the namespace of the tag [p:b] is not defined", "></r>"},
      {"end tag at top level", "</a>", "", 7040, "cannot close the marker [a] within [XML_ROOT]", ">"},
      {"the root cannot be closed by name", "</XML_ROOT>", "", 7040,
       "cannot close the marker [XML_ROOT] within [XML_ROOT]", ">"},
      {"crossed end tag", "<a><b></a>", "", 7040, "cannot close the marker [a] within [b]", ">"},
      {"open element at the end", "<a><b>text", "", 7091,
       "XML file is corrupted, there is a missing closing tag for a", ""},
  };
  for (const Case& c : cases) Check(c);
}

// Places `doc` so that the first block ends after `before` of its bytes.
std::string AcrossBoundary(const std::string& doc, size_t before) {
  // Blanks between tags add no node and no value, so this padding moves the document without
  // changing the expected tree. With before = 1, the first block ends right after the opening "<".
  return std::string(65536 - before, ' ') + doc;
}

TEST(XmlReader, TokensCarryAcrossTheBlockBoundary) {
  // A small document with a prefix, both kinds of quotes, text, a comment, a CDATA section with a
  // line end and an element closed in itself, so the split can fall inside each of these tokens.
  const std::string doc =
      "<p:s xmlns:p='u' x=\"12\">text<!--c c--><![CDATA[d\r\n]]><k/></p:s>";
  const std::string expected = "p:s[xmlns:p=u,x=12]'text'(#c c#/ CDATA{d\r\n}/ k/)";
  // The loop tries each split that leaves at least one byte on both sides of the boundary. The
  // same tree must result from all of them.
  for (size_t before = 1; before < doc.size(); ++before) {
    SCOPED_TRACE("split after byte " + std::to_string(before));
    Loaded got = Load(AcrossBoundary(doc, before));
    // Fatal, so the first split that fails ends the test; the trace above tells which one it was.
    ASSERT_NE(got.tree, nullptr);
    EXPECT_EQ(RootSummary(*got.tree), expected);
    EXPECT_TRUE(got.lines.empty());
    EXPECT_FALSE(got.leftOpen);
  }
}

TEST(XmlReader, ChecksAtTheEndDependOnWhereTheFileEnds) {
  // One block of blanks. Cutting n characters from it makes room for n bytes of markup: substr(2)
  // plus "<a" is 65536 bytes again, and substr(3) plus "<a" is 65535.
  const std::string full = std::string(65536, ' ');
  // A last block shorter than 65536 bytes and a file that ends exactly on the boundary go through
  // different checks. "<!--" plus 65531 characters is 65535 bytes and gives 6974; one character
  // more fills the block and gives 7088. An open tag is an error in the first situation and goes
  // unnoticed in the second, while an element left open is reported with 7091 even at the
  // boundary.
  const Case cases[] = {
      {"short file ending in a comment", "<!--" + std::string(65531, 'x'), "", 6974,
       "Wrong XML file, a comment was not closed!", ""},
      {"65536 bytes ending in a comment", "<!--" + std::string(65532, 'x'), "", 7088,
       "XML file is corrupted, an opened comment segment was not closed!", ""},
      {"two full blocks ending in a comment", "<!--" + std::string(2 * 65536 - 4, 'x'), "", 7088,
       "XML file is corrupted, an opened comment segment was not closed!", ""},
      {"65536 bytes ending in CDATA", "<![CDATA[" + std::string(65536 - 9, 'x'), "", 7085,
       "XML file is corrupted, an opened CDATA segment was not closed!", ""},
      // Only the short-block checks look for an open tag.
      {"65536 bytes ending inside a tag", full.substr(2) + "<a", "", 0, "", ""},
      {"65535 bytes ending inside a tag", full.substr(3) + "<a", "", 6978,
       "Wrong XML file, the last marker was not closed!", ""},
      {"65536 bytes ending inside an element", "<a><b/>" + full.substr(7), "", 7091,
       "XML file is corrupted, there is a missing closing tag for a", ""},
      // The shown input stops at the end of the block even though more follows.
      {"error just before the boundary", full.substr(6) + ">abcdefXYZ", "", 6753,
       "Wrong XML file, cannot close marker before opening it!", ">abcde"},
      {"error in the second block", full + "  >tail", "", 6753,
       "Wrong XML file, cannot close marker before opening it!", ">tail"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(XmlReader, LoadsTheSpriteDescriptionFormat) {
  std::string mask;
  // This makes 256 pairs, 512 characters in all, starting 00 01 01 00. The repeating group of
  // three makes a lost or shifted pair visible, which a uniform mask such as the second one would
  // show just by its length.
  for (int i = 0; i < 256; ++i) mask += (i % 3 == 0) ? "00" : "01";
  // Tabs and line ends stand between the tags, as in a file laid out for reading. They must not
  // turn up as values, which the checks for empty values below confirm.
  const std::string doc = "<sprites>\r\n"
                          "\t<sprite x=\"120\" y=\"40\">\r\n\t\t<mask>" + mask + "</mask>\r\n\t</sprite>\r\n"
                          "\t<sprite x=\"-3\" y=\"254\">\r\n\t\t<mask>" + std::string(512, 'F') +
                          "</mask>\r\n\t</sprite>\r\n"
                          "</sprites>\r\n";
  Loaded got = Load(doc);
  ASSERT_NE(got.tree, nullptr);
  EXPECT_TRUE(got.lines.empty());
  ASSERT_EQ(got.tree->children.size(), 1u);
  // A query starts among the children of the node it is given, so the root's own name is not part
  // of the path.
  XMLNode* sprites = XMLGetNode(got.tree.get(), "sprites");
  ASSERT_NE(sprites, nullptr);
  EXPECT_EQ(sprites->value, "");
  EXPECT_FALSE(sprites->closed);

  // The '>' separates the steps of a path, and the result holds the matches of its last step.
  const std::vector<XMLNode*> list = XMLGetNodes(got.tree.get(), "sprites>sprite");
  ASSERT_EQ(list.size(), 2u);
  const std::vector<std::string> xy = {"x", "y"};
  EXPECT_EQ(list[0]->attribute_names, xy);
  EXPECT_EQ(list[0]->attribute_values, (std::vector<std::string>{"120", "40"}));
  EXPECT_EQ(list[1]->attribute_names, xy);
  // Attribute values stay text. The minus sign is kept, and turning them into numbers is left to
  // the caller.
  EXPECT_EQ(list[1]->attribute_values, (std::vector<std::string>{"-3", "254"}));
  // The count covers direct children and not deeper descendants: 1 for the root and 2 for the
  // sprites, although each sprite holds a mask of its own.
  EXPECT_EQ(got.tree->child_count, 1);
  EXPECT_EQ(sprites->child_count, 2);
  for (XMLNode* sprite : list) {
    EXPECT_EQ(sprite->value, "");
    // The parent link must point to the very node that the query returned, so pointers are
    // compared and not names.
    EXPECT_EQ(sprite->parent, sprites);
    ASSERT_EQ(sprite->children.size(), 1u);
    EXPECT_EQ(sprite->child_count, 1);
    EXPECT_EQ(sprite->children[0]->child_count, 0);
  }
  // A query can start from any node, here from one sprite, which is how the mask belonging to a
  // particular sprite is reached.
  XMLNode* first = XMLGetNode(list[0], "mask");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, mask);
  EXPECT_EQ(first->parent, list[0]);
  XMLNode* second = XMLGetNode(list[1], "mask");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->value, std::string(512, 'F'));
  // With two sprites in the tree, the full path leads through the first one and ends at the same
  // node as the query made from that sprite.
  EXPECT_EQ(XMLGetNode(got.tree.get(), "sprites>sprite>mask"), first);

  // No sprite at all: the root element alone.
  Loaded none = Load("<sprites>\r\n</sprites>\r\n");
  ASSERT_NE(none.tree, nullptr);
  EXPECT_NE(XMLGetNode(none.tree.get(), "sprites"), nullptr);
  // A path without a match gives an empty list, so a caller can loop over the result without a
  // check.
  EXPECT_TRUE(XMLGetNodes(none.tree.get(), "sprites>sprite").empty());
}

TEST(XmlReader, QueriesFollowOnlyTheFirstChildOfAName) {
  // Two elements share the name s and just the second contains k, so a search that tried every s
  // would find it and fail the checks below.
  Loaded got = Load("<r><s><m>1</m></s><s><m>2</m><k/></s><t xmlns:p='u'/></r>");
  ASSERT_NE(got.tree, nullptr);
  XMLNode* root = got.tree.get();
  EXPECT_EQ(XMLGetNode(root, "r>s>m")->value, "1");
  EXPECT_EQ(XMLGetNode(root, "r>s>k"), nullptr);  // the second s is never searched
  EXPECT_TRUE(XMLGetNodes(root, "r>s>k").empty());
  // The last step of a path does collect both elements; it is the earlier steps that follow a
  // single one.
  const std::vector<XMLNode*> both = XMLGetNodes(root, "r>s");
  ASSERT_EQ(both.size(), 2u);
  // Searching from the second match is the way to reach what lies below it.
  EXPECT_EQ(XMLGetNode(both[1], "m")->value, "2");
  EXPECT_EQ(XMLGetNode(root, "r>x>m"), nullptr);
  EXPECT_TRUE(XMLGetNodes(root, "r>x").empty());
  EXPECT_EQ(XMLGetNode(root, "R"), nullptr);  // names compare exactly
  // A null starting node is accepted and counts as nothing found, so the result of one query can
  // be passed to the next without a check.
  EXPECT_EQ(XMLGetNode(nullptr, "r"), nullptr);
  EXPECT_TRUE(XMLGetNodes(nullptr, "r").empty());
  // The list holds the declared prefix, not its URI. It is filled by the declaration itself, even
  // though the name t carries no prefix.
  EXPECT_EQ(XMLGetNode(root, "r>t")->namespaces, std::vector<std::string>{"p"});
}

// More matches than the first room of the result, mixed with other names.
TEST(XmlReader, CollectsEveryMatchInDocumentOrder) {
  std::string doc = "<r>";
  // Each turn adds an s with its number and an empty t, so the parent ends up with 40 children, of
  // which 20 match.
  for (int i = 0; i < 20; ++i) doc += "<s>" + std::to_string(i) + "</s><t/>";
  Loaded got = Load(doc + "</r>");
  ASSERT_NE(got.tree, nullptr);
  const std::vector<XMLNode*> all = XMLGetNodes(got.tree.get(), "r>s");
  ASSERT_EQ(all.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    // The number stored as text proves the order as well as the completeness of the result.
    EXPECT_EQ(all[i]->value, std::to_string(i));
    EXPECT_EQ(all[i]->parent, got.tree->children[0].get());
  }
  EXPECT_EQ(got.tree->children[0]->child_count, 40);
}

TEST(XmlReader, CreateNodeCopiesTextsOnlyWhenFlagged) {
  // With the flags off, the CDATA and comment texts passed in are ignored, while the value is
  // taken over without needing a flag.
  XMLTree plain = XMLCreateNode("n", {"a"}, {"1"}, "v", "cd", "co", false, false, false, false);
  EXPECT_EQ(plain->name, "n");
  EXPECT_EQ(plain->attribute_names, std::vector<std::string>{"a"});
  EXPECT_EQ(plain->attribute_values, std::vector<std::string>{"1"});
  EXPECT_EQ(plain->value, "v");
  EXPECT_EQ(plain->cdata, "");
  EXPECT_EQ(plain->comment, "");
  EXPECT_EQ(plain->parent, nullptr);
  EXPECT_TRUE(plain->children.empty());

  // A null name or value becomes an empty string, so readers of a node need no null check for
  // either.
  XMLTree both = XMLCreateNode(nullptr, {}, {}, nullptr, "cd", "co", true, true, true, true);
  EXPECT_EQ(both->name, "");
  EXPECT_EQ(both->value, "");
  EXPECT_EQ(both->cdata, "cd");
  EXPECT_EQ(both->comment, "co");
  EXPECT_TRUE(both->closed && both->is_root && both->has_cdata && both->has_comment);
  // The tree is moved into the call, which takes over ownership; the variable must not be used as
  // a node afterwards.
  XMLFreeNode(std::move(plain));
  XMLFreeNode(std::move(both));
}

// A hand-edited file may nest very deeply; releasing the tree (whole or
// partial after an error) must not recurse once per level.
TEST(XmlReader, DeepNestingLoadsAndFrees) {
  // Deep enough that a release calling itself once per level would be likely to exhaust the stack.
  const int depth = 200000;
  std::string open, close;
  for (int i = 0; i < depth; ++i) open += "<a>";
  for (int i = 0; i < depth; ++i) close += "</a>";

  Loaded whole = Load(open + close);
  ASSERT_NE(whole.tree, nullptr);
  // The descent uses a loop for the same reason that the release must. The first step goes from
  // the root to the outermost element, so the number of steps equals the depth.
  const XMLNode* n = whole.tree.get();
  int levels = 0;
  while (!n->children.empty()) {
    n = n->children.front().get();
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  // Released here by name, so that the release of the complete tree takes place inside the test
  // and not at the end of its scope.
  XMLFreeNode(std::move(whole.tree));

  // All elements are left open, with one complete element inside the innermost. The load fails at
  // the end of the input, so the partial tree, just as deep, has to be released within XMLLoadFile
  // itself.
  Loaded cut = Load(open + "<b/>");
  EXPECT_EQ(cut.tree, nullptr);
  // The message names an element but gives no depth, and nothing is left of the input, so the
  // second line is expected to show blanks.
  EXPECT_EQ(cut.lines, ErrorLines(7091, "XML file is corrupted, there is a missing closing tag for a", ""));
}

}  // namespace
