// Conversions of the shared reference picture compared, field by field, with
// the state an independent implementation left after the same conversion
// (../shared/reference next to the source tree; skipped when absent). Each
// case loads ref.png (640 x 400, so it is resized), sets the sprites of its
// start.xml and the slider values of its clicks, runs the adjustments and one
// conversion pass, and compares line palettes, pen writes, sprite palettes,
// pixels and pen loads, the colour count, the artefact count of the
// first-write fix-up, the result picture and the two screen halves.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/json_value.h"
#include "util/xml.h"

using namespace enginetest;

namespace {

const std::string kReferenceDir = std::string(VELMORA_SOURCE_DIR) + "/../shared/reference";

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A slider value as a click on its bar sets it: (mx - 768) / 512 in double,
// stored as a float.
float BarValue(int mx) { return static_cast<float>((mx - 768) * (1.0 / 512)); }

struct Case {
  const char* name;
  float dither, sharpen, contrast;
};

// Reads the sprites of a description file as the start of a run does: x and
// y attributes, the mask from 512 hex digits, every non-zero byte as 1.
bool ReadSprites(const std::string& path, ConversionState& state) {
  XMLTree tree = XMLLoadFile(path.c_str());
  if (!tree) return false;
  XMLNode* sprites = XMLGetNode(tree.get(), "sprites");
  if (!sprites) return false;
  int count = 0;
  for (XMLNode* node : XMLGetNodes(sprites, "sprite")) {
    if (count == MAX_SPRITES) break;
    SpriteRecord& sprite = state.sprites[count++];
    for (size_t a = 0; a < node->attribute_names.size(); ++a) {
      if (node->attribute_names[a] == "x") sprite.x = std::atoi(node->attribute_values[a].c_str());
      if (node->attribute_names[a] == "y") sprite.y = std::atoi(node->attribute_values[a].c_str());
    }
    XMLNode* mask = XMLGetNode(node, "mask");
    const std::string text = mask ? mask->value : std::string();
    for (int i = 0; i < SPRITE_PIXELS; ++i) {
      auto digit = [&](size_t k) {
        if (k >= text.size()) return 0;
        const int c = static_cast<unsigned char>(text[k]);
        return c - '0' <= 9 && c >= '0' ? c - '0' : c - 55;
      };
      const int byte = (digit(2 * i) * 16 + digit(2 * i + 1)) & 0xFF;
      sprite.mask[i] = byte != 0 ? 1 : 0;
    }
  }
  state.spriteCount = count;
  return true;
}

// Collects differences; keeps the first few of each field for the report.
class Differences {
 public:
  template <typename A, typename B>
  void Check(const std::string& field, const std::string& where, const A& ours, const B& theirs) {
    if (ours == theirs) return;
    int& n = counts_[field];
    if (n++ < 3) {
      std::ostringstream out;
      out << field << " at " << where << ": ours " << ours << ", reference " << theirs;
      first_.push_back(out.str());
    }
  }
  int Total() const {
    int total = 0;
    for (const auto& [field, n] : counts_) total += n;
    return total;
  }
  std::string Report() const {
    std::ostringstream out;
    for (const auto& [field, n] : counts_) out << field << ": " << n << " differences\n";
    for (const std::string& line : first_) out << "  " << line << "\n";
    return out.str();
  }

 private:
  std::map<std::string, int> counts_;
  std::vector<std::string> first_;
};

std::string Str(const Rgb& c) {
  std::ostringstream out;
  out << c;
  return out.str();
}
std::string Str(const json::Value& triple) {
  std::ostringstream out;
  out << "(" << triple[0].asInt() << "," << triple[1].asInt() << "," << triple[2].asInt() << ")";
  return out.str();
}

// The first-write fix-up of the raster code writer, on a copy of the writes:
// a first write to a pen that one of the previous line's last four mode-0
// pixels shows on the screen (a pixel whose two halves are both under
// sprites shows none) is swapped with the first later write to a pen they do
// not show; a line where none exists counts as an artefact.
int ApplyFirstWriteFixup(const ConversionState& state, std::vector<LineRecord>& lines) {
  int artefacts = 0;
  for (int L = 2; L < PICTURE_HEIGHT; ++L) {
    const int above = L - 1;
    const int lineStart = above < 136 ? (above % 8) * 2048 + (above / 8) * 96
                                      : 16384 + ((above - 136) % 8) * 2048 + ((above - 136) / 8) * 96;
    bool shown[PENS] = {};
    for (int z = 188; z < 192; ++z) {
      const LineRecord& record = state.lineRecords[above];
      if (record.coverage[2 * z] && record.coverage[2 * z + 1]) continue;
      const uint8_t byte = state.screenImage[lineStart + z / 2];
      // Pen bits 0..3 of the left pixel at bits 7, 3, 5, 1; the right pixel's at 6, 2, 4, 0.
      const int s = (z % 2 == 0) ? 1 : 0;
      const int pen = ((byte >> (6 + s)) & 1) | (((byte >> (2 + s)) & 1) << 1) | (((byte >> (4 + s)) & 1) << 2) |
                      (((byte >> (0 + s)) & 1) << 3);
      shown[pen] = true;
    }
    LineRecord& line = lines[L];
    if (!shown[(line.rasterAddress[0] - PEN_REGISTER) / 2]) continue;
    bool moved = false;
    for (int k = 1; k < 4 && !moved; ++k) {
      if (shown[(line.rasterAddress[k] - PEN_REGISTER) / 2]) continue;
      std::swap(line.rasterAddress[0], line.rasterAddress[k]);
      std::swap(line.rasterColour[0], line.rasterColour[k]);
      moved = true;
    }
    if (!moved) ++artefacts;
  }
  return artefacts;
}

int DistinctColours(const ConversionState& state) {
  std::vector<bool> seen(1 << 24, false);
  int count = 0;
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; x += 2) {
      const Rgb c = PixelAt(state.resultPicture, x, y);
      const int key = c.r << 16 | c.g << 8 | c.b;
      if (!seen[key]) seen[key] = true, ++count;
    }
  return count;
}

class ReferenceConversion : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceConversion, MatchesTheReferenceState) {
  const Case& c = GetParam();
  const std::string dir = kReferenceDir + "/" + c.name;
  if (!FileExists(kReferenceDir + "/ref.png") || !FileExists(dir + "/state.json"))
    GTEST_SKIP() << "no reference conversions at " << kReferenceDir;

  json::Value ref;
  ASSERT_TRUE(json::Parse(ReadAll(dir + "/state.json"), ref)) << "state.json does not parse";

  ConversionState state;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(LoadPicture(state, (kReferenceDir + "/ref.png").c_str()).ok());
  ::testing::internal::GetCapturedStdout();
  if (FileExists(dir + "/start.xml")) {
    ASSERT_TRUE(ReadSprites(dir + "/start.xml", state));
  }
  state.ditherStrength = c.dither;
  state.sharpenAmount = c.sharpen;
  state.contrastAmount = c.contrast;
  AdjustPicture(state);

  // The pass step by step, to see the first-pass palettes.
  ResetPassRecords(state);
  SortAndGroupSprites(state);
  ASSERT_TRUE(BuildSpriteGroups(state).ok());
  ASSERT_TRUE(ComputeLinePalettes(state).ok());
  std::vector<std::array<Rgb, PENS>> firstPass;
  for (const LineRecord& line : state.lineRecords) firstPass.push_back(line.palette);
  ASSERT_TRUE(ConvertLines(state).ok());

  Differences diff;
  diff.Check("ditherStrength", "state", state.ditherStrength, static_cast<float>(ref["ditherStrength"].number));
  diff.Check("spriteCount", "state", state.spriteCount, ref["spriteCount"].asInt());
  diff.Check("groupCount", "state", state.groupCount, ref["groupCount"].asInt());
  for (int p = 0; p < PENS; ++p)
    diff.Check("initialPens", "pen " + std::to_string(p), state.initialPens[p], ref["initialPens"][p].asInt());
  for (int p = 0; p < PENS - 1; ++p)
    diff.Check("initialSpritePens", "pen " + std::to_string(p + 1), state.initialSpritePens[p],
               ref["initialSpritePens"][p].asInt());

  std::vector<LineRecord> fixed = state.lineRecords;
  const int artefacts = ApplyFirstWriteFixup(state, fixed);
  ASSERT_EQ(ref["lines"].size(), static_cast<size_t>(PICTURE_HEIGHT));
  for (int L = 0; L < PICTURE_HEIGHT; ++L) {
    const json::Value& r = ref["lines"][L];
    const LineRecord& line = state.lineRecords[L];
    const std::string where = "line " + std::to_string(L);
    diff.Check("paletteCount", where, line.paletteCount, r["paletteCount"].asInt());
    for (int p = 0; p < PENS; ++p) {
      diff.Check("palette", where + " pen " + std::to_string(p), Str(line.palette[p]), Str(r["palette"][p]));
      diff.Check("firstPassPalette", where + " entry " + std::to_string(p), Str(firstPass[L][p]),
                 Str(r["firstPassPalette"][p]));
    }
    for (int w = 0; w < 4; ++w) {
      const std::string at = where + " write " + std::to_string(w);
      diff.Check("rasterBeforeFixup.address", at, line.rasterAddress[w], r["rasterBeforeFixup"][w][0].asInt());
      diff.Check("rasterBeforeFixup.colour", at, line.rasterColour[w], r["rasterBeforeFixup"][w][1].asInt());
      diff.Check("rasterAddress", at, fixed[L].rasterAddress[w], r["rasterAddress"][w].asInt());
      diff.Check("rasterColour", at, fixed[L].rasterColour[w], r["rasterColour"][w].asInt());
    }
    diff.Check("spritePenAddress", where, line.spritePenAddress, r["spritePenAddress"].asInt());
    for (int k = 0; k < 2; ++k)
      diff.Check("spritePenColour", where, line.spritePenColour[k], r["spritePenColour"][k].asInt());
  }

  ASSERT_EQ(ref["sprites"].size(), static_cast<size_t>(state.spriteCount));
  for (int i = 0; i < state.spriteCount; ++i) {
    const json::Value& r = ref["sprites"][i];
    const SpriteRecord& sprite = state.sprites[i];
    const std::string where = "sprite " + std::to_string(i);
    diff.Check("sprite.x", where, sprite.x, r["x"].asInt());
    diff.Check("sprite.y", where, sprite.y, r["y"].asInt());
    diff.Check("sprite.group", where, sprite.group, r["group"].asInt());
    int opaque = 0;
    for (uint8_t m : sprite.mask) opaque += m ? 1 : 0;
    diff.Check("sprite.opaque", where, opaque, r["opaque"].asInt());
    for (int k = 0; k < PENS; ++k)
      diff.Check("sprite.palette", where + " entry " + std::to_string(k), Str(sprite.palette[k]),
                 Str(r["palette"][k]));
    for (int k = 0; k < SPRITE_PIXELS; ++k)
      diff.Check("sprite.pixels", where + " pixel " + std::to_string(k), Str(sprite.pixels[k]),
                 Str(r["pixels"][k]));
  }

  diff.Check("distinctColours", "state", DistinctColours(state), ref["distinctColours"].asInt());
  diff.Check("artefactCount", "state", artefacts, ref["artefactCount"].asInt());
  // The pass's own last step gives what the copy above gives.
  FixFirstWrites(state);
  diff.Check("FixFirstWrites.artefactCount", "state", state.artefactCount, artefacts);
  for (int L = 0; L < PICTURE_HEIGHT; ++L)
    for (int w = 0; w < 4; ++w) {
      const std::string at = "line " + std::to_string(L) + " write " + std::to_string(w);
      diff.Check("FixFirstWrites.address", at, state.lineRecords[L].rasterAddress[w], fixed[L].rasterAddress[w]);
      diff.Check("FixFirstWrites.colour", at, state.lineRecords[L].rasterColour[w], fixed[L].rasterColour[w]);
    }

  const std::unique_ptr<PNGImage> result = PNGRead((dir + "/result.png").c_str(), 1, 0);
  ASSERT_EQ(result->width, PICTURE_WIDTH);
  ASSERT_EQ(result->height, PICTURE_HEIGHT);
  ASSERT_EQ(result->data.size(), state.resultPicture.size());
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      diff.Check("result.png", std::to_string(x) + "," + std::to_string(y), Str(PixelAt(state.resultPicture, x, y)),
                 Str(PixelAt(result->data, x, y)));

  const std::string sc1 = ReadAll(dir + "/ref.sc1"), sc2 = ReadAll(dir + "/ref.sc2");
  ASSERT_EQ(sc1.size(), static_cast<size_t>(SCREEN_HALF_BYTES));
  ASSERT_EQ(sc2.size(), static_cast<size_t>(SCREEN_HALF_BYTES));
  const std::string screens = sc1 + sc2;
  for (int i = 0; i < SCREEN_BYTES; ++i)
    diff.Check("screen", "byte " + std::to_string(i), int(state.screenImage[i]),
               int(static_cast<unsigned char>(screens[i])));

  EXPECT_EQ(diff.Total(), 0) << c.name << ":\n" << diff.Report();

  // The pass as one call gives the same state again.
  const std::vector<uint8_t> resultBefore = state.resultPicture;
  const std::vector<uint8_t> screenBefore = state.screenImage;
  ASSERT_TRUE(RunConversionPass(state).ok());
  EXPECT_EQ(state.resultPicture, resultBefore);
  EXPECT_EQ(state.screenImage, screenBefore);
  EXPECT_TRUE(PassInvariantsHold(state));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceConversion,
                         ::testing::Values(Case{"sprites", 0.3f, 0.0f, 0.0f},
                                           Case{"sliders", BarValue(1024), BarValue(1024), BarValue(896)},
                                           Case{"overlap", 0.3f, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
