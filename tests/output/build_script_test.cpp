// The cartridge build script: a fixed text with four file names, compared
// whole with the text as the format gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "output/golden_helpers.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

// The picture path has a folder part, which must survive in the script's own path and in all four
// quoted names: pics/a.png gives pics/acpr.asm, reading 'pics/a.asm' and so on.
TEST(BuildScript, WholeTextWithTheFourNamesOfARelativePicturePath) {
  outtest::ScratchDir scratch;
  ASSERT_EQ(::system("mkdir pics"), 0);
  auto state = std::make_unique<ConversionState>();
  outtest::SetPathsFor(*state, "pics/a.png");
  ASSERT_EQ(state->cprPath, "pics/acpr.asm");
  // With a script already at the target path the run has to replace it; leftover text would fail
  // the whole comparison below, a second file the listing.
  outtest::WriteFile("pics/acpr.asm", "an older script, longer than the new one would be? no");
  ASSERT_TRUE(outtest::RunBuildScript(*state));
  const std::string actual = outtest::ReadFile("pics/acpr.asm");
  const std::string expected = outtest::Crlf(outtest::BuildScriptFor("pics/a"));
  EXPECT_TRUE(outtest::FirstDifference(expected, actual).empty())
      << outtest::FirstDifference(expected, actual);
  // Closed and renamed: nothing else is left beside it.
  EXPECT_EQ(outtest::ListDir("pics"), std::vector<std::string>{"acpr.asm"});
}

TEST(BuildScript, UnlockSequenceIsTheSeventeenPublishedBytes) {
  outtest::ScratchDir scratch;
  auto state = std::make_unique<ConversionState>();
  outtest::SetPathsFor(*state, "a.png");
  ASSERT_TRUE(outtest::RunBuildScript(*state));
  const std::string text = outtest::ReadFile("acpr.asm");
  const std::string head = "asicunlockseq: defb ";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  // Lines end in CR LF, so the first CR after the label closes the list.
  const std::string list = text.substr(at + head.size(), text.find('\r', at) - at - head.size());
  // Given as numbers rather than through BuildScriptFor, so a slip shared by the writer and the
  // golden text still fails.
  const unsigned char published[17] = {0xff, 0x00, 0xff, 0x77, 0xb3, 0x51, 0xa8, 0xd4, 0x62,
                                       0x39, 0x9c, 0x46, 0x2b, 0x15, 0x8a, 0xcd, 0xee};
  // Seventeen entries of three characters and sixteen commas make 51 + 16 = 67. With that length
  // held, entry i starts at 4 * i and no index below leaves the string.
  ASSERT_EQ(list.size(), 17u * 4 - 1);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(list[4 * i], '#');
    EXPECT_EQ(std::strtol(list.substr(4 * i + 1, 2).c_str(), nullptr, 16), published[i]) << i;
    if (i < 16) {
      EXPECT_EQ(list[4 * i + 3], ',');
    }
  }
}

}  // namespace
