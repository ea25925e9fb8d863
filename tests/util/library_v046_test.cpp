// Tests of the library shutdown: files left open are reported (most recently
// used first, with their mode) before the six-line credits banner, and a run
// that ends through an error exit prints neither.
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/library_v046.h"
#include "util_test_support.h"

namespace {

using util_test::ChildOutcome;
using util_test::RunInChild;
using util_test::ScratchDir;
using util_test::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Checks the six banner lines: one per component, each with a first year and
// the current year.
void ExpectBanner(const std::vector<std::string>& banner) {
  ASSERT_EQ(banner.size(), 6u);
  const char* components[] = {"library_v046", "LZ4", "regular expression",
                              "Windows",      "ISAAC", "fnmatch"};
  const std::regex years(R"(.* ((?:19|20)\d\d)-(\d{4})\b.*)");
  for (std::size_t i = 0; i < banner.size(); ++i) {
    SCOPED_TRACE(banner[i]);
    EXPECT_NE(banner[i].find(components[i]), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(banner[i], m, years));
    const int year = ThisYear();
    EXPECT_TRUE(std::stoi(m[2]) == year || std::stoi(m[2]) == year - 1);  // New Year's midnight
    EXPECT_LT(std::stoi(m[1]), std::stoi(m[2]));
  }
}

TEST(CloseLibrary, CleanRunPrintsOnlyTheBanner) {
  ASSERT_EQ(FileTableHead(), nullptr);
  const ChildOutcome child = RunInChild([] {
    CloseLibrary();
    return std::string("returned");
  });
  ASSERT_EQ(child.exitStatus, 0);
  EXPECT_EQ(child.report, "returned");
  EXPECT_EQ(child.err, "");
  ExpectBanner(Lines(child.out));
}

TEST(CloseLibrary, ReportsFilesLeftOpenWithTheirModes) {
  ASSERT_EQ(FileTableHead(), nullptr);
  ScratchDir dir;
  const std::string text = dir / "pic.asm", bin = dir / "pic.sc1", in = dir / "pic.png";
  WriteFile(in, "png");
  const ChildOutcome child = RunInChild([&] {
    FileWriteString(text.c_str(), "org #0\n");
    char b[2];
    FileReadBinary(in.c_str(), b, 2);
    FileWriteBinary(bin.c_str(), "ab", 2);
    CloseLibrary();
    // Reported, not closed: the records are all still there.
    int records = 0;
    for (FileRecord* r = FileTableHead(); r != nullptr; r = r->next.get()) ++records;
    return std::to_string(records);
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  EXPECT_EQ(child.report, "3");
  const std::vector<std::string> lines = Lines(child.out);
  ASSERT_EQ(lines.size(), 9u) << child.out;
  const std::string prefix = R"(\d{8}\|\d\d:\d\d:\d\d \(library_v046\) L8509 - CloseLibrary - )";
  const std::string expected[] = {"the file [" + bin + "](w) was not closed",
                                  "the file [" + in + "](rb) was not closed",
                                  "the file [" + text + "](a+) was not closed"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_GT(lines[i].size(), expected[i].size());
    const std::size_t split = lines[i].size() - expected[i].size();
    EXPECT_TRUE(std::regex_match(lines[i].substr(0, split), std::regex(prefix)));
    EXPECT_EQ(lines[i].substr(split), expected[i]);
  }
  ExpectBanner(std::vector<std::string>(lines.begin() + 3, lines.end()));
}

TEST(CloseLibrary, ErrorExitPrintsNoWarningAndNoBanner) {
  ASSERT_EQ(FileTableHead(), nullptr);
  ScratchDir dir;
  const std::string p = dir / "pic.xml";
  // A failure ends the program at its front end with the failure's status,
  // without CloseLibrary.
  const ChildOutcome child = RunInChild([&] {
    FileWriteString(p.c_str(), "<x/>\n");
    char b[1];
    if (FileReadBinary(p.c_str(), b, 1) < 0) std::exit(FileFailureStatus());  // wrong mode: status 1
    return std::string("survived");
  });
  EXPECT_EQ(child.exitStatus, 1);
  EXPECT_EQ(child.report, "");
  EXPECT_EQ(child.out, "");
  EXPECT_NE(child.err.find("L3905 - FileOpen - "), std::string::npos) << child.err;
}

}  // namespace
