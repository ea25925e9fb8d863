// XML reader of the utility library: a single-pass, character-driven state
// machine that reads a small XML file into a tree of XMLNode records and
// answers '>'-separated path queries. It does not decode entities. A syntax
// error is logged as two ERROR lines and gives no tree; so does a file the
// file table cannot read (its failure logged, FileFailureStatus non-zero
// after the call, the file possibly still in the table). Nothing here ends
// the process.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct XMLNode {
  std::string name;                             // as written; "CDATA", "" for a comment, "XML_ROOT"
  std::vector<std::string> attribute_names;     // document order
  std::vector<std::string> attribute_values;    // parallel to attribute_names
  std::string value;                            // trimmed text after the start tag
  std::string cdata;                            // content, when has_cdata
  std::string comment;                          // content, when has_comment
  std::vector<std::unique_ptr<XMLNode>> children;  // document order; owned
  int32_t child_count = 0;                      // children.size(), kept by the reader
  XMLNode* parent = nullptr;                    // enclosing node, null for the root
  std::vector<std::string> namespaces;          // prefixes declared by xmlns:prefix here
  bool closed = false;                          // complete when read, never got children
  bool is_root = false;                         // the synthetic root only
  bool has_cdata = false;
  bool has_comment = false;

  // Takes the subtree apart without recursion, so that a deeply nested file
  // cannot exhaust the stack when its tree is released.
  ~XMLNode();
};

using XMLTree = std::unique_ptr<XMLNode>;

// Reads the file; returns its root ("XML_ROOT") or null after a reported error.
XMLTree XMLLoadFile(const char* path);
// First node below `node` matching the path, or null.
XMLNode* XMLGetNode(XMLNode* node, const char* path);
// Every child matching the last name of the path, in order; empty if none.
// The entries stand for the nodes themselves (they share names, attributes,
// values and children with the tree): the caller owns only the array, which
// must not be used once the tree is freed.
std::vector<XMLNode*> XMLGetNodes(XMLNode* node, const char* path);
XMLTree XMLCreateNode(const char* name, std::vector<std::string> attribute_names,
                      std::vector<std::string> attribute_values, const char* value,
                      const char* cdata, const char* comment, bool closed, bool is_root,
                      bool has_cdata, bool has_comment);
// Releases a node and its whole subtree.
void XMLFreeNode(XMLTree node);
