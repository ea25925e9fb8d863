// Option grammar of velmora-convert: a small table of long options, each with
// or without a value, and the pictures in between.
#include "app/core/batch_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "output/exports.h"
#include "output/slideshow.h"

namespace {

// Turns the command line into a BatchOptions or one error message, driven by a table.
// ParseBatchOptions walks the arguments, looks each option up with FindLong or FindShort, settles
// where its value comes from and hands both to Apply, which picks the parser by OptionId and
// stores the result. The first bad argument ends the walk. Rules that tie options together are
// checked after it, since options may come in any order. A new option needs an enumerator, a row
// in kOptions, a case in Apply and its own lines in the usage text, which isn't built from the
// table.
enum class OptionId {
  Dither, Sharpen, Contrast, Sprites, AutoSprites, OutputDir, Preview, Quality, NoQuality, Frames, Flicker, Jobs,
  Quiet, Help, Version, Fit, Gravity,
  Snapshot, Export, LabelPrefix, Detail, Slideshow, Seconds,
};

// One row of the grammar. `takesValue` decides whether the parser consumes the following argument,
// so a wrong flag would also shift how the rest of the line is read.
struct OptionSpec {
  const char* name;  // without the leading "--"
  char shortName;    // 0 when the option has no short form
  bool takesValue;
  OptionId id;
};

// Row order has no meaning, as lookups scan for an exact name. Error messages quote `name` even
// when the short form was typed: a trailing -j reports "--jobs needs a value".
constexpr OptionSpec kOptions[] = {
    {"dither", 0, true, OptionId::Dither},       {"sharpen", 0, true, OptionId::Sharpen},
    {"contrast", 0, true, OptionId::Contrast},   {"sprites", 0, true, OptionId::Sprites},
    {"auto-sprites", 0, true, OptionId::AutoSprites},
    {"output-dir", 0, true, OptionId::OutputDir}, {"preview", 0, true, OptionId::Preview},
    {"quality", 0, false, OptionId::Quality},    {"no-quality", 0, false, OptionId::NoQuality},
    {"frames", 0, true, OptionId::Frames},       {"flicker", 0, true, OptionId::Flicker},
    {"jobs", 'j', true, OptionId::Jobs},
    {"quiet", 'q', false, OptionId::Quiet},      {"help", 'h', false, OptionId::Help},
    {"version", 0, false, OptionId::Version},
    {"fit", 0, true, OptionId::Fit},             {"gravity", 0, true, OptionId::Gravity},
    {"sna", 0, false, OptionId::Snapshot},
    {"export", 0, true, OptionId::Export},       {"label-prefix", 0, true, OptionId::LabelPrefix},
    {"detail", 0, true, OptionId::Detail},
    {"slideshow", 0, true, OptionId::Slideshow}, {"seconds", 0, true, OptionId::Seconds},
};

// OutOfRange is kept apart from NotANumber because a clamped slider accepts the first (1e60
// becomes 1) and still refuses the second.
enum class NumberRead { Number, NotANumber, OutOfRange };

// A whole argument as a float, written as a user writes it: an optional '+'
// or '-', digits with a decimal point, an exponent. from_chars is
// locale-independent and rounds correctly, so "0.5" gives exactly the value
// the bar gives. A number too small for a float reads as 0 (1e-50 is as good
// as 0 for a bar); one too large, or infinity, is out of range.
NumberRead ParseFloat(const std::string& text, float& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes '-' only
  // Once a '+' has been skipped, a further sign is refused here; otherwise from_chars would accept
  // the '-' of "+-1" and read it as -1. An empty text or a lone "+" ends here too.
  if (first == last || *first == '+' || (first != text.data() && *first == '-'))
    return NumberRead::NotANumber;
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // Tested before the range error: from_chars reports where the number's text stops even when its
  // value doesn't fit, so "1e60x" is NotANumber rather than OutOfRange.
  if (end != last) return NumberRead::NotANumber;
  // The same error code covers too large and too small, and `value` is left untouched. Reading the
  // text again as a double tells them apart: 1e-50 fits a double and is below 1, so it becomes 0;
  // 1e60 also fits but isn't below 1, so it is OutOfRange.
  if (ec == std::errc::result_out_of_range) {
    double wide = 0.0;
    auto [wideEnd, wideEc] = std::from_chars(first, last, wide, std::chars_format::general);
    if (wideEc == std::errc() && wideEnd == last && std::fabs(wide) < 1.0) {
      value = static_cast<float>(wide);  // underflow: 0 of the right sign
      return NumberRead::Number;
    }
    return NumberRead::OutOfRange;
  }
  // from_chars also accepts the words "nan" and "inf" without an error. The first is refused as no
  // number, the second counts as out of range.
  if (ec != std::errc() || std::isnan(value)) return NumberRead::NotANumber;
  return std::isinf(value) ? NumberRead::OutOfRange : NumberRead::Number;
}

// Reads a 0..1 slider and sets `given` only on success, so an option that was never named leaves
// the optional empty. With clampToBar, 1.7 is stored as 1; without it, 1.7 is an error.
bool SliderValue(const char* name, const std::string& text, bool clampToBar, std::optional<float>& given,
                 std::string& error) {
  float value = 0.0f;
  const NumberRead read = ParseFloat(text, value);
  if (read == NumberRead::NotANumber) {
    error = std::string("--") + name + ": not a number: '" + text + "'";
    return false;
  }
  if (read == NumberRead::OutOfRange && clampToBar) {
    // The sign has to come from the text: after an overflow `value` is still its initial 0, so
    // clamping it would turn 1e60 into 0 instead of 1. text[0] exists because an empty text was
    // already NotANumber.
    value = text[0] == '-' ? 0.0f : 1.0f;  // beyond the bar's end, as any value over 1
  } else if (read == NumberRead::OutOfRange) {
    error = std::string("--") + name + ": " + text + " is out of range (0..1)";
    return false;
  }
  if (clampToBar) {
    value = std::clamp(value, 0.0f, 1.0f);
  } else if (value < 0.0f || value > 1.0f) {
    error = std::string("--") + name + ": " + text + " is outside 0..1";
    return false;
  }
  given = value;
  return true;
}

// A whole argument as an integer in first..last.
bool ParseCount(const char* name, const std::string& text, int first, int last, int& value, std::string& error) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars skips no blanks and takes no '+', so " 5" and "+5" are refused, and "12x" fails
  // because `stop` isn't at the end. `value` is written before the range test, so after a failure
  // it may hold the number that was refused.
  auto [stop, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc() || stop != end || value < first || value > last) {
    error = std::string("--") + name + ": '" + text + "' is not a whole number from " + std::to_string(first) +
            " to " + std::to_string(last);
    return false;
  }
  return true;
}

// "c,asm,bin" or any of them, each once or more.
bool ParseExports(const std::string& value, int& kinds, std::string& error) {
  size_t from = 0;
  for (;;) {
    // Takes one word per round. "c,bin" gives "c" with the comma at 1, then "bin" from 2, where no
    // comma is left and the loop returns. An empty word matches none of the names, so "c,", ",c"
    // and an empty list are errors.
    const size_t comma = value.find(',', from);
    const std::string word = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (word == "c") {
      // Bits are only added, so a repeated word is harmless and several --export options add up.
      kinds |= EXPORT_C;
    } else if (word == "asm") {
      kinds |= EXPORT_ASM;
    } else if (word == "bin") {
      kinds |= EXPORT_BIN;
    } else {
      error = "--export: '" + word + "' is not one of c, asm, bin";
      return false;
    }
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// Stores one option in `out`, or returns false with `error` set. When an option is repeated the
// later value replaces the earlier one, except for --export, which accumulates. Flags arrive with
// an empty `value` that their cases ignore.
bool Apply(const OptionSpec& option, const std::string& value, BatchOptions& out,
           std::string& error) {
  switch (option.id) {
    case OptionId::Dither:
      return SliderValue(option.name, value, true, out.settings.ditherStrength, error);
    case OptionId::Sharpen:
      return SliderValue(option.name, value, false, out.settings.sharpenAmount, error);
    case OptionId::Contrast:
      return SliderValue(option.name, value, false, out.settings.contrastAmount, error);
    case OptionId::AutoSprites:
      return ParseCount(option.name, value, 1, 16, out.autoSprites, error);
    case OptionId::Sprites:
    case OptionId::Detail:
    case OptionId::OutputDir:
    case OptionId::Preview:
    case OptionId::Slideshow:
      // An empty path in BatchOptions means the option wasn't given, so "--output-dir=" would
      // silently act as if absent if it were let through.
      if (value.empty()) {
        error = std::string("--") + option.name + " needs a non-empty value";
        return false;
      }
      if (option.id == OptionId::Sprites) out.spritesPath = value;
      if (option.id == OptionId::Detail) out.detailPath = value;
      if (option.id == OptionId::OutputDir) out.outputDir = value;
      if (option.id == OptionId::Preview) out.previewPath = value;
      if (option.id == OptionId::Slideshow) out.slideshowPath = value;
      return true;
    case OptionId::Quality:
      // --quality and --no-quality write the same setting, so whichever comes last on the command
      // line wins.
      out.settings.qualityMode = true;
      return true;
    case OptionId::NoQuality:
      out.settings.qualityMode = false;
      return true;
    case OptionId::Fit: {
      // Left uninitialised; it is read only after ParseFitMode has returned true.
      FitMode fit;
      if (!ParseFitMode(value.c_str(), fit)) {
        error = "--fit: '" + value + "' is not one of cut, pad, stretch";
        return false;
      }
      out.settings.fit = fit;
      return true;
    }
    case OptionId::Gravity: {
      ::Gravity gravity;
      if (!ParseGravity(value.c_str(), gravity)) {
        error = "--gravity: '" + value + "' is not one of top, left, center, bottom, right";
        return false;
      }
      out.settings.gravity = gravity;
      return true;
    }
    case OptionId::Frames: {
      // ParseCount may write a refused number, so it works on a local and the setting changes only
      // once the range test has passed.
      int frames = 1;
      if (!ParseCount(option.name, value, 1, 2, frames, error)) return false;
      out.settings.frames = frames;
      return true;
    }
    case OptionId::Flicker:
      // The word is tested before the number. Its stored -1 lies outside 0..15, so it can't clash
      // with a typed level, and "--flicker -1" is refused.
      if (value == "off") {
        out.flickerLevels = -1;
        return true;
      }
      if (ParseCount(option.name, value, 0, 15, out.flickerLevels, error)) return true;
      // Extends ParseCount's message, giving for example "--flicker: 'x' is not a whole number
      // from 0 to 15 or 'off'".
      error += " or 'off'";
      return false;
    case OptionId::Snapshot:
      out.snapshot = true;
      return true;
    case OptionId::Export:
      return ParseExports(value, out.exports, error);
    case OptionId::Seconds:
      // The lower bound of 1 keeps 0 free to mean that --seconds wasn't given, which the check
      // after the argument loop relies on.
      return ParseCount(option.name, value, 1, SLIDESHOW_MAX_SECONDS, out.seconds, error);
    case OptionId::LabelPrefix:
      if (!IsExportPrefix(value)) {
        error = "--label-prefix: '" + value + "' is not a symbol (a letter or '_', then letters, digits and '_', "
                "at most 32)";
        return false;
      }
      out.labelPrefix = value;
      return true;
    case OptionId::Jobs:
      // 0 is refused here because in BatchOptions it stands for one per core, which is chosen by
      // leaving --jobs out.
      return ParseCount(option.name, value, 1, kMaxJobs, out.jobs, error);
    case OptionId::Quiet:
      out.quiet = true;
      return true;
    // Nothing to store: ParseBatchOptions notes these two itself and turns them into its return
    // value.
    case OptionId::Help:
    case OptionId::Version:
      return true;
  }
  return true;
}

// Only the full name matches, so an abbreviation such as "dith" is unknown. The pointer refers to
// the static table and stays valid; null means no such option.
const OptionSpec* FindLong(const std::string& name) {
  for (const OptionSpec& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// Rows whose shortName is 0 have no short form and are skipped.
const OptionSpec* FindShort(char letter) {
  for (const OptionSpec& option : kOptions)
    if (option.shortName != 0 && letter == option.shortName) return &option;
  return nullptr;
}

}  // namespace

BatchParse ParseBatchOptions(int argc, const char* const* argv, BatchOptions& out,
                             std::string& error) {
  out = BatchOptions{};
  error.clear();
  // Help and version are only noted during the loop and answered after it, so "--help --bogus" is
  // still an Error.
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Option values don't reach this test, since the loop consumes them together with their
    // option. After "--" even "-q.png" is a picture.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.pictures.push_back(arg);  // a lone "-" is a file name too
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    std::string value;
    // Kept apart from `value` because an empty inline value still counts as given: "--sprites="
    // must not swallow the next argument, and "--quiet=" must be refused.
    bool hasInlineValue = false;
    if (arg[1] == '-') {
      // Only the first '=' splits, so a value may contain more of them. For "--dither=0.5" it is
      // at 8: the name is the 6 characters from 2, "dither", and the value is "0.5".
      const size_t equals = arg.find('=');
      option = FindLong(arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (equals != std::string::npos) {
        hasInlineValue = true;
        value = arg.substr(equals + 1);
      }
    } else if (arg.size() == 2) {
      // A short option must stand alone. "-j4" and "-qh" are longer than two characters, leave
      // `option` null and are reported as unknown; -j takes its number from the next argument.
      option = FindShort(arg[1]);
    }
    if (option == nullptr) {
      error = "unknown option '" + arg + "'";
      return BatchParse::Error;
    }
    if (option->takesValue && !hasInlineValue) {
      if (i + 1 >= argc) {
        error = std::string("--") + option->name + " needs a value";
        return BatchParse::Error;
      }
      // Taken as it stands, even with a leading '-': "--dither -1" passes "-1", which is clamped
      // to 0, and "--output-dir --quiet" names a directory "--quiet". The increment keeps the loop
      // from reading the value again as a picture or option.
      value = argv[++i];
    } else if (!option->takesValue && hasInlineValue) {
      error = std::string("--") + option->name + " takes no value";
      return BatchParse::Error;
    }
    if (option->id == OptionId::Help) help = true;
    if (option->id == OptionId::Version) version = true;
    if (!Apply(*option, value, out, error)) return BatchParse::Error;
  }
  // Answered before the checks below, so --help or --version works without a picture. Help wins
  // when both are given.
  if (help) return BatchParse::Help;
  if (version) return BatchParse::Version;
  if (out.pictures.empty()) {
    error = "no picture given";
    return BatchParse::Error;
  }
  if (!out.labelPrefix.empty() && out.exports == 0) {
    error = "--label-prefix names the exports: give --export too";
    return BatchParse::Error;
  }
  if (out.seconds > 0 && out.slideshowPath.empty()) {
    error = "--seconds is for a slideshow: give --slideshow FILE.cpr too";
    return BatchParse::Error;
  }
  // Compares the number of pictures named, so a list that is too long is refused before any
  // conversion starts.
  if (!out.slideshowPath.empty() && out.pictures.size() > static_cast<size_t>(SLIDESHOW_MAX_PICTURES)) {
    error = "--slideshow: " + std::to_string(out.pictures.size()) + " pictures do not fit a cartridge of " +
            std::to_string(ASM_MAX_BANKS) + " banks; it holds at most " + std::to_string(SLIDESHOW_MAX_PICTURES) +
            " (" + std::to_string(SLIDESHOW_BANKS_PER_PICTURE) + " banks a picture, 1 for the control program)";
    return BatchParse::Error;
  }
  // Without "%s" each picture's preview would go to the same file name. A single picture may use a
  // plain name.
  if (out.pictures.size() > 1 && !out.previewPath.empty() &&
      out.previewPath.find("%s") == std::string::npos) {
    error = "--preview needs '%s' in its file name when several pictures are given";
    return BatchParse::Error;
  }
  return BatchParse::Run;
}

void PrintBatchUsage(FILE* stream) {
  // fputs writes the text as it is, so "%s" and "95 %" need no escaping; with a printf call they
  // would be read as conversions.
  std::fputs(
      "usage: velmora-convert [options] PICTURE.png...\n"
      "Converts each picture as the Velmora editor does and writes its six outputs\n"
      "(<base>cpr.asm, <base>.asm, <base>.sc1, <base>.sc2, <base>.spr, <base>.xml)\n"
      "and the cartridge <base>.cpr as key G does, without opening a window.\n"
      "The cartridge is the build script assembled by Velmora; run it with\n"
      "  mame gx4000 -cart <base>.cpr\n"
      "or put it on a CPC Plus / GX4000 flash cartridge.\n"
      "\n"
      "options:\n"
      "  --dither X         dithering strength, 0..1 (default 0.3; clamped)\n"
      "  --sharpen X        sharpening, 0..1 (default 0)\n"
      "  --contrast X       contrast, 0..1 (default 0)\n"
      "                     (defaults: the settings G stored in the description\n"
      "                     read, when it holds them; an option given replaces one)\n"
      "  --sprites FILE     read the sprites from FILE instead of <base>.xml beside\n"
      "                     the picture\n"
      "  --auto-sprites N   place N sprites (1..16, at most 16 in all) where they\n"
      "                     lower the colour error most, as key A does; sprites an\n"
      "                     earlier placement made are placed afresh, not kept\n"
      "  --output-dir DIR   write the outputs into DIR (created if missing)\n"
      "  --preview FILE     also write the converted picture (384 x 270) as PNG;\n"
      "                     %s in FILE stands for the picture's base name\n"
      "  --quality          the quality pass: better line palettes, same limits and\n"
      "                     files, slower (key Q in the editor)\n"
      "  --no-quality       the default pass, also when the description stored\n"
      "                     quality mode\n"
      "  --fit MODE         a picture of another shape than 1.6 : 1: cut (keep the\n"
      "                     part at the gravity), pad (the whole picture, black\n"
      "                     bars) or stretch (resized to the screen); without it a\n"
      "                     narrower picture loses its bottom, a wider one is\n"
      "                     squeezed\n"
      "  --gravity SIDE     the part --fit cut keeps, or where pad puts the picture:\n"
      "                     top / left, center (default), bottom / right\n"
      "  --frames N         1, or 2: two quality conversions shown on alternate\n"
      "                     frames, which the eye averages; the preview and the\n"
      "                     figures are their mean; the second frame's files are\n"
      "                     <base>.asm2, <base>.sc3, <base>.sc4\n"
      "  --flicker N        two frames: at least 95 % of the pixels change by at\n"
      "                     most N grid levels of 16 per component between them\n"
      "                     (0..15, default 1); 'off' sets no bound\n"
      "  --sna              also write <base>.sna, a snapshot of a 6128 Plus showing\n"
      "                     the picture (emulators, storage cards: mame cpc6128p\n"
      "                     -snapshot <base>.sna); one frame only: refused in\n"
      "                     two-frame mode\n"
      "  --export LIST      also write the picture as data for your own program:\n"
      "                     c (<base>_export.h and .c, for SDCC), asm\n"
      "                     (<base>_export.inc, for Z80 assemblers), bin (raw\n"
      "                     binaries, index <base>_export.txt); LIST is any of\n"
      "                     them, comma-separated; refused in two-frame mode\n"
      "  --label-prefix P   start of every exported name (default: the picture's\n"
      "                     base name and '_')\n"
      "  --detail MASK.png  a detail mask: non-black pixels are important (white\n"
      "                     fully), framed exactly as the picture; the quality pass\n"
      "                     and the automatic sprites weigh their colour error 8x;\n"
      "                     default: <base>-detail.png beside the picture (key D)\n"
      "  --slideshow FILE   also put the pictures (at most 10), each converted as\n"
      "                     alone, into one cartridge FILE: fire or space shows\n"
      "                     the next, after the last the first (mame gx4000 -cart\n"
      "                     FILE); refused in two-frame mode\n"
      "  --seconds N        with --slideshow: also the next picture after N seconds\n"
      "                     (1..255)\n"
      "  -j, --jobs N       convert N pictures at a time (default: one per core;\n"
      "                     the files are the same for any N)\n"
      "  -q, --quiet        print errors only\n"
      "  -h, --help         print this text\n"
      "      --version      print the version\n"
      "Values may also be given as --option=VALUE; -- ends the options.\n"
      "\n"
      "In the editor (build/velmora PICTURE.png), A places sprites in the free\n"
      "records the same way, H shows each pixel's colour error as a heat map, F\n"
      "switches two frames on and off and D paints the detail mask (Shift+D\n"
      "clears it) that --detail gives here.\n",
      stream);
}
