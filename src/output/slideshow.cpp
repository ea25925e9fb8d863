// The slideshow: a control program of its own in bank 0, and per picture a
// code bank (its raster code between the cartridge's one-line wait and a jump
// back to the control) and its two screen banks, each program assembled by
// Velmora's assembler on its own, then all stored as one cartridge.
#include "output/slideshow.h"

#include <cstdio>

#include "convert/conversion_state.h"
#include "output/cartridge.h"
#include "output/machine_setup.h"
#include "output/staged_output.h"
#include "util/log.h"

namespace {

constexpr const char* kRasterName = "raster code";
constexpr const char* kPackName = "sprite pack";
constexpr int kPackBytes = MAX_SPRITES * SPRITE_PIXELS / 2;
constexpr int kEntry = SLIDESHOW_PICTURE_ORG + 4;      // after the two header words
constexpr int kPositionTable = kEntry + 6;             // after the wait and the jump
constexpr int kControlEnd = SLIDESHOW_PICTURE_ORG - 64;  // the stack's room above it

std::string Hex(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "#%04X", value);
  return text;
}

// Assembles a program that reads only the given pieces; its one bank.
bool AssembleBank(const std::string& name, const std::string& program, const std::string* raster,
                  const std::string* pack, std::vector<uint8_t>& bank, std::string& error) {
  const SourceReader reader = [&](const std::string& path, size_t limit, std::string& bytes, std::string& reason) {
    const std::string* piece = path == kRasterName ? raster : path == kPackName ? pack : nullptr;
    if (piece == nullptr || piece->size() > limit) {
      reason = piece == nullptr ? "not part of the slideshow" : "too large";
      return false;
    }
    bytes = *piece;
    return true;
  };
  const AssembleResult assembled = AssembleText(name, program, reader);
  if (!assembled.ok || assembled.banks.size() != 1) {
    error = assembled.ok ? name + " does not fit one bank" : assembled.error;
    return false;
  }
  bank = assembled.banks[0];
  return true;
}

}  // namespace

std::string SlideshowControlProgram(int pictures, int seconds) {
  const int lastBankAfter = 1 + SLIDESHOW_BANKS_PER_PICTURE * pictures;  // the code bank after the last picture's
  std::string t = "; Velmora slideshow: " + std::to_string(pictures) + " pictures, picture i's code in bank 1 + 3i\n";
  t += "org 0\njr afterint38\n";
  t += SETUP_CRTC_DATA;
  t += SETUP_UNLOCK_DATA;
  t += "org #38\n int38vector\n ei\n ret\n afterint38\n";
  t += "; the control program to RAM under the lower ROM, then both ROMs off\n";
  t += "di: ld hl,0: ld de,0: ld bc," + Hex(SLIDESHOW_PICTURE_ORG) + ": ldir\n";
  t += "im 1: ld bc,#f782: out (c),c: ld bc,#f400: out (c),c: ld bc,#f600: out (c),c: ld bc,#7fc0: out (c),c\n";
  t += "ld bc,#7f8c: out (c),c: ld sp," + Hex(SLIDESHOW_PICTURE_ORG) + "\n";
  t += SETUP_UNLOCK_CODE;
  t += SETUP_CRTC_CODE;
  t += "ld bc,#7fb8: out (c),c\n";
  t += SETUP_VIDEO_CODE;
  t += SETUP_RASTER_INTERRUPT_CODE;
  t += "jp show\n";
  // The next picture's code bank in `current`, after the last the first.
  t += "next_picture: ld hl,current: inc (hl): inc (hl): inc (hl): ld a,(hl): xor " +
       std::to_string(lastBankAfter) + ": jp nz,show: ld (hl),1\n";
  t += "; every pen black, so that no screen shows under other pens while it is copied\n";
  t += "show: di: ld hl,#6400: ld b,64: .black: ld (hl),0: inc l: djnz .black\n";
  t += "; the code bank's header: the code's length, the sprite pack's address in the upper ROM\n";
  t += "ld hl,current: ld e,(hl): call select_bank\n";
  t += "ld hl,#C800: ld c,(hl): inc hl: ld b,(hl): inc hl: ld e,(hl): inc hl: ld d,(hl): ld (code_length),bc\n";
  t += "; the sprite pack (two pixels a byte, left one high) to one pixel a byte at #4000\n";
  t += "ld h,d: ld l,e: ld de,#4000: ld bc," + std::to_string(kPackBytes) + "\n";
  t += SETUP_SPRITE_UNPACK_LOOP;
  t += "ld hl,code_length: ld c,(hl): inc hl: ld b,(hl): ld hl," + Hex(0xC000 + kEntry) + ": ld de," + Hex(kEntry) +
       ": ldir\n";
  t += SETUP_SPRITE_POSITIONS_START;
  t += SETUP_SPRITE_POSITIONS_LOOP;
  t += "ld hl,current: ld e,(hl): inc e: call select_bank: ld hl,#C000: ld de,#C000: ld bc,16384: ldir\n";
  t += "ld hl,current: ld e,(hl): inc e: inc e: call select_bank: ld hl,#C000: ld de,#8000: ld bc,16384: ldir\n";
  t += "; the upper ROM off; a frame in black from the raster interrupt on, so the first one shows whole\n";
  t += "; (the first HALT takes an interrupt that came during the copy, the second waits for line 1)\n";
  t += "ld bc,#7f8c: out (c),c: ei: halt: halt\n";
  t += "ld d,135: .wait: ld b,31: djnz $: dec d: jr nz,.wait\n";
  t += "ld hl,frames: ld (hl),50: ld hl,seconds_left: ld (hl)," + std::to_string(seconds) + "\n";
  t += "jp " + Hex(kEntry) + "\n";
  t += "; the upper ROM on at #C000 showing bank e, the lower ROM off\n";
  t += "select_bank: ld bc,#7f84: out (c),c: ld a,e: or #80: ld b,#df: out (c),a: ret\n";
  t += "; A not 0 when a fire button of joystick 0 (keyboard row 9, bits 4 and 5) or the space bar\n";
  t += "; (row 5, bit 7) is down: PSG register 14 read through the PPI, one row at a time\n";
  t += "read_keys: ld bc,#f40e: out (c),c: ld bc,#f6c0: out (c),c: ld bc,#f600: out (c),c\n";
  t += "ld bc,#f792: out (c),c: ld bc,#f645: out (c),c: ld b,#f4\n";
  t += "defb #ED,#78 ; in a,(c)\n";
  t += "and #80: xor #80: ld d,a: ld bc,#f649: out (c),c: ld b,#f4\n";
  t += "defb #ED,#78 ; in a,(c)\n";
  t += "and #30: xor #30: or d: ld bc,#f782: out (c),c: ld bc,#f600: out (c),c: ret\n";
  t += "current: defb 1\nwas_down: defb 0\nframes: defb 50\nseconds_left: defb " + std::to_string(seconds) + "\n";
  t += "code_length: defw 0\n";
  t += "; each picture's code returns here at the end of its frame\n";
  t += "org " + Hex(SLIDESHOW_FRAME_END) + "\n";
  t += "frame_end: call read_keys: ld hl,was_down: ld b,(hl): ld (hl),a\n";
  t += "and a: jr z,.timer: ld a,b: and a: jp z,next_picture\n";
  t += ".timer\n";
  if (seconds > 0)
    t += "ld hl,frames: dec (hl): jr nz,.go: ld (hl),50: ld hl,seconds_left: dec (hl): jp z,next_picture\n";
  t += ".go: jp " + Hex(kEntry) + "\n";
  t += "; the stack's room up to #0800: nothing may be assembled there\n";
  t += "org " + Hex(kControlEnd) + "\nstack_room: defs 64,0\n";
  t += "org " + Hex(kPositionTable) + "\nHSP_coordinates\n";
  return t;
}

std::string SlideshowPictureProgram(const std::string& rasterName, const std::string& packName) {
  std::string t = "; Velmora slideshow picture: copied to RAM at #0804, its sprite pack read from the ROM\n";
  t += "org " + Hex(SLIDESHOW_PICTURE_ORG) + "\n";
  t += "defw picture_code_end-" + Hex(kEntry) + "\n";
  t += "defw sprite_pack+#C000\n";
  t += "; one scanline's wait keeps the last line's pens until it has been shown\n";
  t += "mainloopraster: ld b,16: djnz $\njr RastaLoop\n";
  t += "read '" + rasterName + "'\n";
  t += "EI\nJP " + Hex(SLIDESHOW_FRAME_END) + "\n";
  t += "picture_code_end\nsprite_pack\nincbin '" + packName + "'\n";
  return t;
}

std::vector<uint8_t> SlideshowImage(const std::vector<SlideshowPicture>& pictures, int seconds, std::string& error) {
  const int count = static_cast<int>(pictures.size());
  if (count == 0 || count > SLIDESHOW_MAX_PICTURES) {
    error = "a slideshow holds 1 to " + std::to_string(SLIDESHOW_MAX_PICTURES) + " pictures, not " +
            std::to_string(count);
    return {};
  }
  if (seconds < 0 || seconds > SLIDESHOW_MAX_SECONDS) {
    error = "seconds outside 0.." + std::to_string(SLIDESHOW_MAX_SECONDS);
    return {};
  }
  std::vector<std::vector<uint8_t>> banks(1);
  if (!AssembleBank("slideshow control", SlideshowControlProgram(count, seconds), nullptr, nullptr, banks[0], error))
    return {};
  for (const SlideshowPicture& picture : pictures) {
    if (picture.screen1.size() != static_cast<size_t>(SCREEN_HALF_BYTES) ||
        picture.screen2.size() != static_cast<size_t>(SCREEN_HALF_BYTES) ||
        picture.spritePack.size() > static_cast<size_t>(kPackBytes) || picture.spritePack.size() % 128 != 0) {
      error = picture.name + ": screen halves or sprite pack of the wrong size";
      return {};
    }
    std::string pack = picture.spritePack;
    pack.resize(kPackBytes, '\0');  // the sprites not in use: transparent
    std::vector<uint8_t> code;
    if (!AssembleBank(picture.name, SlideshowPictureProgram(kRasterName, kPackName), &picture.rasterCode, &pack,
                      code, error))
      return {};
    banks.push_back(code);
    banks.emplace_back(picture.screen1.begin(), picture.screen1.end());
    banks.emplace_back(picture.screen2.begin(), picture.screen2.end());
  }
  return CartridgeImage(banks);
}

bool WriteSlideshow(const std::vector<SlideshowPicture>& pictures, int seconds, const std::string& path) {
  std::string error;
  const std::vector<uint8_t> image = SlideshowImage(pictures, seconds, error);
  if (image.empty()) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 2221, "Build", "cannot build the slideshow %s: %s", path.c_str(),
               error.c_str());
    return false;
  }
  if (!WriteWholeOutput(path, image)) return false;
  LogMessage(LOG_INFO, DRIVER_MODULE, 2222, "Build", "slideshow %s: %d pictures in %d banks of 16 KB", path.c_str(),
             static_cast<int>(pictures.size()),
             1 + SLIDESHOW_BANKS_PER_PICTURE * static_cast<int>(pictures.size()));
  return true;
}
