// PNG reader: pictures of every colour type and bit depth, written here with
// libpng's writer into a temporary folder, are read back with every
// combination of stripTo8 and alphaMode (RGB, RGBA, RGB over black) and compared with the samples they
// were written from. Also the log lines, the file table left empty, and the
// failures: not a PNG, a missing file, damaged data (logged, exit 7, no signal).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gfx/libgfx_v012.h"
#include "util/file_table.h"

namespace {

namespace fs = std::filesystem;

// A picture to write: stored colour type and depth, and what it carries.
struct Fixture {
  const char* name;
  int colorType;   // PNG numbering: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int depth;       // stored bits per sample
  bool trns;       // a tRNS chunk (palette alphas, or one transparent grey/RGB value)
  bool interlace;  // Adam7
};

int Channels(int colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
  }
}

// Stored content of a fixture: the samples of every pixel, and the palette.
struct Content {
  int width = 13;   // odd, so rows of 1, 2 and 4-bit samples end inside a byte
  int height = 5;
  std::vector<uint16_t> samples;  // width * height * channels, as stored
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture (first entries only)
  png_color_16 transparent{};         // tRNS of a grey or RGB picture
};

Content MakeContent(const Fixture& f) {
  Content c;
  const int ch = Channels(f.colorType);
  const uint32_t range = 1u << f.depth;
  for (int i = 0; i < c.width * c.height; ++i) {
    for (int k = 0; k < ch; ++k) {
      c.samples.push_back(uint16_t((uint32_t(i) * 7919u + uint32_t(k) * 104729u + 13u) % range));
    }
  }
  if (f.colorType == 3) {
    for (uint32_t i = 0; i < range; ++i) {
      c.palette.push_back({uint8_t(i * 37 + 5), uint8_t(i * 91 + 17), uint8_t(i * 53 + 200)});
    }
    if (f.trns) {
      for (uint32_t i = 0; i < (range + 1) / 2; ++i) c.paletteAlpha.push_back(uint8_t(i * 29 + 3));
    }
  } else if (f.trns) {
    // The first pixel's value is the transparent one.
    if (f.colorType == 0) {
      c.transparent.gray = c.samples[0];
    } else {
      c.transparent.red = c.samples[0];
      c.transparent.green = c.samples[1];
      c.transparent.blue = c.samples[2];
    }
  }
  return c;
}

// Writes the fixture with libpng, rows packed as the file format stores them.
bool WritePng(const std::string& path, const Fixture& f, const Content& c) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int ch = Channels(f.colorType);
  const size_t rowBytes = (size_t(c.width) * ch * f.depth + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(size_t(c.height), std::vector<uint8_t>(rowBytes, 0));
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  for (int y = 0; y < c.height; ++y) {
    for (int s = 0; s < c.width * ch; ++s) {
      const uint16_t v = c.samples[size_t(y * c.width * ch + s)];
      auto& row = rows[size_t(y)];
      if (f.depth == 16) {
        row[size_t(s) * 2] = uint8_t(v >> 8);
        row[size_t(s) * 2 + 1] = uint8_t(v);
      } else if (f.depth == 8) {
        row[size_t(s)] = uint8_t(v);
      } else {
        const int bit = s * f.depth;
        row[size_t(bit / 8)] |= uint8_t(v << (8 - f.depth - bit % 8));
      }
    }
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(c.width), png_uint_32(c.height), f.depth, f.colorType,
               f.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (f.colorType == 3) {
    png_set_PLTE(png, info, c.palette.data(), int(c.palette.size()));
    if (f.trns) {
      png_set_tRNS(png, info, c.paletteAlpha.data(), int(c.paletteAlpha.size()), nullptr);
    }
  } else if (f.trns) {
    png_color_16 t = c.transparent;
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

// One stored pixel as 16-bit values (8-bit and smaller samples as v8 * 256,
// 1/2/4-bit grey scaled to 0..255 first): its colour, and its alpha when the
// alpha channel or the tRNS chunk gives one.
struct Decoded {
  uint32_t rgb[3] = {0, 0, 0};
  uint32_t alpha = 0xFFFF;
  bool hasAlpha = false;
};

Decoded DecodedPixel(const Fixture& f, const Content& c, int i) {
  const int ch = Channels(f.colorType);
  const bool low = f.depth < 8;
  const uint32_t maxStored = (1u << f.depth) - 1;
  auto full = [&](uint32_t v) -> uint32_t {
    if (f.depth == 16) return v;
    if (low) return (v * 255 / maxStored) << 8;
    return v << 8;
  };
  const uint16_t* s = &c.samples[size_t(i * ch)];
  Decoded d;
  uint32_t* rgb = d.rgb;
  uint32_t& alpha = d.alpha;
  bool& hasAlpha = d.hasAlpha;
  switch (f.colorType) {
    case 0:
    case 4:
      rgb[0] = rgb[1] = rgb[2] = full(s[0]);
      if (f.colorType == 4) {
        alpha = full(s[1]);
        hasAlpha = true;
      } else if (f.trns) {
        alpha = s[0] == c.transparent.gray ? 0 : (f.depth == 16 ? 0xFFFF : 0xFF00);
        hasAlpha = true;
      }
      break;
    case 3: {
      const png_color& p = c.palette[s[0]];
      rgb[0] = uint32_t(p.red) << 8;
      rgb[1] = uint32_t(p.green) << 8;
      rgb[2] = uint32_t(p.blue) << 8;
      if (f.trns) {
        alpha = s[0] < c.paletteAlpha.size() ? uint32_t(c.paletteAlpha[s[0]]) << 8 : 0xFF00;
        hasAlpha = true;
      }
      break;
    }
    default:
      for (int k = 0; k < 3; ++k) rgb[k] = full(s[k]);
      if (f.colorType == 6) {
        alpha = full(s[3]);
        hasAlpha = true;
      } else if (f.trns) {
        const bool match = s[0] == c.transparent.red && s[1] == c.transparent.green &&
                           s[2] == c.transparent.blue;
        alpha = match ? 0 : (f.depth == 16 ? 0xFFFF : 0xFF00);
        hasAlpha = true;
      }
  }
  return d;
}

// What a read must give: either a picture or the INTERNAL ERROR of the alpha
// finish with its depth and colour type.
struct Expected {
  bool fails = false;
  int depth = 0;
  int colorType = 0;
  std::vector<uint8_t> data;
  std::vector<int> infoLines;  // line numbers of the INFO and WARN messages, in order
};

// Over black: RGB at the result's depth, never refused.
Expected ExpectOverBlack(const Fixture& f, const Content& c, int stripTo8) {
  Expected e;
  const int depth = f.depth == 16 && stripTo8 != 0 ? 8 : f.depth;
  if (f.depth < 8) e.infoLines.push_back(2084);
  const bool widen = depth == 8 && stripTo8 == 0;
  const bool wide = depth == 16;
  e.depth = widen ? 16 : depth;
  e.colorType = 2;
  bool translucent = false;
  for (int i = 0; i < c.width * c.height; ++i) {
    const Decoded d = DecodedPixel(f, c, i);
    for (uint32_t v : d.rgb) {
      if (wide) {
        const uint32_t out = (v * d.alpha + 32767) / 65535;
        e.data.push_back(uint8_t(out));
        e.data.push_back(uint8_t(out >> 8));
      } else {
        const uint32_t out = ((v >> 8) * (d.alpha >> 8) + 127) / 255;
        if (widen) e.data.push_back(0);
        e.data.push_back(uint8_t(out));
      }
    }
    translucent = translucent || (wide ? d.alpha < 0xFFFF : (d.alpha >> 8) < 255);
  }
  if (translucent) e.infoLines.push_back(2116);
  if (widen) e.infoLines.push_back(2143);
  return e;
}

// Derived from the stored samples and the reader's rules: grey is repeated to
// RGB (1/2/4-bit grey scaled to 0..255), palette indices become their colour,
// 16-bit samples keep the high byte with stripTo8, 8-bit ones are widened to
// v * 256 without it, alpha comes from the alpha channel or the tRNS chunk, an
// RGB picture read with alpha gets an opaque (8-bit) or zero (16-bit) alpha.
// Over black, each colour sample is (c * a + max / 2) / max at the result's
// depth (8 bits for a widened one), and a WARN line follows when some alpha
// is below max.
Expected Expect(const Fixture& f, const Content& c, int stripTo8, int alphaMode) {
  if (alphaMode == PNG_ALPHA_OVER_BLACK) return ExpectOverBlack(f, c, stripTo8);
  Expected e;
  const bool low = f.depth < 8;
  int colorType = f.colorType;
  if (colorType == 3) colorType = f.trns ? 6 : 2;
  if (alphaMode != 0 && f.trns && colorType == 2) colorType = 6;
  int depth = f.depth == 16 && stripTo8 != 0 ? 8 : f.depth;
  if (low) e.infoLines.push_back(2084);
  if (alphaMode != 0) {
    if (colorType != 6 && !(colorType == 2 && (depth == 8 || depth == 16))) {
      e.fails = true;
      e.depth = depth;
      e.colorType = colorType;
      return e;
    }
    if (colorType == 2) e.infoLines.push_back(depth == 8 ? 2120 : 2124);
  }
  const bool widen = depth == 8 && stripTo8 == 0;
  if (widen) e.infoLines.push_back(2143);
  const bool wide = depth == 16 || widen;
  e.depth = widen ? 16 : depth;
  e.colorType = alphaMode != 0 ? 6 : 2;

  // One output sample, given as a 16-bit value for wide results.
  auto put = [&](uint32_t v16) {
    if (wide) {
      e.data.push_back(uint8_t(v16));
      e.data.push_back(uint8_t(v16 >> 8));
    } else {
      e.data.push_back(uint8_t(v16 >> 8));
    }
  };
  for (int i = 0; i < c.width * c.height; ++i) {
    const Decoded d = DecodedPixel(f, c, i);
    uint32_t alpha = d.alpha;
    for (uint32_t v : d.rgb) put(v);
    if (alphaMode != 0) {
      if (!d.hasAlpha) alpha = f.depth == 16 && stripTo8 == 0 ? 0 : 0xFF00;  // made empty
      put(alpha);
    }
  }
  return e;
}

// Every colour type and bit depth the format allows.
const Fixture kFixtures[] = {
    {"grey1", 0, 1, false, false},      {"grey2", 0, 2, false, false},
    {"grey4", 0, 4, false, false},      {"grey8", 0, 8, false, false},
    {"grey16", 0, 16, false, false},    {"grey8trns", 0, 8, true, false},
    {"rgb8", 2, 8, false, false},       {"rgb16", 2, 16, false, false},
    {"rgb8trns", 2, 8, true, false},    {"rgb16trns", 2, 16, true, false},
    {"pal1", 3, 1, false, false},       {"pal2", 3, 2, false, false},
    {"pal4", 3, 4, false, false},       {"pal8", 3, 8, false, false},
    {"pal1trns", 3, 1, true, false},    {"pal2trns", 3, 2, true, false},
    {"pal4trns", 3, 4, true, false},    {"pal8trns", 3, 8, true, false},
    {"greyalpha8", 4, 8, false, false}, {"greyalpha16", 4, 16, false, false},
    {"rgba8", 6, 8, false, false},      {"rgba16", 6, 16, false, false},
    {"rgb8interlaced", 2, 8, false, true}, {"pal4interlaced", 3, 4, true, true},
};

class PngReadTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/velmora_png_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string Path(const std::string& name) { return dir_ + "/" + name; }
  static std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string dir_;
};
std::string PngReadTest::dir_;

std::string InfoLines(const std::vector<int>& lines) {
  std::string regex;
  for (int line : lines) regex += "L" + std::to_string(line) + " - PNGRead - ";
  return regex;
}

int CountOpenEntries() {
  int n = 0;
  for (FileRecord* r = FileTableHead(); r; r = r->next.get()) ++n;
  return n;
}

// Reads a file the reader must refuse: no picture, no file table entry left
// open. Returns what it logged on standard error.
std::string RefusedRead(const std::string& path, int stripTo8, int alphaMode) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::unique_ptr<PNGImage> img = PNGRead(path.c_str(), stripTo8, alphaMode);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(img, nullptr) << path;
  EXPECT_EQ(CountOpenEntries(), 0) << path;
  return err;
}

bool Logged(const std::string& err, const std::string& pattern) {
  return std::regex_search(err, std::regex(pattern));
}

TEST_F(PngReadTest, EveryColourTypeAndDepthWithEverySetting) {
  for (const Fixture& f : kFixtures) {
    const Content content = MakeContent(f);
    const std::string path = Path(std::string(f.name) + ".png");
    ASSERT_TRUE(WritePng(path, f, content)) << f.name;
    for (int stripTo8 : {1, 0}) {
      for (int alphaMode : {0, 1, PNG_ALPHA_OVER_BLACK}) {
        SCOPED_TRACE(std::string(f.name) + " stripTo8 " + std::to_string(stripTo8) +
                     " alphaMode " + std::to_string(alphaMode));
        const Expected e = Expect(f, content, stripTo8, alphaMode);
        if (e.fails) {
          const std::string message = "INTERNAL ERROR - cannot process PNG BD:" +
                                      std::to_string(e.depth) + " CT:" + std::to_string(e.colorType);
          EXPECT_TRUE(Logged(RefusedRead(path, stripTo8, alphaMode), "L2128 - PNGRead - " + message));
          continue;
        }
        testing::internal::CaptureStdout();
        const std::unique_ptr<PNGImage> img = PNGRead(path.c_str(), stripTo8, alphaMode);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width, content.width);
        EXPECT_EQ(img->height, content.height);
        EXPECT_EQ(img->depth, e.depth);
        EXPECT_EQ(img->colorType, e.colorType);
        EXPECT_EQ(img->data, e.data);
        // The INFO lines in order, each exactly once.
        std::string seen;
        size_t at = 0;
        while ((at = out.find(" - PNGRead - ", at)) != std::string::npos) {
          const size_t start = out.rfind(" L", at);
          seen += out.substr(start + 1, at - start - 1) + " - PNGRead - ";
          at += 1;
        }
        EXPECT_EQ(seen, InfoLines(e.infoLines)) << out;
        EXPECT_EQ(CountOpenEntries(), 0) << "the signature's file entry stays open";
      }
    }
  }
}

TEST_F(PngReadTest, ConversionSettingsOnAFullSizeRgbPicture) {
  const Fixture f{"full", 2, 8, false, false};
  Content c = MakeContent(f);
  c.width = 384;
  c.height = 270;
  c.samples.clear();
  for (int i = 0; i < c.width * c.height * 3; ++i) c.samples.push_back(uint16_t(i * 31 % 256));
  const std::string path = Path("full.png");
  ASSERT_TRUE(WritePng(path, f, c));
  testing::internal::CaptureStdout();
  const auto img = PNGRead(path.c_str(), 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing to log
  ASSERT_EQ(img->data.size(), 311040u);
  EXPECT_EQ(img->data, Expect(f, c, 1, 0).data);
  EXPECT_EQ(img->depth, 8);
  EXPECT_EQ(img->colorType, 2);
  // A second read of the same path starts again from the signature.
  EXPECT_EQ(PNGRead(path.c_str(), 1, 0)->data, img->data);
}

TEST_F(PngReadTest, LowDepthPaletteLogsOneEmptyInfoLine) {
  const Fixture f{"pal4log", 3, 4, true, false};
  const Content c = MakeContent(f);
  const std::string path = Path("pal4log.png");
  ASSERT_TRUE(WritePng(path, f, c));
  testing::internal::CaptureStdout();
  const auto img = PNGRead(path.c_str(), 1, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(libgfx_v012) L2084 - PNGRead - \n"), std::string::npos) << out;
  EXPECT_EQ(img->depth, 4);
  EXPECT_EQ(img->colorType, 2);
}

TEST_F(PngReadTest, WhatIsNotAPngIsRefused) {
  const std::string text = WriteBytes("notes.png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r',
                                                     'l', 'd', '\n'});
  const std::string five = WriteBytes("five.png", {0x89, 'P', 'N', 'G', '\r'});
  const std::string empty = WriteBytes("empty.png", {});
  for (const std::string& path : {text, five, empty}) {
    EXPECT_TRUE(Logged(RefusedRead(path, 1, 0), "\\(libgfx_v012\\) L1987 - PNGRead - This file is not a PNG picture"))
        << path;
  }
}

// The file table's failure: its message, its status (1) left for the caller,
// and no record left behind.
TEST_F(PngReadTest, MissingFileIsTheFileTablesFailure) {
  const std::string path = Path("absent.png");
  EXPECT_TRUE(Logged(RefusedRead(path, 1, 0), "failed to open file \\[" + path + "\\] with mode \\[rb\\]"));
  EXPECT_EQ(FileFailureStatus(), 1);
  ASSERT_EQ(FileTableHead(), nullptr);
  // A later read of a good file starts with no failure.
  const Fixture f{"good", 2, 8, false, false};
  const std::string good = Path("good.png");
  ASSERT_TRUE(WritePng(good, f, MakeContent(f)));
  testing::internal::CaptureStdout();
  EXPECT_NE(PNGRead(good.c_str(), 1, 0), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(FileFailureStatus(), 0);
}

// Minimal CRC-32 of the PNG chunk format, to damage a chunk and keep it valid.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void PutBigEndian(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST_F(PngReadTest, DamagedDataIsLoggedAndRefused) {
  // A noisy picture, so that its image data spans many bytes.
  const Fixture f{"noisy", 2, 8, false, false};
  Content c = MakeContent(f);
  c.width = 64;
  c.height = 64;
  c.samples.clear();
  uint32_t seed = 1;
  for (int i = 0; i < 64 * 64 * 3; ++i) {
    seed = seed * 1103515245u + 12345u;
    c.samples.push_back(uint16_t(seed >> 24));
  }
  const std::string good = Path("noisy.png");
  ASSERT_TRUE(WritePng(good, f, c));
  const std::vector<uint8_t> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), 4000u);
  // IHDR sits at offset 8: length, type, 13 data bytes, CRC; IDAT follows.
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");

  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
  std::vector<uint8_t> flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x5A;  // inside the image data, CRC now wrong
  std::vector<uint8_t> badDepth = bytes;
  badDepth[24] = 3;  // RGB with 3 bits per sample does not exist
  PutBigEndian(badDepth, 29, Crc32(&badDepth[12], 17));
  std::vector<uint8_t> zeroWidth = bytes;
  PutBigEndian(zeroWidth, 16, 0);
  PutBigEndian(zeroWidth, 29, Crc32(&zeroWidth[12], 17));
  std::vector<uint8_t> signatureOnly(bytes.begin(), bytes.begin() + 8);

  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"truncated", truncated}, {"flipped", flipped}, {"baddepth", badDepth},
               {"zerowidth", zeroWidth}, {"signature", signatureOnly}};
  for (const auto& k : cases) {
    const std::string path = WriteBytes(std::string(k.name) + ".png", k.bytes);
    // Refused in order: an abort would end the test program.
    EXPECT_TRUE(Logged(RefusedRead(path, 1, 0), "\\(libgfx_v012\\) L2040 - PNGRead - PngLib error: [^\\n]+"))
        << k.name;
  }
}

TEST_F(PngReadTest, HugeHeaderOverLittleDataFailsWithoutFillingMemory) {
  // Valid headers claiming large RGB pictures, followed by one small image
  // data chunk (IHDR sits at offset 8). Up to 64 megapixels the data runs
  // out; beyond, the header alone is refused, before any buffer is made
  // (100000 x 100000 once asked for 80 GB).
  const Fixture f{"tiny", 2, 8, false, false};
  const std::string good = Path("tiny.png");
  ASSERT_TRUE(WritePng(good, f, MakeContent(f)));
  const std::vector<uint8_t> bytes = ReadBytes(good);
  struct Claim {
    uint32_t width, height;
    const char* message;
  };
  const char* const kOverLimit = "L2040 - PNGRead - PngLib error: picture of [0-9]+x[0-9]+ is "
                                 "larger than the limit of 64 megapixels";
  std::vector<Claim> claims = {{8001, 8000, kOverLimit},
                               {1000000, 65, kOverLimit},
                               {100000, 100000, kOverLimit},
                               {1000000, 1000000, kOverLimit}};
#if !defined(__SANITIZE_ADDRESS__)
  // At the limit the buffers (512 MB, never touched) are made: left to the
  // plain build.
  claims.push_back({8000, 8000, "L2040 - PNGRead - PngLib error: Not enough image data"});
#endif
  for (const Claim& claim : claims) {
    std::vector<uint8_t> big = bytes;
    PutBigEndian(big, 16, claim.width);
    PutBigEndian(big, 20, claim.height);
    PutBigEndian(big, 29, Crc32(&big[12], 17));
    const std::string path = WriteBytes("huge" + std::to_string(claim.width) + ".png", big);
    EXPECT_TRUE(Logged(RefusedRead(path, 1, 0), claim.message))
        << claim.width << "x" << claim.height;
  }
}

TEST_F(PngReadTest, DamagedDataMessagesAreLibpngsOwn) {
  // Written the same way as above, checked for the text libpng gives.
  const Fixture f{"small", 2, 8, false, false};
  const Content c = MakeContent(f);
  const std::string good = Path("small.png");
  ASSERT_TRUE(WritePng(good, f, c));
  std::vector<uint8_t> bytes = ReadBytes(good);
  bytes.resize(bytes.size() - 20);  // the end of the image data and IEND gone
  const std::string cut = WriteBytes("cut.png", bytes);
  EXPECT_TRUE(Logged(RefusedRead(cut, 1, 0), "PngLib error: Read Error"));
}

// Chunks the reader does not model are skipped unread: a text chunk that
// claims 1.6 GB over a few bytes is refused at the end of the data without
// taking that memory (the fuzzer found it did), and a valid text or profile
// chunk changes nothing in the picture.
TEST_F(PngReadTest, UnmodelledChunksAreSkippedUnread) {
  const Fixture f{"small", 2, 8, false, false};
  const Content c = MakeContent(f);
  const std::string good = Path("plain.png");
  ASSERT_TRUE(WritePng(good, f, c));
  const std::vector<uint8_t> bytes = ReadBytes(good);
  // A chunk inserted after IHDR (8 + 25 bytes).
  auto withChunk = [&](const std::string& type, const std::vector<uint8_t>& body, uint32_t claimed) {
    std::vector<uint8_t> chunk(4);
    PutBigEndian(chunk, 0, claimed);
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), body.begin(), body.end());
    std::vector<uint8_t> crcBytes(chunk.begin() + 4, chunk.end());
    chunk.resize(chunk.size() + 4);
    PutBigEndian(chunk, chunk.size() - 4, Crc32(crcBytes.data(), crcBytes.size()));
    std::vector<uint8_t> out = bytes;
    out.insert(out.begin() + 33, chunk.begin(), chunk.end());
    return out;
  };
  const std::vector<uint8_t> note = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  const std::string huge = WriteBytes("hugetext.png", withChunk("tEXt", note, 0x61616161u));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_TRUE(Logged(RefusedRead(huge, 1, 0), "L2040 - PNGRead - PngLib error: "));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "peak memory grew by KB";

  testing::internal::CaptureStdout();
  const auto plain = PNGRead(good.c_str(), 1, 0);
  for (const char* type : {"tEXt", "iCCP", "sPLT"}) {
    const std::string path = WriteBytes(std::string(type) + ".png", withChunk(type, note, uint32_t(note.size())));
    const auto img = PNGRead(path.c_str(), 1, 0);
    ASSERT_NE(img, nullptr) << type;
    EXPECT_EQ(img->data, plain->data) << type;
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
