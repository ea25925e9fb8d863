/*
 * Gives the output writer tests a place to work, a state to write and ways to read results back.
 * ScratchDir moves the whole process into a temporary directory, so relative output names land
 * there. MakeQuietState fills a state without a conversion pass, and the Run helpers stage each
 * output and publish it only when its writing steps succeeded.
 */
#include "output/output_helpers.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/output_paths.h"
#include "convert/engine.h"
#include "convert/engine_internal.h"

namespace outtest {

ScratchDir::ScratchDir() {
  char cwd[4096];
  // If this fails, previous_ stays empty and the destructor does not change back.
  if (::getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string base = std::filesystem::temp_directory_path().string() + "/velmora_out_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with a closing zero.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) std::abort();
  path_ = name.data();
  if (::chdir(path_.c_str()) != 0) std::abort();
}

ScratchDir::~ScratchDir() {
  // Leaves the directory before it is deleted. The error_code form below keeps a failed removal
  // from throwing out of the destructor.
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) std::abort();
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path, bool* exists) {
  // Binary mode keeps CR LF pairs as stored. An empty file also returns an empty string, so only
  // `exists` tells it from one that cannot be opened.
  std::ifstream in(path, std::ios::binary);
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return std::string();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Expects LF line ends: a text that already holds "\r\n" would come out with "\r\r\n".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string SpritesPart(const std::string& description) {
  std::string out;
  size_t start = 0;
  while (start < description.size()) {
    size_t end = description.find('\n', start);
    // The line feed stays with its line, so kept lines are copied unchanged; a last line without
    // one ends at the end of the text.
    end = end == std::string::npos ? description.size() : end + 1;
    const std::string line = description.substr(start, end - start);
    if (line.rfind("\t<settings ", 0) != 0) out += line;
    start = end;
  }
  return out;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so comparing lists needs the sort.
  std::sort(names.begin(), names.end());
  return names;
}

void SetPathsFor(ConversionState& state, const std::string& inputPath) {
  StoreOutputPaths(state, inputPath, DeriveOutputPaths(inputPath));
}

void MakeQuietState(ConversionState& state, const std::string& inputPath) {
  SetPathsFor(state, inputPath);
  InstallPicture(state, std::vector<uint8_t>(PICTURE_BYTES, 0));
  for (LineRecord& line : state.lineRecords) {
    line.paletteCount = 1;  // black, pen 0
    for (int k = 0; k < 4; ++k) {
      line.rasterAddress[k] = PEN_REGISTER + 2 * (4 + k);  // pens 4..7, never shown
      line.rasterColour[k] = 0;
    }
  }
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return std::string();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const long line = 1 + std::count(expected.begin(), expected.begin() + static_cast<long>(at), '\n');
  auto view = [&](const std::string& s) {
    // `at` never exceeds either length, so substr stays in range even when one text is the start
    // of the other.
    const size_t from = at >= 20 ? at - 20 : 0;
    std::string v = s.substr(from, 60);
    for (char& c : v) {
      // Each byte is replaced by one character, which keeps both views aligned.
      if (c == '\r') c = '~';
      else if (c == '\n') c = '|';
      else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    }
    return v;
  };
  std::ostringstream out;
  out << "first difference at byte " << at << " (line " << line << "), sizes " << expected.size()
      << " expected / " << actual.size() << " actual\n  expected: " << view(expected)
      << "\n  actual:   " << view(actual);
  return out.str();
}

bool RunBuildScript(const ConversionState& state) {
  StagedOutput out;
  return WriteBuildScript(state, out) && PublishOutput(out);
}

bool RunRasterCode(ConversionState& state) {
  StagedOutput out;
  // The count comes after the code in the same staged file and is also stored in the state, hence
  // the non-const parameter.
  return WriteRasterCode(state, out) && CountColours(state, out, state.distinctColours) && PublishOutput(out);
}

bool RunScreens(const ConversionState& state) {
  StagedOutput sc1, sc2;
  // Both halves are written before either is published, so a failed write replaces neither file.
  return WriteScreens(state, sc1, sc2) && PublishOutput(sc1) && PublishOutput(sc2);
}

bool RunSpritePack(const ConversionState& state) {
  StagedOutput out;
  return WriteSpritePack(state, out) && PublishOutput(out);
}

bool RunSpriteDescription(const ConversionState& state) {
  StagedOutput out;
  return WriteSpriteDescription(state, out) && PublishOutput(out);
}

void LimitFileSize(long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit small;
  // The hard limit drops too, so an unprivileged process cannot raise it again.
  small.rlim_cur = small.rlim_max = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &small);
}

// Reverses PutPen. For an odd Z the shift moves the right pixel's bits to the left pixel's places:
// #50 becomes #A0, bits 7 and 5, which reads as 1 + 4 = pen 5.
int ScreenPen(const std::string& screens, int L, int Z) {
  const uint8_t byte = static_cast<uint8_t>(screens[ScreenLineOffset(L) + Z / 2]);
  const uint8_t bits = (Z & 1) ? static_cast<uint8_t>(byte << 1) : byte;
  return ((bits & 0x80) ? 1 : 0) | ((bits & 0x08) ? 2 : 0) | ((bits & 0x20) ? 4 : 0) | ((bits & 0x02) ? 8 : 0);
}

}  // namespace outtest
