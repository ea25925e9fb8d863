// The slideshow cartridge (velmora-convert --slideshow show.cpr a.png b.png
// ...): several pictures, each converted as it is alone, in one cartridge;
// a press of the fire button or the space bar shows the next, after the last
// comes the first, and with a number of seconds they also change by
// themselves.
//
// Banks (16 KB each, at most ASM_MAX_BANKS): bank 0 the control program;
// for picture i (from 0) bank 1 + 3i its code, 2 + 3i its screen lines
// 0..135, 3 + 3i its lines 136..269. A picture's code bank, as assembled for
// RAM at SLIDESHOW_PICTURE_ORG:
//   #0800  word: how many bytes from #0804 on are code (up to the sprite pack)
//   #0802  word: where the upper ROM shows the sprite pack (#C000 + its address)
//   #0804  entry: the one-scanline wait, a jump over the position table
//   #080A  the raster code (HSP_coordinates first), EI, JP to the control's
//          frame end (SLIDESHOW_FRAME_END)
//   then   the sprite pack, padded to 2 KB
// The control program, copied to RAM at 0 at power-on and run there with
// both ROMs off, sets the machine up as the cartridge does, then for each
// picture: all pens black; the picture's sprite pack unpacked into the sprite
// RAM, its code copied to #0804, its sprite positions set, its screen halves
// copied to #C000 and #8000; a frame's wait in black; then the code, once a
// frame. At the end of each frame (SLIDESHOW_FRAME_END, in the time before
// the next frame's raster interrupt) it reads the fire buttons of joystick 0
// and the space bar: a press that was not held at the end of the frame
// before shows the next picture. Its variables and its stack lie below
// #0800, where no copy writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asm/assembler.h"

inline constexpr int SLIDESHOW_BANKS_PER_PICTURE = 3;
inline constexpr int SLIDESHOW_MAX_PICTURES = (ASM_MAX_BANKS - 1) / SLIDESHOW_BANKS_PER_PICTURE;  // 10
inline constexpr int SLIDESHOW_MAX_SECONDS = 255;
inline constexpr uint16_t SLIDESHOW_PICTURE_ORG = 0x0800;
inline constexpr uint16_t SLIDESHOW_FRAME_END = 0x0200;

// The files one picture's G wrote, as the slideshow takes them.
struct SlideshowPicture {
  std::string name;        // for messages
  std::string rasterCode;  // the raster code text
  std::string spritePack;  // 128 bytes a sprite
  std::string screen1, screen2;  // 16384 bytes each
};

// The control program (bank 0) for `pictures` pictures; `seconds` 0 changes
// them only on a press.
std::string SlideshowControlProgram(int pictures, int seconds);
// A picture's code bank program, reading the raster code from `rasterName`
// and including the 2 KB sprite pack `packName`.
std::string SlideshowPictureProgram(const std::string& rasterName, const std::string& packName);

// The cartridge file (as CartridgeImage lays it out) of these pictures. Empty
// with `error` set for no picture, more than SLIDESHOW_MAX_PICTURES, seconds
// outside 0..SLIDESHOW_MAX_SECONDS, a piece of the wrong size, or a program
// that does not assemble or does not fit its bank (the error names the
// picture).
std::vector<uint8_t> SlideshowImage(const std::vector<SlideshowPicture>& pictures, int seconds,
                                    std::string& error);

// Writes the slideshow cartridge to `path` through the staging. False with an
// ERROR logged when it cannot be built or written; a previous file is then
// left as it was.
[[nodiscard]] bool WriteSlideshow(const std::vector<SlideshowPicture>& pictures, int seconds,
                                  const std::string& path);
