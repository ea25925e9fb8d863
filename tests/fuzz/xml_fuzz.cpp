// libFuzzer target for the XML reader. The reader takes a path, so each input
// is written to one scratch file of this process and loaded from there.
//
// Input layout: plain bytes are the file as is. An input whose first byte is
// NUL selects the block-boundary form: the second byte k gives 65536 - k
// leading blanks (skipped by the reader between tokens) before the rest, so
// the interesting bytes straddle the first 65536-byte block, and a rest of
// exactly k bytes makes the file end right on the boundary.
//
// Besides the sanitizers, the target checks what must hold after every load:
// the file table has let go of the path (success or syntax error alike), and
// a returned tree is consistent (parent links, closed nodes without children,
// parallel attribute arrays). A violation aborts, which libFuzzer reports.
// The reader never ends the process on a readable file, so an exit is also a
// finding (libFuzzer reports "fuzz target exited").
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "util/file_table.h"
#include "util/xml.h"

namespace {

constexpr size_t kBlock = 65536;

[[noreturn]] void Broken(const char* what) {
  const std::string text = std::string("xml_fuzz: invariant broken: ") + what + "\n";
  if (::write(fuzzReportFd, text.data(), text.size()) < 0) {
    // Nothing more to be done; the abort below is the report.
  }
  std::abort();
}

void WriteScratch(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(fuzzScratchPath.c_str(), "wb");
  if (out == nullptr) Broken("cannot write the scratch file");
  if (size >= 2 && data[0] == 0) {
    const size_t pad = kBlock - data[1];
    std::vector<char> blanks(pad, ' ');
    std::fwrite(blanks.data(), 1, blanks.size(), out);
    data += 2;
    size -= 2;
  }
  if (size > 0 && std::fwrite(data, 1, size, out) != size) Broken("short write of the scratch file");
  if (std::fclose(out) != 0) Broken("cannot close the scratch file");
}

// Walks the tree without recursion (inputs may nest deeply).
void CheckTree(XMLNode* root) {
  if (!root->is_root || root->name != "XML_ROOT" || root->parent != nullptr) Broken("root record");
  std::vector<XMLNode*> pending{root};
  while (!pending.empty()) {
    XMLNode* node = pending.back();
    pending.pop_back();
    if (node != root && (node->is_root || (node->closed && !node->children.empty()))) {
      Broken("closed node with children, or a second root");
    }
    if (node->attribute_names.size() != node->attribute_values.size()) Broken("attribute arrays");
    if (static_cast<size_t>(node->child_count) != node->children.size()) Broken("child count");
    if (node->has_cdata && node->name != "CDATA") Broken("CDATA node name");
    if (node->has_comment && !node->name.empty()) Broken("comment node name");
    for (auto& child : node->children) {
      if (child == nullptr || child->parent != node) Broken("parent link");
      pending.push_back(child.get());
    }
  }
}

// Queries on the loaded tree: the first-child walk and the collection agree.
void Query(XMLNode* root) {
  static const char* const paths[] = {"sprites", "sprites>sprite", "sprites>sprite>mask", "a>b",
                                      ">", "", "CDATA"};
  for (const char* path : paths) {
    XMLNode* first = XMLGetNode(root, path);
    const std::vector<XMLNode*> all = XMLGetNodes(root, path);
    if ((first == nullptr) != all.empty() || (first != nullptr && all.front() != first)) {
      Broken("XMLGetNode and XMLGetNodes disagree");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!StartFuzzScratch("velmora_xml_fuzz")) Broken("cannot create the scratch file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteScratch(data, size);
  XMLTree tree = XMLLoadFile(fuzzScratchPath.c_str());
  if (FileTableHead() != nullptr) Broken("the file table still holds a record after loading");
  if (tree != nullptr) {
    CheckTree(tree.get());
    Query(tree.get());
    XMLFreeNode(std::move(tree));
  }
  return 0;
}
