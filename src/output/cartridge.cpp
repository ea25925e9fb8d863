// The cartridge: the build script assembled, with everything it reads and
// includes, into 16 KB banks, stored as a RIFF file of form "AMS!" with one
// "cbNN" chunk per bank from 0 to the highest bank used. Emulators and flash
// cartridges load it as it is. It is assembled from the bytes G has just
// written, kept in memory, so it is exactly what those files mean and always
// one G's, whatever replaces them on disk meanwhile.
#include "output/cartridge.h"

#include <cstdio>

#include "asm/assembler.h"
#include "output/staged_output.h"
#include "util/log.h"

namespace {

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::vector<uint8_t> CartridgeImage(const std::vector<std::vector<uint8_t>>& banks) {
  std::vector<uint8_t> image;
  if (banks.empty() || banks.size() > 100) return image;
  for (const std::vector<uint8_t>& bank : banks)
    if (bank.size() != CARTRIDGE_BANK_BYTES) return image;
  const uint32_t chunkBytes = 8 + CARTRIDGE_BANK_BYTES;
  image.reserve(12 + banks.size() * chunkBytes);
  for (char c : {'R', 'I', 'F', 'F'}) image.push_back(static_cast<uint8_t>(c));
  PutLittle32(image, static_cast<uint32_t>(4 + banks.size() * chunkBytes));
  for (char c : {'A', 'M', 'S', '!'}) image.push_back(static_cast<uint8_t>(c));
  for (size_t n = 0; n < banks.size(); ++n) {
    char id[8];
    std::snprintf(id, sizeof id, "cb%02d", static_cast<int>(n));
    for (int k = 0; k < 4; ++k) image.push_back(static_cast<uint8_t>(id[k]));
    PutLittle32(image, CARTRIDGE_BANK_BYTES);
    image.insert(image.end(), banks[n].begin(), banks[n].end());
  }
  return image;
}

AssembleResult AssembleWrittenFiles(const ConversionState& state, const WrittenFiles& files) {
  const SourceReader fromMemory = [&files](const std::string& path, size_t limit,
                                           std::string& bytes, std::string& reason) {
    const auto found = files.find(path);
    if (found == files.end()) {
      reason = "not a file this G wrote";
      return false;
    }
    if (found->second.size() > limit) {
      reason = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes = found->second;
    return true;
  };
  return AssembleFile(state.cprPath, fromMemory);
}

bool WriteCartridge(const ConversionState& state, const WrittenFiles& files) {
  LogMessage(LOG_INFO, DRIVER_MODULE, 1600, "Build", "assembling %s into the cartridge %s",
             state.cprPath.c_str(), state.cartridgePath.c_str());
  const AssembleResult assembled = AssembleWrittenFiles(state, files);
  if (!assembled.ok) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1601, "Build", "cannot assemble %s: %s",
               state.cprPath.c_str(), assembled.error.c_str());
    LogMessage(LOG_ERROR, DRIVER_MODULE, 1602, "Build",
               "no cartridge written, %s is left as it was", state.cartridgePath.c_str());
    return false;
  }
  const std::vector<uint8_t> image = CartridgeImage(assembled.banks);
  if (!WriteWholeOutput(state.cartridgePath, image)) return false;
  LogMessage(LOG_INFO, DRIVER_MODULE, 1603, "Build", "cartridge %s: %d banks of 16 KB",
             state.cartridgePath.c_str(), static_cast<int>(assembled.banks.size()));
  return true;
}
