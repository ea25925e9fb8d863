// The batch conversion against the editor's own steps, in-process: the six
// files must be byte for byte what G writes after the same start, sprites
// and slider settings; --output-dir, --sprites and --preview change only
// what they promise; bad batches are refused before anything is written.
#include "app/core/batch_run.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/batch_png.h"
#include "app/core/start_run.h"
#include "convert/detail_mask.h"
#include "convert/engine.h"
#include "output/exports.h"
#include "output/writers.h"
#include "support/photo_picture.h"
#include "support/working_directory.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// that needs the difference has to check that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of the file. The stream is a temporary, closed at the end of the
// statement, so the bytes are on disk before the next statement runs a conversion that reads them.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A 192 x 135 photo-like picture: not 384 x 270, so loading cuts and resizes
// it, as it would most pictures.
void WritePicture(const std::string& path, uint32_t seed = 1) {
  const std::vector<uint8_t> full = photo::MakePhotoPicture(seed);
  std::vector<uint8_t> small;
  // Keeps every second pixel of every second row. The pixel at x = 2, y = 2 starts at byte (2 *
  // 384 + 2) * 3 = 2310 of the full picture and becomes the second pixel of the second small row.
  for (int y = 0; y < PICTURE_HEIGHT; y += 2)
    for (int x = 0; x < PICTURE_WIDTH; x += 2)
      for (int c = 0; c < 3; ++c) small.push_back(full[(y * PICTURE_WIDTH + x) * 3 + c]);
  std::string error;
  // ASSERT leaves only this helper, not the test that called it: after a failure here the test
  // goes on without its picture and reports further failures.
  ASSERT_TRUE(WriteRgbPng(path, small.data(), PICTURE_WIDTH / 2, PICTURE_HEIGHT / 2, error)) << error;
}

// Writes packed 8-bit RGBA pixels as an RGBA PNG (colour type 6).
void WriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(out), 0);
}

// The text of one mask, two digits per pixel and row after row: "01" for a pixel inside the shape,
// "00" for one outside. Without round the whole square is inside.
std::string MaskText(bool round) {
  std::string text;
  for (int row = 0; row < SPRITE_SIZE; ++row)
    for (int column = 0; column < SPRITE_SIZE; ++column) {
      // Doubled coordinates put the centre between pixels 7 and 8 without fractions, so columns 0
      // to 15 give -15 to 15 in steps of 2.
      const int dx = 2 * column - 15, dy = 2 * row - 15;
      // The radius of 8 pixels is 16 in doubled units. In row 0, column 5 gives 25 + 225 = 250,
      // below 256 and inside; column 4 gives 49 + 225 = 274 and is outside. The condition groups
      // as (!round || inside), so a square mask skips the distance test.
      text += !round || dx * dx + dy * dy < 16 * 16 ? "01" : "00";
    }
  return text;
}

// Three sprites in two groups, one with a round mask, two overlapping.
const std::string kSprites =
    "<sprites>\n"
    "\t<sprite x=\"200\" y=\"60\">\n\t\t<mask>" + MaskText(true) + "</mask>\n\t</sprite>\n"
    "\t<sprite x=\"40\" y=\"130\">\n\t\t<mask>" + MaskText(false) + "</mask>\n\t</sprite>\n"
    "\t<sprite x=\"50\" y=\"138\">\n\t\t<mask>" + MaskText(true) + "</mask>\n\t</sprite>\n"
    "</sprites>\n";

// The settings given to both sides of a comparison. The preview test sets Sliders{} against an
// untouched BatchOptions, so these start values have to agree with the defaults there.
struct Sliders {
  float dither = 0.3f, sharpen = 0.0f, contrast = 0.0f;
};

// What a user of the editor does: start on the picture, let the first turn
// convert with the start values, set each bar (every change runs the turn it
// asks for), press G.
std::unique_ptr<ConversionState> EditorRun(const std::string& picture, Sliders sliders) {
  auto state = std::make_unique<ConversionState>();
  // These checks are EXPECT and not ASSERT because ASSERT needs a function returning void. A
  // failed step is recorded and the remaining steps still run.
  EXPECT_TRUE(StartConversionRun(*state, picture.c_str()).ok());
  EXPECT_TRUE(ReadSpriteDescription(*state).ok());
  EXPECT_TRUE(RunFirstConversion(*state).ok());
  state->ditherStrength = sliders.dither;
  EXPECT_TRUE(RunConversionPass(*state).ok());
  // Sharpening and contrast go through AdjustPicture before their pass, while the dither strength
  // above is followed by a pass alone. The order of the passes is part of the reference, since the
  // batch has to reach the same bytes.
  state->sharpenAmount = sliders.sharpen;
  AdjustPicture(*state);
  EXPECT_TRUE(RunConversionPass(*state).ok());
  state->contrastAmount = sliders.contrast;
  AdjustPicture(*state);
  EXPECT_TRUE(RunConversionPass(*state).ok());
  EXPECT_TRUE(WriteOutputs(*state));
  return state;
}

// The six files and the cartridge of a single-frame picture, read and then removed.
std::map<std::string, std::string> TakeOutputs(const OutputPaths& p) {
  std::map<std::string, std::string> files;
  for (const OutputFile& file : OUTPUT_FILES) {
    const std::string* path = &(p.*file.derived);
    if (file.secondFrame) {
      EXPECT_FALSE(fs::exists(*path)) << *path << ": a single frame writes no second frame";
      continue;
    }
    if (file.withMask && !fs::exists(*path)) continue;
    EXPECT_TRUE(fs::exists(*path)) << *path;
    files[fs::path(*path).filename().string()] = ReadFile(*path);
    fs::remove(*path);
  }
  return files;
}

BatchOptions Options(Sliders sliders) {
  BatchOptions options;
  options.settings.ditherStrength = sliders.dither;
  options.settings.sharpenAmount = sliders.sharpen;
  options.settings.contrastAmount = sliders.contrast;
  return options;
}

// Each test works in a fresh directory of its own, so that the pictures
// can be named relatively, as a user names them.
class BatchRun : public InWorkingDirectory {
 protected:
  BatchRun() : InWorkingDirectory("velmora-batch") {}
};

TEST_F(BatchRun, WritesTheEditorsFilesWithSpritesAndSliders) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  const Sliders sliders{0.5f, 0.5f, 0.25f};

  testing::internal::CaptureStdout();
  const std::unique_ptr<ConversionState> editor = EditorRun("pic.png", sliders);
  const std::string log = testing::internal::GetCapturedStdout();
  // Stops here if the description was not read: two conversions without sprites could agree and
  // would prove nothing about sprites.
  ASSERT_EQ(editor->spriteCount, 3);
  const std::map<std::string, std::string> expected = TakeOutputs(DeriveOutputPaths("pic.png"));

  WriteFile("pic.xml", kSprites);
  const PictureResult result = ConvertPicture(Options(sliders), "pic.png");
  const std::map<std::string, std::string> written = TakeOutputs(DeriveOutputPaths("pic.png"));
  // Six files and the cartridge. The count also makes sure that no two outputs share a file name,
  // which would merge them in the map.
  ASSERT_EQ(written.size(), 7u);
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(bytes.empty());
    // Compares inside EXPECT_TRUE so that a mismatch does not print whole binary files; the trace
    // names the file instead.
    EXPECT_TRUE(written.at(name) == bytes) << "differs from what the editor wrote";
  }

  // The figures printed are those of the pass G wrote, and G logged them
  // right after the colour count.
  const QualityFigures figures = ComputeQuality(*editor);
  EXPECT_EQ(result.colours, editor->distinctColours);
  EXPECT_EQ(result.figures.psnr, figures.psnr);
  EXPECT_EQ(result.figures.meanDeltaE, figures.meanDeltaE);
  EXPECT_GT(figures.psnr, 15.0);
  EXPECT_GT(figures.meanDeltaE, 0.0);
  const size_t count = log.find(" L1478 - Build - ");
  const size_t quality = log.find(" L1480 - Build - PSNR ");
  ASSERT_NE(count, std::string::npos) << log;
  ASSERT_NE(quality, std::string::npos) << log;
  EXPECT_LT(count, quality);
  // The left side is the start of the line after the colour count, the right side the start of the
  // line holding the PSNR. They are equal only when no other line stands between the two.
  EXPECT_EQ(log.find('\n', count) + 1, log.rfind('\n', quality) + 1) << "not the next line";
}

// --quality writes what the editor writes after Q: the quality pass's files,
// not the default ones.
TEST_F(BatchRun, QualityOptionWritesTheEditorsQualityFiles) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  testing::internal::CaptureStdout();
  auto editor = std::make_unique<ConversionState>();
  ASSERT_TRUE(StartConversionRun(*editor, "pic.png").ok());
  ASSERT_TRUE(ReadSpriteDescription(*editor).ok());
  EXPECT_TRUE(RunFirstConversion(*editor).ok());
  editor->qualityMode = true;  // Q
  EXPECT_TRUE(RunSelectedPass(*editor).ok());
  EXPECT_TRUE(WriteOutputs(*editor));
  const std::map<std::string, std::string> expected = TakeOutputs(DeriveOutputPaths("pic.png"));

  WriteFile("pic.xml", kSprites);
  BatchOptions options;
  options.settings.qualityMode = true;
  ConvertPicture(options, "pic.png");
  const std::map<std::string, std::string> written = TakeOutputs(DeriveOutputPaths("pic.png"));
  WriteFile("pic.xml", kSprites);
  ConvertPicture(BatchOptions{}, "pic.png");
  const std::map<std::string, std::string> plain = TakeOutputs(DeriveOutputPaths("pic.png"));
  testing::internal::GetCapturedStdout();
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(written.at(name) == bytes) << "differs from what the editor wrote";
  }
  EXPECT_NE(written.at("pic.sc1"), plain.at("pic.sc1"));
  EXPECT_NE(written.at("pic.asm"), plain.at("pic.asm"));
}

// The settings G stored come back in the batch without an option: the same
// files as the editor's G; an option given replaces only its own setting.
TEST_F(BatchRun, StoredSettingsAreTheDefaultsAndAnOptionReplacesOne) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  testing::internal::CaptureStdout();
  auto editor = std::make_unique<ConversionState>();
  ASSERT_TRUE(StartConversionRun(*editor, "pic.png").ok());
  EXPECT_TRUE(RunFirstConversion(*editor).ok());
  editor->ditherStrength = 0.61875f;  // a bar click
  editor->contrastAmount = 0.25f;
  editor->qualityMode = true;  // Q
  AdjustPicture(*editor);
  EXPECT_TRUE(RunSelectedPass(*editor).ok());
  EXPECT_TRUE(WriteOutputs(*editor));
  const std::map<std::string, std::string> expected = TakeOutputs(DeriveOutputPaths("pic.png"));
  EXPECT_NE(expected.at("pic.xml").find("<settings dither=\"0.61875\" sharpen=\"0\" contrast=\"0.25\" "
                                        "quality=\"on\" frames=\"1\" gravity=\"center\"/>"),
            std::string::npos)
      << expected.at("pic.xml");

  WriteFile("pic.xml", expected.at("pic.xml"));
  ConvertPicture(BatchOptions{}, "pic.png");
  const std::map<std::string, std::string> stored = TakeOutputs(DeriveOutputPaths("pic.png"));
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(stored.at(name) == bytes) << name << " differs";

  struct Case {
    const char* option;
    void (*set)(SettingsOverride&);
    const char* settings;  // the settings line the batch writes
  };
  const Case cases[] = {
      {"--dither 0.3", [](SettingsOverride& o) { o.ditherStrength = 0.3f; },
       "dither=\"0.3\" sharpen=\"0\" contrast=\"0.25\" quality=\"on\""},
      {"--no-quality", [](SettingsOverride& o) { o.qualityMode = false; },
       "dither=\"0.61875\" sharpen=\"0\" contrast=\"0.25\" quality=\"off\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    WriteFile("pic.xml", expected.at("pic.xml"));
    BatchOptions options;
    c.set(options.settings);
    ConvertPicture(options, "pic.png");
    const std::map<std::string, std::string> given = TakeOutputs(DeriveOutputPaths("pic.png"));
    EXPECT_NE(given.at("pic.xml").find(c.settings), std::string::npos) << given.at("pic.xml");
    EXPECT_NE(given.at("pic.sc1"), expected.at("pic.sc1"));
    EXPECT_EQ(given.at("pic.spr").size(), expected.at("pic.spr").size());
  }
  testing::internal::GetCapturedStdout();
}

// --fit and --gravity frame the picture as the editor's own options do: the
// same files as the editor started with that framing, other files than the
// default framing's.
TEST_F(BatchRun, FitAndGravityFrameThePictureAsInTheEditor) {
  const std::vector<uint8_t> photo = photo::MakePhotoPicture(3);
  std::vector<uint8_t> square;  // the left 270 x 270 of the photo
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    square.insert(square.end(), photo.begin() + y * PICTURE_WIDTH * 3,
                  photo.begin() + (y * PICTURE_WIDTH + PICTURE_HEIGHT) * 3);
  std::string error;
  ASSERT_TRUE(WriteRgbPng("sq.png", square.data(), PICTURE_HEIGHT, PICTURE_HEIGHT, error)) << error;
  testing::internal::CaptureStdout();
  std::map<std::string, std::string> byFraming[2];
  for (int k = 0; k < 2; ++k) {
    auto editor = std::make_unique<ConversionState>();
    SettingsOverride given;  // the editor's --fit pad --gravity right
    if (k == 1) {
      given.fit = FitMode::Pad;
      given.gravity = Gravity::End;
    }
    ASSERT_TRUE(StartConversionRun(*editor, "sq.png", DeriveOutputPaths("sq.png"), std::string(), given).ok());
    ASSERT_TRUE(RunFirstConversion(*editor).ok());
    ASSERT_TRUE(WriteOutputs(*editor));
    byFraming[k] = TakeOutputs(DeriveOutputPaths("sq.png"));
  }
  BatchOptions options;
  options.settings.fit = FitMode::Pad;
  options.settings.gravity = Gravity::End;
  ASSERT_TRUE(ConvertPicture(options, "sq.png").status.ok());
  const std::map<std::string, std::string> written = TakeOutputs(DeriveOutputPaths("sq.png"));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(written == byFraming[1]);
  EXPECT_FALSE(written.at("sq.sc1") == byFraming[0].at("sq.sc1"));
}

// A painted mask is written by G as pic-detail.png and read back at the next
// start to the same levels; the batch reads it beside the picture and writes
// the editor's files; --detail takes a mask picture of the picture's size or
// another, framed as the picture, and may not name a file G writes.
TEST_F(BatchRun, DetailMaskIsSavedReadBackAndGivenByOption) {
  WritePicture("pic.png");  // 192 x 135: its top 120 rows resized
  testing::internal::CaptureStdout();
  auto editor = std::make_unique<ConversionState>();
  ASSERT_TRUE(StartConversionRun(*editor, "pic.png").ok());
  ASSERT_TRUE(ReadStartDetail(*editor, "pic.png").ok());
  EXPECT_TRUE(editor->detailMask.empty());
  StrokeDetail(editor->detailMask, 100, 60, 180, 90, 12, false);
  editor->qualityMode = true;
  ASSERT_TRUE(RunFirstConversion(*editor).ok());
  ASSERT_TRUE(WriteOutputs(*editor));
  ASSERT_TRUE(fs::exists("pic-detail.png"));

  auto again = std::make_unique<ConversionState>();
  ASSERT_TRUE(StartConversionRun(*again, "pic.png").ok());
  ASSERT_TRUE(ReadStartDetail(*again, "pic.png").ok());
  EXPECT_TRUE(again->detailMask == editor->detailMask);
  const std::map<std::string, std::string> expected = TakeOutputs(DeriveOutputPaths("pic.png"));
  ASSERT_EQ(expected.count("pic-detail.png"), 1u);
  WriteFile("pic.xml", expected.at("pic.xml"));
  WriteFile("pic-detail.png", expected.at("pic-detail.png"));
  ASSERT_TRUE(ConvertPicture(BatchOptions{}, "pic.png").status.ok());
  const std::map<std::string, std::string> batch = TakeOutputs(DeriveOutputPaths("pic.png"));
  EXPECT_TRUE(batch == expected);

  // Mask pictures of the picture's size and of half of it, white over the
  // picture's top 40 rows: after the cut and resize, the working picture's
  // top 90 rows.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int w = 192 / scale, h = 135 / scale;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h * 3, 0);
    std::fill(mask.begin(), mask.begin() + static_cast<size_t>(w) * (40 / scale) * 3, 255);
    std::string error;
    ASSERT_TRUE(WriteRgbPng("mask.png", mask.data(), w, h, error)) << error;
    BatchOptions options;
    options.detailPath = "mask.png";
    options.pictures = {"pic.png"};
    ASSERT_EQ(PrepareBatch(options), "");
    ASSERT_TRUE(ConvertPicture(options, "pic.png").status.ok());
    auto read = std::make_unique<ConversionState>();
    ASSERT_TRUE(StartConversionRun(*read, "pic.png").ok());
    ASSERT_TRUE(ReadStartDetail(*read, "pic.png").ok());  // the pic-detail.png just written
    ASSERT_EQ(read->detailMask.size(), static_cast<size_t>(PICTURE_WIDTH * PICTURE_HEIGHT));
    for (int row : {0, 80}) EXPECT_EQ(read->detailMask[row * PICTURE_WIDTH + 100], 255) << row;
    for (int row : {100, 269}) EXPECT_EQ(read->detailMask[row * PICTURE_WIDTH + 100], 0) << row;
    TakeOutputs(DeriveOutputPaths("pic.png"));
  }
  testing::internal::GetCapturedStdout();

  BatchOptions own;
  own.pictures = {"pic.png"};
  own.detailPath = "pic-detail.png";
  WriteFile("pic-detail.png", expected.at("pic-detail.png"));
  EXPECT_NE(PrepareBatch(own).find("is one of the files written for 'pic.png'"), std::string::npos);
  own.detailPath = "missing.png";
  EXPECT_EQ(PrepareBatch(own), "cannot read the detail mask 'missing.png': no such file");
}

TEST_F(BatchRun, OutputDirectoryChangesOnlyWhereTheFilesGoAndTheScriptsPaths) {
  fs::create_directory("shots");
  WritePicture("shots/pic.png");
  WriteFile("shots/pic.xml", kSprites);
  ConvertPicture(BatchOptions{}, "shots/pic.png");
  // The reference run, with its files beside the picture. Taking them also clears shots/, so the
  // checks below can tell whether the second run wrote anything there.
  std::map<std::string, std::string> beside = TakeOutputs(DeriveOutputPaths("shots/pic.png"));

  WriteFile("shots/pic.xml", kSprites);
  BatchOptions options;
  options.outputDir = "out";
  // An empty string means the batch was accepted. The call is needed for its effect as well, since
  // ConvertPicture is called directly here and the directory has to exist by then.
  ASSERT_EQ(PrepareBatch(options), "");  // creates out/
  ConvertPicture(options, "shots/pic.png");
  for (const char* name : {"pic.spr", "piccpr.asm", "pic.asm", "pic.sc1", "pic.sc2"})
    EXPECT_FALSE(fs::exists(std::string("shots/") + name)) << name;
  EXPECT_EQ(ReadFile("shots/pic.xml"), kSprites) << "the description read must stay as it was";
  // Not const, because operator[] is used below. A missing name would be added as an empty string
  // and then fail its comparison.
  std::map<std::string, std::string> inDir = TakeOutputs(BatchOutputPaths(options, "shots/pic.png"));

  // The raster code still names the picture as given, so it is unchanged.
  EXPECT_NE(inDir["pic.asm"].find("fichier shots/pic.png\r\n"), std::string::npos);
  for (const char* name : {"pic.asm", "pic.sc1", "pic.sc2", "pic.spr", "pic.xml"})
    EXPECT_TRUE(inDir[name] == beside[name]) << name;

  // The build script names the four included files where they were written.
  std::string script = beside["piccpr.asm"];
  int replaced = 0;
  // Builds the expected script from the reference by changing only the folder. The text searched
  // for is 11 characters long and its replacement 9, so stepping on by 9 resumes right after the
  // replacement. The count guards against a search that finds nothing, which would leave the
  // script unchanged.
  for (size_t pos = 0; (pos = script.find("'shots/pic.", pos)) != std::string::npos; ++replaced)
    script.replace(pos, 11, "'out/pic."), pos += 9;
  EXPECT_EQ(replaced, 4);
  EXPECT_EQ(inDir["piccpr.asm"], script);
  for (const char* line : {"read 'out/pic.asm'", "incbin 'out/pic.spr'", "incbin 'out/pic.sc1'",
                           "incbin 'out/pic.sc2'"})
    EXPECT_NE(inDir["piccpr.asm"].find(line), std::string::npos) << line;
}

TEST_F(BatchRun, SpritesOptionReplacesTheDescriptionBesideThePicture) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  ConvertPicture(BatchOptions{}, "pic.png");
  const std::map<std::string, std::string> withBeside = TakeOutputs(DeriveOutputPaths("pic.png"));

  // The description beside the picture has no sprites, the named one has.
  WriteFile("pic.xml", "<sprites>\n</sprites>\n");
  fs::create_directory("layouts");
  WriteFile("layouts/three.xml", kSprites);
  BatchOptions options;
  options.spritesPath = "layouts/three.xml";
  ConvertPicture(options, "pic.png");
  const std::map<std::string, std::string> withOption = TakeOutputs(DeriveOutputPaths("pic.png"));
  // The maps include pic.xml, so this also requires that the description written beside the
  // picture holds the three named sprites and no longer the empty list. The named file itself has
  // to stay untouched.
  EXPECT_TRUE(withOption == withBeside);
  EXPECT_EQ(ReadFile("layouts/three.xml"), kSprites);
}

// --auto-sprites adds sprites to those of the description; what it writes is
// the plain conversion of the sprites it wrote: reading the description back
// without the option gives the same six files.
TEST_F(BatchRun, AutoSpritesJoinTheDescriptionAndReadBackToTheSameFiles) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  BatchOptions options;
  // At most four more sprites. With the three described ones the total may be 4 to 7, and the
  // checks below need at least one to have been added.
  options.autoSprites = 4;
  testing::internal::CaptureStdout();
  const PictureResult placed = ConvertPicture(options, "pic.png");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(" L1700 - Build - auto sprites: "), std::string::npos) << log;
  const std::map<std::string, std::string> first = TakeOutputs(DeriveOutputPaths("pic.png"));
  const std::string& xml = first.at("pic.xml");
  size_t sprites = 0;
  // The space after the word keeps the enclosing <sprites> tag out of the count.
  for (size_t at = xml.find("<sprite "); at != std::string::npos; at = xml.find("<sprite ", at + 1)) ++sprites;
  EXPECT_GT(sprites, 3u) << xml;
  EXPECT_LE(sprites, 7u) << xml;
  // Each sprite takes 128 bytes, so four sprites make a file of 512. This ties the sprite data to
  // the number of sprites in the description.
  EXPECT_EQ(first.at("pic.spr").size(), 128 * sprites);
  for (const char* user : {"x=\"200\" y=\"60\"", "x=\"40\" y=\"130\"", "x=\"50\" y=\"138\""})
    EXPECT_NE(xml.find(user), std::string::npos) << user;

  // The description just written becomes the input, now without the option. Equal files mean that
  // it holds everything needed to repeat the conversion, the added sprites included.
  WriteFile("pic.xml", xml);
  testing::internal::CaptureStdout();
  const PictureResult again = ConvertPicture(BatchOptions{}, "pic.png");
  testing::internal::GetCapturedStdout();
  const std::map<std::string, std::string> second = TakeOutputs(DeriveOutputPaths("pic.png"));
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second.at(name) == bytes) << name << " differs";
  EXPECT_EQ(again.figures.meanDeltaE, placed.figures.meanDeltaE);
}

// A picture with an alpha channel converts as it looks over black: the same
// files as the composite (each component c with alpha a as (c a + 127) / 255)
// saved without alpha, and one WARN line naming it. White under alpha 0 must
// not show. With every alpha at 255 the files are those of the picture
// without alpha, and nothing is said.
TEST_F(BatchRun, TransparentPixelsConvertAsTheirCompositeOverBlack) {
  const std::vector<uint8_t> colours = photo::MakePhotoPicture(2);
  const int pixels = PICTURE_WIDTH * PICTURE_HEIGHT;
  std::vector<uint8_t> rgba(size_t(pixels) * 4), opaque(size_t(pixels) * 4), composite(size_t(pixels) * 3);
  for (int i = 0; i < pixels; ++i) {
    const int x = i % PICTURE_WIDTH, y = i / PICTURE_WIDTH;
    // Opaque on the left, invisible white in a band, graded alpha elsewhere.
    const bool hidden = y >= 100 && y < 140;
    const int alpha = x < 96 ? 255 : hidden ? 0 : (x * 7 + y * 3) % 256;
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = hidden ? 255 : colours[size_t(i) * 3 + c];
      rgba[size_t(i) * 4 + c] = opaque[size_t(i) * 4 + c] = v;
      composite[size_t(i) * 3 + c] = uint8_t((v * alpha + 127) / 255);
    }
    rgba[size_t(i) * 4 + 3] = uint8_t(alpha);
    opaque[size_t(i) * 4 + 3] = 255;
  }
  std::vector<uint8_t> plain(size_t(pixels) * 3);
  for (int i = 0; i < pixels * 3; ++i) plain[size_t(i)] = opaque[size_t(i / 3 * 4 + i % 3)];

  struct Run {
    std::map<std::string, std::string> files;
    std::string log;
  };
  auto convert = [&](auto write) {
    write();
    testing::internal::CaptureStdout();
    ConvertPicture(BatchOptions{}, "pic.png");
    Run run;
    run.log = testing::internal::GetCapturedStdout();
    run.files = TakeOutputs(DeriveOutputPaths("pic.png"));
    return run;
  };
  std::string error;
  const Run withAlpha = convert([&] { WriteRgbaPng("pic.png", rgba, PICTURE_WIDTH, PICTURE_HEIGHT); });
  const Run overBlack =
      convert([&] { ASSERT_TRUE(WriteRgbPng("pic.png", composite.data(), PICTURE_WIDTH, PICTURE_HEIGHT, error)); });
  const Run allOpaque = convert([&] { WriteRgbaPng("pic.png", opaque, PICTURE_WIDTH, PICTURE_HEIGHT); });
  const Run noAlpha =
      convert([&] { ASSERT_TRUE(WriteRgbPng("pic.png", plain.data(), PICTURE_WIDTH, PICTURE_HEIGHT, error)); });

  ASSERT_EQ(withAlpha.files.size(), 7u);
  EXPECT_TRUE(withAlpha.files == overBlack.files);
  EXPECT_TRUE(allOpaque.files == noAlpha.files);
  EXPECT_FALSE(withAlpha.files == allOpaque.files);
  const std::string warn = "(libgfx_v012) L2116 - PNGRead - [pic.png] has ";
  const size_t at = withAlpha.log.find(warn);
  ASSERT_NE(at, std::string::npos) << withAlpha.log;
  EXPECT_EQ(withAlpha.log.find(warn, at + 1), std::string::npos) << "said more than once";
  for (const Run* run : {&overBlack, &allOpaque, &noAlpha})
    EXPECT_EQ(run->log.find("L2116"), std::string::npos) << run->log;
}

// The same --auto-sprites command run again in the same folder reads its own
// description and re-places the marked sprites: the same files every time.
// A placed sprite whose mark is gone (the user moved or edited it) is kept.
TEST_F(BatchRun, AutoSpritesRerunGivesTheSameFilesAndKeepsAnUnmarkedOne) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  BatchOptions options;
  options.autoSprites = 3;
  testing::internal::CaptureStdout();
  ConvertPicture(options, "pic.png");
  const std::map<std::string, std::string> first = TakeOutputs(DeriveOutputPaths("pic.png"));
  const std::string& xml = first.at("pic.xml");
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const size_t placed = count(xml, " auto=\"1\">");
  ASSERT_GT(placed, 0u) << xml;
  EXPECT_EQ(count(xml, "<sprite "), 3 + placed) << xml;

  WriteFile("pic.xml", xml);
  const PictureResult again = ConvertPicture(options, "pic.png");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again.status.ok());
  EXPECT_NE(log.find(std::to_string(placed) + " placed before dropped first"), std::string::npos) << log;
  const std::map<std::string, std::string> second = TakeOutputs(DeriveOutputPaths("pic.png"));
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second.at(name) == bytes) << name << " differs";

  // The first placed sprite loses its mark, as after a move in the editor.
  std::string edited = xml;
  const size_t mark = edited.find(" auto=\"1\">");
  const size_t start = edited.rfind("<sprite ", mark);
  const std::string position = edited.substr(start, mark - start);  // <sprite x=".." y=".."
  edited.erase(mark, 9);
  WriteFile("pic.xml", edited);
  testing::internal::CaptureStdout();
  ConvertPicture(options, "pic.png");
  testing::internal::GetCapturedStdout();
  const std::string kept = TakeOutputs(DeriveOutputPaths("pic.png")).at("pic.xml");
  EXPECT_NE(kept.find(position + ">"), std::string::npos) << "the user's sprite went: " << kept;
  EXPECT_EQ(count(kept, position), 1u) << kept;
  EXPECT_LE(count(kept, " auto=\"1\">"), 3u) << kept;
}

TEST_F(BatchRun, PreviewIsTheConvertedPictureAsTrueColourPng) {
  WritePicture("pic.png");
  WriteFile("pic.xml", kSprites);
  testing::internal::CaptureStdout();
  // The outputs of this run are not taken away, so the batch below starts from the pic.xml this
  // run leaves behind.
  const std::unique_ptr<ConversionState> editor = EditorRun("pic.png", Sliders{});
  testing::internal::GetCapturedStdout();

  BatchOptions options;
  // The %s stands for the picture's base name, so pic.png gives pic-preview.png in the current
  // directory.
  options.previewPath = "%s-preview.png";
  ConvertPicture(options, "pic.png");
  const std::unique_ptr<PNGImage> preview = PNGRead("pic-preview.png", 1, 0);
  EXPECT_EQ(preview->width, PICTURE_WIDTH);
  EXPECT_EQ(preview->height, PICTURE_HEIGHT);
  EXPECT_EQ(preview->colorType, 2);
  EXPECT_EQ(preview->depth, 8);
  // The decoded pixels have to equal the editor's result picture byte for byte, which works
  // because both hold three bytes per pixel without row padding.
  EXPECT_TRUE(preview->data == editor->resultPicture);
}

TEST_F(BatchRun, ReportsEachPictureAndSumsUpSeveral) {
  WritePicture("a.png", 1);
  WritePicture("b.png", 2);
  BatchOptions options;
  options.pictures = {"a.png", "b.png"};
  // The temporary file is deleted when it is closed, so the test has no file of its own to remove.
  FILE* progress = std::tmpfile();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(RunBatch(options, progress).converted, 2);
  // Returns to the start and also allows the change from writing to reading, which C permits on
  // one stream only after a flush or a reposition.
  std::rewind(progress);
  std::string text;
  // The character is kept in an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(progress)) != EOF;) text += static_cast<char>(c);
  std::fclose(progress);

  std::istringstream lines(text);
  std::string first, second, summary, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, summary);
  // Exactly three lines: one for each picture and the summary. A fourth line of any kind fails the
  // test.
  EXPECT_FALSE(std::getline(lines, extra)) << text;
  for (const auto& [line, prefix] : {std::pair{first, std::string("[1/2] a.png: ")},
                                     std::pair{second, std::string("[2/2] b.png: ")}}) {
    int colours = 0;
    double psnr = 0, delta = 0;
    // rfind with position 0 can match only at the start, so this tests for a prefix. It has to
    // hold before the next check, which reads on from the end of the prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // sscanf returns 3 only if the text between the figures matches as well, so the wording of the
    // line is checked along with its numbers.
    ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "%d colours, PSNR %lf dB, mean dE2000 %lf",
                          &colours, &psnr, &delta),
              3)
        << line;
    EXPECT_GT(colours, 16);
    EXPECT_GT(psnr, 15.0);
    EXPECT_GT(delta, 0.0);
  }
  EXPECT_EQ(summary.rfind("2 pictures converted in ", 0), 0u) << summary;
  EXPECT_EQ(summary.substr(summary.size() - 2), " s");
  EXPECT_TRUE(fs::exists("acpr.asm") && fs::exists("bcpr.asm"));
}

TEST_F(BatchRun, RefusesBatchesThatWouldLoseOrMixUpFiles) {
  fs::create_directories("a");
  fs::create_directories("b");
  // Empty files are enough: PrepareBatch accepts the empty a/pic.png at the end of this test, so
  // it does not decode the pictures. Their conversion would fail later.
  WriteFile("a/pic.png", "");
  WriteFile("b/pic.png", "");
  WriteFile("pic.spr", "");
  WriteFile("afile", "");
  WriteFile("s.xml", "<sprites></sprites>");
  WriteFile("pic.png", "");
  WriteFile("pic.PNG", "");
  WriteFile("x.png", "");
  // One batch and a part of the message expected for it. An empty string leaves that option unset.
  struct Case {
    std::vector<std::string> pictures;
    std::string outputDir, sprites, preview;
    std::string message;
  };
  // The cases share one directory and run in order, so none may leave something behind that
  // changes a later one. Conflicts are found on the resulting paths: with %s.bmp, a/pic.png and
  // b/pic.png both give pic.bmp although their folders differ.
  const Case cases[] = {
      {{"a/pic.png"}, "", "missing.xml", "", "cannot read the sprite description 'missing.xml'"},
      {{"a/pic.png"}, "", "a", "", "cannot read the sprite description 'a'"},
      {{"a/pic.png"}, "afile", "", "", "'afile' is not a directory"},
      {{"a/pic.png", "b/pic.png"}, "made", "", "", "would both write 'made/pic.spr'"},
      {{"a/pic.png"}, "afile/sub", "", "", "cannot create the directory 'afile/sub'"},
      {{"a/pic.png", "b/pic.png"}, "", "", "%s.bmp", "would both write 'pic.bmp'"},
      {{"pic.png", "pic.PNG"}, "", "", "", "would both write 'pic.spr'"},
      {{"a/pic.png"}, "", "", "a/%s.png", "writing 'a/pic.png' would replace the picture"},
      {{"x.png", "a/pic.png"}, "", "", "./a/%s.png", "would replace the picture 'a/pic.png'"},
      {{"pic.spr"}, ".", "", "", "writing './pic.spr' would replace the picture 'pic.spr'"},
      // Before anything is made: a picture that cannot be read, a preview in
      // the place of what the run reads or writes, a preview folder missing.
      {{"a/pic.png", "missing.png"}, "made", "", "", "cannot read the picture 'missing.png'"},
      {{"a/pic.png"}, "made", "s.xml", "s.xml", "the preview 's.xml' would replace the sprite file"},
      {{"a/pic.png"}, "made", "s.xml", "./s.xml", "would replace the sprite file ('s.xml')"},
      {{"a/pic.png"}, "made", "", "a/%s.xml",
       "the preview 'a/pic.xml' would replace the sprite description beside the picture"},
      {{"a/pic.png"}, "", "", "a/%s.asm", "the preview 'a/pic.asm' would replace an output"},
      {{"a/pic.png"}, "made", "", "made/%scpr.asm", "would replace an output ('made/piccpr.asm')"},
      {{"a/pic.png"}, "made", "", "nowhere/%s.png",
       "the folder of the preview 'nowhere/pic.png' does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BatchOptions options;
    options.pictures = c.pictures;
    options.outputDir = c.outputDir;
    options.spritesPath = c.sprites;
    options.previewPath = c.preview;
    const std::string error = PrepareBatch(options);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Several refused cases name this directory as their output, so it may be created only after all
  // the other checks have passed.
  EXPECT_FALSE(fs::exists("made")) << "a refused batch made its output directory";

  // The same picture twice is no conflict; a missing directory is made.
  BatchOptions options;
  // Two spellings of one file. Both would write the same outputs, as in the refused cases, but
  // from the same picture, so nothing is lost.
  options.pictures = {"a/pic.png", "./a/pic.png"};
  options.outputDir = "new/deeper";
  options.previewPath = "new/deeper/%s-preview.png";  // in the folder made
  EXPECT_EQ(PrepareBatch(options), "");
  EXPECT_TRUE(fs::is_directory("new/deeper"));
}

// The outputs written only on request are named, placed and checked as the
// six are, and only when asked for.
TEST_F(BatchRun, OptionalOutputsFollowTheRulesOfTheSix) {
  fs::create_directories("a");
  WriteFile("a/pic.png", "");
  WriteFile("a/pic_screen1.png", "");
  WriteFile("pic.sna", "");
  struct Case {
    std::vector<std::string> pictures;
    std::string outputDir, preview;
    bool snapshot;
    std::vector<std::string> extras;  // of the first picture
    std::string message;              // empty: accepted
    int exports = 0;
  };
  const Case cases[] = {
      {{"a/pic.png"}, "", "", false, {}, ""},
      {{"a/pic.png"}, "", "", true, {"a/pic.sna"}, ""},
      {{"a/pic.png"}, "out", "", true, {"out/pic.sna"}, ""},
      {{"pic.sna"}, "", "", false, {}, ""},
      {{"pic.sna"}, "", "", true, {"pic.sna"}, "writing 'pic.sna' would replace the picture 'pic.sna'"},
      {{"a/pic.png"}, "", "a/%s.sna", false, {}, ""},
      {{"a/pic.png"}, "", "a/%s.sna", true, {"a/pic.sna"}, "would replace an output ('a/pic.sna')"},
      {{"a/pic.png"}, "out", "", true, {"out/pic.sna", "out/pic_export.h", "out/pic_export.c"}, "", EXPORT_C},
      {{"a/pic.png"}, "", "a/%s_export.inc", false, {"a/pic_export.inc"}, "would replace an output", EXPORT_ASM},
      {{"a/pic.png"}, "", "", false, {"a/pic_export.inc", "a/pic_export.txt", "a/pic_screen1.bin",
       "a/pic_screen2.bin", "a/pic_pens.bin", "a/pic_sprite_pens.bin", "a/pic_pen_writes.bin",
       "a/pic_sprite_pen_writes.bin", "a/pic_sprites.bin", "a/pic_sprite_places.bin", "a/pic_display.bin"}, "",
       EXPORT_ASM | EXPORT_BIN},
      // A picture whose base name ends like another's export writes the
      // other's files only if their names meet: here they do not.
      {{"a/pic.png", "a/pic_screen1.png"}, "", "", false, {"a/pic_export.txt", "a/pic_screen1.bin",
       "a/pic_screen2.bin", "a/pic_pens.bin", "a/pic_sprite_pens.bin", "a/pic_pen_writes.bin",
       "a/pic_sprite_pen_writes.bin", "a/pic_sprites.bin", "a/pic_sprite_places.bin", "a/pic_display.bin"}, "",
       EXPORT_BIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures[0] + " " + c.outputDir + " " + c.preview + (c.snapshot ? " --sna" : ""));
    BatchOptions options;
    options.pictures = c.pictures;
    options.outputDir = c.outputDir;
    options.previewPath = c.preview;
    options.snapshot = c.snapshot;
    options.exports = c.exports;
    EXPECT_EQ(ExtraOutputPaths(options, c.pictures[0]), c.extras);
    const std::string error = PrepareBatch(options);
    if (c.message.empty())
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// A snapshot and the exports show one frame: two-frame mode, from the
// options or from the description, fails the picture before any file is
// written.
TEST_F(BatchRun, SnapshotAndExportsRefuseTwoFrames) {
  WritePicture("pic.png");
  for (const int asked : {0, 1, 2}) {
    const bool fromDescription = asked != 1;
    SCOPED_TRACE(fromDescription ? "frames=2 in the description" : "--frames 2");
    BatchOptions options;
    options.snapshot = asked != 2;
    options.exports = asked == 2 ? EXPORT_C : 0;
    if (fromDescription)
      WriteFile("pic.xml", "<sprites>\n\t<settings dither=\"0.3\" sharpen=\"0\" contrast=\"0\" quality=\"on\" "
                           "frames=\"2\" gravity=\"center\"/>\n</sprites>\n");
    else
      options.settings.frames = 2;
    testing::internal::CaptureStderr();
    const PictureResult result = ConvertPicture(options, "pic.png");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.status.ok());
    EXPECT_NE(err.find(asked == 2 ? "--export shows one frame" : "--sna shows one frame"), std::string::npos) << err;
    for (const char* name : {"pic.asm", "pic.sc1", "pic.cpr", "pic.sna", "pic_export.h"})
      EXPECT_FALSE(fs::exists(name)) << name;
  }
}

// The slideshow is one more file of the batch: it may not take the place of
// a picture, an output or a preview, and its folder must exist.
TEST_F(BatchRun, SlideshowPathIsCheckedLikeTheOutputs) {
  fs::create_directories("a");
  WriteFile("a/pic.png", "");
  WriteFile("b.png", "");
  struct Case {
    std::string slideshow, outputDir, preview, message;
  };
  const Case cases[] = {
      {"show.cpr", "", "", ""},
      {"a/show.cpr", "out", "", ""},
      {"./a/pic.png", "", "", "the slideshow './a/pic.png' would replace the picture 'a/pic.png'"},
      {"a/pic.cpr", "", "", "the slideshow 'a/pic.cpr' would replace a file of the picture 'a/pic.png'"},
      {"out/b.sc1", "out", "", "would replace a file of the picture 'b.png'"},
      {"b-preview.png", "", "%s-preview.png", "would replace a file of the picture 'b.png'"},
      {"nowhere/show.cpr", "", "", "the folder of the slideshow 'nowhere/show.cpr' does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slideshow);
    BatchOptions options;
    options.pictures = {"a/pic.png", "b.png"};
    options.slideshowPath = c.slideshow;
    options.outputDir = c.outputDir;
    options.previewPath = c.preview;
    const std::string error = PrepareBatch(options);
    if (c.message.empty())
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Every picture converted and written as alone, then the slideshow; a
// picture that fails leaves no slideshow.
TEST_F(BatchRun, SlideshowAfterEveryPictureOrNotAtAll) {
  WritePicture("a.png", 1);
  WritePicture("b.png", 2);
  BatchOptions options;
  options.pictures = {"a.png", "b.png"};
  options.slideshowPath = "show.cpr";
  FILE* progress = std::tmpfile();
  testing::internal::CaptureStdout();
  BatchOutcome outcome = RunBatch(options, progress);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.converted, 2);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(ReadFile("show.cpr").size(), 12u + 7 * (8 + 16384));
  EXPECT_EQ(ReadFile("show.cpr").substr(12 + 2 * (8 + 16384) + 8, 16384), ReadFile("a.sc1"));
  EXPECT_EQ(ReadFile("show.cpr").substr(12 + 5 * (8 + 16384) + 8, 16384), ReadFile("b.sc1"));
  std::rewind(progress);
  char line[512];
  std::string lines;
  while (std::fgets(line, sizeof line, progress) != nullptr) lines += line;
  std::fclose(progress);
  EXPECT_NE(lines.find("[2/2] b.png: "), std::string::npos) << lines;
  EXPECT_NE(lines.find("2 pictures converted into the slideshow show.cpr"), std::string::npos) << lines;

  fs::remove("show.cpr");
  WriteFile("b.xml", "<sprites>\n\t<settings dither=\"0.3\" sharpen=\"0\" contrast=\"0\" quality=\"on\" "
                     "frames=\"2\" gravity=\"center\"/>\n</sprites>\n");
  progress = std::tmpfile();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  outcome = RunBatch(options, progress);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(progress);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(err.find("--slideshow shows one frame"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists("show.cpr"));
}

// Only the last extension is cut, so a.b.png gives a.b, and a dot in a folder name does not count.
// Every %s of a preview pattern is filled in, and a slash at the end of the output directory is
// not doubled.
TEST_F(BatchRun, NamesFollowThePicturesBaseName) {
  EXPECT_EQ(PictureBaseName("shots/pic.png"), "pic");
  EXPECT_EQ(PictureBaseName("my.dir/pic"), "pic");
  EXPECT_EQ(PictureBaseName("a.b.png"), "a.b");
  EXPECT_EQ(PreviewPathFor("view/%s-%s.png", "x/a.png"), "view/a-a.png");
  BatchOptions options;
  options.outputDir = "out/";
  EXPECT_EQ(BatchOutputPaths(options, "shots/pic.png").cpr, "out/piccpr.asm");
  options.outputDir = "/abs/dir";
  EXPECT_EQ(BatchOutputPaths(options, "pic.png").sc2, "/abs/dir/pic.sc2");
}

// Other failures come back with the editor's message and status; a batch of
// one picture then writes no progress line.
TEST_F(BatchRun, FailuresReturnTheEditorsStatus) {
  WriteFile("text.png", "hello\n");
  WritePicture("pic.png");
  BatchOptions noPreview;
  noPreview.previewPath = "nowhere/%s.png";
  // The options are a reference, and some cases bind it to a temporary. Brace initialisation of
  // the array keeps such a temporary alive as long as the array; passing it through a constructor
  // would not.
  const struct {
    const char* picture;
    const BatchOptions& options;
    int status;
    const char* message;
  } cases[] = {
      {"missing.png", BatchOptions{}, 1, "(library_v046) L3943 - FileOpen - failed to open file [missing.png] with mode [rb]\n"},
      {"text.png", BatchOptions{}, 7, "(libgfx_v012) L1987 - PNGRead - This file is not a PNG picture\n"},
      {"pic.png", noPreview, 1,
       "velmora-convert: cannot write the preview 'nowhere/pic.png': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Called without PrepareBatch, which would refuse the missing picture and the missing preview
    // folder beforehand. This way the failures of the conversion and of the preview writer
    // themselves are reached.
    const PictureResult result = ConvertPicture(c.options, c.picture);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.status.ok()) << c.picture;
    EXPECT_EQ(result.status.exitStatus(), c.status) << c.picture;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }

  BatchOptions options;
  options.pictures = {"text.png"};
  FILE* progress = std::tmpfile();
  ASSERT_NE(progress, nullptr);
  testing::internal::CaptureStderr();
  const BatchOutcome outcome = RunBatch(options, progress);
  testing::internal::GetCapturedStderr();
  // The position is still 0, so nothing at all was written to the progress stream, not even a
  // summary.
  EXPECT_EQ(std::ftell(progress), 0L);
  std::fclose(progress);
  EXPECT_EQ(outcome.converted, 0);
  EXPECT_EQ(outcome.failed, 1);
  // The outcome carries the status of the picture that failed, the same 7 that ConvertPicture
  // returned for it above.
  EXPECT_EQ(outcome.status, 7);
}

}  // namespace
