#include "app/core/output_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct PathCase {
  std::string input, spr, xml, cpr, asmFile, sc1, sc2, cartridge, detail;
};

// Refused with status 1 and a message containing `message`; returns whether
// it was, the state keeping its paths.
::testing::AssertionResult Refused(ConversionState& state, const std::string& input, const std::string& message) {
  const std::string before = state.inputPath;
  testing::internal::CaptureStderr();
  const Status status = SetOutputPaths(state, input, DeriveOutputPaths(input));
  const std::string err = testing::internal::GetCapturedStderr();
  if (status.ok()) return ::testing::AssertionFailure() << input << " was accepted";
  if (status.exitStatus() != 1) return ::testing::AssertionFailure() << "status " << status.exitStatus();
  if (err.find(message) == std::string::npos) return ::testing::AssertionFailure() << err;
  if (state.inputPath != before) return ::testing::AssertionFailure() << "the state changed";
  return ::testing::AssertionSuccess();
}

TEST(OutputPaths, DerivedFromTheInputPath) {
  const PathCase cases[] = {
      {"pic.png", "pic.spr", "pic.xml", "piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.cpr", "pic-detail.png"},
      {"a.png", "a.spr", "a.xml", "acpr.asm", "a.asm", "a.sc1", "a.sc2", "a.cpr", "a-detail.png"},
      // Every ".png" of the file name is replaced, never one of a folder; the
      // build script only matches ".pngcpr" at the end.
      {"dir.png/a.png", "dir.png/a.spr", "dir.png/a.xml", "dir.png/acpr.asm", "dir.png/a.asm",
       "dir.png/a.sc1", "dir.png/a.sc2", "dir.png/a.cpr", "dir.png/a-detail.png"},
      {"shots.png/pic.png", "shots.png/pic.spr", "shots.png/pic.xml", "shots.png/piccpr.asm",
       "shots.png/pic.asm", "shots.png/pic.sc1", "shots.png/pic.sc2", "shots.png/pic.cpr",
       "shots.png/pic-detail.png"},
      {"a.png.png", "a.spr.spr", "a.xml.xml", "a.pngcpr.asm", "a.asm.asm", "a.sc1.sc1", "a.sc2.sc2",
       "a.cpr.cpr", "a.png-detail.png"},
      {"x.png/my.dir/pic", "x.png/my.dir/pic.spr", "x.png/my.dir/pic.xml", "x.png/my.dir/piccpr.asm",
       "x.png/my.dir/pic.asm", "x.png/my.dir/pic.sc1", "x.png/my.dir/pic.sc2", "x.png/my.dir/pic.cpr",
       "x.png/my.dir/pic-detail.png"},
      {"pics/a.png", "pics/a.spr", "pics/a.xml", "pics/acpr.asm", "pics/a.asm", "pics/a.sc1",
       "pics/a.sc2", "pics/a.cpr", "pics/a-detail.png"},
      // Without ".png" the last extension goes instead of overwriting nothing.
      {"pic.PNG", "pic.spr", "pic.xml", "piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.cpr", "pic-detail.png"},
      {"my.dir/pic", "my.dir/pic.spr", "my.dir/pic.xml", "my.dir/piccpr.asm", "my.dir/pic.asm",
       "my.dir/pic.sc1", "my.dir/pic.sc2", "my.dir/pic.cpr", "my.dir/pic-detail.png"},
      {"", "", "", "cpr", "", "", "", "", "-detail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    OutputPaths p = DeriveOutputPaths(c.input);
    EXPECT_EQ(p.spr, c.spr);
    EXPECT_EQ(p.xml, c.xml);
    EXPECT_EQ(p.cpr, c.cpr);
    EXPECT_EQ(p.asmFile, c.asmFile);
    EXPECT_EQ(p.sc1, c.sc1);
    EXPECT_EQ(p.sc2, c.sc2);
    EXPECT_EQ(p.cartridge, c.cartridge);
    EXPECT_EQ(p.detail, c.detail);
  }
}

// Frame B's files of a two-frame G: extensions no other output has, so no
// other picture's outputs can take their names; and a picture so named is
// refused like any other that would be its own output.
TEST(OutputPaths, SecondFrameFilesHaveNamesOfTheirOwn) {
  const struct {
    const char* input;
    const char* asm2;
    const char* sc3;
    const char* sc4;
  } cases[] = {
      {"pic.png", "pic.asm2", "pic.sc3", "pic.sc4"},
      {"shots.png/a.png.png", "shots.png/a.asm2.asm2", "shots.png/a.sc3.sc3", "shots.png/a.sc4.sc4"},
      {"my.dir/pic", "my.dir/pic.asm2", "my.dir/pic.sc3", "my.dir/pic.sc4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const OutputPaths p = DeriveOutputPaths(c.input);
    EXPECT_EQ(p.asm2, c.asm2);
    EXPECT_EQ(p.sc3, c.sc3);
    EXPECT_EQ(p.sc4, c.sc4);
    // Never one of the single-frame outputs of any picture.
    for (const char* extension : {".spr", ".xml", ".asm", ".sc1", ".sc2", ".cpr", ".png"})
      for (const std::string* path : {&p.asm2, &p.sc3, &p.sc4})
        EXPECT_FALSE(path->ends_with(extension)) << *path;
  }
  ConversionState state;
  EXPECT_TRUE(Refused(state, "pic.asm2", "output path [pic.asm2] would replace the input"));
  EXPECT_TRUE(Refused(state, "art/pic.sc4", "output path [art/pic.sc4] would replace the input"));
}

TEST(OutputPaths, StoredInTheState) {
  ConversionState state;
  ASSERT_TRUE(SetOutputPaths(state, "pics/a.png", DeriveOutputPaths("pics/a.png")).ok());
  EXPECT_EQ(state.inputPath, "pics/a.png");
  EXPECT_EQ(state.cprPath, "pics/acpr.asm");
  EXPECT_EQ(state.sc2Path, "pics/a.sc2");
  EXPECT_EQ(state.cartridgePath, "pics/a.cpr");
}

TEST(OutputPaths, RefusesAnOutputThatIsTheInput) {
  ConversionState state;
  EXPECT_TRUE(Refused(state, "", "would replace the input picture"));
  // A picture named like a cartridge would be its own cartridge.
  EXPECT_TRUE(Refused(state, "shots/pic.cpr", "output path [shots/pic.cpr] would replace the input"));
}

TEST(OutputPaths, RefusesOutputPathsTooLongForTheFileTable) {
  ConversionState state;
  // In a folder of 10 characters: 11 + 237 + ".png" = 252 characters, the
  // detail mask's path (the longest output) grows to 259 and is still
  // accepted; one more character makes it 260.
  const std::string folder = std::string(10, 'd') + "/";
  const std::string fits = folder + std::string(237, 'a') + ".png";
  ASSERT_TRUE(SetOutputPaths(state, fits, DeriveOutputPaths(fits)).ok());
  EXPECT_EQ(state.detailPath.size(), 259u);
  EXPECT_TRUE(Refused(state, folder + std::string(238, 'a') + ".png", "is too long"));
  const std::string tooLong = std::string(5, 'd') + "/" + std::string(250, 'a') + ".png";
  EXPECT_TRUE(Refused(state, tooLong, "is too long"));
}

// A line break in the picture's path would cut the lines of the build
// script and the raster code that name it: refused before anything is read.
TEST(OutputPaths, RefusesPathsWithALineBreak) {
  ConversionState state;
  EXPECT_TRUE(Refused(state, "two\nlines.png", "holds a line break"));
  EXPECT_TRUE(Refused(state, "folder\nname/pic.png", "holds a line break"));
  // Outputs in another folder than the picture.
  OutputPaths paths = DeriveOutputPaths("pic.png");
  paths.asmFile = "out\nput/pic.asm";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SetOutputPaths(state, "pic.png", paths).ok());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[out\nput/pic.asm] holds a line break"),
            std::string::npos);
  EXPECT_TRUE(SetOutputPaths(state, "one line.png", DeriveOutputPaths("one line.png")).ok());
}

// A picture name of 248 characters (244 and ".png") gives a detail mask name (the longest
// output name) of 255, the most a file name may have; one more is refused at
// once, naming the cause.
TEST(OutputPaths, RefusesFileNamesLongerThanTheFolderTakes) {
  ConversionState state;
  const std::string fits = std::string(244, 'a') + ".png";
  ASSERT_TRUE(SetOutputPaths(state, fits, DeriveOutputPaths(fits)).ok());
  EXPECT_EQ(state.detailPath.size(), 255u);
  const std::string tooLong = std::string(245, 'a') + ".png";
  EXPECT_TRUE(Refused(state, tooLong, "256 characters long, more than the 255 its folder takes"));
}

// A picture reached through a link to one of its own outputs (pic.png ->
// pic.asm or pic.xml) is refused before anything is read or written.
TEST(OutputPaths, RefusesAPictureThatIsLinkedToAnOutput) {
  const fs::path dir = fs::temp_directory_path() / ("velmora_link_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* target : {"pic.asm", "pic.xml", "piccpr.asm"}) {
    SCOPED_TRACE(target);
    const std::string picture = (dir / "pic.png").string();
    const std::string real = (dir / target).string();
    { std::ofstream(real) << "the user's " << target; }
    fs::remove(picture);
    fs::create_symlink(target, picture);
    ConversionState state;
    EXPECT_TRUE(Refused(state, picture, "is the same file as the input picture"));
    std::ifstream in(real);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, std::string("the user's ") + target);
    fs::remove(real);
  }
  // The same file under another spelling, before any output exists.
  EXPECT_TRUE(IsSameFile((dir / "pic.asm").string(), (dir / "." / "pic.asm").string()));
  EXPECT_FALSE(IsSameFile((dir / "pic.asm").string(), (dir / "pic.sc1").string()));
  fs::remove_all(dir);
}

}  // namespace
