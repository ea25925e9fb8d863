// The six outputs of three reference conversions made by an independent
// implementation, compared byte for byte: the editor's start on a relative
// "ref.png" in an empty folder (with the case's sprite description beside
// it), the sliders of the case, one conversion pass, then G.
//
// The reference files are read from ../shared/reference at run time; the
// test skips when they are not there. A difference in the screens, the sprite
// pack or the numbers of the raster code points at the conversion; one in the
// fixed texts points at the writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/start_run.h"
#include "convert/engine.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

struct ReferenceCase {
  const char* name;
  float dither, sharpen, contrast;
};

std::string ReferenceRoot() {
  return std::filesystem::weakly_canonical(std::filesystem::path(VELMORA_SOURCE_DIR) / ".." /
                                           "shared" / "reference")
      .string();
}

// Log lines from the module name on, as the reference's log.txt holds them.
std::vector<std::string> LogTails(const std::string& text) {
  std::vector<std::string> tails;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("(velmov4)");
    if (at != std::string::npos) tails.push_back(line.substr(at));
  }
  return tails;
}

class ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceTest, SixOutputsAndLogMatchTheReference) {
  const ReferenceCase& c = GetParam();
  const std::string root = ReferenceRoot();
  const std::string caseDir = root + "/" + c.name;
  if (!outtest::FileExists(root + "/ref.png") || !outtest::FileExists(caseDir + "/ref.asm")) {
    GTEST_SKIP() << "no reference conversions at " << root;
  }

  outtest::ScratchDir scratch;
  outtest::WriteFile("ref.png", outtest::ReadFile(root + "/ref.png"));
  if (outtest::FileExists(caseDir + "/start.xml")) {
    outtest::WriteFile("ref.xml", outtest::ReadFile(caseDir + "/start.xml"));
  }

  auto state = std::make_unique<ConversionState>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(StartConversionRun(*state, "ref.png").ok());
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  state->ditherStrength = c.dither;
  state->sharpenAmount = c.sharpen;
  state->contrastAmount = c.contrast;
  AdjustPicture(*state);
  ASSERT_TRUE(RunConversionPass(*state).ok());
  ASSERT_TRUE(WriteOutputs(*state));
  const std::string printed = testing::internal::GetCapturedStdout();

  for (const char* file : {"refcpr.asm", "ref.asm", "ref.sc1", "ref.sc2", "ref.spr", "ref.xml"}) {
    bool present = false;
    const std::string actual = outtest::ReadFile(file, &present);
    ASSERT_TRUE(present) << file << " was not written";
    const std::string expected = outtest::ReadFile(caseDir + "/" + file);
    // The reference stores no settings: its sprites part must be ours.
    const bool description = std::string(file) == "ref.xml";
    const std::string difference =
        outtest::FirstDifference(expected, description ? outtest::SpritesPart(actual) : actual);
    EXPECT_TRUE(difference.empty()) << c.name << "/" << file << ": " << difference;
  }
  // The settings line holds the case's bars.
  PictureSettings settings;
  settings.ditherStrength = c.dither;
  settings.sharpenAmount = c.sharpen;
  settings.contrastAmount = c.contrast;
  EXPECT_NE(outtest::ReadFile("ref.xml").find(outtest::Crlf(SettingsElement(settings))), std::string::npos);

  // Every line of the reference log appears, in order (other lines may lie
  // between them).
  const std::vector<std::string> ours = LogTails(printed);
  size_t next = 0;
  for (const std::string& wanted : LogTails(outtest::ReadFile(caseDir + "/log.txt"))) {
    while (next < ours.size() && ours[next] != wanted) ++next;
    EXPECT_LT(next, ours.size()) << "log line missing or out of order: " << wanted << "\nlog:\n"
                                 << printed;
    if (next < ours.size()) ++next;
  }
  // Nothing but log lines and the artefact warning goes to standard output;
  // the reference printed nothing else.
  EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
  // Only the six outputs, the cartridge and the inputs are left in the folder.
  std::vector<std::string> expectedNames = {"ref.asm", "ref.cpr", "ref.png", "ref.sc1",
                                            "ref.sc2", "ref.spr", "ref.xml", "refcpr.asm"};
  EXPECT_EQ(outtest::ListDir("."), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceTest,
                         ::testing::Values(ReferenceCase{"sprites", 0.3f, 0.0f, 0.0f},
                                           ReferenceCase{"sliders", 0.5f, 0.5f, 0.25f},
                                           ReferenceCase{"overlap", 0.3f, 0.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
