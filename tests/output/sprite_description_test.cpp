// The sprite description: the exact text G writes, the round trip through the
// XML reader, and the reading at start of hand-edited and broken files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "output/output_helpers.h"
#include "output/writers.h"

namespace {

// Gives each test a fresh state whose paths come from the picture's name. With pic.png the
// description is written to and read from pic.xml in the current scratch folder, so a ScratchDir
// must exist before anything is written.
std::unique_ptr<ConversionState> StateFor(const char* picture) {
  auto state = std::make_unique<ConversionState>();
  outtest::SetPathsFor(*state, picture);
  return state;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The settings line expected from a state nobody changed. It has no fit attribute, only gravity,
// and it ends its line with a bare \n because the two tests using it pass the whole text through
// Crlf.
const std::string kStartSettings =
    "\t<settings dither=\"0.3\" sharpen=\"0\" contrast=\"0\" quality=\"off\" frames=\"1\" "
    "gravity=\"center\"/>\n";

TEST(SpriteDescription, OneOpaqueSpriteIsFiveExactLinesAndTheSettings) {
  outtest::ScratchDir scratch;
  auto state = StateFor("pic.png");
  state->spriteCount = 1;
  state->sprites[0].x = 120;
  state->sprites[0].y = 40;
  // Each of the 256 cells is written as two digits, so a full mask is "01" 256 times, 512 digits
  // on one line.
  state->sprites[0].mask.fill(1);
  ASSERT_TRUE(outtest::RunSpriteDescription(*state));
  EXPECT_EQ(outtest::ReadFile("pic.xml"),
            outtest::Crlf("<sprites>\n\t<sprite x=\"120\" y=\"40\">\n\t\t<mask>" + Repeat("01", 256) +
                          "</mask>\n\t</sprite>\n" + kStartSettings + "</sprites>\n"));
}

// Relies on a fresh state having no sprites. The file is written all the same, since the settings
// need a place even without a sprite.
TEST(SpriteDescription, NoSpriteIsTheRootWithTheSettings) {
  outtest::ScratchDir scratch;
  auto state = StateFor("pic.png");
  ASSERT_TRUE(outtest::RunSpriteDescription(*state));
  EXPECT_EQ(outtest::ReadFile("pic.xml"), outtest::Crlf("<sprites>\n" + kStartSettings + "</sprites>\n"));
}

TEST(SpriteDescription, WriteThenReadGivesTheSameSprites) {
  outtest::ScratchDir scratch;
  auto state = StateFor("pic.png");
  state->spriteCount = MAX_SPRITES;
  for (int k = 0; k < MAX_SPRITES; ++k) {
    SpriteRecord& s = state->sprites[k];
    // Spreads the sprites over the allowed range, wrapping past the maximum: with SPRITE_MAX_X at
    // 368, sprite 6 gets 318 and sprite 7 gets 371 - 369 = 2. The next line puts sprite 15 on the
    // largest y, so that limit must survive the round trip unclamped.
    s.x = (k * 53) % (SPRITE_MAX_X + 1);
    s.y = k == 15 ? SPRITE_MAX_Y : (k * 31) % (SPRITE_MAX_Y + 1);
    // A different stripe for neighbouring sprites. For k = 2 the factor is 5, so cells 0 to 3 give
    // 0, 5, 3, 1 and become 1, 0, 0, 1. Masks repeat every seven sprites, and k = 4 and k = 11
    // come out wholly opaque because their factor is a multiple of 7.
    for (int i = 0; i < SPRITE_PIXELS; ++i) s.mask[i] = ((i * (k + 3)) % 7) < 3 ? 1 : 0;
  }
  // Replaces two of the patterns with the extremes, wholly transparent and wholly opaque, which
  // must read back as well.
  state->sprites[0].mask.fill(0);
  state->sprites[1].mask.fill(1);
  ASSERT_TRUE(outtest::RunSpriteDescription(*state));

  auto again = StateFor("pic.png");
  // A leftover count that the read has to replace; adding to it would give more than MAX_SPRITES.
  again->spriteCount = 3;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadSpriteDescription(*again).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing to warn about
  ASSERT_EQ(again->spriteCount, MAX_SPRITES);
  for (int k = 0; k < MAX_SPRITES; ++k) {
    EXPECT_EQ(again->sprites[k].x, state->sprites[k].x) << k;
    EXPECT_EQ(again->sprites[k].y, state->sprites[k].y) << k;
    EXPECT_EQ(again->sprites[k].mask, state->sprites[k].mask) << k;
  }
}

TEST(SpriteDescription, NoFileMeansNoSprites) {
  outtest::ScratchDir scratch;
  auto state = StateFor("pic.png");
  // The old count must be cleared: a missing file is a success that leaves 0 sprites, not an error
  // and not the 4 held before.
  state->spriteCount = 4;
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  EXPECT_EQ(state->spriteCount, 0);
}

// A hand-made file and what the first sprite read from it must be.
struct ReadCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and hold characters
  // GoogleTest accepts there, which rules out spaces.
  const char* name;
  std::string document;
  // Expected spriteCount after the read. When it is 0 the test returns before looking at a sprite,
  // so the position and mask values of such a case are only fillers.
  int count;
  int x, y;
  int opaqueCount;    // opaque cells of the first sprite's mask
  int firstOpaque;    // index of its first opaque cell, -1 none
  const char* warning;  // text a WARN line must hold, "" for no output at all
};

// Wraps one sprite in the layout that G writes, but without a settings element. Both arguments go
// in verbatim, which lets a case pass no attributes or a mask that is too short, too long or
// malformed.
std::string Doc(const std::string& attributes, const std::string& mask) {
  return "<sprites>\n\t<sprite " + attributes + ">\n\t\t<mask>" + mask +
         "</mask>\n\t</sprite>\n</sprites>\n";
}

class ReadingAtStart : public ::testing::TestWithParam<ReadCase> {};

// Writes the case's document, reads it into a fresh state and checks three things in turn: the
// sprite count, the output, then the first sprite. The read must report success for broken
// documents too, as they only cost the user the sprites.
TEST_P(ReadingAtStart, FirstSpriteAsExpected) {
  const ReadCase& c = GetParam();
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.xml", c.document);
  auto state = StateFor("pic.png");
  testing::internal::CaptureStdout();
  // Standard error is captured because the XML reader reports broken files there. It is shown when
  // the count is wrong, but no case tests its content.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(state->spriteCount, c.count) << printed << errors;
  // An empty warning demands silence on standard output, so the pointer must never be null.
  // Otherwise a line with one of two log codes must appear along with the case's text.
  if (c.warning[0] == '\0') {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_TRUE(printed.find(") L42") != std::string::npos ||
                printed.find(") L175") != std::string::npos)
        << printed;
    EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
  }
  if (c.count == 0) return;
  EXPECT_EQ(state->sprites[0].x, c.x);
  EXPECT_EQ(state->sprites[0].y, c.y);
  int opaque = 0, first = -1;
  for (int i = 0; i < SPRITE_PIXELS; ++i) {
    // Cells are stored as 0 or 1 whatever byte the file gave: FF must arrive as 1, not 255.
    ASSERT_LE(state->sprites[0].mask[i], 1);
    if (state->sprites[0].mask[i] != 0) {
      ++opaque;
      if (first < 0) first = i;
    }
  }
  EXPECT_EQ(opaque, c.opaqueCount);
  EXPECT_EQ(first, c.firstOpaque);
}

// A complete mask of 512 digits, all cells opaque. Cases using it therefore expect 256 opaque
// cells with the first at index 0.
const std::string kFull = Repeat("01", 256);

// The numbers after the document are count, x, y, opaque cells and first opaque cell. Two digits
// make a cell: "0001" is a transparent cell 0 and an opaque cell 1, hence 1 and 1, while 510 zeros
// and "01" put the only opaque cell at 255. Clamping gives a warning, so y 255 becomes 254 with
// one, but odd masks and missing attributes pass silently. The Binary case states its length of 16
// because the text holds zero bytes that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadingAtStart,
    ::testing::Values(
        ReadCase{"DigitsThenLetters", Doc("x=\"12abc\" y=\"  +40\"", kFull), 1, 12, 40, 256, 0, ""},
        ReadCase{"AttributesInAnyOrder", Doc("y=\"7\" x=\"9\"", kFull), 1, 9, 7, 256, 0, ""},
        ReadCase{"MissingAttributesReadZero", Doc("", kFull), 1, 0, 0, 256, 0, ""},
        ReadCase{"OnlyTheLastCellOpaque", Doc("x=\"1\" y=\"2\"", std::string(510, '0') + "01"), 1, 1,
                 2, 1, 255, ""},
        ReadCase{"AnyNonZeroByteIsOpaque", Doc("x=\"1\" y=\"2\"", "FF" + Repeat("00", 254) + "0a"), 1,
                 1, 2, 2, 0, ""},
        // 'G' counts 16: G0 is 256, which is 0 modulo 256.
        ReadCase{"ByteTakenModulo256", Doc("x=\"1\" y=\"2\"", "G0" + Repeat("00", 255)), 1, 1, 2, 0, -1,
                 ""},
        ReadCase{"ShortMaskCountsMissingDigitsAsZero", Doc("x=\"3\" y=\"4\"", "0001"), 1, 3, 4, 1, 1, ""},
        ReadCase{"OddLengthMask", Doc("x=\"3\" y=\"4\"", "0"), 1, 3, 4, 0, -1, ""},
        ReadCase{"MissingMask", "<sprites><sprite x=\"5\" y=\"6\"></sprite></sprites>", 1, 5, 6, 0, -1,
                 ""},
        ReadCase{"LongMaskUsesTheFirst512Digits", Doc("x=\"5\" y=\"6\"", kFull + "FFFF"), 1, 5, 6, 256, 0,
                 ""},
        ReadCase{"NegativeXClamped", Doc("x=\"-5\" y=\"6\"", kFull), 1, 0, 6, 256, 0, "sprite 0"},
        ReadCase{"LargeYClamped", Doc("x=\"368\" y=\"255\"", kFull), 1, 368, 254, 256, 0, "sprite 0"},
        ReadCase{"HugeNumbersClamped", Doc("x=\"99999999999999999999\" y=\"-99999999999999999999\"", kFull),
                 1, 368, 0, 256, 0, "sprite 0"},
        ReadCase{"SeventeenSpritesKeepSixteen",
                 "<sprites>" + Repeat("<sprite x=\"1\" y=\"1\"><mask>" + kFull + "</mask></sprite>", 17) +
                     "</sprites>",
                 16, 1, 1, 256, 0, "1 ignored"},
        ReadCase{"OtherRoot", "<sprite x=\"1\" y=\"1\"><mask>01</mask></sprite>", 0, 0, 0, 0, -1,
                 "holds no usable sprite list"},
        ReadCase{"EmptySpritesElement", "<sprites></sprites>", 0, 0, 0, 0, -1, ""},
        // Broken files: the XML reader reports them (on standard error), a
        // WARN says the next G keeps the file, and the run goes on with no sprite.
        ReadCase{"EmptyFile", "", 0, 0, 0, 0, -1, "keeps it as pic.xml.bak"},
        ReadCase{"CutShort", "<sprites>\n\t<sprite x=\"1", 0, 0, 0, 0, -1, "keeps it as pic.xml.bak"},
        ReadCase{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, 0, 0, 0, -1,
                 "keeps it as pic.xml.bak"},
        ReadCase{"UnbalancedTags", "<sprites><sprite x=\"1\" y=\"1\"><mask>01</sprite></mask></sprites>",
                 0, 0, 0, 0, -1, "keeps it as pic.xml.bak"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpriteDescription, HandEditedWarningsComeOncePerCause) {
  outtest::ScratchDir scratch;
  std::string doc = "<sprites>";
  for (int k = 0; k < 20; ++k) {
    // Every y is out of range, and the first three sprites have an x out of range as well. A
    // sprite clamped on both axes must still give a single line, so 16 kept sprites give 16 lines
    // and not 19.
    doc += "<sprite x=\"" + std::to_string(k < 3 ? 1000 : 10) + "\" y=\"-1\"><mask>01</mask></sprite>";
  }
  doc += "</sprites>";
  outtest::WriteFile("pic.xml", doc);
  auto state = StateFor("pic.png");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(state->spriteCount, 16);
  int lines = 0;
  // Counts the log lines by their code; searching again from at + 1 steps past the match just
  // found.
  for (size_t at = printed.find(") L42"); at != std::string::npos; at = printed.find(") L42", at + 1)) {
    ++lines;
  }
  // One for the four ignored elements, one per clamped sprite of the 16 used.
  EXPECT_EQ(lines, 17) << printed;
  EXPECT_NE(printed.find("4 ignored"), std::string::npos) << printed;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(state->sprites[k].x, k < 3 ? SPRITE_MAX_X : 10);
    EXPECT_EQ(state->sprites[k].y, 0);
  }
}

}  // namespace

namespace {

// Damaged copies of a valid description: whatever the reader makes of them,
// the sprites stay within the records and the picture.
TEST(SpriteDescription, DamagedFilesNeverLeaveTheRecordsOrThePicture) {
  outtest::ScratchDir scratch;
  std::string valid = "<sprites>\n";
  for (int k = 0; k < 5; ++k) {
    // Five sprites well inside the picture, at most x 160 and y 120, each with 200 opaque and 56
    // transparent cells: 256 in total.
    valid += "\t<sprite x=\"" + std::to_string(40 * k) + "\" y=\"" + std::to_string(30 * k) +
             "\">\n\t\t<mask>" + Repeat("01", 200) + Repeat("00", 56) + "</mask>\n\t</sprite>\n";
  }
  valid += "</sprites>\n";
  // Characters that matter to the XML syntax or to numbers and masks. The picks below use sizeof
  // minus 1 so that the terminating zero is never chosen.
  const char kNoise[] = "<>/\"= \t\nx9-F";
  // A fixed seed makes the same 300 documents on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The product wraps modulo 2^32, which is well defined for unsigned values. The low 8 bits are
    // dropped because in such a generator they repeat after short periods, and the modulo picks
    // below would show it.
    return seed >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::string doc = valid;
    const int edits = 1 + static_cast<int>(next() % 6);
    // An erase or a cut at position 0 can leave nothing, and the modulo by doc.size() would then
    // divide by zero, so the edits stop there.
    for (int e = 0; e < edits && !doc.empty(); ++e) {
      const size_t at = next() % doc.size();
      switch (next() % 4) {
        case 0: doc[at] = kNoise[next() % (sizeof kNoise - 1)]; break;
        // Takes out 1 to 40 characters; near the end, erase removes only what is left.
        case 1: doc.erase(at, 1 + next() % 40); break;
        case 2: doc.insert(at, 1, kNoise[next() % (sizeof kNoise - 1)]); break;
        // Cuts the document off at a random position, like a write that was interrupted.
        case 3: doc.resize(at); break;
      }
    }
    outtest::WriteFile("pic.xml", doc);
    auto state = StateFor("pic.png");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ReadSpriteDescription(*state).ok());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_GE(state->spriteCount, 0) << doc;
    ASSERT_LE(state->spriteCount, MAX_SPRITES) << doc;
    // Only the records below spriteCount are checked. The count itself is bounded first, otherwise
    // this loop could run past the array.
    for (int k = 0; k < state->spriteCount; ++k) {
      const SpriteRecord& s = state->sprites[k];
      ASSERT_TRUE(s.x >= 0 && s.x <= SPRITE_MAX_X && s.y >= 0 && s.y <= SPRITE_MAX_Y) << doc;
      for (uint8_t m : s.mask) ASSERT_LE(m, 1) << doc;
    }
  }
}

}  // namespace

namespace {

// Settings G writes come back as the same floats and words, and the marks of
// automatic sprites with them.
TEST(SpriteDescription, SettingsAndAutomaticMarksReadBackAsWritten) {
  outtest::ScratchDir scratch;
  // The positional values are dither, sharpen, contrast, quality, frames and framing. They are
  // compared exactly after the read, so the text must carry enough digits to restore each float:
  // 1/3 can need up to nine significant ones.
  PictureSettings cases[] = {
      PictureSettings{},
      // A bar click's value, the ends of the bars, a value no short decimal gives.
      {0.61875f, 1.0f, 0.0001f, true, 2, Framing{FitMode::Cut, Gravity::Start}},
      {0.0f, 0.1f, 1.0f, false, 1, Framing{FitMode::Pad, Gravity::End}},
      {1.0f / 3.0f, 0.7f, 0.45f, true, 1, Framing{FitMode::Stretch, Gravity::Center}},
  };
  for (const PictureSettings& written : cases) {
    auto state = StateFor("pic.png");
    ApplySettings(*state, written);
    state->spriteCount = 2;
    // Only sprite 0 is marked, so a reader that marks all sprites or none fails one of the two
    // checks at the end.
    state->sprites[0].automatic = true;
    state->sprites[1].x = 30;
    ASSERT_TRUE(outtest::RunSpriteDescription(*state));

    auto again = StateFor("pic.png");
    again->sprites[1].automatic = true;  // a record's old mark does not survive the read
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadSpriteDescription(*again).ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(SettingsOf(*again) == written) << outtest::ReadFile("pic.xml");
    ASSERT_EQ(again->spriteCount, 2);
    EXPECT_TRUE(again->sprites[0].automatic);
    EXPECT_FALSE(again->sprites[1].automatic);
  }
}

// A hand-written settings element, read into a state that holds other
// values than the start ones (so a value left alone shows).
struct SettingsCase {
  const char* name;
  std::string element;      // inside <sprites>, after one sprite
  // The complete settings after the read, including those the element does not mention, which must
  // keep the values the state held.
  PictureSettings expected;
  const char* warning;      // text a WARN must hold, "" for no output
};

class ReadingSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ReadingSettings, ValuesAsExpected) {
  const SettingsCase& c = GetParam();
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.xml", "<sprites>\n\t<sprite x=\"4\" y=\"5\">\n\t\t<mask>01</mask>\n\t</sprite>\n" +
                                    c.element + "</sprites>\n");
  auto state = StateFor("pic.png");
  // These values must stay equal to kHeld below, from which the expected results are built. A
  // change to one needs the same change to the other.
  ApplySettings(*state, PictureSettings{0.8f, 0.2f, 0.4f, true, 2, Framing{FitMode::Pad, Gravity::End}});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  const std::string printed = testing::internal::GetCapturedStdout();
  // The settings element is a sibling of the sprite and must not be counted as a second one.
  EXPECT_EQ(state->spriteCount, 1);
  EXPECT_TRUE(SettingsOf(*state) == c.expected) << printed;
  if (c.warning[0] == '\0') {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_NE(printed.find(") L1770"), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
  }
}

const PictureSettings kHeld{0.8f, 0.2f, 0.4f, true, 2, Framing{FitMode::Pad, Gravity::End}};

// Builds an expectation from a copy of kHeld with only the named fields changed. It takes a plain
// function pointer, so the lambdas passed in cannot capture anything.
PictureSettings Held(void (*change)(PictureSettings&)) {
  PictureSettings s = kHeld;
  change(s);
  return s;
}

// Two outcomes are kept apart. Numbers outside a bar's range are brought in silently: 1.5 becomes
// 1, -2 becomes 0, and 1e-50, too small for a float, becomes 0. Values that cannot be used, such
// as "much", "nan", 3 frames or an unknown word, leave the held value and give a warning quoting
// the attribute. Each attribute stands alone: a bad dither does not stop the contrast beside it
// from being read.
INSTANTIATE_TEST_SUITE_P(
    Elements, ReadingSettings,
    ::testing::Values(
        SettingsCase{"NoElementKeepsTheState", "", kHeld, ""},
        SettingsCase{"AllValues",
                     "<settings dither=\"0.25\" sharpen=\"0.5\" contrast=\"0\" quality=\"off\" frames=\"1\" "
                     "fit=\"cut\" gravity=\"start\"/>\n",
                     PictureSettings{0.25f, 0.5f, 0.0f, false, 1, Framing{FitMode::Cut, Gravity::Start}}, ""},
        SettingsCase{"OnlySomeValues", "<settings sharpen=\"0.5\"/>",
                     Held([](PictureSettings& s) { s.sharpenAmount = 0.5f; }), ""},
        SettingsCase{"NoFitKeepsTheStatesFit", "<settings gravity=\"center\"/>",
                     Held([](PictureSettings& s) { s.framing.gravity = Gravity::Center; }), ""},
        SettingsCase{"OptionWordsOfGravity", "<settings gravity=\"bottom\"/>",
                     Held([](PictureSettings& s) { s.framing.gravity = Gravity::End; }), ""},
        SettingsCase{"BarsBroughtIntoTheirRange", "<settings dither=\"1.5\" sharpen=\"-2\" contrast=\"1e-50\"/>",
                     Held([](PictureSettings& s) {
                       s.ditherStrength = 1.0f;
                       s.sharpenAmount = 0.0f;
                       s.contrastAmount = 0.0f;
                     }),
                     ""},
        SettingsCase{"UnknownAttributeIgnored", "<settings palette=\"warm\" dither=\"0.5\"/>",
                     Held([](PictureSettings& s) { s.ditherStrength = 0.5f; }), ""},
        SettingsCase{"NotANumberKept", "<settings dither=\"much\" contrast=\"0.1\"/>",
                     Held([](PictureSettings& s) { s.contrastAmount = 0.1f; }), "dither=\"much\""},
        SettingsCase{"NanKept", "<settings sharpen=\"nan\"/>", kHeld, "sharpen=\"nan\""},
        SettingsCase{"ThreeFramesKept", "<settings frames=\"3\"/>", kHeld, "frames=\"3\""},
        SettingsCase{"QualityWordKept", "<settings quality=\"yes\"/>", kHeld, "quality=\"yes\""},
        SettingsCase{"FitWordKept", "<settings fit=\"zoom\"/>", kHeld, "fit=\"zoom\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the elements is free: with the settings first, the sprite still lands in record 0.
TEST(SpriteDescription, SettingsElementBeforeTheSpritesIsReadAndCountsNoSprite) {
  outtest::ScratchDir scratch;
  outtest::WriteFile("pic.xml", "<sprites><settings dither=\"0.9\" quality=\"on\"/><sprite x=\"4\" y=\"5\">"
                                "<mask>01</mask></sprite></sprites>");
  auto state = StateFor("pic.png");
  ASSERT_TRUE(ReadSpriteDescription(*state).ok());
  EXPECT_EQ(state->spriteCount, 1);
  EXPECT_EQ(state->sprites[0].x, 4);
  // An exact comparison: the text 0.9 has to give the very float that the literal 0.9f does.
  EXPECT_EQ(state->ditherStrength, 0.9f);
  EXPECT_TRUE(state->qualityMode);
}

}  // namespace
