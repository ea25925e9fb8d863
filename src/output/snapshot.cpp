// The snapshot: a start-up of its own around the cartridge's raster code,
// assembled by Velmora's assembler into RAM, with the screens placed where
// the cartridge copies them and the header of snapshot.h in front.
#include "output/snapshot.h"

#include <algorithm>
#include <cstring>

#include "asm/assembler.h"
#include "output/machine_setup.h"
#include "output/staged_output.h"
#include "util/log.h"

namespace {

constexpr const char* kRasterName = "raster code";
constexpr const char* kPackName = "sprite pack";
constexpr int kPackBytes = MAX_SPRITES * SPRITE_PIXELS / 2;  // all 16 sprites, 2 KB
constexpr int kStackRoom = 64;  // kept free below SNAPSHOT_STACK; the program uses 2 bytes

// The CRTC registers of SETUP_CRTC_DATA, for the header.
constexpr uint8_t kCrtc[16] = {0x3f, 48, 50, 0x8e, 38, 0, 34, 35, 0x00, 0x07, 0x00, 0x00, 0x30, 0x00, 0xc0, 0x00};

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> Header() {
  std::vector<uint8_t> h(SNAPSHOT_HEADER_BYTES, 0);
  std::memcpy(h.data(), "MV - SNA", 8);
  h[0x10] = 3;
  Put16(h, 0x21, SNAPSHOT_STACK);
  Put16(h, 0x23, SNAPSHOT_ENTRY);
  h[0x25] = 1;  // IM 1; IFF0 and IFF1 stay 0: interrupts off until the program enables them
  for (int ink = 0; ink < 17; ++ink) h[0x2F + ink] = 0x14;  // black
  h[0x40] = 0x8C;  // mode 0, lower and upper ROM disabled
  h[0x41] = 0x00;  // the 64 KB as they lie
  for (int r = 0; r < 16; ++r) h[0x43 + r] = kCrtc[r];
  h[0x59] = 0x82;            // PPI: port A out, port B in, port C out
  h[0x5B + 7] = 0x3F;        // PSG: every channel off
  Put16(h, 0x6B, SNAPSHOT_RAM_BYTES / 1024);
  h[0x6D] = SNAPSHOT_MACHINE_6128_PLUS;
  h[0xA4] = 3;               // the CRTC of the Plus ASIC
  return h;
}

}  // namespace

std::string SnapshotProgram(const std::string& rasterName, const std::string& packName) {
  std::string text =
      "; Velmora snapshot start-up: the screens already lie at #8000 and #C000\n"
      "org #38\nei\nret\n"
      "org " + std::to_string(SNAPSHOT_ENTRY) + "\n"
      "start: di: ld sp," + std::to_string(SNAPSHOT_STACK) + ": im 1\n"
      "ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: ld bc,#f600: out (c),c\n"
      "ld bc,#7fc0: out (c),c\n"
      "; mode 0, both ROMs off\n"
      "ld bc,#7f8c: out (c),c\n";
  text += SETUP_UNLOCK_CODE;
  text += SETUP_CRTC_CODE;
  text += "; ASIC registers at #4000-#7FFF\nld bc,#7fb8: out (c),c\n";
  text += SETUP_VIDEO_CODE;
  text += SETUP_RASTER_INTERRUPT_CODE;
  text += SETUP_SPRITE_POSITIONS_START;
  text += SETUP_SPRITE_POSITIONS_LOOP;
  text +=
      "; the sprite pack (two pixels a byte, left one high) to one pixel a byte at #4000\n"
      "ld hl,sprite_pack: ld de,#4000: ld bc," + std::to_string(kPackBytes) + "\n";
  text += SETUP_SPRITE_UNPACK_LOOP;
  text +=
      "ei\n"
      "; one scanline's wait keeps the last line's pens until it has been shown\n"
      "mainloopraster: ld b,16: djnz $\n"
      "jr RastaLoop\n"
      "read '" + rasterName + "'\n"
      "EI\nJP mainloopraster\n";
  text += SETUP_CRTC_DATA;
  text += SETUP_UNLOCK_DATA;
  text += "sprite_pack:\nincbin '" + packName + "'\n"
          "; the stack's room, below #4000\n"
          "defs " + std::to_string(kStackRoom) + ",0\n";
  return text;
}

std::vector<uint8_t> SnapshotImage(const std::string& rasterCode, const std::string& spritePack,
                                   const std::string& screens, std::string& error) {
  if (spritePack.size() > static_cast<size_t>(kPackBytes) || spritePack.size() % 128 != 0 ||
      screens.size() != static_cast<size_t>(SCREEN_BYTES)) {
    error = "sprite pack or screen image of the wrong size";
    return {};
  }
  std::string pack = spritePack;
  pack.resize(kPackBytes, '\0');  // the sprites not in use: transparent
  const SourceReader reader = [&](const std::string& path, size_t limit, std::string& bytes,
                                  std::string& reason) {
    const std::string* piece = path == kRasterName ? &rasterCode : path == kPackName ? &pack : nullptr;
    if (piece == nullptr) {
      reason = "not part of the snapshot";
      return false;
    }
    if (piece->size() > limit) {
      reason = "too large";
      return false;
    }
    bytes = *piece;
    return true;
  };
  const AssembleResult assembled = AssembleText("snapshot start-up", SnapshotProgram(kRasterName, kPackName), reader);
  if (!assembled.ok) {
    error = assembled.error;
    return {};
  }
  if (assembled.banks.size() != 1) {
    error = "the snapshot program spills out of its 16 KB";
    return {};
  }
  const std::vector<uint8_t>& program = assembled.banks[0];
  std::vector<uint8_t> image = Header();
  image.resize(SNAPSHOT_BYTES, 0);
  uint8_t* ram = image.data() + SNAPSHOT_HEADER_BYTES;
  std::copy(program.begin(), program.end(), ram);
  std::copy(screens.begin(), screens.begin() + SCREEN_HALF_BYTES, ram + 0xC000);
  std::copy(screens.begin() + SCREEN_HALF_BYTES, screens.end(), ram + 0x8000);
  return image;
}

bool WriteSnapshot(const ConversionState& state, const WrittenFiles& files, const std::string& path) {
  auto file = [&](const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? std::string() : found->second;
  };
  std::string error;
  const std::vector<uint8_t> image =
      SnapshotImage(file(state.asmPath), file(state.sprPath), file(state.sc1Path) + file(state.sc2Path), error);
  if (image.empty()) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 2201, "Build", "cannot build the snapshot %s: %s", path.c_str(),
               error.c_str());
    return false;
  }
  if (!WriteWholeOutput(path, image)) return false;
  LogMessage(LOG_INFO, DRIVER_MODULE, 2202, "Build", "snapshot %s for a 6128 Plus", path.c_str());
  return true;
}
