// libFuzzer target for the PNG reader. The reader takes a path, so each input
// is written to one scratch file of this process and read from there with
// every combination of its two settings (8 or 16 bits; without alpha, with
// it, or composited over black).
//
// Besides the sanitizers, the target checks what must hold after every read:
// the file table has let go of the path, and a returned picture is
// consistent (RGB or RGBA as asked, a depth the settings allow, exactly as
// many bytes as its size says). A refused file is a normal outcome; an exit
// of the process is a finding (libFuzzer reports "fuzz target exited").
//
// Inputs whose header claims more than kMaxPixels pixels are skipped: the
// reader sizes its row buffers from the header by design (a huge claim over
// little data fails on the data), which would only measure the allocator.
//
// With VELMORA_PNG_FUZZ_SEEDS_VALID=1 in the environment every input must
// also decode (used to check the seed corpus).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "gfx/libgfx_v012.h"
#include "util/file_table.h"

namespace {

constexpr uint64_t kMaxPixels = 1u << 20;
bool seedsMustDecode = false;

[[noreturn]] void Broken(const std::string& what) {
  const std::string text = "png_fuzz: invariant broken: " + what + "\n";
  if (::write(fuzzReportFd, text.data(), text.size()) < 0) {
    // Nothing more to be done; the abort below is the report.
  }
  std::abort();
}

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void CheckPicture(const PNGImage& img, int stripTo8, int alphaMode) {
  if (img.width <= 0 || img.height <= 0) Broken("empty picture returned");
  if (img.colorType != (alphaMode == 1 ? 6 : 2)) Broken("colour type " + std::to_string(img.colorType));
  const bool low = img.depth == 1 || img.depth == 2 || img.depth == 4;
  if (!low && img.depth != 8 && img.depth != 16) Broken("depth " + std::to_string(img.depth));
  if (stripTo8 != 0 && img.depth == 16) Broken("16-bit samples after stripTo8");
  if (stripTo8 == 0 && img.depth == 8) Broken("8-bit samples not widened");
  const size_t channels = img.colorType == 6 ? 4 : 3;
  const size_t bytes = img.depth == 16 ? 2 : 1;
  if (img.data.size() != size_t(img.width) * size_t(img.height) * channels * bytes) Broken("data size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* seeds = std::getenv("VELMORA_PNG_FUZZ_SEEDS_VALID");
  seedsMustDecode = seeds != nullptr && std::string(seeds) == "1";
  if (!StartFuzzScratch("velmora_png_fuzz")) Broken("cannot create the scratch file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // IHDR is the first chunk: width and height at bytes 16..23.
  if (size >= 24 && uint64_t(BigEndian(data + 16)) * BigEndian(data + 20) > kMaxPixels) return 0;
  FILE* out = std::fopen(fuzzScratchPath.c_str(), "wb");
  if (out == nullptr) Broken("cannot write the scratch file");
  if (size > 0 && std::fwrite(data, 1, size, out) != size) Broken("short write of the scratch file");
  if (std::fclose(out) != 0) Broken("cannot close the scratch file");

  for (int stripTo8 : {1, 0}) {
    for (int alphaMode : {0, 1, PNG_ALPHA_OVER_BLACK}) {
      const std::unique_ptr<PNGImage> img = PNGRead(fuzzScratchPath.c_str(), stripTo8, alphaMode);
      if (FileTableHead() != nullptr) Broken("the file table still holds a record after reading");
      if (img) {
        CheckPicture(*img, stripTo8, alphaMode);
      } else if (seedsMustDecode && alphaMode != 1) {  // with alpha, grey and low depths are refused
        Broken("a seed does not decode");
      }
    }
  }
  return 0;
}
