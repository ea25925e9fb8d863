// Tests of the logger: the line format with a real timestamp, which stream
// each level string reaches, and when standard output is flushed.
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "util/log.h"
#include "util_test_support.h"

namespace {

using util_test::ChildOutcome;
using util_test::RunInChild;
using util_test::SizeOnDisk;

// Compares the text that LogMessage and the hold and replay calls put out with lines written by
// hand. Format, level and length tests capture the streams inside the test process, while the
// tests of flushing and of held lines run in a forked child whose streams are files, so sizes on
// disk can be read while it is still running. The time of a line is not known in advance, so the
// tests match it by pattern or skip over it. Today gives the local date that the first test
// compares with the stamp.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

TEST(LogMessage, LineHasStampModuleLineFunctionAndMessage) {
  // The date is taken on both sides of the call, and either one is accepted below, so a run that
  // crosses midnight still passes.
  const std::string before = Today();
  testing::internal::CaptureStdout();
  LogMessage(LOG_INFO, "velmov4", 123, "Build", "picture %dx%d from [%s]", 384, 270, "a b.png");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string after = Today();

  std::smatch m;
  const std::regex line(
      R"(^(\d{8})\|(\d{2}):(\d{2}):(\d{2}) \(velmov4\) L123 - Build - picture 384x270 from \[a b\.png\]\n$)");
  ASSERT_TRUE(std::regex_match(out, m, line)) << out;
  EXPECT_TRUE(m[1] == before || m[1] == after) << m[1];
  EXPECT_LE(std::stoi(m[2]), 23);
  EXPECT_LE(std::stoi(m[3]), 59);
  // A seconds field of 60 is allowed because the C library's broken-down time leaves room for a
  // leap second.
  EXPECT_LE(std::stoi(m[4]), 60);
}

TEST(LogMessage, EachLevelStringReachesItsStream) {
  struct Case {
    const char* level;
    bool toStdout;
    bool toStderr;
  };
  // The level is matched as an exact string, with its trailing blanks and its case. "WARN  "
  // reaches standard output, but "WARN" and "info  " match no known level and fall through to
  // standard error. Likewise "DEBUG " is suppressed, while "DEBUG" without the blank is printed.
  const Case cases[] = {
      {"INFO  ", true, false},   {"WARN  ", true, false}, {"MONITOR ", true, false},
      {"DEBUG ", false, false},  {"ERROR ", false, true}, {"WARN", false, true},
      {"INFO", false, true},     {"info  ", false, true}, {"DEBUG", false, true},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogMessage(c.level, "library_v046", 1, "Probe", "level [%s]", c.level);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string tail = " L1 - Probe - level [" + std::string(c.level) + "]\n";
    // Only the end of the text is compared, because the stamp in front varies. Asking for more
    // characters than the tail has proves that something stands before it.
    const auto endsWithLine = [&](const std::string& s) {
      return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_EQ(endsWithLine(out), c.toStdout) << "[" << c.level << "] stdout: " << out;
    EXPECT_EQ(endsWithLine(err), c.toStderr) << "[" << c.level << "] stderr: " << err;
    // These two checks catch output of any other shape on the wrong stream, which the comparison
    // of line ends would let through.
    EXPECT_EQ(out.empty(), !c.toStdout) << "[" << c.level << "]";
    EXPECT_EQ(err.empty(), !c.toStderr) << "[" << c.level << "]";
    // The level text itself is never printed.
    EXPECT_EQ((out + err).find(std::string(c.level) + " ("), std::string::npos);
  }
}

TEST(LogMessage, FormatEndingInLineFeedGivesAnEmptyLine) {
  testing::internal::CaptureStderr();
  // The format brings its own line feed and the logger adds another, so the expected tail ends in
  // two.
  LogMessage(LOG_ERROR, "library_v046", 4167, "_internal_fgetsmulti",
             "line %d is too long! More than %d characters\n", 7, 16384);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string tail = "- line 7 is too long! More than 16384 characters\n\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST(LogMessage, LongMessageIsPrintedWhole) {
  // The message is far longer than a typical fixed line buffer, so a cut or a dropped tail would
  // make the search below fail.
  const std::string big(40000, 'q');
  testing::internal::CaptureStdout();
  LogMessage(LOG_INFO, "m", 2, "F", "<%s>", big.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("- F - <" + big + ">\n"), std::string::npos);
}

// Standard output goes to a file here, so it is fully buffered and what has
// reached the disk shows exactly when the logger flushed.
TEST(LogMessage, FlushesStandardOutputOnlyWhenLeavingIt) {
  const ChildOutcome child = RunInChild([] {
    std::string report;
    // The path leads to the file behind the child's own standard output. Reading its size does not
    // flush the stream, so the measurement leaves the buffer as it was.
    const auto outSize = [] { return std::to_string(SizeOnDisk("/dev/stdout")); };
    LogMessage(LOG_INFO, "m", 1, "F", "first");
    LogMessage(LOG_WARN, "m", 2, "F", "second");
    // Both lines are still in the buffer here, so the expected size is 0. The ERROR call that
    // follows is what pushes them out.
    report += "two out:" + outSize();
    LogMessage(LOG_ERROR, "m", 3, "F", "third");
    report += " after error:" + outSize();

    // Now the last class is standard error. Text put on standard output
    // behind the logger's back is not flushed by a further ERROR ...
    std::fputs("raw1\n", stdout);
    LogMessage(LOG_ERROR, "m", 4, "F", "fourth");
    report += " err err:" + outSize();
    // ... but a suppressed DEBUG call counts as standard output, so the next
    // ERROR flushes it.
    LogMessage(LOG_DEBUG, "m", 5, "F", "hidden");
    report += " debug:" + outSize();
    LogMessage(LOG_ERROR, "m", 6, "F", "sixth");
    report += " debug err:" + outSize();
    return report;
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  const std::string first = "(m) L1 - F - first\n";
  const std::string second = "(m) L2 - F - second\n";
  const std::size_t stamp = 18;  // "YYYYMMDD|HH:MM:SS "
  // Worked out: 18 + 19 for the first line and 18 + 20 for the second make 75 bytes. The text
  // "raw1" with its line feed adds 5, so the last size expected is 80.
  const long twoLines = static_cast<long>(stamp + first.size() + stamp + second.size());
  const long withRaw = twoLines + 5;
  EXPECT_EQ(child.report, "two out:0 after error:" + std::to_string(twoLines) +
                              " err err:" + std::to_string(twoLines) +
                              " debug:" + std::to_string(twoLines) +
                              " debug err:" + std::to_string(withRaw));
  EXPECT_NE(child.out.find(first), std::string::npos);
  EXPECT_NE(child.out.find(second), std::string::npos);
  EXPECT_EQ(child.out.find("hidden"), std::string::npos);
  EXPECT_EQ(child.err.find("hidden"), std::string::npos);
  // The pattern has to match the whole of standard error, so it also proves the order of the lines
  // and that nothing else was written there.
  const std::regex errLines(
      R"(\d{8}\|\d\d:\d\d:\d\d \(m\) L3 - F - third\n\d{8}\|\d\d:\d\d:\d\d \(m\) L4 - F - fourth\n)"
      R"(\d{8}\|\d\d:\d\d:\d\d \(m\) L6 - F - sixth\n)");
  EXPECT_TRUE(std::regex_match(child.err, errLines)) << child.err;
}

// G holds its lines while the figures are measured, then puts the figures
// line before them: held lines keep their order and streams, and only the
// holding thread's lines wait.
TEST(LogMessage, HeldLinesFollowALineLoggedAfterThem) {
  const ChildOutcome child = RunInChild([] {
    LogHold();
    LogMessage(LOG_INFO, "m", 1, "F", "a");
    LogMessage(LOG_ERROR, "m", 2, "F", "b");
    // Joining at once means this line is already out before the holding thread goes on, which
    // fixes its place at the top of the expected output.
    std::thread([] { LogMessage(LOG_INFO, "m", 3, "F", "other thread"); }).join();
    LogMessage(LOG_DEBUG, "m", 4, "F", "hidden");
    LogMessage(LOG_INFO, "m", 5, "F", "c");
    std::fflush(stdout);
    const std::string report = "held err:" + std::to_string(SizeOnDisk("/dev/stderr"));
    // Taking the held lines also ends the holding. Otherwise the next message would be held too
    // and could not come out ahead of the replayed ones.
    const HeldLog held = LogTakeHeld();
    LogMessage(LOG_INFO, "m", 6, "F", "first");
    LogReplay(held);
    // Four lines are counted because the suppressed DEBUG call is held as well, although its
    // replay prints nothing. The count is read after LogReplay, which leaves the held lines in
    // place.
    return report + " lines:" + std::to_string(held.lines.size());
  });
  ASSERT_EQ(child.exitStatus, 0) << child.err;
  EXPECT_EQ(child.report, "held err:0 lines:4");
  const std::regex outLines(
      R"(\d{8}\|\d\d:\d\d:\d\d \(m\) L3 - F - other thread\n\d{8}\|\d\d:\d\d:\d\d \(m\) L6 - F - first\n)"
      R"(\d{8}\|\d\d:\d\d:\d\d \(m\) L1 - F - a\n\d{8}\|\d\d:\d\d:\d\d \(m\) L5 - F - c\n)");
  EXPECT_TRUE(std::regex_match(child.out, outLines)) << child.out;
  EXPECT_TRUE(std::regex_match(child.err, std::regex(R"(\d{8}\|\d\d:\d\d:\d\d \(m\) L2 - F - b\n)")))
      << child.err;
}

}  // namespace

namespace {

// After a mark, the first ERROR's message alone is kept; other levels, later
// errors and other threads' errors do not change it, and a new mark clears it.
TEST(LogMessage, FirstErrorSinceTheMarkIsKeptAlone) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogMarkErrors();
  LogMessage(LOG_WARN, "velmov4", 1, "Build", "not this %d", 1);
  EXPECT_EQ(LogFirstErrorSinceMark(), "");
  std::thread([] { LogMessage(LOG_ERROR, "velmov4", 2, "Build", "another thread's"); }).join();
  LogMessage(LOG_ERROR, "velmov4", 3, "Build", "cannot write [%s] (%s)", "pic.asm", "No space left on device");
  LogMessage(LOG_ERROR, "velmov4", 4, "Build", "[pic.asm] was not replaced");
  EXPECT_EQ(LogFirstErrorSinceMark(), "cannot write [pic.asm] (No space left on device)");
  LogMarkErrors();
  EXPECT_EQ(LogFirstErrorSinceMark(), "");
  LogMessage(LOG_ERROR, "velmov4", 5, "Build", "%s", "");
  EXPECT_EQ(LogFirstErrorSinceMark(), "");
  testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("L4 - Build - [pic.asm] was not replaced\n"), std::string::npos) << "still logged";
}

}  // namespace
