// Tests of the file table: most-recently-used order, reopening in the same or
// another mode, reads that close at end of file, counts, CR LF text output,
// write and close failures, the line reader, and running out of descriptors
// (victim choice, suspension and resumption at the saved position), each
// fatal case with its exact message and exit status.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/file_table.h"
#include "util_test_support.h"

namespace {

using util_test::ChildOutcome;
using util_test::ExpectFailure;
using util_test::FailureCase;
using util_test::ExpectFailures;
using util_test::LeaveSpareDescriptors;
using util_test::Literal;
using util_test::LogLineRe;
using util_test::ReadFile;
using util_test::RunInChild;
using util_test::ScratchDir;
using util_test::WriteFile;

// Paths of the table from the head, as names relative to `dir` when inside it.
std::vector<std::string> Order(const std::string& dir) {
  std::vector<std::string> names;
  for (FileRecord* r = FileTableHead(); r != nullptr; r = r->next.get()) {
    std::string name = r->filename;
    if (name.rfind(dir + "/", 0) == 0) name = name.substr(dir.size() + 1);
    if (r->suspended) name += "(s)";
    names.push_back(name);
  }
  return names;
}

class FileTable : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FileTableHead(), nullptr) << "a previous test left files open"; }
  void TearDown() override {
    // Leave an empty table for the next test even when this one failed.
    while (FileTableHead() != nullptr && !FileTableHead()->suspended) FileClose(FileTableHead()->stream);
  }
  std::string P(const std::string& name) const { return dir / name; }
  std::string Make(const std::string& name, const std::string& bytes) const {
    WriteFile(P(name), bytes);
    return P(name);
  }
  ScratchDir dir;
};

TEST_F(FileTable, LookupsMoveTheRecordToTheHead) {
  FILE* a = FileOpen(Make("a", "1").c_str(), "rb");
  FILE* b = FileOpen(Make("b", "2").c_str(), "rb");
  FILE* c = FileOpen(Make("c", "3").c_str(), "rb");
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"c", "b", "a"}));
  ASSERT_NE(FileGetStructFromName(P("a").c_str()), nullptr);
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(FileGetStructFromID(b)->stream, b);
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"b", "a", "c"}));
  FileGetCount(c);
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"c", "b", "a"}));
  // The head stays where it is; unknown names and exact-byte mismatches find nothing.
  FileGetStructFromName(P("c").c_str());
  EXPECT_EQ(FileGetStructFromName(P("C").c_str()), nullptr);
  EXPECT_EQ(FileGetStructFromName((dir.path() + "//c").c_str()), nullptr);
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"c", "b", "a"}));
  // Closing the middle record keeps the others linked.
  EXPECT_TRUE(FileClose(b));
  EXPECT_EQ(Order(dir.path()), (std::vector<std::string>{"c", "a"}));
  FileClose(a);
  FileClose(c);
  EXPECT_EQ(FileTableHead(), nullptr);
}

TEST_F(FileTable, SameModeOpenReturnsTheSameStreamWithoutRewinding) {
  const std::string p = Make("f", "abcdef");
  char buf[4] = {};
  ASSERT_EQ(FileReadBinary(p.c_str(), buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  FILE* again = FileOpen(p.c_str(), "rb");
  EXPECT_EQ(again, FileGetStructFromName(p.c_str())->stream);
  EXPECT_EQ(Order(dir.path()).size(), 1u);
  ASSERT_EQ(FileReadBinary(p.c_str(), buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  FileClose(again);
}

TEST_F(FileTable, SecondCloseOfAStreamIsAnUnknownFile) {
  const std::string p = Make("f", "x");
  ExpectFailure(
      [&] {
        FILE* s = FileOpen(p.c_str(), "rb");
        FileClose(s);
        FileClose(s);
      },
      7, LogLineRe(4008, "FileGetStructFromID", "ID requested for an unknown file! (was supposed to be opened)"));
}

TEST_F(FileTable, OpeningInAnotherModeFails) {
  const std::string p = Make("f", "data");
  struct Case {
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{"w", "rb"}, Case{"a+", "rb"}, Case{"rb", "r"}, Case{"rb", "a+"}}) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    const std::string message = "You can't open the file [" + p + "] in [" + c.second +
                                "] mode cause it's already open in [" + c.first + "] mode";
    ExpectFailure(
        [&] {
          FileOpen(p.c_str(), c.first);
          FileOpen(p.c_str(), c.second);
        },
        1, LogLineRe(3905, "FileOpen", message));
  }
  // The path-based readers and writers open with their own mode.
  ExpectFailure(
      [&] {
        FileWriteBinary(p.c_str(), "x", 1);
        char b[1];
        FileReadBinary(p.c_str(), b, 1);
      },
      1, Literal("in [rb] mode cause it's already open in [w] mode"));
  ExpectFailure(
      [&] {
        FileWriteString(p.c_str(), "x");
        char b[1];
        FileReadBinary(p.c_str(), b, 1);
      },
      1, Literal("in [rb] mode cause it's already open in [a+] mode"));
}

// A path of exactly `length` characters inside the scratch directory.
std::string PathOfLength(const ScratchDir& dir, std::size_t length) {
  std::string p = dir.path() + "/" + std::string(100, 'd');
  std::filesystem::create_directory(p);
  p += "/";
  p += std::string(length - p.size(), 'f');
  return p;
}

TEST_F(FileTable, PathAndModeLimits) {
  const std::string p259 = PathOfLength(dir, 259);
  ASSERT_EQ(p259.size(), 259u);
  EXPECT_EQ(FileWriteBinary(p259.c_str(), "ok", 2), 2);
  FileWriteBinary(p259.c_str(), nullptr, 0);
  EXPECT_EQ(ReadFile(p259), "ok");

  FILE* s = FileOpen(p259.c_str(), "rb+");  // three characters are fine
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(FileGetStructFromID(s)->mode, "rb+");
  FileClose(s);
}

TEST_F(FileTable, ArgumentAndOpenErrorsAreReturned) {
  const std::string p260 = PathOfLength(dir, 260);
  const std::string existing = Make("f", "x");
  const std::string missing = P("missing");
  const FailureCase cases[] = {
      {"null path", [] { FileOpen(nullptr, "rb"); }, 1,
       LogLineRe(3816, "FileGetStructFromName", "filename must not be NULL")},
      {"260 characters", [&] { FileOpen(p260.c_str(), "w"); }, 1,
       LogLineRe(3822, "FileGetStructFromName",
                 "cannot open this file because the argument size is bigger than PATH_MAX (260)")},
      {"4-character mode", [&] { FileOpen(existing.c_str(), "rb+x"); }, 1,
       LogLineRe(3867, "FileOpen", "illegal opening type (too long)")},
      {"missing file", [&] { FileOpen(missing.c_str(), "rb"); }, 1,
       LogLineRe(3943, "FileOpen", "failed to open file [" + missing + "] with mode [rb]") +
           LogLineRe(3944, "FileOpen", "check empty space and permissions")},
      {"closing read of a missing file", [&] { FileReadBinary(missing.c_str(), nullptr, 0); }, 1,
       LogLineRe(3943, "FileOpen", "failed to open file [" + missing + "] with mode [rb]")},
      {"unknown read mode", [&] { _internal_fgetsmulti(existing.c_str(), 2); }, 7,
       LogLineRe(4159, "_internal_fgetsmulti", "Unknown read mode! (2)")},
      {"close of a stream never opened", [] { FileClose(stdin); }, 7,
       LogLineRe(4008, "FileGetStructFromID",
                 "ID requested for an unknown file! (was supposed to be opened)")},
  };
  ExpectFailures(cases);
}

TEST_F(FileTable, ShortReadReturnsWhatThereIsAndCloses) {
  const std::string p = Make("five", "hello");
  char buf[8] = {};
  EXPECT_EQ(FileReadBinary(p.c_str(), buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(FileGetStructFromName(p.c_str()), nullptr);
  // Opened again from the start.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(FileReadBinary(p.c_str(), buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "he");
  FileReadBinary(p.c_str(), nullptr, 0);
  EXPECT_EQ(FileTableHead(), nullptr);
}

TEST_F(FileTable, ExactReadLeavesOpenAndNextReadReturnsZero) {
  const std::string p = Make("five", "hello");
  char buf[8] = {};
  EXPECT_EQ(FileReadBinary(p.c_str(), buf, 2), 2);
  EXPECT_EQ(FileReadBinary(p.c_str(), buf, 3), 3);
  FileRecord* rec = FileGetStructFromName(p.c_str());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(FileGetCount(rec->stream), 5);
  EXPECT_EQ(FileReadBinary(p.c_str(), buf, 4), 0);
  EXPECT_EQ(FileGetStructFromName(p.c_str()), nullptr);
}

TEST_F(FileTable, ClosingReadOpensAndClosesAtOnce) {
  const std::string p = Make("f", "abc");
  EXPECT_EQ(FileReadBinary(p.c_str(), nullptr, 0), 0);
  EXPECT_EQ(FileTableHead(), nullptr);
}

TEST_F(FileTable, BinaryWritesTruncateCountAndKeepBytes) {
  const std::string p = Make("out.bin", std::string(50000, 'z'));  // longer than what follows
  std::vector<char> half(8192);
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = static_cast<char>(i % 251);
  half[10] = '\n';
  EXPECT_EQ(FileWriteBinary(p.c_str(), half.data(), 8192), 8192);
  EXPECT_EQ(FileWriteBinary(p.c_str(), half.data(), 8192), 8192);
  EXPECT_EQ(FileGetCount(FileGetStructFromName(p.c_str())->stream), 16384);
  FileWriteBinary(p.c_str(), nullptr, 0);
  EXPECT_EQ(FileTableHead(), nullptr);
  const std::string twice = std::string(half.begin(), half.end()) + std::string(half.begin(), half.end());
  EXPECT_EQ(ReadFile(p), twice);  // no CR added, old tail gone
}

TEST_F(FileTable, StringWritesAppendWithCrLfAndCountCalls) {
  const std::string p = Make("out.txt", "old\n");
  FileWriteString(p.c_str(), "a\nb");
  FileWriteString(p.c_str(), "");
  FileWriteString(p.c_str(), "\nc\n\n");
  EXPECT_EQ(FileGetCount(FileGetStructFromName(p.c_str())->stream), 3);
  FileWriteString(p.c_str(), nullptr);
  EXPECT_EQ(FileTableHead(), nullptr);
  EXPECT_EQ(ReadFile(p), "old\na\r\nb\r\nc\r\n\r\n");
}

TEST_F(FileTable, CallerWrittenStreamIsClosedByFileClose) {
  const std::string p = P("direct.txt");
  FILE* s = FileOpen(p.c_str(), "a+");
  std::fputs("line\n", s);
  EXPECT_TRUE(FileClose(s));
  EXPECT_EQ(ReadFile(p), "line\n");
}

TEST_F(FileTable, WriteFailuresAreReturned) {
  const std::string big(65536, 'x');
  ExpectFailure([&] { FileWriteString("/dev/full", big.c_str()); }, 1,
                LogLineRe(4404, "FileWriteString", "cannot write /dev/full"));
  ExpectFailure([&] { FileWriteBinary("/dev/full", big.data(), 65536); }, 1,
                LogLineRe(4381, "FileWriteBinary", "cannot write /dev/full"));
  // A write that gets part of the way reports the total, this call's part included.
  ExpectFailure(
      [&] {
        FileWriteBinary("/dev/full", big.data(), 100);
        FileWriteBinary("/dev/full", big.data(), 65536);
      },
      1, "L4383 - FileWriteBinary - error during write of /dev/full [(]([1-9][0-9][0-9]+) "
      "byte[(]s[)][)]\n");
}

TEST_F(FileTable, CloseReportsLostBufferedBytes) {
  // Capture first: starting a capture flushes every stream.
  testing::internal::CaptureStderr();
  EXPECT_EQ(FileWriteBinary("/dev/full", "abc", 3), 3);  // still in the buffer
  FILE* s = FileOpen("/dev/full", "w");
  const bool closed = FileClose(s);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(closed);
  EXPECT_NE(err.find(" (library_v046) L4039 - FileClose - error while closing file [/dev/full]\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(FileTableHead(), nullptr);  // removed all the same
}

TEST_F(FileTable, LineReaderKeepsLineEndsCountsAndCloses) {
  const std::string p = Make("lines", "one\r\ntwo\nlast");
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "one\r\n");
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "two\n");
  EXPECT_EQ(FileGetCount(FileGetStructFromName(p.c_str())->stream), 2);
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "last");
  EXPECT_EQ(_internal_fgetsmulti(p.c_str(), 0), nullptr);
  EXPECT_EQ(FileTableHead(), nullptr);

  // Read mode 1 closes a file being read; the next read starts over.
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "one\r\n");
  EXPECT_EQ(_internal_fgetsmulti(p.c_str(), 1), nullptr);
  EXPECT_EQ(FileTableHead(), nullptr);
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "one\r\n");
  _internal_fgetsmulti(p.c_str(), 1);
}

TEST_F(FileTable, OverlongLineComesBackInPieces) {
  const std::string line(20000, 'L');
  const std::string p = Make("long", line + "\nnext\n");
  const std::string first = _internal_fgetsmulti(p.c_str(), 0);
  EXPECT_EQ(first, std::string(16383, 'L'));
  const std::string second = _internal_fgetsmulti(p.c_str(), 0);
  EXPECT_EQ(second, std::string(20000 - 16383, 'L') + "\n");
  EXPECT_STREQ(_internal_fgetsmulti(p.c_str(), 0), "next\n");
  EXPECT_EQ(_internal_fgetsmulti(p.c_str(), 0), nullptr);
}

// --- Running out of descriptors. Each case runs in a child process with a
// lowered descriptor limit and an exact number of descriptors left free.

TEST_F(FileTable, VictimIsTheLastOpenRecordBeforeASuspendedOne) {
  for (const char* name : {"A", "B", "C", "D", "X"}) Make(name, std::string(name) + "0123456789");
  const std::string d = dir.path();
  const ChildOutcome child = RunInChild([&] {
    std::string report;
    const auto p = [&](const char* n) { return d + "/" + n; };
    char buf[16] = {};
    LeaveSpareDescriptors(3);
    FileReadBinary(p("C").c_str(), buf, 3);  // C is 3 bytes in when it gets suspended
    FileReadBinary(p("D").c_str(), buf, 1);
    FileReadBinary(p("B").c_str(), buf, 2);
    FileReadBinary(p("A").c_str(), buf, 4);  // no descriptor left: C (the oldest) goes
    report += "1:";
    for (const std::string& n : Order(d)) report += " " + n;
    // Arrange A, B, suspended C, D from the head without reopening anything.
    for (const char* n : {"D", "C", "B", "A"}) FileGetStructFromName(p(n).c_str());
    report += " 2:";
    for (const std::string& n : Order(d)) report += " " + n;
    FileReadBinary(p("X").c_str(), buf, 1);
    report += " 3:";
    for (const std::string& n : Order(d)) report += " " + n;
    // Both suspended files go on where they stopped.
    std::memset(buf, 0, sizeof buf);
    FileReadBinary(p("C").c_str(), buf, 3);
    report += " C:" + std::string(buf);
    std::memset(buf, 0, sizeof buf);
    FileReadBinary(p("B").c_str(), buf, 3);
    report += " B:" + std::string(buf);
    report += " 4:";
    for (const std::string& n : Order(d)) report += " " + n;
    return report;
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  EXPECT_EQ(child.report,
            "1: A B D C(s) 2: A B C(s) D 3: X A B(s) C(s) D C:234 B:123 "
            "4: B C X(s) A(s) D");
}

TEST_F(FileTable, SuspendedWriterResumesWithoutTruncating) {
  const std::string w = P("w.bin"), r = Make("r.bin", "0123456789"), t = P("t.txt");
  const std::string d = dir.path();
  const ChildOutcome child = RunInChild([&] {
    std::string report;
    char buf[8] = {};
    LeaveSpareDescriptors(1);
    FileWriteBinary(w.c_str(), "hello", 5);
    FileReadBinary(r.c_str(), buf, 2);  // suspends the writer after 5 bytes
    report += std::string("w suspended:") + (FileGetStructFromName(w.c_str())->suspended ? "y" : "n");
    FileGetStructFromName(r.c_str());
    FileWriteBinary(w.c_str(), " world", 6);  // suspends the reader, reopens the writer
    FileWriteString(t.c_str(), "x\n");        // suspends the writer again
    FileReadBinary(r.c_str(), buf, 3);        // reader goes on at byte 2
    report += " r:" + std::string(buf, 3);
    FileWriteBinary(w.c_str(), "!", 1);
    FileWriteString(t.c_str(), "y\n");  // "a+" reopens appending
    report += " w count:" + std::to_string(FileGetStructFromName(w.c_str())->count);
    FileWriteBinary(w.c_str(), nullptr, 0);
    FileWriteString(t.c_str(), nullptr);
    FileReadBinary(r.c_str(), nullptr, 0);
    report += " left:" + std::to_string(Order(d).size());
    return report;
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  EXPECT_EQ(child.report, "w suspended:y r:234 w count:12 left:0");
  EXPECT_EQ(ReadFile(w), "hello world!");
  EXPECT_EQ(ReadFile(t), "x\r\ny\r\n");
}

// Suspending a writer whose buffered bytes cannot reach the disk loses them;
// the loss is logged then, and the writer's final close reports it.
TEST_F(FileTable, LostBytesOfASuspendedWriterFailItsClose) {
  const std::string r = Make("r.bin", "0123456789");
  const ChildOutcome child = RunInChild([&] {
    std::string report;
    char buf[4] = {};
    LeaveSpareDescriptors(1);
    FileWriteBinary("/dev/full", "abc", 3);  // still buffered
    FileReadBinary(r.c_str(), buf, 2);      // suspends the writer: its close fails
    report += std::string("suspended:") + (FileGetStructFromName("/dev/full")->suspended ? "y" : "n");
    FileReadBinary(r.c_str(), nullptr, 0);
    report += std::string(" close:") + (FileClose(FileOpen("/dev/full", "w")) ? "ok" : "failed");
    // A later file of the same path starts clean.
    FileWriteBinary("/dev/full", nullptr, 0);
    FileReadBinary(r.c_str(), buf, 1);
    report += std::string(" again:") + (FileClose(FileOpen("/dev/full", "w")) ? "ok" : "failed");
    FileReadBinary(r.c_str(), nullptr, 0);
    return report;
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  EXPECT_EQ(child.report, "suspended:y close:failed again:ok");
  EXPECT_NE(child.err.find(" (library_v046) L3931 - FileOpen - error while closing file [/dev/full]\n"),
            std::string::npos)
      << child.err;
}

TEST_F(FileTable, NoOtherOpenFileToSuspendFails) {
  const std::string x = Make("X", "x"), s = Make("S", "s"), t = Make("T", "t");
  const std::string re = LogLineRe(3922, "FileOpen", "cannot open a single file!");
  // Nothing else in the table.
  ExpectFailure(
      [&] {
        LeaveSpareDescriptors(0);
        FileOpen(x.c_str(), "rb");
      },
      7, re);
  // The record after the one being opened is suspended already (an open one
  // further down is not considered).
  ExpectFailure(
      [&] {
        LeaveSpareDescriptors(1);
        FileOpen(s.c_str(), "rb");
        FileOpen(t.c_str(), "rb");  // suspends S
        FileGetStructFromName(s.c_str());
        FileOpen(x.c_str(), "rb");
      },
      7, re);
}

}  // namespace
