// The cartridge: its RIFF layout, its banks as the build script places the
// other outputs, and the failures that must leave the previous one alone.
#include "output/cartridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

uint32_t Little32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// Bank n of a cartridge file laid out as CartridgeImage lays it out.
std::string Bank(const std::string& file, int n) {
  return file.substr(12 + n * (8 + 16384) + 8, 16384);
}

TEST(Cartridge, RiffChunksOfBanks) {
  std::vector<std::vector<uint8_t>> banks(11, std::vector<uint8_t>(16384, 0));
  banks[0][0] = 0x18;
  banks[10][16383] = 0xEE;
  const std::vector<uint8_t> image = CartridgeImage(banks);
  const std::string file(image.begin(), image.end());
  ASSERT_EQ(file.size(), 12u + 11 * (8 + 16384));
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(Little32(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 4), "AMS!");
  for (int n = 0; n < 11; ++n) {
    const size_t chunk = 12 + n * (8 + 16384);
    EXPECT_EQ(file.substr(chunk, 4), (n < 10 ? "cb0" : "cb") + std::to_string(n));
    EXPECT_EQ(Little32(file, chunk + 4), 16384u);
  }
  EXPECT_EQ(static_cast<uint8_t>(Bank(file, 0)[0]), 0x18);
  EXPECT_EQ(static_cast<uint8_t>(Bank(file, 10)[16383]), 0xEE);
  // Nothing to store, or banks of another size.
  EXPECT_TRUE(CartridgeImage({}).empty());
  EXPECT_TRUE(CartridgeImage({std::vector<uint8_t>(100, 0)}).empty());
}

std::unique_ptr<ConversionState> OneSpriteState() {
  auto state = std::make_unique<ConversionState>();
  outtest::MakeQuietState(*state, "pic.png");
  state->spriteCount = 1;
  state->sprites[0].x = 8;
  state->sprites[0].mask.fill(1);
  state->screenImage[5] = 0x5A;              // first half, line 0
  state->screenImage[16384 + 16383] = 0xA5;  // last byte of the second half
  return state;
}

void WriteAll(ConversionState& state) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteOutputs(state));
  testing::internal::GetCapturedStdout();
}

TEST(Cartridge, BanksHoldWhatTheBuildScriptPlaces) {
  outtest::ScratchDir scratch;
  auto state = OneSpriteState();
  WriteAll(*state);
  const std::string cartridge = outtest::ReadFile("pic.cpr");
  ASSERT_EQ(cartridge.size(), 12u + 4 * (8 + 16384));  // banks 0 to 3
  const std::string bank0 = Bank(cartridge, 0);
  EXPECT_EQ(bank0.substr(0, 2), "\x18\x38");     // jr afterint38, just after ei / ret at #38
  EXPECT_EQ(bank0.substr(0x38, 2), "\xFB\xC9");  // ei / ret at the interrupt entry
  // Bank 1 is the sprite pack then zeros; banks 2 and 3 the screen halves.
  const std::string spr = outtest::ReadFile("pic.spr");
  ASSERT_EQ(spr.size(), 128u);
  EXPECT_TRUE(Bank(cartridge, 1) == spr + std::string(16384 - 128, '\0'));
  EXPECT_TRUE(Bank(cartridge, 2) == outtest::ReadFile("pic.sc1"));
  EXPECT_TRUE(Bank(cartridge, 3) == outtest::ReadFile("pic.sc2"));
  EXPECT_EQ(Bank(cartridge, 2)[5], '\x5A');
  EXPECT_EQ(Bank(cartridge, 3)[16383], '\xA5');
}

// The five files the cartridge is made of, as they are on disk now.
WrittenFiles FilesOnDisk(const ConversionState& state) {
  WrittenFiles files;
  for (const std::string* path :
       {&state.cprPath, &state.asmPath, &state.sc1Path, &state.sc2Path, &state.sprPath})
    files[*path] = outtest::ReadFile(*path);
  return files;
}

TEST(Cartridge, ASourceThatDoesNotAssembleKeepsThePreviousCartridge) {
  outtest::ScratchDir scratch;
  auto state = OneSpriteState();
  WriteAll(*state);
  outtest::WriteFile("pic.cpr", "previous cartridge");
  // A raster code with a form the assembler does not know on its line 3.
  WrittenFiles files = FilesOnDisk(*state);
  std::string& raster = files["pic.asm"];
  const size_t third = raster.find('\n', raster.find('\n') + 1) + 1;
  raster.insert(third, "LD A,(IX+1)\r\n");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteCartridge(*state, files));
  testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("L1601 - Build - cannot assemble piccpr.asm: pic.asm:3: unknown form of "
                        "ld in 'LD A,(IX+1)'"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("no cartridge written, pic.cpr is left as it was"), std::string::npos);
  EXPECT_EQ(outtest::ReadFile("pic.cpr"), "previous cartridge");
  for (const std::string& name : outtest::ListDir(".")) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
  }
}

// The cartridge is made of what G wrote, not of what stands on disk
// afterwards: the files replaced (or taken away) after G, assembled from
// memory, give the same banks; the files on disk are never opened.
TEST(Cartridge, MadeOfTheBytesWrittenNotOfTheFilesOnDisk) {
  outtest::ScratchDir scratch;
  auto state = OneSpriteState();
  WriteAll(*state);
  const std::string cartridge = outtest::ReadFile("pic.cpr");
  const WrittenFiles files = FilesOnDisk(*state);
  const AssembleResult fromDisk = AssembleFile(state->cprPath);
  ASSERT_TRUE(fromDisk.ok) << fromDisk.error;
  EXPECT_TRUE(CartridgeImage(fromDisk.banks) == std::vector<uint8_t>(cartridge.begin(), cartridge.end()));
  for (const char* name : {"pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "piccpr.asm"})
    outtest::WriteFile(name, "junk");
  const AssembleResult fromMemory = AssembleWrittenFiles(*state, files);
  ASSERT_TRUE(fromMemory.ok) << fromMemory.error;
  EXPECT_TRUE(fromMemory.banks == fromDisk.banks);
  // A name the build script gives that G did not write is not looked for on disk.
  WrittenFiles partial = files;
  partial.erase("pic.sc2");
  outtest::WriteFile("pic.sc2", std::string(16384, 'x'));
  const AssembleResult missing = AssembleWrittenFiles(*state, partial);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("cannot read 'pic.sc2': not a file this G wrote"), std::string::npos)
      << missing.error;
}

// The six files fit under a file size limit that the cartridge does not:
// G fails with an ERROR, the six are written, the previous cartridge stays.
TEST(Cartridge, ACartridgeThatCannotBeWrittenKeepsThePreviousOne) {
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.cpr", "previous cartridge");
  constexpr int kLimit = 60000;  // above every one of the six, below 4 banks
  EXPECT_EXIT(
      {
        outtest::LimitFileSize(kLimit);
        auto state = OneSpriteState();
        std::exit(WriteOutputs(*state) ? 0 : 3);
      },
      ::testing::ExitedWithCode(3), "cannot write .*pic.cpr.*G failed");
  EXPECT_EQ(outtest::ReadFile("pic.cpr"), "previous cartridge");
  for (const char* name : {"piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.xml"}) {
    EXPECT_TRUE(outtest::FileExists(name)) << name;
    EXPECT_LT(outtest::ReadFile(name).size(), static_cast<size_t>(kLimit)) << name;
  }
  EXPECT_NE(outtest::ReadFile("pic.asm").find("maximum theorique"), std::string::npos);
  EXPECT_EQ(outtest::ReadFile("pic.sc1").size(), 16384u);
  EXPECT_EQ(outtest::ListDir(".").size(), 7u) << "a staging file was left";
}

}  // namespace
