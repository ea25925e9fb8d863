// Command line of velmora-convert: long options with separate and inline
// values, the slider ranges, and the malformed command lines it refuses.
#include "app/core/batch_options.h"
#include "output/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes args by value and lends ParseBatchOptions pointers into those strings, which die when this
// helper returns. The tests read options afterwards, so they count on options not pointing back
// into argv. For {"pic.png"} the array is program name, "pic.png", null, and the count passed is
// 2.
BatchParse Parse(std::vector<std::string> args, BatchOptions& options, std::string& error) {
  std::vector<const char*> argv = {"velmora-convert"};
  // Iterating by reference matters: c_str() of a loop copy would dangle after its iteration, while
  // these pointers stay good as long as args is not changed.
  for (const std::string& a : args) argv.push_back(a.c_str());
  // Ends the array with a null as main's argv does. The null is not an argument, hence the minus
  // one in the count below.
  argv.push_back(nullptr);
  return ParseBatchOptions(static_cast<int>(argv.size()) - 1, argv.data(), options, error);
}

TEST(BatchOptions, DefaultsAreTheEditorsStartValues) {
  BatchOptions options;
  std::string error;
  // ASSERT instead of EXPECT, because the fields checked below mean something only after a
  // successful parse.
  ASSERT_EQ(Parse({"pic.png"}, options, error), BatchParse::Run);
  // Nothing given: the description's values, or the editor's start values.
  EXPECT_FALSE(options.settings.ditherStrength);
  EXPECT_FALSE(options.settings.sharpenAmount);
  EXPECT_FALSE(options.settings.contrastAmount);
  EXPECT_FALSE(options.settings.qualityMode);
  EXPECT_TRUE(options.spritesPath.empty());
  EXPECT_TRUE(options.outputDir.empty());
  EXPECT_TRUE(options.previewPath.empty());
  EXPECT_FALSE(options.quiet);
  EXPECT_EQ(options.jobs, 0);  // one per core
  EXPECT_EQ(options.autoSprites, 0);
  EXPECT_FALSE(options.settings.frames);
  // A plain int, not an optional like frames, so a missing --flicker shows as this start value and
  // cannot be told from an explicit 1.
  EXPECT_EQ(options.flickerLevels, 1);
  EXPECT_EQ(options.pictures, std::vector<std::string>{"pic.png"});
}

// --fit and --gravity give the framing; either alone leaves the other as
// stored, and the last one given counts.
TEST(BatchOptions, FitAndGravityGiveTheFraming) {
  // fit and gravity hold what remains after the fallbacks Default and Center; the two flags tell
  // whether the option was given. Both are needed: the last row ends with an explicit "center",
  // which equals the fallback, yet gravityGiven is true. Sides of both axes share values, so "top"
  // and "left" both expect Start.
  const struct {
    std::vector<std::string> args;
    FitMode fit;
    Gravity gravity;
    bool fitGiven, gravityGiven;
  } cases[] = {
      {{"a.png"}, FitMode::Default, Gravity::Center, false, false},
      {{"--fit", "cut", "a.png"}, FitMode::Cut, Gravity::Center, true, false},
      {{"--fit=pad", "--gravity=right", "a.png"}, FitMode::Pad, Gravity::End, true, true},
      {{"--gravity", "top", "--fit", "stretch", "a.png"}, FitMode::Stretch, Gravity::Start, true, true},
      {{"--gravity", "left", "a.png"}, FitMode::Default, Gravity::Start, false, true},
      {{"--gravity", "bottom", "--gravity", "center", "--fit", "pad", "--fit", "cut", "a.png"}, FitMode::Cut,
       Gravity::Center, true, true},
  };
  for (const auto& c : cases) {
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, options, error), BatchParse::Run) << error;
    // Presence is compared before value, since value_or below would hide an option that was
    // dropped but whose value equals the fallback.
    EXPECT_EQ(options.settings.fit.has_value(), c.fitGiven);
    EXPECT_EQ(options.settings.gravity.has_value(), c.gravityGiven);
    EXPECT_EQ(options.settings.fit.value_or(FitMode::Default), c.fit);
    EXPECT_EQ(options.settings.gravity.value_or(Gravity::Center), c.gravity);
  }
}

TEST(BatchOptions, JobsTakesAWholeNumberInRange) {
  // Both ends of the range, 1 and 1024, and the three spellings: separate value, short -j, and
  // inline with '='.
  const std::pair<std::vector<std::string>, int> accepted[] = {
      {{"--jobs", "1", "a.png"}, 1}, {{"-j", "8", "a.png"}, 8}, {{"--jobs=1024", "a.png"}, 1024}};
  for (const auto& [args, jobs] : accepted) {
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(args, options, error), BatchParse::Run) << error;
    EXPECT_EQ(options.jobs, jobs);
  }
  // 0 and 1025 lie just outside the range. "-2" must be taken as the value of --jobs and not as
  // another option, and the empty string counts as a given value, not a missing one. "8 " shows
  // that trailing characters are refused, even a space.
  for (const char* bad : {"0", "-2", "1025", "2.5", "four", "", "8 "}) {
    SCOPED_TRACE(bad);
    BatchOptions options;
    std::string error;
    EXPECT_EQ(Parse({"--jobs", bad, "a.png"}, options, error), BatchParse::Error);
    // Compares the whole message, unlike the table of refused command lines further down, which
    // looks for a part of it. A change of wording must be made here too.
    EXPECT_EQ(error, "--jobs: '" + std::string(bad) + "' is not a whole number from 1 to 1024");
  }
}

TEST(BatchOptions, AutoSpritesTakesACountFromOneToSixteen) {
  // The vector type is spelled out because a bare braced list of pairs gives the loop no type to
  // deduce. The temporary lives until the loop ends, so the bound references stay valid. The rows
  // cover both ends, 1 and 16, and a repeated option, where 7 replaces 3.
  for (const auto& [args, count] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"--auto-sprites", "1", "a.png"}, 1},
           {{"--auto-sprites=16", "a.png"}, 16},
           {{"--auto-sprites", "3", "--auto-sprites", "7", "a.png"}, 7}}) {
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(args, options, error), BatchParse::Run) << error;
    EXPECT_EQ(options.autoSprites, count) << args[1];
  }
}

TEST(BatchOptions, FramesAndTheFlickerBound) {
  const struct {
    std::vector<std::string> args;
    // flicker is -1 for "off" and 1 when the option is missing; 0 is a real bound, distinct from
    // both.
    int frames, flicker;  // frames 0: not given (the stored value stays)
  } cases[] = {
      {{"--frames", "2", "a.png"}, 2, 1},
      {{"--frames=1", "a.png"}, 1, 1},
      {{"--frames", "2", "--flicker", "0", "a.png"}, 2, 0},
      {{"--flicker=15", "--frames=2", "a.png"}, 2, 15},
      {{"--frames", "2", "--flicker", "off", "a.png"}, 2, -1},
      {{"--flicker", "off", "--flicker", "3", "a.png"}, 0, 3},
  };
  for (const auto& c : cases) {
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, options, error), BatchParse::Run) << error;
    // 0 can stand for "not given" because --frames itself refuses 0, so no accepted command line
    // yields it as a value.
    EXPECT_EQ(options.settings.frames.value_or(0), c.frames) << c.args[1];
    // In the last row "off" is followed by 3 and the result is 3: a later number replaces the -1
    // of an earlier "off". That row also shows that --flicker is accepted without --frames.
    EXPECT_EQ(options.flickerLevels, c.flicker) << c.args[1];
  }
}

// One accepted command line and what it must give. The strings are empty when their option is
// missing. --quality and --sna have no field here; the test works out their expected state from
// args, so a new row needs nothing more for them.
struct AcceptedCase {
  std::vector<std::string> args;
  // Values after the start values are filled in: a row without --dither must say 0.3f, one without
  // --sharpen or --contrast 0.0f.
  float dither, sharpen, contrast;
  std::string sprites, outputDir, preview;
  bool quiet;
  std::vector<std::string> pictures;
};

TEST(BatchOptions, AcceptsLongOptionsWithSeparateOrInlineValues) {
  const AcceptedCase cases[] = {
      // The bars' values from the reference clicks are exact in float.
      {{"--dither", "0.5", "--sharpen", "0.5", "--contrast", "0.25", "a.png"},
       0.5f, 0.5f, 0.25f, "", "", "", false, {"a.png"}},
      {{"--dither=0.5", "--sharpen=0.5", "--contrast=0.25", "a.png"},
       0.5f, 0.5f, 0.25f, "", "", "", false, {"a.png"}},
      // Dither is clamped to the bar's range; the others must lie within it.
      {{"--dither", "1.7", "a.png"}, 1.0f, 0.0f, 0.0f, "", "", "", false, {"a.png"}},
      {{"--dither=-2", "a.png"}, 0.0f, 0.0f, 0.0f, "", "", "", false, {"a.png"}},
      {{"--sharpen", "1", "--contrast", "0", "a.png"}, 0.3f, 1.0f, 0.0f, "", "", "", false, {"a.png"}},
      // The last of a repeated option counts; options and pictures mix.
      {{"a.png", "--dither", "0.1", "b.png", "--dither", "0.9", "-q"},
       0.9f, 0.0f, 0.0f, "", "", "", true, {"a.png", "b.png"}},
      {{"--sprites", "s.xml", "--output-dir=out", "--preview", "p_%s.png", "--quiet", "x.png",
        "y.png"},
       0.3f, 0.0f, 0.0f, "s.xml", "out", "p_%s.png", true, {"x.png", "y.png"}},
      // One picture needs no %s in the preview name.
      {{"--preview", "p.png", "x.png"}, 0.3f, 0.0f, 0.0f, "", "", "p.png", false, {"x.png"}},
      // After "--" everything is a picture, also what looks like an option;
      // a lone "-" is a file name.
      {{"--", "--dither", "-"}, 0.3f, 0.0f, 0.0f, "", "", "", false, {"--dither", "-"}},
      // Numbers as a user writes them: a plus sign, exponents, a value too
      // small for a float (as good as 0), one too large for it on the
      // clamped bar.
      {{"--dither", "+0.5", "--sharpen=1e-50", "--contrast", "2.5e-1", "a.png"},
       0.5f, 0.0f, 0.25f, "", "", "", false, {"a.png"}},
      {{"--dither", "3.4e39", "a.png"}, 1.0f, 0.0f, 0.0f, "", "", "", false, {"a.png"}},
      {{"--dither", "-1e400", "--sharpen", "+1", "a.png"}, 0.0f, 1.0f, 0.0f, "", "", "", false, {"a.png"}},
      // An inline value may contain '='.
      {{"--output-dir=a=b", "x.png"}, 0.3f, 0.0f, 0.0f, "", "a=b", "", false, {"x.png"}},
      {{"x.png", "--quality", "-q"}, 0.3f, 0.0f, 0.0f, "", "", "", true, {"x.png"}},
      {{"--no-quality", "x.png"}, 0.3f, 0.0f, 0.0f, "", "", "", false, {"x.png"}},
      {{"--no-quality", "--quality", "x.png"}, 0.3f, 0.0f, 0.0f, "", "", "", false, {"x.png"}},
      {{"--quality", "--no-quality", "x.png"}, 0.3f, 0.0f, 0.0f, "", "", "", false, {"x.png"}},
      {{"--sna", "x.png"}, 0.3f, 0.0f, 0.0f, "", "", "", false, {"x.png"}},
  };
  for (const AcceptedCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // Rows share the same checks, so the joined command line in the trace is what identifies the
    // failing one.
    SCOPED_TRACE(joined);
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, options, error), BatchParse::Run) << error;
    // A value not given stays unset (the table gives the start value then).
    const auto given = [&](const std::string& name) {
      for (const std::string& a : c.args) {
        // What follows "--" is a picture name. In the row "--", "--dither", "-" the strength must
        // therefore count as not given, although the word appears.
        if (a == "--") return false;
        // Matches the start of the argument, so "--dither" finds both "--dither" and
        // "--dither=0.5". An option whose name began with another's would be mistaken for it.
        if (a.rfind(name, 0) == 0) return true;
      }
      return false;
    };
    // Checked apart from the value, because an explicit value can equal the start value:
    // "--contrast 0" must be stored as 0, not left unset.
    EXPECT_EQ(options.settings.ditherStrength.has_value(), given("--dither"));
    EXPECT_EQ(options.settings.sharpenAmount.has_value(), given("--sharpen"));
    EXPECT_EQ(options.settings.contrastAmount.has_value(), given("--contrast"));
    // An exact float comparison without tolerance: "0.9" on the command line must come out as the
    // very float 0.9f. The fallback must agree with the 0.3f written in the table.
    EXPECT_EQ(options.settings.ditherStrength.value_or(0.3f), c.dither);
    EXPECT_EQ(options.settings.sharpenAmount.value_or(0.0f), c.sharpen);
    EXPECT_EQ(options.settings.contrastAmount.value_or(0.0f), c.contrast);
    EXPECT_EQ(options.spritesPath, c.sprites);
    EXPECT_EQ(options.outputDir, c.outputDir);
    EXPECT_EQ(options.previewPath, c.preview);
    EXPECT_EQ(options.quiet, c.quiet);
    // The last of --quality and --no-quality counts; neither leaves it unset.
    std::optional<bool> quality;
    // Looks at whole words in all arguments, also past a "--", so rows must not use these two
    // words as picture names or option values. For "--quality --no-quality" it ends at false, for
    // the reverse order at true.
    for (const std::string& a : c.args) {
      if (a == "--quality") quality = true;
      if (a == "--no-quality") quality = false;
    }
    // Compares two optionals: unset equals only unset, so a missing option is kept apart from an
    // explicit --no-quality, which must store false.
    EXPECT_EQ(options.settings.qualityMode, quality);
    EXPECT_EQ(options.snapshot, std::find(c.args.begin(), c.args.end(), "--sna") != c.args.end());
    EXPECT_EQ(options.pictures, c.pictures);
  }
}

TEST(BatchOptions, ExportListsAndPrefix) {
  struct Case {
    std::vector<std::string> args;
    // A bit mask of the EXPORT_ values, 0 for no export. Repeated --export options add up, unlike
    // --dither or --fit, where the last one replaces the others: "asm" then "c" gives both bits.
    // Naming "c" twice in one list changes nothing.
    int exports;
    std::string prefix;
  };
  const Case cases[] = {
      {{"a.png"}, 0, ""},
      {{"--export", "c", "a.png"}, EXPORT_C, ""},
      {{"--export=bin,asm", "a.png"}, EXPORT_ASM | EXPORT_BIN, ""},
      {{"--export", "c,asm,bin,c", "--label-prefix", "Pic_2", "a.png"}, EXPORT_C | EXPORT_ASM | EXPORT_BIN, "Pic_2"},
      {{"--export", "asm", "--export", "c", "a.png"}, EXPORT_ASM | EXPORT_C, ""},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, options, error), BatchParse::Run) << error;
    EXPECT_EQ(options.exports, c.exports) << c.args[0];
    EXPECT_EQ(options.labelPrefix, c.prefix) << c.args[0];
  }
}

TEST(BatchOptions, SlideshowOfUpToTenPictures) {
  std::vector<std::string> args = {"--slideshow", "show.cpr", "--seconds=255"};
  // Adds 1.png to 10.png, the largest number accepted; the table of refused command lines has the
  // same case with 11. The 255 seconds above are likewise the upper end of their range.
  for (int k = 1; k <= 10; ++k) args.push_back(std::to_string(k) + ".png");
  BatchOptions options;
  std::string error;
  ASSERT_EQ(Parse(args, options, error), BatchParse::Run) << error;
  EXPECT_EQ(options.slideshowPath, "show.cpr");
  EXPECT_EQ(options.seconds, 255);
  EXPECT_EQ(options.pictures.size(), 10u);
  // Reuses the options that still hold 255 seconds from the first parse. Expecting 0 afterwards
  // shows that a parse starts from fresh defaults and does not add to what it is handed.
  ASSERT_EQ(Parse({"--slideshow", "show.cpr", "a.png"}, options, error), BatchParse::Run) << error;
  EXPECT_EQ(options.seconds, 0) << "no change by itself without --seconds";
}

// Only the returned kind is checked here, so one options object serves for all the calls.
TEST(BatchOptions, HelpWinsOverEverythingElseButAnEarlierError) {
  BatchOptions options;
  std::string error;
  EXPECT_EQ(Parse({"--help"}, options, error), BatchParse::Help);
  EXPECT_EQ(Parse({"-h", "a.png"}, options, error), BatchParse::Help);
  // Two pictures with a preview name lacking %s are refused on their own, but that check spans
  // several arguments and must give way to a --help found later. An unknown option, as in the next
  // check, is an error at once and stops the parse before --help is seen.
  EXPECT_EQ(Parse({"a.png", "b.png", "--preview", "p.png", "--help"}, options, error),
            BatchParse::Help);
  EXPECT_EQ(Parse({"--bogus", "--help"}, options, error), BatchParse::Error);
  EXPECT_EQ(Parse({"--version"}, options, error), BatchParse::Version);
  // --version must not end the parse where it stands, or the --help after it would be missed.
  EXPECT_EQ(Parse({"--version", "--help"}, options, error), BatchParse::Help);
}

struct RefusedCase {
  std::vector<std::string> args;
  std::string message;  // part of the error text
};

// The rows also fix what the parser does not offer: no joined short options (-qh), no abbreviated
// names (--dith), no other letter case (Top, Off, C). Numbers fail in three ways: unreadable text
// and nan are "not a number", inf and values too large for a float are "out of range", and
// readable ones such as 1.5 are "outside 0..1". --dither clamps large values instead, so these
// rows use the other two sliders.
TEST(BatchOptions, RefusesMalformedCommandLines) {
  const RefusedCase cases[] = {
      {{}, "no picture given"},
      {{"--quiet"}, "no picture given"},
      {{"--colours", "16", "a.png"}, "unknown option '--colours'"},
      {{"-x", "a.png"}, "unknown option '-x'"},
      {{"-qh", "a.png"}, "unknown option '-qh'"},
      {{"--dith", "0.5", "a.png"}, "unknown option '--dith'"},
      {{"a.png", "--dither"}, "--dither needs a value"},
      {{"--dither", "half", "a.png"}, "--dither: not a number: 'half'"},
      {{"--dither=", "a.png"}, "--dither: not a number: ''"},
      {{"--dither", "0.5x", "a.png"}, "not a number"},
      {{"--dither", "nan", "a.png"}, "not a number"},
      {{"--sharpen", "inf", "a.png"}, "--sharpen: inf is out of range (0..1)"},
      {{"--sharpen", "3.4e39", "a.png"}, "--sharpen: 3.4e39 is out of range (0..1)"},
      {{"--contrast", "-1e400", "a.png"}, "--contrast: -1e400 is out of range (0..1)"},
      {{"--sharpen", "++0.5", "a.png"}, "not a number: '++0.5'"},
      {{"--sharpen", "+-0.5", "a.png"}, "not a number: '+-0.5'"},
      {{"--sharpen", "+", "a.png"}, "not a number: '+'"},
      {{"--sharpen", "1.5", "a.png"}, "--sharpen: 1.5 is outside 0..1"},
      {{"--contrast", "-0.1", "a.png"}, "--contrast: -0.1 is outside 0..1"},
      {{"--quiet=yes", "a.png"}, "--quiet takes no value"},
      {{"--quality=1", "a.png"}, "--quality takes no value"},
      {{"--sna=yes", "a.png"}, "--sna takes no value"},
      {{"--output-dir=", "a.png"}, "--output-dir needs a non-empty value"},
      {{"--preview", "p.png", "a.png", "b.png"}, "needs '%s'"},
      {{"--auto-sprites", "0", "a.png"}, "--auto-sprites: '0' is not a whole number from 1 to 16"},
      {{"--auto-sprites=17", "a.png"}, "'17' is not a whole number from 1 to 16"},
      {{"--auto-sprites", "4.5", "a.png"}, "'4.5' is not a whole number"},
      {{"--auto-sprites", "-3", "a.png"}, "'-3' is not a whole number"},
      {{"--auto-sprites=", "a.png"}, "'' is not a whole number"},
      {{"a.png", "--auto-sprites"}, "--auto-sprites needs a value"},
      {{"--fit", "crop", "a.png"}, "--fit: 'crop' is not one of cut, pad, stretch"},
      {{"--fit=", "a.png"}, "--fit: '' is not one of"},
      {{"--gravity", "up", "a.png"}, "--gravity: 'up' is not one of top, left, center, bottom, right"},
      {{"--gravity", "Top", "a.png"}, "'Top' is not one of"},
      {{"a.png", "--fit"}, "--fit needs a value"},
      {{"--frames", "3", "a.png"}, "--frames: '3' is not a whole number from 1 to 2"},
      {{"--frames", "0", "a.png"}, "'0' is not a whole number from 1 to 2"},
      {{"--flicker", "16", "a.png"}, "--flicker: '16' is not a whole number from 0 to 15 or 'off'"},
      {{"--flicker", "-1", "a.png"}, "'-1' is not a whole number from 0 to 15 or 'off'"},
      {{"--flicker", "Off", "a.png"}, "'Off' is not a whole number from 0 to 15 or 'off'"},
      {{"a.png", "--flicker"}, "--flicker needs a value"},
      {{"--export", "png", "a.png"}, "--export: 'png' is not one of c, asm, bin"},
      {{"--export", "c,", "a.png"}, "--export: '' is not one of"},
      {{"--export=", "a.png"}, "--export: '' is not one of"},
      {{"--export", "C", "a.png"}, "'C' is not one of"},
      {{"--label-prefix", "2pic", "a.png"}, "--label-prefix: '2pic' is not a symbol"},
      {{"--label-prefix", "my-pic", "a.png"}, "'my-pic' is not a symbol"},
      {{"--label-prefix=", "a.png"}, "'' is not a symbol"},
      {{"--seconds", "5", "a.png"}, "--seconds is for a slideshow"},
      {{"--label-prefix", "pic", "a.png"}, "--label-prefix names the exports: give --export too"},
      {{"--slideshow", "s.cpr", "--seconds", "0", "a.png"}, "--seconds: '0' is not a whole number from 1 to 255"},
      {{"--slideshow", "s.cpr", "--seconds=256", "a.png"}, "'256' is not a whole number from 1 to 255"},
      {{"--slideshow=", "a.png"}, "--slideshow needs a non-empty value"},
      {{"--slideshow", "s.cpr", "1.png", "2.png", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png", "9.png",
        "10.png", "11.png"},
       "--slideshow: 11 pictures do not fit a cartridge of 32 banks; it holds at most 10"},
  };
  for (const RefusedCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Fresh for each row, so that an error text left by one row cannot satisfy the next.
    BatchOptions options;
    std::string error;
    EXPECT_EQ(Parse(c.args, options, error), BatchParse::Error);
    // A substring search, so a row may give just the telling part; the full text is printed when
    // it is not found.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// The usage text names the framing and detail options and, for the editor,
// the keys that go with them (D for the detail mask, F for two frames).
TEST(BatchOptions, UsageNamesTheFramingAndDetailOptionsAndTheirKeys) {
  // PrintBatchUsage writes to a FILE, so a temporary file catches the text. It has no name to
  // clean up and is removed when closed.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PrintBatchUsage(file);
  // Needed between writing and reading the same stream: it flushes the output and returns to the
  // start. Without it the loop below would begin at the end of the text.
  std::rewind(file);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value; it is narrowed to char only
  // after the test.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  // Some entries depend on spacing and line ends: " F\n" requires the key F to close a line, and "
  // D paints" requires that exact wording. Reflowing the usage text can therefore break this test
  // without any option being lost.
  for (const char* name : {"--fit MODE", "--gravity SIDE", "--detail MASK.png", "(key D)", " F\n", " D paints",
                           "Shift+D"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace
