#include "app/core/output_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
  std::string input, spr, xml, cpr, asmFile, sc1, sc2, cartridge;
};

TEST(OutputPaths, DerivedFromTheInputPath) {
  const PathCase cases[] = {
      {"pic.png", "pic.spr", "pic.xml", "piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.cpr"},
      {"a.png", "a.spr", "a.xml", "acpr.asm", "a.asm", "a.sc1", "a.sc2", "a.cpr"},
      // Every ".png" is replaced, directories included; the build script only
      // matches ".pngcpr" at the end.
      {"dir.png/a.png", "dir.spr/a.spr", "dir.xml/a.xml", "dir.png/acpr.asm", "dir.asm/a.asm",
       "dir.sc1/a.sc1", "dir.sc2/a.sc2", "dir.cpr/a.cpr"},
      {"shots.png/pic.png", "shots.spr/pic.spr", "shots.xml/pic.xml", "shots.png/piccpr.asm",
       "shots.asm/pic.asm", "shots.sc1/pic.sc1", "shots.sc2/pic.sc2", "shots.cpr/pic.cpr"},
      {"pics/a.png", "pics/a.spr", "pics/a.xml", "pics/acpr.asm", "pics/a.asm", "pics/a.sc1",
       "pics/a.sc2", "pics/a.cpr"},
      // Without ".png" the last extension goes instead of overwriting nothing.
      {"pic.PNG", "pic.spr", "pic.xml", "piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.cpr"},
      {"my.dir/pic", "my.dir/pic.spr", "my.dir/pic.xml", "my.dir/piccpr.asm", "my.dir/pic.asm",
       "my.dir/pic.sc1", "my.dir/pic.sc2", "my.dir/pic.cpr"},
      {"", "", "", "cpr", "", "", "", ""},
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
  }
}

TEST(OutputPaths, StoredInTheState) {
  ConversionState state;
  SetOutputPaths(state, "pics/a.png", DeriveOutputPaths("pics/a.png"));
  EXPECT_EQ(state.inputPath, "pics/a.png");
  EXPECT_EQ(state.cprPath, "pics/acpr.asm");
  EXPECT_EQ(state.sc2Path, "pics/a.sc2");
  EXPECT_EQ(state.cartridgePath, "pics/a.cpr");
}

TEST(OutputPathsDeathTest, RefusesAnOutputThatIsTheInput) {
  ConversionState state;
  EXPECT_EXIT(SetOutputPaths(state, "", DeriveOutputPaths("")), testing::ExitedWithCode(1),
              "would replace the input picture");
}

TEST(OutputPathsDeathTest, RefusesOutputPathsTooLongForTheFileTable) {
  ConversionState state;
  // 252 + ".png" = 256 characters: the build script path grows to 259 and is
  // still accepted; one more character makes it 260.
  const std::string fits = std::string(252, 'a') + ".png";
  SetOutputPaths(state, fits, DeriveOutputPaths(fits));
  EXPECT_EQ(state.cprPath.size(), 259u);
  const std::string tooLong = std::string(253, 'a') + ".png";
  EXPECT_EXIT(SetOutputPaths(state, tooLong, DeriveOutputPaths(tooLong)), testing::ExitedWithCode(1),
              "is too long");
}

}  // namespace
