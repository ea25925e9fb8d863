// All six files of one G on a small fixed state, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/engine.h"
#include "output/golden_helpers.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Golden, SixFilesOfOneG) {
  outtest::ScratchDir scratch;
  auto state = outtest::FixedState();
  // A period of 251 divides neither a 96-byte line nor a 2048-byte block, so misplaced data shows:
  // byte 16384, the first of the second half, is 69 and not 0.
  for (int i = 0; i < SCREEN_BYTES; ++i) state->screenImage[i] = uint8_t(i % 251);
  // The fill has overwritten the tails FixedState made, so they are set again before the fix-up
  // runs.
  outtest::SetFixedTails(state->screenImage.data());
  FixFirstWrites(*state);  // the last step of the pass these records stand for
  // Settings the writers do not act on, stored as they are.
  state->sharpenAmount = 0.25f;
  // As a float this is not exactly 0.7, so the expected "0.7" also pins the short form of the
  // number.
  state->contrastAmount = 0.7f;
  state->qualityMode = true;
  state->frames = 2;
  state->framing = Framing{FitMode::Pad, Gravity::End};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(WriteOutputs(*state));
  const std::string printed = testing::internal::GetCapturedStdout();

  struct File {
    const char* name;
    std::string bytes;
  };
  std::string screen;
  for (int i = 0; i < SCREEN_BYTES; ++i) screen += char(i % 251);
  outtest::SetFixedTails(reinterpret_cast<uint8_t*>(screen.data()));
  const std::string sc1 = screen.substr(0, SCREEN_HALF_BYTES), sc2 = screen.substr(SCREEN_HALF_BYTES);
  // Sprite 0: pen 5 then transparent; sprite 1: pen 1 everywhere.
  const std::string spr = std::string(1, '\x50') + std::string(127, '\0') + std::string(128, '\x11');
  const std::string xml = outtest::Crlf(
      "<sprites>\n\t<sprite x=\"368\" y=\"254\">\n\t\t<mask>01" + Repeat("00", 255) +
      "</mask>\n\t</sprite>\n\t<sprite x=\"10\" y=\"20\">\n\t\t<mask>" + Repeat("01", 256) +
      "</mask>\n\t</sprite>\n"
      "\t<settings dither=\"0.3\" sharpen=\"0.25\" contrast=\"0.7\" quality=\"on\" frames=\"2\" fit=\"pad\" "
      "gravity=\"end\"/>\n</sprites>\n");
  const File files[] = {
      {"piccpr.asm", outtest::Crlf(outtest::BuildScriptFor("pic"))},
      {"pic.asm", outtest::Crlf(outtest::FixedRasterCode(6))},
      {"pic.sc1", sc1},
      {"pic.sc2", sc2},
      {"pic.spr", spr},
      {"pic.xml", xml},
  };
  for (const File& f : files) {
    const std::string actual = outtest::ReadFile(f.name);
    // Compared as a plain condition, so a mismatch prints a short view instead of whole files, and
    // the remaining files are still checked.
    EXPECT_TRUE(actual == f.bytes) << f.name << ": " << outtest::FirstDifference(f.bytes, actual);
  }
  EXPECT_NE(printed.find("WARNING: 1 artefact detected\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(") L1520 - Build - done\n"), std::string::npos) << printed;
}

}  // namespace
