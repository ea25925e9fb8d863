// The cartridge <base>.cpr: the build script assembled (src/asm) with the
// files it reads and includes, stored as a RIFF file that emulators and
// flash cartridges of the target load as it is. Assembled from the bytes G
// has just written, held in memory: never from the files on disk, which
// another run may be replacing meanwhile, or which may be devices or pipes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "asm/assembler.h"

#include "convert/conversion_state.h"

inline constexpr uint32_t CARTRIDGE_BANK_BYTES = 16384;

// The cartridge file of these banks (each CARTRIDGE_BANK_BYTES): "RIFF", the
// size of the rest, "AMS!", then per bank n the chunk "cbNN" (two decimal
// digits), its size and its bytes, all sizes little-endian. Empty when there
// is no bank, more than 100, or one of another size.
std::vector<uint8_t> CartridgeImage(const std::vector<std::vector<uint8_t>>& banks);

// The bytes of the files one G wrote, each under the path the build script
// names it by (the build script itself under cprPath).
using WrittenFiles = std::map<std::string, std::string>;

// Assembles the build script files[state.cprPath] with the files it reads and
// includes, every one taken from `files` and none from disk: a name that is
// not among them is an assembly error.
AssembleResult AssembleWrittenFiles(const ConversionState& state, const WrittenFiles& files);

// Assembles as above and writes the cartridge to cartridgePath through the
// staging (a whole new file or the previous one). Returns false with an
// ERROR when the program does not assemble (the message names the file, the
// line and the statement) or the file cannot be written; the previous
// cartridge is then left as it was.
[[nodiscard]] bool WriteCartridge(const ConversionState& state, const WrittenFiles& files);
