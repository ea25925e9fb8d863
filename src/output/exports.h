// Exports for a program of the user's own (velmora-convert --export): the
// data that shows the picture, and the raster code as a routine to call once
// a frame, for C (SDCC), for Z80 assemblers, or as raw binaries.
//
// Every form holds the same pieces, in this order (words little-endian):
//   screen1         16384 bytes, screen lines 0..135, belongs at #C000
//   screen2         16384 bytes, lines 136..269, belongs at #8000
//   pens            16 colour words: pens 0..15 at the top (#6400 + 2p)
//   sprite_pens     15 colour words: sprite pens 1..15 at the top (#6422 + 2(q-1))
//   pen_writes      one entry per pen write of lines 2..269, in order: three
//                   words line, pen (0..15), colour; from that line on the pen
//                   shows that colour
//   sprite_pen_writes  the same for sprite pens (1..15); may be empty
//   sprites         16 x 256 bytes, one pixel a byte (pen 0..15, 0 transparent),
//                   row by row: the ASIC's sprite RAM at #4000 as it is loaded
//   sprite_places   16 entries of three words: X and Y (the ASIC's registers at
//                   #6000 + 8k and #6002 + 8k) and the magnification (#6004 + 8k;
//                   0 for a sprite not in use, which hides it)
//   display         the display routine, machine code that runs at any address
//                   below #4000 (docs/outputs.md gives its contract)
// A colour word is ((G & #F0) << 4) | (R & #F0) | (B >> 4).
//
// Not exported: the machine set-up (CRTC, split screen, unlock), which
// docs/outputs.md describes; nothing is compressed.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "output/cartridge.h"

enum ExportKind : int { EXPORT_C = 1, EXPORT_ASM = 2, EXPORT_BIN = 4 };

// One export file: the kind it belongs to and how its name is formed from the
// picture's (the outputs' rule: stem and extension).
struct ExportFile {
  int kind;
  const char* stem;
  const char* extension;
  const char* piece;  // bin: the piece it holds; the index and texts: empty
};

inline constexpr std::array<ExportFile, 13> EXPORT_FILES = {{
    {EXPORT_C, "_export", ".h", ""},
    {EXPORT_C, "_export", ".c", ""},
    {EXPORT_ASM, "_export", ".inc", ""},
    {EXPORT_BIN, "_export", ".txt", ""},
    {EXPORT_BIN, "_screen1", ".bin", "screen1"},
    {EXPORT_BIN, "_screen2", ".bin", "screen2"},
    {EXPORT_BIN, "_pens", ".bin", "pens"},
    {EXPORT_BIN, "_sprite_pens", ".bin", "sprite_pens"},
    {EXPORT_BIN, "_pen_writes", ".bin", "pen_writes"},
    {EXPORT_BIN, "_sprite_pen_writes", ".bin", "sprite_pen_writes"},
    {EXPORT_BIN, "_sprites", ".bin", "sprites"},
    {EXPORT_BIN, "_sprite_places", ".bin", "sprite_places"},
    {EXPORT_BIN, "_display", ".bin", "display"},
}};

using ExportEntry = std::array<uint16_t, 3>;

// The pieces, as above.
struct ExportData {
  std::string screen1, screen2;
  std::array<uint16_t, PENS> pens{};
  std::array<uint16_t, PENS - 1> spritePens{};
  std::vector<ExportEntry> penWrites, spritePenWrites;
  std::string sprites;                           // MAX_SPRITES x SPRITE_PIXELS
  std::array<ExportEntry, MAX_SPRITES> spritePlaces{};
  int spritesUsed = 0;                           // the first ones; the rest hidden
  std::string displaySource;                     // the routine in the common syntax, a statement a line
  std::string display;                           // its machine code
};

// True when `prefix` can start every exported name: a letter or '_', then
// letters, digits and '_', at most 32 characters.
bool IsExportPrefix(const std::string& prefix);
// The default prefix for a picture's base name: the name with every other
// character than ASCII letters and digits made '_' ('p' in front of a leading
// digit or of nothing), then '_'.
std::string DefaultExportPrefix(const std::string& baseName);

// The pieces from the state after a G and the files it wrote (the raster
// code and the sprite pack by the state's paths). False with `error` set when
// the raster code holds a statement the routine cannot take over.
bool BuildExportData(const ConversionState& state, const WrittenFiles& files, ExportData& data,
                     std::string& error);

// The texts of the three forms. `picture` names the source in the first
// comment; `headerName` is the file name the .c includes.
std::string ExportHeaderText(const ExportData& data, const std::string& prefix, const std::string& picture);
std::string ExportCText(const ExportData& data, const std::string& prefix, const std::string& picture,
                        const std::string& headerName);
std::string ExportAsmText(const ExportData& data, const std::string& prefix, const std::string& picture);
// One bin piece by its name in EXPORT_FILES; empty for another name.
std::string ExportPiece(const ExportData& data, const std::string& piece);
// The bin index: a line per file (its name without folders, its size, what it
// holds and where it belongs). `names` are the bin files in EXPORT_FILES order.
std::string ExportIndexText(const ExportData& data, const std::string& picture,
                            const std::vector<std::string>& names);

// Writes the exports of `kinds` to `paths` (one per EXPORT_FILES entry of
// those kinds, in its order), all staged first and renamed only once every
// one is complete. False with an ERROR logged when the data cannot be built
// or a file cannot be written; the files not yet renamed keep their previous
// version.
[[nodiscard]] bool WriteExports(const ConversionState& state, const WrittenFiles& files, int kinds,
                                const std::string& prefix, const std::vector<std::string>& paths);
