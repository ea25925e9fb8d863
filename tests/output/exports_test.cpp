// The exports of real conversions, checked by outside tools and by a decoder
// of their own: the bin files alone rebuild the preview pixel for pixel;
// pasmo makes of the asm export exactly the bin files; the C export, compiled
// on this machine, holds exactly the same bytes, and SDCC compiles it and a
// file that calls the routine without a word; the routine is the cartridge's
// raster code.
#include "output/exports.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/batch_run.h"
#include "gfx/libgfx_v012.h"
#include "output/output_helpers.h"
#include "support/pasmo.h"

namespace {

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command; its standard output and error together.
std::string Shell(const std::string& command, int& status) {
  status = std::system((command + " >run.log 2>&1").c_str());
  return outtest::ReadFile("run.log");
}

std::string RoundMask() {
  std::string text;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) text += (2 * c - 15) * (2 * c - 15) + (2 * r - 15) * (2 * r - 15) < 256 ? "01" : "00";
  return text;
}

struct Conversion {
  const char* name;
  const char* picture;
  int sprites;
  bool quality;
};

// The bin files of "pic", by piece name.
std::map<std::string, std::string> Bins() {
  std::map<std::string, std::string> bins;
  for (const ExportFile& file : EXPORT_FILES)
    if (file.piece[0] != '\0') bins[file.piece] = outtest::ReadFile(std::string("pic") + file.stem + file.extension);
  return bins;
}

int Word(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

// The picture the machine shows, from the bin files alone: 384 x 270 RGB,
// each 4-bit level n as 16n.
std::vector<uint8_t> Decode(const std::map<std::string, std::string>& bin) {
  std::array<int, 16> pens{}, spritePens{};  // spritePens[q], q = 1..15
  for (int p = 0; p < 16; ++p) pens[p] = Word(bin.at("pens"), 2 * p);
  for (int q = 1; q < 16; ++q) spritePens[q] = Word(bin.at("sprite_pens"), 2 * (q - 1));
  const std::string& writes = bin.at("pen_writes");
  const std::string& spriteWrites = bin.at("sprite_pen_writes");
  size_t w = 0, sw = 0;
  std::vector<uint8_t> picture(384 * 270 * 3);
  auto put = [&](int x, int line, int colour) {
    uint8_t* p = &picture[(line * 384 + x) * 3];
    p[0] = static_cast<uint8_t>(((colour >> 4) & 15) * 16);
    p[1] = static_cast<uint8_t>(((colour >> 8) & 15) * 16);
    p[2] = static_cast<uint8_t>((colour & 15) * 16);
  };
  for (int line = 0; line < 270; ++line) {
    for (; w < writes.size() && Word(writes, w) == line; w += 6) pens.at(Word(writes, w + 2)) = Word(writes, w + 4);
    for (; sw < spriteWrites.size() && Word(spriteWrites, sw) == line; sw += 6)
      spritePens.at(Word(spriteWrites, sw + 2)) = Word(spriteWrites, sw + 4);
    const std::string& half = line < 136 ? bin.at("screen1") : bin.at("screen2");
    const int l = line < 136 ? line : line - 136;
    for (int x = 0; x < 384; ++x) {
      const int mode0 = x / 2;
      const uint8_t byte = static_cast<uint8_t>(half[(l % 8) * 2048 + (l / 8) * 96 + mode0 / 2]);
      const int bits = mode0 % 2 == 0 ? byte : byte << 1;
      const int pen = ((bits >> 7) & 1) | ((bits >> 2) & 2) | ((bits >> 3) & 4) | ((bits << 2) & 8);
      int colour = pens[pen];
      // The sprite with the lowest number in front; pen 0 lets through.
      for (int k = 15; k >= 0; --k) {
        const int sx = Word(bin.at("sprite_places"), 6 * k) / 2, sy = Word(bin.at("sprite_places"), 6 * k + 2);
        if (Word(bin.at("sprite_places"), 6 * k + 4) == 0 || x < sx || x >= sx + 16 || line < sy || line >= sy + 16)
          continue;
        const int spritePen = bin.at("sprites")[k * 256 + (line - sy) * 16 + (x - sx)];
        if (spritePen != 0) colour = spritePens.at(spritePen);
      }
      put(x, line, colour);
    }
  }
  EXPECT_EQ(w, writes.size()) << "pen writes out of line order";
  EXPECT_EQ(sw, spriteWrites.size()) << "sprite pen writes out of line order";
  return picture;
}

// A program of this machine's C compiler that prints every array of the C
// export as bytes, little-endian, in the order of the bin pieces.
const char* const kDump = R"(#include <stdio.h>
#include "pic_export.h"
static void bytes(const void* p, size_t n) { fwrite(p, 1, n, stdout); }
static void words(const unsigned short* w, size_t n) {
  for (size_t i = 0; i < n; ++i) { putchar(w[i] & 0xFF); putchar(w[i] >> 8); }
}
int main(void) {
  bytes(pic_screen1, sizeof pic_screen1); bytes(pic_screen2, sizeof pic_screen2);
  words(pic_pens, PIC_PEN_COUNT); words(pic_sprite_pens, PIC_SPRITE_PEN_COUNT);
  words(&pic_pen_writes[0][0], 3 * PIC_PEN_WRITE_COUNT);
  words(&pic_sprite_pen_writes[0][0], 3 * PIC_SPRITE_PEN_WRITE_COUNT);
  bytes(pic_sprites, sizeof pic_sprites); words(&pic_sprite_places[0][0], 3 * PIC_SPRITE_COUNT);
  bytes(pic_display, sizeof pic_display);
  return 0;
}
)";

class ExportsOfAConversion : public testing::TestWithParam<Conversion> {};

TEST_P(ExportsOfAConversion, MeanTheSameAndShowThePreview) {
  const Conversion& c = GetParam();
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/" + c.picture));
  std::string xml = "<sprites>\n";
  for (int k = 0; k < c.sprites; ++k)
    xml += "<sprite x=\"" + std::to_string(16 + (k % 8) * 44) + "\" y=\"" +
           std::to_string(20 + (k / 8) * 120 + (k % 3) * 30) + "\"><mask>" + RoundMask() + "</mask></sprite>\n";
  outtest::WriteFile("pic.xml", xml + "</sprites>\n");
  BatchOptions options;
  options.exports = EXPORT_C | EXPORT_ASM | EXPORT_BIN;
  options.settings.qualityMode = c.quality;
  options.previewPath = "preview.png";
  testing::internal::CaptureStdout();
  const PictureResult result = ConvertPicture(options, "pic.png");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.status.ok());
  const std::map<std::string, std::string> bin = Bins();

  // The decoder, from the bin files alone.
  const auto preview = PNGRead("preview.png", 1, 0);
  ASSERT_EQ(preview->data.size(), 384u * 270 * 3);
  const std::vector<uint8_t> decoded = Decode(bin);
  long differ = 0;
  for (size_t i = 0; i < decoded.size(); i += 3)
    differ += decoded[i] != preview->data[i] || decoded[i + 1] != preview->data[i + 1] ||
              decoded[i + 2] != preview->data[i + 2];
  EXPECT_EQ(differ, 0) << "pixels the exported data shows otherwise than the preview";
  ASSERT_EQ(bin.at("sprite_places").size(), 96u);
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(Word(bin.at("sprite_places"), 6 * k + 4), k < c.sprites ? 9 : 0) << "magnification of sprite " << k;

  std::string all;
  for (const ExportFile& file : EXPORT_FILES)
    if (file.piece[0] != '\0') all += bin.at(file.piece);

  // pasmo, on a program that includes the asm export.
  ASSERT_TRUE(pasmo::Available()) << "pasmo is missing: run tools/install-deps.sh";
  outtest::WriteFile("main.asm", " org 100h\n include \"pic_export.inc\"\n");
  int status = 0;
  std::string log = Shell("pasmo --bin main.asm main.bin", status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(outtest::FirstDifference(all, outtest::ReadFile("main.bin")), "");

  // The C export compiled here holds the same bytes.
  outtest::WriteFile("dump.c", kDump);
  log = Shell("cc -std=c99 -Wall -Wextra -pedantic -Werror -o dump dump.c pic_export.c", status);
  ASSERT_EQ(status, 0) << log;
  ASSERT_EQ(std::system("./dump >dump.bin"), 0);
  EXPECT_EQ(outtest::FirstDifference(all, outtest::ReadFile("dump.bin")), "");

  // SDCC: the data and a second file that includes the header and calls
  // the routine as the header says, without a warning.
  ASSERT_TRUE(Have("sdcc")) << "sdcc is missing: run tools/install-deps.sh";
  outtest::WriteFile("user.c",
                     "#include \"pic_export.h\"\n"
                     "void show(void) { ((void (*)(void))pic_display)(); }\n"
                     "unsigned short top(void) { return pic_pens[0] + pic_pen_writes[0][2] + pic_screen1[1]; }\n");
  for (const char* file : {"pic_export.c", "user.c"}) {
    log = Shell(std::string("sdcc -mz80 -c ") + file, status);
    EXPECT_EQ(status, 0) << file << ": " << log;
    EXPECT_EQ(log, "") << file;
  }

  // The routine: IX saved, a scanline's wait, then the cartridge's raster
  // code from its first pen load to its last line block, EI, IX back, RET.
  const std::string& display = bin.at("display");
  ASSERT_GT(display.size(), 12u);
  EXPECT_EQ(display.substr(0, 6), std::string("\xDD\xE5\x06\x10\x10\xFE", 6));
  EXPECT_EQ(display.substr(display.size() - 4), "\xFB\xDD\xE1\xC9");
  const std::string cartridge = outtest::ReadFile("pic.cpr").substr(12 + 8, 16384);
  const std::string raster = display.substr(6, display.size() - 10);
  EXPECT_GT(raster.size(), 268u * 40);
  EXPECT_NE(cartridge.find(raster), std::string::npos) << "the routine is not the cartridge's raster code";
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, ExportsOfAConversion,
    testing::Values(Conversion{"sample", "examples/sample.png", 0, false},
                    Conversion{"sample3", "examples/sample.png", 3, false},
                    Conversion{"ladybird16quality", "tests/data/photos/ladybird.png", 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Exports, PrefixesAreSymbols) {
  struct Case {
    const char* base;
    const char* prefix;
  };
  const Case defaults[] = {{"pic", "pic_"}, {"my pic-2", "my_pic_2_"}, {"2024", "p2024_"}, {"", "p_"},
                           {"caf\xC3\xA9", "caf___"}};
  for (const Case& c : defaults) {
    EXPECT_EQ(DefaultExportPrefix(c.base), c.prefix) << c.base;
    EXPECT_TRUE(IsExportPrefix(DefaultExportPrefix(c.base))) << c.base;
  }
  EXPECT_TRUE(IsExportPrefix(DefaultExportPrefix(std::string(100, 'a'))));
  const std::vector<std::string> bad = {"", "1pic", "pic-", "a b", "pic.", std::string(33, 'a')};
  for (const std::string& prefix : bad) EXPECT_FALSE(IsExportPrefix(prefix)) << prefix;
  const std::vector<std::string> good = {"p", "_", "Pic_2", std::string(32, 'a')};
  for (const std::string& prefix : good) EXPECT_TRUE(IsExportPrefix(prefix)) << prefix;
}

// A raster code with a statement the routine cannot take over is refused,
// never copied into the routine as it stands.
TEST(Exports, RefuseARasterCodeTheyDoNotKnow) {
  ConversionState state;
  outtest::MakeQuietState(state, "pic.png");
  const std::string head = "HSP_coordinates\r\n\r\nRastaLoop\r\nLD HL,#0000\r\nLD (#6400),HL\r\nHALT\r\n";
  WrittenFiles files{{state.sc1Path, std::string(16384, '\0')}, {state.sc2Path, std::string(16384, '\0')},
                     {state.sprPath, ""}};
  struct Case {
    const char* tail;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"DEFS 5,0\r\nLD B,3 : DJNZ $\r\n; 1 couleurs", ""},
      {"JP #0000\r\n", "unexpected statement 'JP #0000'"},
      {"DEFS 5\r\n", "unexpected statement 'DEFS 5'"},
      {"LD Q,1\r\n", "display routine"},
  };
  for (const Case& c : cases) {
    files[state.asmPath] = head + c.tail;
    ExportData data;
    std::string error;
    const bool built = BuildExportData(state, files, data, error);
    EXPECT_EQ(built, c.error[0] == '\0') << c.tail << ": " << error;
    if (!built) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  files[state.asmPath] = "LD HL,#0000\r\n";
  ExportData data;
  std::string error;
  EXPECT_FALSE(BuildExportData(state, files, data, error));
  EXPECT_NE(error.find("RastaLoop"), std::string::npos) << error;
}

}  // namespace
