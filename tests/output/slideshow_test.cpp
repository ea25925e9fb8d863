// The slideshow cartridge: its banks hold each picture's code, sprite pack
// and screens where the control program looks for them, its programs are
// what pasmo assembles, and what does not fit is refused with the reason.
#include "output/slideshow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/core/batch_run.h"
#include "output/output_helpers.h"
#include "support/pasmo.h"

namespace {

std::string Mask() {
  std::string text;
  for (int i = 0; i < 256; ++i) text += i % 5 == 0 ? "00" : "01";
  return text;
}

// Converts `name`.png (a copy of the sample, dithered by `dither`) with
// `sprites` sprites; the files its G wrote.
SlideshowPicture Convert(const std::string& name, int sprites, float dither) {
  outtest::WriteFile(name + ".png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/examples/sample.png"));
  std::string xml = "<sprites>\n";
  for (int k = 0; k < sprites; ++k)
    xml += "<sprite x=\"" + std::to_string(30 + 50 * k) + "\" y=\"" + std::to_string(40 + 25 * k) + "\"><mask>" +
           Mask() + "</mask></sprite>\n";
  outtest::WriteFile(name + ".xml", xml + "</sprites>\n");
  BatchOptions options;
  options.settings.ditherStrength = dither;
  WrittenFiles files;
  testing::internal::CaptureStdout();
  const PictureResult result = ConvertPicture(options, name + ".png", &files);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result.status.ok());
  return {name, files[name + ".asm"], files[name + ".spr"], files[name + ".sc1"], files[name + ".sc2"]};
}

int Word(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

TEST(Slideshow, BanksHoldEachPictureWhereTheControlLooks) {
  outtest::ScratchDir scratch;
  const std::vector<SlideshowPicture> pictures = {Convert("a", 0, 0.3f), Convert("b", 3, 0.6f)};
  std::string error;
  const std::vector<uint8_t> image = SlideshowImage(pictures, 0, error);
  ASSERT_EQ(image.size(), 12u + 7 * (8 + 16384)) << error;
  const std::string cartridge(image.begin(), image.end());
  auto bank = [&](int n) { return cartridge.substr(12 + n * (8 + 16384) + 8, 16384); };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(pictures[i].name);
    const std::string code = bank(1 + 3 * i);
    EXPECT_EQ(bank(2 + 3 * i), pictures[i].screen1);
    EXPECT_EQ(bank(3 + 3 * i), pictures[i].screen2);
    // The header: the code's length from #0804 and the sprite pack as the
    // upper ROM at #C000 shows it, right after the code, padded to 2 KB.
    const int length = Word(code, 0x0800), pack = Word(code, 0x0802) - 0xC000;
    EXPECT_EQ(pack, 0x0804 + length);
    EXPECT_EQ(code.substr(pack, pictures[i].spritePack.size()), pictures[i].spritePack);
    EXPECT_EQ(code.substr(pack + pictures[i].spritePack.size(), 2048 - pictures[i].spritePack.size()),
              std::string(2048 - pictures[i].spritePack.size(), '\0'));
    // The entry: the one-line wait, then a jump over the position table,
    // which starts at #080A with the first sprite's X and Y.
    EXPECT_EQ(code.substr(0x0804, 4), std::string("\x06\x10\x10\xFE", 4));
    EXPECT_EQ(static_cast<uint8_t>(code[0x0808]), 0x18) << "JR";
    if (!pictures[i].spritePack.empty()) {
      EXPECT_EQ(Word(code, 0x080A), 2 * 30);
      EXPECT_EQ(Word(code, 0x080C), 40);
    }
    // The code ends with EI and a jump to the control's frame end.
    EXPECT_EQ(code.substr(pack - 4, 4), std::string("\xFB\xC3", 2) + std::string(1, SLIDESHOW_FRAME_END & 0xFF) +
                                            std::string(1, SLIDESHOW_FRAME_END >> 8));
  }
  // The control program starts as the cartridge does and returns at frame end.
  const std::string control = bank(0);
  EXPECT_EQ(control.substr(0x38, 2), "\xFB\xC9");
  EXPECT_EQ(static_cast<uint8_t>(control[SLIDESHOW_FRAME_END]), 0xCD) << "frame end starts with CALL read_keys";
  EXPECT_EQ(control.substr(0x07C0, 64), std::string(64, '\0')) << "the stack's room";
}

TEST(Slideshow, ProgramsAreWhatPasmoAssembles) {
  ASSERT_TRUE(pasmo::Available()) << "pasmo is missing: run tools/install-deps.sh";
  outtest::ScratchDir scratch;
  const SlideshowPicture picture = Convert("a", 2, 0.3f);
  std::string error;
  const std::vector<uint8_t> image = SlideshowImage({picture}, 7, error);
  ASSERT_FALSE(image.empty()) << error;
  const std::string cartridge(image.begin(), image.end());
  std::string pack = picture.spritePack;
  pack.resize(2048, '\0');
  outtest::WriteFile("pack.bin", pack);
  outtest::WriteFile("control.asm", SlideshowControlProgram(1, 7));
  outtest::WriteFile("picture.asm", SlideshowPictureProgram("a.asm", "pack.bin"));
  const std::pair<const char*, int> programs[] = {{"control.asm", 0}, {"picture.asm", 1}};
  for (const auto& [file, bankNumber] : programs) {
    std::map<int, std::string> theirs;
    ASSERT_TRUE(pasmo::AssembleBanks(file, theirs, error)) << file << ": " << error;
    ASSERT_EQ(theirs.size(), 1u);
    // pasmo places from its first org on: compare from there.
    const std::string ours = cartridge.substr(12 + bankNumber * (8 + 16384) + 8, 16384);
    EXPECT_EQ(outtest::FirstDifference(theirs[0], ours), "") << file;
  }
}

TEST(Slideshow, RefusesWhatDoesNotFit) {
  SlideshowPicture ok{"p", "HSP_coordinates\nRastaLoop\nHALT\n", "", std::string(16384, '\0'), std::string(16384, '\0')};
  std::string error;
  EXPECT_FALSE(SlideshowImage({ok}, 0, error).empty()) << error;
  EXPECT_EQ(SlideshowImage(std::vector<SlideshowPicture>(10, ok), 255, error).size(), 12u + 31 * (8 + 16384));
  SlideshowPicture big = ok, halfScreen = ok, oddPack = ok;
  big.rasterCode += "DEFS 14000,0\n";
  halfScreen.screen2.resize(8192);
  oddPack.spritePack = std::string(100, '\1');
  struct Case {
    const char* what;
    std::vector<SlideshowPicture> pictures;
    int seconds;
    const char* error;
  };
  const Case cases[] = {
      {"no picture", {}, 0, "1 to 10 pictures, not 0"},
      {"11 pictures", std::vector<SlideshowPicture>(11, ok), 0, "1 to 10 pictures, not 11"},
      {"256 seconds", {ok}, 256, "seconds outside 0..255"},
      {"a code bank that overflows", {ok, big}, 0, "p:"},
      {"half a screen", {halfScreen}, 0, "p: screen halves or sprite pack of the wrong size"},
      {"part of a sprite", {oddPack}, 0, "wrong size"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_TRUE(SlideshowImage(c.pictures, c.seconds, error).empty()) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
