// The velmora-convert program as a build chain calls it: exit statuses, what
// goes to standard output and standard error, --help and --quiet. Runs the
// built program; skipped when it has not been built.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/core/batch_png.h"
#include "support/photo_picture.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(VELMORA_BINARY_DIR) + "/velmora-convert";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

class BatchProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << kProgram << " is not built";
    char pattern[] = "/tmp/velmora-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::vector<uint8_t> picture = photo::MakePhotoPicture(3);
    std::string error;
    ASSERT_TRUE(WriteRgbPng((dir_ / "pic.png").string(), picture.data(), 384, 270, error)) << error;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the program in the test's directory with the given arguments (shell words).
  ProgramRun Convert(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && '" + kProgram + "' " + args +
                                " >out.txt 2>err.txt";
    ProgramRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile((dir_ / "out.txt").string());
    run.err = ReadFile((dir_ / "err.txt").string());
    return run;
  }

  fs::path dir_;
};

TEST_F(BatchProgram, HelpGoesToStandardOutputWithStatusZero) {
  const ProgramRun run = Convert("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: velmora-convert [options] PICTURE.png...\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--output-dir DIR"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "piccpr.asm"));
}

TEST_F(BatchProgram, BadCommandLinesAndBatchesEndWithStatusOneOnStandardError) {
  struct Case {
    std::string args, message;
    bool usage;  // the usage text follows the message
  };
  const Case cases[] = {
      {"", "velmora-convert: no picture given\n", true},
      {"pic.png --dither", "velmora-convert: --dither needs a value\n", true},
      {"--contrast 2 pic.png", "velmora-convert: --contrast: 2 is outside 0..1\n", true},
      {"--frobnicate pic.png", "velmora-convert: unknown option '--frobnicate'\n", true},
      {"--sprites none.xml pic.png",
       "velmora-convert: cannot read the sprite description 'none.xml': no such file\n", false},
      {"--sprites . pic.png",
       "velmora-convert: cannot read the sprite description '.': a directory, not a file\n", false},
      {"--sprites /dev/null pic.png",
       "velmora-convert: cannot read the sprite description '/dev/null': a device, not a file\n",
       false},
      {"--preview %s.png pic.png", "velmora-convert: writing 'pic.png' would replace the picture", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = Convert(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("usage: velmora-convert") != std::string::npos, c.usage) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "piccpr.asm"));
}

TEST_F(BatchProgram, ConvertsWithTheEditorsLogFiguresAndBanner) {
  const ProgramRun run = Convert("--dither=0.6 pic.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* file : {"piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.xml"})
    EXPECT_TRUE(fs::exists(dir_ / file)) << file;
  // The editor's lines of loading and G, the figures at G, the program's own
  // line, then the library's banner.
  const size_t loaded = run.out.find("(velmov4) L401 - Build - image PNG lue 384x270x8\n");
  const size_t figures = run.out.find("(velmov4) L1480 - Build - PSNR ");
  const size_t done = run.out.find("(velmov4) L1520 - Build - done\n");
  const size_t line = run.out.find("\npic.png: ");
  const size_t banner = run.out.find("library_v046 utility library");
  ASSERT_NE(loaded, std::string::npos) << run.out;
  ASSERT_NE(figures, std::string::npos) << run.out;
  ASSERT_NE(line, std::string::npos) << run.out;
  ASSERT_NE(banner, std::string::npos) << run.out;
  EXPECT_LT(loaded, figures);
  EXPECT_LT(figures, done);
  EXPECT_LT(done, line);
  EXPECT_LT(line, banner);
  // Both show the same figures.
  const size_t psnr = run.out.find("PSNR ", figures);
  const std::string logged = run.out.substr(psnr, run.out.find('\n', psnr) - psnr);
  const std::string printed = run.out.substr(line + 1, run.out.find('\n', line + 1) - line - 1);
  EXPECT_EQ(printed.substr(printed.find("PSNR ")), logged);
}

TEST_F(BatchProgram, QuietPrintsNothingButErrors) {
  ProgramRun run = Convert("-q pic.png --preview view.png");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "view.png"));
  EXPECT_TRUE(fs::exists(dir_ / "pic.sc2"));

  // A picture that is not there: refused before anything, status 1.
  run = Convert("--quiet missing.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot read the picture 'missing.png'"), std::string::npos) << run.err;
}

// Log lines start with the time of day, and the summary ends with the time
// taken: both are blanked before outputs of two runs are compared.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() > 17 && line[8] == '|' && line[11] == ':' && line[14] == ':')
      line = "STAMP" + line.substr(17);
    const size_t in = line.rfind(" in ");
    if (line.find("pictures converted") != std::string::npos && in != std::string::npos)
      line = line.substr(0, in) + " in T s";
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST_F(BatchProgram, OneAndEightJobsGiveTheSameFilesLinesAndStatus) {
  // Pictures of a folder, a damaged one among them (a PNG cut short).
  const std::vector<std::string> names = {"d.png", "a.png", "broken.png", "c.png", "b.png", "e.png"};
  for (const char* run : {"one", "eight"}) {
    fs::create_directories(dir_ / run);
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string path = (dir_ / run / names[k]).string();
      if (names[k] == "broken.png") continue;
      const std::vector<uint8_t> picture = photo::MakePhotoPicture(static_cast<uint32_t>(k + 1));
      std::string error;
      ASSERT_TRUE(WriteRgbPng(path, picture.data(), 384, 270, error)) << error;
    }
    const std::string whole = ReadFile((dir_ / run / "a.png").string());
    std::ofstream(dir_ / run / "broken.png", std::ios::binary) << whole.substr(0, whole.size() / 3);
  }
  ProgramRun runs[2];
  const char* dirs[2] = {"one", "eight"};
  const char* jobs[2] = {"1", "8"};
  for (int r = 0; r < 2; ++r) {
    std::string args = std::string("--jobs ") + jobs[r];
    for (const std::string& name : names) args += std::string(" ") + dirs[r] + "/" + name;
    runs[r] = Convert(args);
  }
  // The failing picture's status, its message once, the others converted.
  for (const ProgramRun& run : runs) {
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("PngLib error"), std::string::npos) << run.err;
  }
  // Same lines once the directory names and times are set aside.
  auto common = [](std::string text, const std::string& dir) {
    for (size_t at; (at = text.find(dir + "/")) != std::string::npos;) text.replace(at, dir.size() + 1, "D/");
    return WithoutTimes(text);
  };
  EXPECT_EQ(common(runs[0].out, "one"), common(runs[1].out, "eight"));
  EXPECT_EQ(common(runs[0].err, "one"), common(runs[1].err, "eight"));
  const std::string out = common(runs[1].out, "eight");
  size_t at = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string line = "\n[" + std::to_string(k + 1) + "/6] D/" + names[k] + ": " +
                             (names[k] == "broken.png" ? "failed with status 7\n" : "");
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << out;
    at = found + 1;
  }
  EXPECT_NE(out.find("\n5 pictures converted, 1 failed in T s\n", at), std::string::npos) << out;
  // Every file of the converted pictures, byte for byte (the assembler texts
  // name their files: compared with the directory set aside).
  auto namesIn = [](const fs::path& dir) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
    return found;
  };
  EXPECT_EQ(namesIn(dir_ / "one"), namesIn(dir_ / "eight"));
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".png") == name.size() - 4) continue;
    const std::string a = ReadFile(entry.path().string());
    const std::string b = ReadFile((dir_ / "eight" / name).string());
    if (entry.path().extension() == ".asm") EXPECT_EQ(common(a, "one"), common(b, "eight")) << name;
    else EXPECT_TRUE(a == b) << name;
    ++compared;
  }
  EXPECT_GE(compared, 5 * 6);  // at least the six outputs of each converted picture
  EXPECT_FALSE(fs::exists(dir_ / "eight" / "brokencpr.asm"));
}

}  // namespace
