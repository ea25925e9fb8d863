// The snapshot of a real conversion: its header as the format lays it out,
// the screens and sprite pack where the program finds them, the raster code
// byte for byte as in the cartridge, the program as pasmo assembles it; and
// the refusals (a program too large, pieces of the wrong size).
#include "output/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/batch_run.h"
#include "asm/assembler.h"
#include "output/machine_setup.h"
#include "output/output_helpers.h"
#include "support/pasmo.h"

namespace {

std::string Mask() {
  std::string text;
  for (int i = 0; i < 256; ++i) text += (i / 16 + i % 16) % 3 == 0 ? "00" : "01";
  return text;
}

// Converts pic.png (the sample) with `sprites` sprites and --sna in the
// scratch folder.
void ConvertWithSnapshot(int sprites) {
  outtest::WriteFile("pic.png", outtest::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/examples/sample.png"));
  std::string xml = "<sprites>\n";
  for (int k = 0; k < sprites; ++k)
    xml += "<sprite x=\"" + std::to_string(20 + 40 * k) + "\" y=\"" + std::to_string(30 + 20 * k) +
           "\"><mask>" + Mask() + "</mask></sprite>\n";
  outtest::WriteFile("pic.xml", xml + "</sprites>\n");
  BatchOptions options;
  options.snapshot = true;
  testing::internal::CaptureStdout();
  const PictureResult result = ConvertPicture(options, "pic.png");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.status.ok());
}

int Word(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

TEST(Snapshot, HeaderStartsTheProgramOnA6128PlusWithRomsOff) {
  outtest::ScratchDir scratch;
  ConvertWithSnapshot(2);
  const std::string sna = outtest::ReadFile("pic.sna");
  ASSERT_EQ(sna.size(), static_cast<size_t>(SNAPSHOT_BYTES));
  EXPECT_EQ(sna.substr(0, 8), "MV - SNA");
  struct Field {
    const char* what;
    size_t offset;
    int bytes;
    int value;
  };
  const Field fields[] = {
      {"version", 0x10, 1, 3},
      {"IFF0 (interrupts off at the entry)", 0x1B, 1, 0},
      {"IFF1", 0x1C, 1, 0},
      {"SP", 0x21, 2, SNAPSHOT_STACK},
      {"PC", 0x23, 2, SNAPSHOT_ENTRY},
      {"interrupt mode", 0x25, 1, 1},
      {"Gate Array: mode 0, both ROMs off", 0x40, 1, 0x8C},
      {"RAM configuration", 0x41, 1, 0},
      {"CRTC R1, characters shown", 0x43 + 1, 1, 48},
      {"CRTC R6, rows shown", 0x43 + 6, 1, 34},
      {"CRTC R12, screen at #C000", 0x43 + 12, 1, 0x30},
      {"CRTC R13", 0x43 + 13, 1, 0},
      {"memory size in KB", 0x6B, 2, 64},
      {"machine type 6128 Plus", 0x6D, 1, 4},
      {"CRTC type", 0xA4, 1, 3},
  };
  for (const Field& f : fields) {
    const int got = f.bytes == 1 ? static_cast<uint8_t>(sna[f.offset]) : Word(sna, f.offset);
    EXPECT_EQ(got, f.value) << f.what;
  }
  // The header's CRTC registers are those the program loads.
  std::string values = SETUP_CRTC_DATA;
  values = values.substr(values.find("defb") + 4);
  for (int r = 0; r < 16; ++r) {
    const size_t comma = values.find_first_of(",\n");
    const std::string v = pasmo::Trim(values.substr(0, comma));
    const int value = v[0] == '#' ? std::stoi(v.substr(1), nullptr, 16) : std::stoi(v);
    EXPECT_EQ(static_cast<uint8_t>(sna[0x43 + r]), value) << "CRTC R" << r;
    values = values.substr(comma + 1);
  }
  const std::string ram = sna.substr(SNAPSHOT_HEADER_BYTES);
  EXPECT_EQ(ram.substr(0x38, 2), "\xFB\xC9") << "the interrupt handler: EI, RET";
  EXPECT_EQ(static_cast<uint8_t>(ram[SNAPSHOT_ENTRY]), 0xF3) << "the entry starts with DI";
  EXPECT_EQ(ram.substr(0xC000, 16384), outtest::ReadFile("pic.sc1"));
  EXPECT_EQ(ram.substr(0x8000, 16384), outtest::ReadFile("pic.sc2"));
  // The sprite pack lies below #4000, padded with transparent sprites to 2 KB.
  const std::string pack = outtest::ReadFile("pic.spr");
  ASSERT_EQ(pack.size(), 256u);
  const size_t at = ram.find(pack);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LE(at + 2048, 0x4000u - 64);
  EXPECT_EQ(ram.substr(at + pack.size(), 2048 - pack.size()), std::string(2048 - pack.size(), '\0'));
  EXPECT_EQ(ram.substr(0x4000, 0x4000), std::string(0x4000, '\0')) << "nothing under the ASIC page";
}

// The raster code the snapshot runs is the cartridge's: its bytes, from the
// first pen load to the jump back, are found in both.
TEST(Snapshot, RunsTheCartridgesRasterCode) {
  outtest::ScratchDir scratch;
  ConvertWithSnapshot(3);
  const AssembleResult raster = AssembleFile("pic.asm");
  ASSERT_TRUE(raster.ok) << raster.error;
  std::string code(raster.banks[0].begin(), raster.banks[0].end());
  code.erase(code.find_last_not_of('\0') + 1);
  code = code.substr(3 * 4);  // after the position table of the three sprites
  ASSERT_GT(code.size(), 268u * 40);
  const std::string ram = outtest::ReadFile("pic.sna").substr(SNAPSHOT_HEADER_BYTES, 0x4000);
  const std::string cartridge = outtest::ReadFile("pic.cpr").substr(12 + 8, 16384);
  EXPECT_NE(ram.find(code), std::string::npos);
  EXPECT_NE(cartridge.find(code), std::string::npos);
}

TEST(Snapshot, ProgramIsWhatPasmoAssembles) {
  ASSERT_TRUE(pasmo::Available()) << "pasmo is missing: run tools/install-deps.sh";
  outtest::ScratchDir scratch;
  ConvertWithSnapshot(1);
  std::string pack = outtest::ReadFile("pic.spr");
  pack.resize(2048, '\0');
  outtest::WriteFile("pack.bin", pack);
  outtest::WriteFile("start.asm", SnapshotProgram("pic.asm", "pack.bin"));
  std::map<int, std::string> theirs;
  std::string error;
  ASSERT_TRUE(pasmo::AssembleBanks("start.asm", theirs, error)) << error;
  ASSERT_EQ(theirs.size(), 1u);
  const std::string ram = outtest::ReadFile("pic.sna").substr(SNAPSHOT_HEADER_BYTES, 0x4000);
  EXPECT_EQ(outtest::FirstDifference(theirs[0], ram), "");
}

TEST(Snapshot, RefusesWhatDoesNotFit) {
  const std::string screens(SCREEN_BYTES, '\0'), pack(128, '\x11');
  const std::string raster = "HSP_coordinates\nRastaLoop\nHALT\n";
  std::string error;
  EXPECT_EQ(SnapshotImage(raster, pack, screens, error).size(), static_cast<size_t>(SNAPSHOT_BYTES)) << error;
  struct Case {
    const char* what;
    std::string raster;
    std::string pack, screens;
    const char* error;
  };
  // The largest raster code that fits still leaves the stack its room
  // below #4000, with the whole padded sprite pack under it.
  int fits = 0, fails = 16384;
  while (fails - fits > 1) {
    const int middle = (fits + fails) / 2;
    (SnapshotImage(raster + "DEFS " + std::to_string(middle) + ",1\n", pack, screens, error).empty() ? fails
                                                                                                     : fits) = middle;
  }
  const std::vector<uint8_t> largest = SnapshotImage(raster + "DEFS " + std::to_string(fits) + ",1\n", pack, screens, error);
  ASSERT_FALSE(largest.empty());
  const std::string ram(largest.begin() + SNAPSHOT_HEADER_BYTES, largest.begin() + SNAPSHOT_HEADER_BYTES + 0x4000);
  const size_t packAt = ram.find(std::string(128, '\x11'));
  ASSERT_NE(packAt, std::string::npos);
  EXPECT_EQ(packAt + 2048, 0x4000u - 64) << "program bytes fill the memory up to the stack";
  EXPECT_EQ(ram.substr(packAt + 128), std::string(0x4000 - packAt - 128, '\0'));

  const Case cases[] = {
      {"a raster code past #4000", raster + "DEFS 16000,1\n", pack, screens, "overflows"},
      {"a raster code that does not assemble", raster + "LD Q,1\n", pack, screens, "raster code:4"},
      {"17 sprites", raster, std::string(17 * 128, 1), screens, "wrong size"},
      {"half a sprite", raster, std::string(64, 1), screens, "wrong size"},
      {"one screen half", raster, pack, std::string(16384, 0), "wrong size"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_TRUE(SnapshotImage(c.raster, c.pack, c.screens, error).empty()) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
