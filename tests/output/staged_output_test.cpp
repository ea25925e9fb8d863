// A G that fails must leave every previous output as it was, and writers of
// one output at the same time must each publish whole files only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output/output_helpers.h"
#include "output/writers.h"
#include "output/staged_output.h"

namespace {

const std::vector<std::string> kOutputs = {"piccpr.asm", "pic.asm", "pic.sc1",
                                           "pic.sc2",    "pic.spr", "pic.xml"};

std::unique_ptr<ConversionState> SmallState(const std::string& picture = "pic.png") {
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, picture);
  state->spriteCount = 1;
  state->sprites[0].x = 8;
  state->sprites[0].mask.fill(1);
  return state;
}

void WriteOldOutputs() {
  for (const std::string& name : kOutputs) outtest::WriteFile(name, "old " + name);
}

// G with its log (both streams) kept in `printed`.
bool QuietG(ConversionState& state, std::string* printed = nullptr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool written = WriteOutputs(state);
  const std::string text =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  if (printed != nullptr) *printed = text;
  return written;
}

TEST(StagedOutput, SuccessLeavesOnlyTheOutputs) {
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  auto state = SmallState();
  std::string printed;
  ASSERT_TRUE(QuietG(*state, &printed));
  std::vector<std::string> expected = kOutputs;
  expected.push_back("pic.cpr");  // the cartridge, written after the six
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outtest::ListDir("."), expected);  // no staging file either
  for (const std::string& name : kOutputs) {
    EXPECT_NE(outtest::ReadFile(name).rfind("old ", 0), 0u) << name << " was not replaced";
  }
  size_t at = 0;
  for (const char* line : {") L1462 ", ") L1478 ", ") L1484 ", ") L1600 ", ") L1603 ",
                           ") L1520 - Build - done\n"}) {
    at = printed.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " missing or out of order in\n" << printed;
  }
}

TEST(StagedOutput, AnEmptyDirectoryWhereAnOutputGoesIsReplaced) {
  outtest::ScratchDir scratch;
  ASSERT_EQ(::system("mkdir pic.sc2"), 0);
  auto state = SmallState();
  ASSERT_TRUE(QuietG(*state));
  EXPECT_EQ(outtest::ReadFile("pic.sc2").size(), 16384u);
}

// What a G with room to spare writes for SmallState.
std::vector<std::string> CompleteOutputs() {
  outtest::ScratchDir elsewhere;
  auto state = SmallState();
  EXPECT_TRUE(QuietG(*state));
  std::vector<std::string> files;
  for (const std::string& name : kOutputs) files.push_back(outtest::ReadFile(name));
  return files;
}

// After a failed G every output is its old version and nothing else is left
// beside them but `extra`; then, the obstacle gone, G writes all six whole.
void ExpectOldOutputsOnly(const std::string& extra) {
  for (const std::string& name : kOutputs) {
    if (name != extra) {
      EXPECT_EQ(outtest::ReadFile(name), "old " + name);
    }
  }
  std::vector<std::string> names = kOutputs;
  if (!extra.empty() && std::find(names.begin(), names.end(), extra) == names.end()) {
    names.push_back(extra);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(outtest::ListDir("."), names);
}

class DirectoryInTheWay : public ::testing::TestWithParam<int> {};

// A directory that cannot be removed stands where one output goes: G says
// so and fails, no output is replaced, and the state is ready for another G.
TEST_P(DirectoryInTheWay, NothingIsReplaced) {
  const std::string blocked = kOutputs[GetParam()];
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  ASSERT_EQ(std::remove(blocked.c_str()), 0);
  ASSERT_EQ(::system(("mkdir " + blocked + " && touch " + blocked + "/keep").c_str()), 0);
  auto state = SmallState();
  std::string printed;
  EXPECT_FALSE(QuietG(*state, &printed));
  EXPECT_NE(printed.find("cannot replace [" + blocked + "]: a directory stands there"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("L1751 - Build - G failed"), std::string::npos) << printed;
  EXPECT_TRUE(outtest::FileExists(blocked + "/keep"));
  ExpectOldOutputsOnly(blocked);
  ASSERT_EQ(::system(("rm -r " + blocked).c_str()), 0);
  EXPECT_TRUE(QuietG(*state));
  const std::vector<std::string> complete = CompleteOutputs();
  for (size_t i = 0; i < kOutputs.size(); ++i) EXPECT_EQ(outtest::ReadFile(kOutputs[i]), complete[i]);
}

INSTANTIATE_TEST_SUITE_P(EachOutput, DirectoryInTheWay, ::testing::Range(0, 6),
                         [](const auto& info) {
                           std::string name = kOutputs[info.param];
                           for (char& c : name) if (c == '.') c = '_';
                           return name;
                         });

// Writes that fail for want of space (a file size limit stands in for a full
// disk): G fails and every output keeps its old version.
class FullDisk : public ::testing::TestWithParam<int> {};

TEST_P(FullDisk, OutputsKeepTheirOldVersion) {
  const int limit = GetParam();
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  // In a child: the limit must not reach the rest of the tests.
  EXPECT_EXIT(
      {
        outtest::LimitFileSize(limit);
        auto state = SmallState();
        std::exit(WriteOutputs(*state) ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "");
  ExpectOldOutputsOnly("");
}

// Below the size of the build script (buffered until the close), and between
// the screen size and the raster code's size (fails while appending).
INSTANTIATE_TEST_SUITE_P(Limits, FullDisk, ::testing::Values(1000, 20000));

// A read-only folder: the editor's G must fail without ending the process.
TEST(StagedOutput, ReadOnlyFolderFailsAndKeepsTheOutputs) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  outtest::ScratchDir scratch;
  WriteOldOutputs();
  ASSERT_EQ(::system("chmod a-w ."), 0);
  auto state = SmallState();
  std::string printed;
  const bool written = QuietG(*state, &printed);
  ASSERT_EQ(::system("chmod u+w ."), 0);
  EXPECT_FALSE(written);
  EXPECT_NE(printed.find("cannot create"), std::string::npos) << printed;
  ExpectOldOutputsOnly("");
}

// Picture names of 249 to 252 characters: the build script's name reaches the
// 255-character limit of a file name, the staging names stay within it.
TEST(StagedOutput, LongestNamesAreWritten) {
  for (size_t length : {249u, 252u}) {
    outtest::ScratchDir scratch;
    const std::string picture = std::string(length - 4, 'p') + ".png";
    auto state = SmallState(picture);
    ASSERT_TRUE(QuietG(*state)) << length;
    EXPECT_EQ(outtest::ListDir(".").size(), 7u);  // the six and the cartridge
    EXPECT_EQ(outtest::ReadFile(state->sc1Path).size(), 16384u);
  }
}

TEST(StagingPath, HiddenBesideTheOutputWithinTheNameLimit) {
  struct Case {
    std::string path;
    unsigned serial;
    std::string expected;
  };
  const std::string longName(260, 'n');
  const Case cases[] = {
      {"dir/pic.asm", 0, "dir/.pic.asm.42-0.tmp"},
      {"pic.asm", 7, ".pic.asm.42-7.tmp"},
      {"a/" + longName, 12, "a/." + longName.substr(0, 255 - 11) + ".42-12.tmp"},
  };
  for (const Case& c : cases) {
    const std::string staged = StagingPathFor(c.path, 42, c.serial, 255);
    EXPECT_EQ(staged, c.expected);
    EXPECT_LE(staged.size() - staged.find_last_of('/') - 1, 255u);
  }
}

// A link planted at the next staging names is never written through.
TEST(StagedOutput, StagingNeverFollowsALink) {
  outtest::ScratchDir scratch;
  outtest::WriteFile("victim", "precious");
  StagedOutput first;
  ASSERT_TRUE(BeginOutput(first, "pic.asm"));
  const size_t dash = first.writePath.rfind('-');
  const unsigned serial = static_cast<unsigned>(std::stoul(first.writePath.substr(dash + 1)));
  for (unsigned next = serial + 1; next <= serial + 3; ++next) {
    const std::string planted =
        StagingPathFor("pic.asm", static_cast<unsigned long>(::getpid()), next, 255);
    ASSERT_EQ(::symlink("victim", planted.c_str()), 0);
  }
  StagedOutput second;
  ASSERT_TRUE(BeginOutput(second, "pic.asm"));
  AppendText(second, "new\n");
  ASSERT_TRUE(FinishOutput(second));
  EXPECT_EQ(outtest::ReadFile("victim"), "precious");
  EXPECT_EQ(outtest::ReadFile("pic.asm"), "new\r\n");
  DropOutput(first);
  EXPECT_FALSE(outtest::FileExists(first.writePath));
}

// Outputs whose sync was left for later are synced together; one that cannot
// be synced is reported and dropped, the others stay ready to publish.
TEST(StagedOutput, SyncedTogetherAndAFailedSyncDropsOnlyItsOutput) {
  outtest::ScratchDir scratch;
  StagedOutput outs[3];
  const char* names[3] = {"a.asm", "b.asm", "c.asm"};
  for (int i = 0; i < 3; ++i) {
    outs[i].syncLater = true;
    ASSERT_TRUE(BeginOutput(outs[i], names[i]));
    AppendText(outs[i], "text\n");
    ASSERT_TRUE(CloseOutput(outs[i]));
  }
  ASSERT_TRUE(SyncOutputs(outs, 3));
  // b's staging file goes missing before the next sync.
  ASSERT_EQ(std::remove(outs[1].writePath.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SyncOutputs(outs, 3));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(") L1531 - Build - [b.asm] was not replaced"), std::string::npos) << errors;
  EXPECT_TRUE(outs[1].writePath.empty());
  for (int i : {0, 2}) {
    ASSERT_TRUE(PublishOutput(outs[i]));
    EXPECT_EQ(outtest::ReadFile(names[i]), "text\r\n");
  }
  EXPECT_FALSE(outtest::FileExists("b.asm"));
}

// A replaced output held across its rename stays the old file until it is
// released; a link is held as the link, and a missing output holds nothing.
TEST(ReplacedFiles, HeldAcrossTheRenameThenReleased) {
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.asm", "old");
  outtest::WriteFile("target", "kept");
  ASSERT_EQ(::symlink("target", "link.asm"), 0);
  ReplacedFiles replaced;
  for (const char* name : {"pic.asm", "link.asm", "missing.asm"}) HoldReplaced(replaced, name);
  ASSERT_EQ(replaced.held.size(), 2u);
  struct stat old {};
  ASSERT_EQ(::stat("pic.asm", &old), 0);
  for (const char* name : {"pic.asm", "link.asm"}) {
    StagedOutput out;
    ASSERT_TRUE(BeginOutput(out, name));
    AppendText(out, "new\n");
    ASSERT_TRUE(FinishOutput(out));
  }
  struct stat held {};
  ASSERT_EQ(::fstat(replaced.held[0], &held), 0);
  EXPECT_EQ(held.st_ino, old.st_ino);
  EXPECT_EQ(held.st_nlink, 0u);  // no name left, its blocks not yet freed
  ASSERT_EQ(::fstat(replaced.held[1], &held), 0);
  EXPECT_TRUE(S_ISLNK(held.st_mode));
  EXPECT_EQ(outtest::ReadFile("pic.asm"), "new\r\n");
  EXPECT_EQ(outtest::ReadFile("link.asm"), "new\r\n");
  EXPECT_EQ(outtest::ReadFile("target"), "kept");
  ReleaseReplaced(replaced);
  EXPECT_TRUE(replaced.held.empty());
  EXPECT_EQ(replaced.releasing.size(), 2u);
}

// The copy a writer keeps is the text as given, before the line feeds are
// stored as CR LF, whatever the append.
TEST(StagedOutput, TextCopyHoldsWhatWasAppended) {
  outtest::ScratchDir scratch;
  std::string copy;
  StagedOutput out;
  ASSERT_TRUE(BeginOutput(out, "pic.asm"));
  out.textCopy = &copy;
  AppendText(out, "LD B,4\nNOP\n");
  AppendFormat(out, "LD HL,#%04X\n", 0x1234);
  AppendFormat(out, "%s\n", std::string(700, 'x').c_str());  // beyond the small buffer
  ASSERT_TRUE(FinishOutput(out));
  const std::string expected = "LD B,4\nNOP\nLD HL,#1234\n" + std::string(700, 'x') + "\n";
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(outtest::ReadFile("pic.asm"), outtest::Crlf(expected));
}

// A pipe (or a device) where an output goes is written into, never replaced
// by a plain file.
TEST(StagedOutput, APipeIsWrittenInPlace) {
  outtest::ScratchDir scratch;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::string received;
  std::thread reader([&] {
    FILE* in = std::fopen("pipe", "rb");
    if (in == nullptr) return;
    char buffer[64];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) received.append(buffer, n);
    std::fclose(in);
  });
  StagedOutput out;
  ASSERT_TRUE(BeginOutput(out, "pipe"));
  AppendText(out, "through\n");
  EXPECT_TRUE(FinishOutput(out));
  reader.join();
  EXPECT_EQ(received, "through\r\n");
  struct stat info {};
  ASSERT_EQ(::stat("pipe", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(outtest::ListDir("."), std::vector<std::string>{"pipe"});
}

// Threads of one process writing one output at once (as a batch running
// pictures in parallel might): the output is always one writer's whole file.
TEST(StagedOutput, ConcurrentWritersPublishWholeFiles) {
  outtest::ScratchDir scratch;
  constexpr int kThreads = 8;
  auto contentOf = [](int writer) { return std::string(1000 + 777 * writer, char('a' + writer)); };
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string bytes = contentOf(t);
      for (int round = 0; round < 40; ++round) {
        StagedOutput out;
        if (!BeginOutput(out, "shared.sc1")) {
          ++failures[t];
          continue;
        }
        AppendBytes(out, bytes.data(), bytes.size() / 2);
        AppendBytes(out, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        if (!FinishOutput(out)) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "writer " << t;
  const std::string published = outtest::ReadFile("shared.sc1");
  ASSERT_FALSE(published.empty());
  const int writer = published[0] - 'a';
  ASSERT_TRUE(writer >= 0 && writer < kThreads);
  EXPECT_EQ(published, contentOf(writer));
  EXPECT_EQ(outtest::ListDir("."), std::vector<std::string>{"shared.sc1"});
}

}  // namespace
