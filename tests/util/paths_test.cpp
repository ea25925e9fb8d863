// Tests of the path routines: existence of files and directories, the length
// limits of a name alone and of a directory plus name, and removal with the
// message chosen by the platform's error number.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "util/paths.h"
#include "util_test_support.h"

namespace {

using util_test::ExpectFailure;
using util_test::FailureCase;
using util_test::ExpectFailures;
using util_test::LogLineRe;
using util_test::ScratchDir;
using util_test::WriteFile;

// Runs LookForFile and _do_remove against real entries in a scratch directory. Results that are
// not failures are checked directly in the test process. Failures are listed in tables, and
// ExpectFailures runs each entry in a forked child, comparing the status left behind and the
// logged line. A failing call must therefore return to its caller and not end the process.
TEST(LookForFile, FindsFilesAndDirectories) {
  ScratchDir dir;
  WriteFile(dir / "pic.xml", "<x/>");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(LookForFile((dir / "pic.xml").c_str(), nullptr), 1);
  EXPECT_EQ(LookForFile((dir / "sub").c_str(), nullptr), 1);
  EXPECT_EQ(LookForFile((dir / "nothing").c_str(), nullptr), 0);
  // With a directory given, the name is looked up inside it. With a null directory, as above, the
  // first argument is the whole path.
  EXPECT_EQ(LookForFile("pic.xml", dir.path().c_str()), 1);
  EXPECT_EQ(LookForFile("sub", dir.path().c_str()), 1);
  EXPECT_EQ(LookForFile("PIC.XML", dir.path().c_str()), 0);
}

TEST(LookForFile, LengthLimits) {
  ScratchDir dir;
  // A directory name of exactly 248 characters holding a 10-character file:
  // 259 characters with the '/', the longest accepted.
  std::string dir248 = dir.path() + "/";
  // The fill depends on how long the scratch path is, so the total comes to 248 wherever the
  // temporary directory lies.
  dir248 += std::string(248 - dir248.size(), 'd');
  ASSERT_EQ(dir248.size(), 248u);
  std::filesystem::create_directory(dir248);
  WriteFile(dir248 + "/0123456789", "x");
  EXPECT_EQ(LookForFile("0123456789", dir248.c_str()), 1);
  EXPECT_EQ(LookForFile((dir248 + "/0123456789").c_str(), nullptr), 1);  // 259 alone
  // This length passes the limit, so the call is an ordinary lookup that finds nothing and returns
  // 0, not a failure.
  EXPECT_EQ(LookForFile(std::string(259, 'n').c_str(), nullptr), 0);

  // One character more gives 249 + 1 + 10 = 260, which is refused. This directory is not created,
  // since the length alone decides the outcome.
  const std::string dir249 = dir248 + "e";
  const std::string tooLongAlone = "cannot look for this file or directory because the argument "
                                   "size is bigger than PATH_MAX (260)";
  const std::string tooLongJoined = "cannot look for this file or directory because the full path "
                                    "size is bigger than PATH_MAX (260)";
  // A null name leaves status 7 and the length failures leave 1. The name is measured by itself
  // before it is joined: 260 characters with the directory "d" still give the message for a name
  // alone, at 7490 and not 7504.
  const FailureCase cases[] = {
      {"no file name", [] { LookForFile(nullptr, "/tmp"); }, 7,
       LogLineRe(7484, "LookForFile",
                 "You must specify at least a filename with the path, or a filename and a "
                 "dirname. Filename cannot be NULL!")},
      {"260-character name", [] { LookForFile(std::string(260, 'n').c_str(), nullptr); }, 1,
       LogLineRe(7490, "LookForFile", tooLongAlone)},
      {"260-character name with a directory",
       [] { LookForFile(std::string(260, 'n').c_str(), "d"); }, 1,
       LogLineRe(7490, "LookForFile", tooLongAlone)},
      {"249-character directory", [&] { LookForFile("0123456789", dir249.c_str()); }, 1,
       LogLineRe(7504, "LookForFile", tooLongJoined)},
      {"very long directory", [] { LookForFile("f", std::string(5000, 'd').c_str()); }, 1,
       LogLineRe(7504, "LookForFile", tooLongJoined)},
  };
  ExpectFailures(cases);
}

TEST(DoRemove, RemovesAFile) {
  ScratchDir dir;
  const std::string p = dir / "old.asm";
  WriteFile(p, "x");
  EXPECT_EQ(_do_remove(p.c_str(), "file"), 0);
  EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(DoRemove, EachFailureHasItsMessage) {
  ScratchDir dir;
  const std::string missing = dir / "gone.spr";
  // A directory with an entry in it cannot be removed. The call below passes "file" as its second
  // argument, yet the message speaks of a directory, because the text follows from the error
  // number and not from that argument.
  const std::string full = dir / "full";
  std::filesystem::create_directory(full);
  WriteFile(full + "/inside", "x");
  const std::string plain = dir / "plain";
  WriteFile(plain, "x");
  // Using a regular file as if it were a directory makes the system answer ENOTDIR, not "no such
  // file", and so reaches the branch for error numbers without a text of their own.
  const std::string underPlain = plain + "/child";
  const FailureCase cases[] = {
      {"no path", [] { _do_remove(nullptr, "file"); }, 7,
       LogLineRe(7531, "_do_remove", "the argument cannot be NULL")},
      {"260 characters", [] { _do_remove(std::string(260, 'r').c_str(), "file"); }, 1,
       LogLineRe(7536, "_do_remove",
                 "cannot remove this file or directory because the argument size is bigger than "
                 "PATH_MAX (260)")},
      {"vanished file", [&] { _do_remove(missing.c_str(), "file"); }, 1,
       LogLineRe(7546, "_do_remove", "The file named [" + missing + "] to be deleted doesn't exist.")},
      {"directory not empty", [&] { _do_remove(full.c_str(), "file"); }, 1,
       LogLineRe(7549, "_do_remove", "The directory [" + full + "] to be deleted is not empty.")},
      {"error without a message of its own", [&] { _do_remove(underPlain.c_str(), "file"); }, 1,
       LogLineRe(7550, "_do_remove",
                 "Unknown error " + std::to_string(ENOTDIR) + " during remove [" + underPlain +
                     "]: " + std::strerror(ENOTDIR))},
  };
  ExpectFailures(cases);
  // The refused removal must leave the contents of the directory untouched.
  EXPECT_TRUE(std::filesystem::exists(full + "/inside"));
}

}  // namespace
