// The snapshot <base>.sna: the picture as a memory image of a CPC 6128 Plus
// that emulators and storage cards start as it is.
//
// Format (version 3 snapshot, all numbers little-endian): a 256-byte header,
// then the 64 KB of RAM from address 0. Header bytes used here:
//   #00-#07 "MV - SNA"        #10 version, 3
//   #11-#18 F A C B E D L H   #19 R, #1A I, #1B IFF0, #1C IFF1
//   #1D-#20 IX, IY            #21-#22 SP, #23-#24 PC, #25 interrupt mode
//   #26-#2D F' A' C' B' E' D' L' H'
//   #2E selected pen, #2F-#3F the 17 inks (hardware colour numbers)
//   #40 Gate Array configuration (mode, ROM enables), #41 RAM configuration
//   #42 selected CRTC register, #43-#54 CRTC registers 0-17
//   #55 upper ROM number, #56-#59 PPI ports A, B, C and control
//   #5A selected PSG register, #5B-#6A PSG registers 0-15
//   #6B-#6C size of the memory that follows in KB (64)
//   #6D machine type (4: 6128 Plus), #A4 CRTC type (3: the ASIC's)
// Everything else is 0; no chunk follows the memory. The Plus chunk is not
// written: the program sets the ASIC up itself, so an emulator that ignores
// the chunk runs it the same.
//
// Memory: the program at 0 (entry SNAPSHOT_ENTRY, interrupt handler at #38,
// stack below #4000), the raster code read into its main loop, the sprite pack
// padded to 2 KB right after the program; the first screen half at #C000 and
// the second at #8000, as the cartridge copies them. The program starts with
// interrupts off and both ROMs disabled, unlocks the ASIC, sets the CRTC, the
// split screen and black pens, the sprite positions and zoom from the raster
// code's table, unpacks the sprite pack into the sprite RAM at #4000 and then
// runs the raster code once a frame, for ever.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "output/cartridge.h"

inline constexpr int SNAPSHOT_HEADER_BYTES = 256;
inline constexpr int SNAPSHOT_RAM_BYTES = 65536;
inline constexpr int SNAPSHOT_BYTES = SNAPSHOT_HEADER_BYTES + SNAPSHOT_RAM_BYTES;
inline constexpr int SNAPSHOT_MACHINE_6128_PLUS = 4;
inline constexpr uint16_t SNAPSHOT_ENTRY = 0x0040;
inline constexpr uint16_t SNAPSHOT_STACK = 0x4000;

// The start-up program in the assembler's dialect; it reads the raster code
// from `rasterName` and includes the 2048-byte sprite pack from `packName`.
std::string SnapshotProgram(const std::string& rasterName, const std::string& packName);

// The whole snapshot for this raster code text (as G wrote it), sprite pack
// (128 bytes a sprite, at most 16) and screen image (two 16 KB halves). Empty
// with `error` set when the program does not assemble or does not fit below
// the stack, or a piece has the wrong size.
std::vector<uint8_t> SnapshotImage(const std::string& rasterCode, const std::string& spritePack,
                                   const std::string& screens, std::string& error);

// Writes the snapshot of the files one G wrote (`files`, by the state's
// paths: raster code, sprite pack, both screen halves) to `path` through the
// staging. False with an ERROR logged when it cannot be built or written; a
// previous file is then left as it was.
[[nodiscard]] bool WriteSnapshot(const ConversionState& state, const WrittenFiles& files,
                                 const std::string& path);
