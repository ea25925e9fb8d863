// The exports: the pieces gathered once from the state and the files G wrote,
// then printed as C, as assembler or as raw binaries. The display routine is
// the raster code G wrote, from its first pen load to its last line block,
// between a one-scanline wait and a return; its machine code comes from
// Velmora's assembler, its text in the common syntax from the same statements.
#include "output/exports.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "asm/assembler.h"
#include "convert/engine.h"
#include "output/staged_output.h"
#include "util/log.h"

namespace {

// Longest prefix IsExportPrefix accepts. DefaultExportPrefix cuts its text to one less, as it
// still adds the closing '_'.
constexpr int kMaxPrefix = 32;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text past 255 characters is cut without a sign, so this suits short pieces such as one number or
// one entry; the long texts are joined with + instead.
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for a negative char, which a byte above 0x7F is where
  // char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the argument, so the text behind it must outlive it. '\r' counts as
// blank, so lines ending in CR LF give the same statements.
std::string_view Trim(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// "#0ABC" numbers written "00ABCh", which every common Z80 assembler reads.
std::string CommonNumbers(std::string_view statement) {
  std::string out;
  for (size_t i = 0; i < statement.size(); ++i) {
    if (statement[i] != '#') {
      out += statement[i];
      continue;
    }
    // The leading 0 is added even before a decimal digit, so that a number such as #C000 becomes
    // 0C000h and cannot be read as a name. All hex digits that follow the '#' belong to the
    // number.
    out += '0';
    while (i + 1 < statement.size() && std::isxdigit(static_cast<unsigned char>(statement[i + 1])))
      out += statement[++i];
    out += 'h';
  }
  return out;
}

// The raster code's statements from its first pen load on, each in the
// common syntax (one a line) and as written (for Velmora's assembler).
bool RoutineStatements(const std::string& rasterCode, std::string& common, std::string& dialect,
                       std::string& error) {
  // The statement words the routine may hold, besides DEFS below. Any other word fails the export
  // instead of passing through, because each statement must mean the same in both syntaxes and
  // must not refer to a label or a file.
  static constexpr std::string_view kWords[] = {"ld", "nop", "halt", "di", "djnz", "inc"};
  // The label counts only at the start of a line after the first, so the jump "jr RastaLoop" does
  // not match. What stands before it, and the rest of its own line, is left out.
  size_t start = rasterCode.find("\nRastaLoop");
  if (start == std::string::npos) {
    error = "the raster code has no RastaLoop";
    return false;
  }
  start = rasterCode.find('\n', start + 1);
  // A label on the last line without a newline gives an empty routine, not an error: the loop
  // below does not run.
  size_t lineStart = start == std::string::npos ? rasterCode.size() : start + 1;
  while (lineStart < rasterCode.size()) {
    size_t lineEnd = rasterCode.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = rasterCode.size();
    std::string_view line(rasterCode.data() + lineStart, lineEnd - lineStart);
    // The comment goes before the line is split at ':', otherwise a colon inside a comment would
    // start a false statement. Without a ';' the find gives npos and the whole line stays.
    line = line.substr(0, line.find(';'));
    lineStart = lineEnd + 1;
    size_t from = 0;
    // "<=" with from = colon + 1 ends the loop after the last statement: there colon is
    // line.size(), so from passes it by one. An empty line takes one turn and yields nothing.
    while (from <= line.size()) {
      size_t colon = line.find(':', from);
      if (colon == std::string_view::npos) colon = line.size();
      const std::string_view s = Trim(line.substr(from, colon - from));
      from = colon + 1;
      if (s.empty()) continue;
      const std::string word = Lower(s.substr(0, s.find(' ')));
      if (word == "defs") {
        // DEFS n,0: n NOPs.
        int count = 0;
        // Rebuilding the statement from the number read and comparing it refuses every other
        // spelling: "DEFS 3,0" passes, while "DEFS 3,1", "DEFS 03,0" and "DEFS 3, 0" are errors.
        // The filler must be 0 because that is the code of NOP, which the common text writes out.
        if (std::sscanf(std::string(s.substr(5)).c_str(), "%d", &count) != 1 || count < 0 || count > 64 ||
            Lower(s) != "defs " + std::to_string(count) + ",0") {
          error = "unexpected statement '" + std::string(s) + "' in the raster code";
          return false;
        }
        // The common text gets count separate lines and the dialect keeps the one DEFS; both come
        // to the same bytes and the same running time.
        for (int k = 0; k < count; ++k) common += "nop\n";
        dialect += std::string(s) + "\n";
        continue;
      }
      bool known = false;
      for (std::string_view w : kWords) known = known || word == w;
      if (!known) {
        error = "unexpected statement '" + std::string(s) + "' in the raster code";
        return false;
      }
      // Numbers are converted first, then the whole statement is lowered: "LD BC,#7F10" becomes
      // "ld bc,07f10h". The dialect line keeps its spelling, and both texts keep the order of the
      // raster code.
      common += Lower(CommonNumbers(s)) + "\n";
      dialect += std::string(s) + "\n";
    }
  }
  return true;
}

// Fills displaySource and display from one pass over the raster code, so that the printed source
// and the machine code stay the same routine. A change to the frame around the statements has to
// be made in both strings below.
bool BuildDisplay(const std::string& rasterCode, ExportData& data, std::string& error) {
  std::string common, dialect;
  if (!RoutineStatements(rasterCode, common, dialect, error)) return false;
  // IX is saved for callers that keep their frame in it (SDCC). The wait of
  // one scanline keeps the last line's pens until it has been shown.
  data.displaySource = "push ix\nld b,16\ndjnz $\n" + common + "ei\npop ix\nret\n";
  // The same frame as displaySource, with PUSH IX and POP IX given as their opcode bytes DD E5 and
  // DD E1.
  const std::string program = "defb #DD,#E5\nld b,16\ndjnz $\n" + dialect + "ei\ndefb #DD,#E1\nret\n";
  // The accepted statement words include none that opens a file, so this reader only has to
  // refuse.
  const SourceReader none = [](const std::string&, size_t, std::string&, std::string& reason) {
    reason = "the display routine reads no file";
    return false;
  };
  const AssembleResult assembled = AssembleText("display routine", program, none);
  // One bank holds 16 KB; a second bank means the routine ran past it, and display could not be
  // taken from the first alone.
  if (!assembled.ok || assembled.banks.size() != 1) {
    error = assembled.ok ? "the display routine does not fit 16 KB" : assembled.error;
    return false;
  }
  const std::vector<uint8_t>& bank = assembled.banks[0];
  // The bank is a full 16 KB, zero after the code. NOPs within the routine are zero bytes too, but
  // they stand before the final RET and so survive the trimming.
  size_t end = bank.size();
  while (end > 0 && bank[end - 1] == 0) --end;  // the routine ends with RET (#C9)
  data.display.assign(bank.begin(), bank.begin() + static_cast<long>(end));
  return true;
}

// A missing file reads as empty and raises no error here. BuildExportData notices it by the sizes
// it checks, and for the raster code by the missing label.
std::string FileBytes(const WrittenFiles& files, const std::string& path) {
  const auto found = files.find(path);
  return found == files.end() ? std::string() : found->second;
}

// Bytes of the pieces, 16 a line, as "<lead>0x12, ..." or "db 012h,...".
std::string ByteLines(const std::string& bytes, bool c) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    out += c ? "  " : "  db ";
    for (size_t k = i; k < bytes.size() && k < i + 16; ++k) {
      // Through uint8_t first: a char of 0xF0 may be negative and would otherwise print as
      // FFFFFFF0.
      const unsigned value = static_cast<uint8_t>(bytes[k]);
      // In C each value ends with a comma, which an initializer allows after the last one too. An
      // assembler line does not, so there the comma goes before every value but the first of the
      // line.
      out += c ? Format("0x%02X,", value) : Format("%s0%02Xh", k == i ? "" : ",", value);
    }
    out += "\n";
  }
  return out;
}

// Words eight a line, with the comma rule of ByteLines. The 0 before the four digits keeps a word
// like 0F00h from being read as a name.
std::string WordLines(const uint16_t* words, size_t count, bool c) {
  std::string out;
  for (size_t i = 0; i < count; i += 8) {
    out += c ? "  " : "  dw ";
    for (size_t k = i; k < count && k < i + 8; ++k)
      out += c ? Format("0x%04X,", words[k]) : Format("%s0%04Xh", k == i ? "" : ",", words[k]);
    out += "\n";
  }
  return out;
}

// The first two words are printed in decimal and the third in hex, to suit line, pen and colour:
// {2, 5, 0x0F0A} in C, "dw 2,5,00F0Ah" in assembler. The sprite places share this form, so their
// magnification shows in hex.
std::string EntryLines(const std::vector<ExportEntry>& entries, bool c) {
  std::string out;
  for (const ExportEntry& e : entries)
    out += c ? Format("  {%u, %u, 0x%04X},\n", e[0], e[1], e[2]) : Format("  dw %u,%u,0%04Xh\n", e[0], e[1], e[2]);
  return out;
}

std::string WordBytes(const uint16_t* words, size_t count) {
  std::string out;
  for (size_t k = 0; k < count; ++k) {
    // Low byte first whatever the host's own order: 0x0ABC is written as BC 0A.
    out += static_cast<char>(words[k] & 0xFF);
    out += static_cast<char>(words[k] >> 8);
  }
  return out;
}

// Six bytes an entry with neither a count in front nor an end mark; a reader of the raw file gets
// the number of entries from its size.
std::string EntryBytes(const std::vector<ExportEntry>& entries) {
  std::string out;
  for (const ExportEntry& e : entries) out += WordBytes(e.data(), e.size());
  return out;
}

// The sizes every form names, as (name, value).
std::vector<std::pair<std::string, long>> Sizes(const ExportData& d) {
  // The header and the assembler text print this list in this order. They choose hex for a name
  // that contains "ADDRESS" and decimal for the rest, so the name of a new entry also decides its
  // form.
  return {{"SCREEN_BYTES", SCREEN_HALF_BYTES},
          {"SCREEN1_ADDRESS", 0xC000},
          {"SCREEN2_ADDRESS", 0x8000},
          {"PEN_COUNT", PENS},
          {"SPRITE_PEN_COUNT", PENS - 1},
          {"PEN_WRITE_COUNT", static_cast<long>(d.penWrites.size())},
          {"SPRITE_PEN_WRITE_COUNT", static_cast<long>(d.spritePenWrites.size())},
          {"SPRITE_COUNT", MAX_SPRITES},
          {"SPRITES_USED", d.spritesUsed},
          {"SPRITE_PIXELS", SPRITE_PIXELS},
          {"SPRITE_RAM_ADDRESS", 0x4000},
          {"DISPLAY_BYTES", static_cast<long>(d.display.size())}};
}

}  // namespace

// The prefix is put in front of C identifiers, macros and assembler labels, so it must itself be a
// valid start of a name: 1 to 32 letters, digits or '_', with no digit first.
bool IsExportPrefix(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > kMaxPrefix) return false;
  if (!std::isalpha(static_cast<unsigned char>(prefix[0])) && prefix[0] != '_') return false;
  for (char c : prefix)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string DefaultExportPrefix(const std::string& baseName) {
  std::string prefix;
  // Only ASCII letters and digits are kept, and each other byte becomes one '_', so a character of
  // two UTF-8 bytes gives two. "my-photo.1" ends as "my_photo_1_", "3d" as "p3d_" and an empty
  // name as "p_".
  for (char c : baseName) prefix += std::isalnum(static_cast<unsigned char>(c)) && (c & 0x80) == 0 ? c : '_';
  // Not '_' in front: names starting with it are the C implementation's.
  if (prefix.empty() || std::isdigit(static_cast<unsigned char>(prefix[0]))) prefix = "p" + prefix;
  // Cut before the final '_' is added, so a long name keeps its separator and comes out at exactly
  // 32 characters, which IsExportPrefix still accepts.
  if (prefix.size() > kMaxPrefix - 1) prefix.resize(kMaxPrefix - 1);
  return prefix + "_";
}

// Checks sizes first, then fills the data, and builds the display routine last. After a false
// return the data may be partly filled and must not be used.
bool BuildExportData(const ConversionState& state, const WrittenFiles& files, ExportData& data,
                     std::string& error) {
  // The lists below are appended to, so entries from an earlier use must go first. This also
  // zeroes the places of sprites that are not used.
  data = ExportData{};
  const std::string screens = FileBytes(files, state.sc1Path) + FileBytes(files, state.sc2Path);
  const std::string pack = FileBytes(files, state.sprPath);
  // The pack holds two pixels a byte, so a sprite of 256 pixels takes 128 bytes. The line records
  // must cover the picture because the loop below indexes them by line.
  if (screens.size() != static_cast<size_t>(SCREEN_BYTES) ||
      pack.size() != static_cast<size_t>(ActiveSpriteCount(state)) * SPRITE_PIXELS / 2 ||
      state.lineRecords.size() != static_cast<size_t>(PICTURE_HEIGHT)) {
    error = "the files of the G are incomplete";
    return false;
  }
  data.screen1 = screens.substr(0, SCREEN_HALF_BYTES);
  data.screen2 = screens.substr(SCREEN_HALF_BYTES);
  for (int p = 0; p < PENS; ++p) data.pens[p] = static_cast<uint16_t>(state.initialPens[p]);
  // Entry q belongs to sprite pen q + 1: sprite pen 0 is transparent and has no colour.
  for (int q = 0; q < PENS - 1; ++q) data.spritePens[q] = static_cast<uint16_t>(state.initialSpritePens[q]);
  for (int line = 2; line < PICTURE_HEIGHT; ++line) {
    const LineRecord& r = state.lineRecords[line];
    // Each line gives four entries, also where a pen gets the colour it already had, so 270 lines
    // make 268 x 4 = 1072 entries. A pen's register is two bytes wide: PEN_REGISTER + 6 is pen 3.
    for (int k = 0; k < 4; ++k)
      data.penWrites.push_back({static_cast<uint16_t>(line), static_cast<uint16_t>((r.rasterAddress[k] - PEN_REGISTER) / 2),
                                static_cast<uint16_t>(r.rasterColour[k])});
    // Address 0 marks a line without a sprite pen load.
    if (r.spritePenAddress != 0) {
      // The registers start with sprite pen 1, hence the + 1. A load fills two neighbouring pens:
      // SPRITE_PEN_REGISTER + 4 gives pens 3 and 4, while + 28 gives pen 15 alone.
      const int pen = (r.spritePenAddress - SPRITE_PEN_REGISTER) / 2 + 1;
      // The last load's second word lands past sprite pen 15, on no pen.
      for (int k = 0; k < 2 && pen + k < PENS; ++k)
        data.spritePenWrites.push_back({static_cast<uint16_t>(line), static_cast<uint16_t>(pen + k),
                                        static_cast<uint16_t>(r.spritePenColour[k])});
    }
  }
  data.spritesUsed = ActiveSpriteCount(state);
  // Sized for all the sprites, not just those in use; the others stay at pen 0, which is
  // transparent.
  data.sprites.assign(MAX_SPRITES * SPRITE_PIXELS, '\0');
  for (size_t i = 0; i < pack.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(pack[i]);
    // High nibble first, the order in which the build script unpacks the pack: 0x3A becomes pens 3
    // and 10.
    data.sprites[2 * i] = static_cast<char>(byte >> 4);
    data.sprites[2 * i + 1] = static_cast<char>(byte & 0x0F);
  }
  // X is twice the sprite's x, so x = 100 is exported as 200, while y goes out unchanged.
  for (int k = 0; k < data.spritesUsed; ++k)
    data.spritePlaces[k] = {static_cast<uint16_t>(2 * state.sprites[k].x), static_cast<uint16_t>(state.sprites[k].y), 9};
  return BuildDisplay(FileBytes(files, state.asmPath), data, error);
}

// Declares what ExportCText defines; names, types and dimensions must be changed in both together.
std::string ExportHeaderText(const ExportData& d, const std::string& prefix, const std::string& picture) {
  // Arrays keep the prefix as given and macros take it in capitals: "pic_" gives pic_screen1 and
  // PIC_SCREEN_BYTES.
  const std::string p = prefix, P = Upper(prefix);
  std::string t = "/* Velmora export of " + picture +
                  ": the screen, pens, pen writes, sprites and display routine.\n"
                  "   Layout and the routine's contract: docs/outputs.md. Words are little-endian. */\n";
  t += "#ifndef " + P + "EXPORT_H\n#define " + P + "EXPORT_H\n\n";
  for (const auto& [name, value] : Sizes(d))
    t += name.find("ADDRESS") != std::string::npos ? Format("#define %s%s 0x%04lX\n", P.c_str(), name.c_str(), value)
                                                    : Format("#define %s%s %ld\n", P.c_str(), name.c_str(), value);
  t += "\n/* screen lines 0..135 at " + P + "SCREEN1_ADDRESS, 136..269 at " + P + "SCREEN2_ADDRESS */\n";
  t += "extern const unsigned char " + p + "screen1[" + P + "SCREEN_BYTES];\n";
  t += "extern const unsigned char " + p + "screen2[" + P + "SCREEN_BYTES];\n";
  t += "/* colour words ((G & 0xF0) << 4) | (R & 0xF0) | (B >> 4) of the pens at the top */\n";
  t += "extern const unsigned short " + p + "pens[" + P + "PEN_COUNT];\n";
  t += "extern const unsigned short " + p + "sprite_pens[" + P + "SPRITE_PEN_COUNT];\n";
  t += "/* {line, pen, colour}: from that line on the pen shows that colour */\n";
  t += "extern const unsigned short " + p + "pen_writes[" + P + "PEN_WRITE_COUNT][3];\n";
  t += "/* the same for sprite pens 1..15; " + P + "SPRITE_PEN_WRITE_COUNT entries (one unused entry when 0) */\n";
  // No first dimension here, since the count may be 0, the C text then still holds one row, and C
  // has no arrays of size zero.
  t += "extern const unsigned short " + p + "sprite_pen_writes[][3];\n";
  t += "/* one pixel a byte, pen 0..15 (0 transparent): the sprite RAM at " + P + "SPRITE_RAM_ADDRESS */\n";
  t += "extern const unsigned char " + p + "sprites[" + P + "SPRITE_COUNT][" + P + "SPRITE_PIXELS];\n";
  t += "/* {X, Y, magnification} for #6000 + 8k, #6002 + 8k and #6004 + 8k (0: hidden) */\n";
  t += "extern const unsigned short " + p + "sprite_places[" + P + "SPRITE_COUNT][3];\n";
  t += "/* machine code; run it below 0x4000, once a frame: ((void (*)(void))" + p + "display)(); */\n";
  t += "extern const unsigned char " + p + "display[" + P + "DISPLAY_BYTES];\n";
  t += "\n#endif\n";
  return t;
}

std::string ExportCText(const ExportData& d, const std::string& prefix, const std::string& picture,
                        const std::string& headerName) {
  const std::string& p = prefix;
  const std::string P = Upper(prefix);
  std::string t = "/* Velmora export of " + picture + ": the data " + headerName + " declares. */\n";
  // Including the header lets the compiler check each definition against its declaration. It also
  // gives the arrays external linkage when the file is compiled as C++, where a const is otherwise
  // local to its file.
  t += "#include \"" + headerName + "\"\n\n";
  t += "const unsigned char " + p + "screen1[" + P + "SCREEN_BYTES] = {\n" + ByteLines(d.screen1, true) + "};\n\n";
  t += "const unsigned char " + p + "screen2[" + P + "SCREEN_BYTES] = {\n" + ByteLines(d.screen2, true) + "};\n\n";
  t += "const unsigned short " + p + "pens[" + P + "PEN_COUNT] = {\n" + WordLines(d.pens.data(), d.pens.size(), true) + "};\n\n";
  t += "const unsigned short " + p + "sprite_pens[" + P + "SPRITE_PEN_COUNT] = {\n" +
       WordLines(d.spritePens.data(), d.spritePens.size(), true) + "};\n\n";
  t += "const unsigned short " + p + "pen_writes[" + P + "PEN_WRITE_COUNT][3] = {\n" + EntryLines(d.penWrites, true) + "};\n\n";
  // An empty initializer would leave the array without a size, so one row of zeros stands in;
  // SPRITE_PEN_WRITE_COUNT still says 0.
  t += "const unsigned short " + p + "sprite_pen_writes[][3] = {\n" +
       (d.spritePenWrites.empty() ? std::string("  {0, 0, 0},\n") : EntryLines(d.spritePenWrites, true)) + "};\n\n";
  t += "const unsigned char " + p + "sprites[" + P + "SPRITE_COUNT][" + P + "SPRITE_PIXELS] = {\n";
  for (int k = 0; k < MAX_SPRITES; ++k)
    t += "  {\n" + ByteLines(d.sprites.substr(static_cast<size_t>(k) * SPRITE_PIXELS, SPRITE_PIXELS), true) + "  },\n";
  t += "};\n\n";
  t += "const unsigned short " + p + "sprite_places[" + P + "SPRITE_COUNT][3] = {\n" +
       EntryLines(std::vector<ExportEntry>(d.spritePlaces.begin(), d.spritePlaces.end()), true) + "};\n\n";
  t += "const unsigned char " + p + "display[" + P + "DISPLAY_BYTES] = {\n" + ByteLines(d.display, true) + "};\n";
  return t;
}

// The same data under the same names as the C export. An empty list needs no filler row here: its
// label simply has no lines after it.
std::string ExportAsmText(const ExportData& d, const std::string& prefix, const std::string& picture) {
  const std::string& p = prefix;
  const std::string P = Upper(prefix);
  std::string t = "; Velmora export of " + picture +
                  ": the screen, pens, pen writes, sprites and display routine.\n"
                  "; Layout and the routine's contract: docs/outputs.md. Words are little-endian.\n";
  for (const auto& [name, value] : Sizes(d))
    t += name.find("ADDRESS") != std::string::npos ? Format("%s%s equ 0%04lXh\n", P.c_str(), name.c_str(), value)
                                                    : Format("%s%s equ %ld\n", P.c_str(), name.c_str(), value);
  auto label = [&](const char* name, const char* what) { return "\n; " + std::string(what) + "\n" + p + name + ":\n"; };
  t += label("screen1", "screen lines 0..135, belongs at SCREEN1_ADDRESS") + ByteLines(d.screen1, false);
  t += label("screen2", "screen lines 136..269, belongs at SCREEN2_ADDRESS") + ByteLines(d.screen2, false);
  t += label("pens", "colour words of pens 0..15 at the top") + WordLines(d.pens.data(), d.pens.size(), false);
  t += label("sprite_pens", "colour words of sprite pens 1..15 at the top") +
       WordLines(d.spritePens.data(), d.spritePens.size(), false);
  t += label("pen_writes", "line, pen, colour: from that line on") + EntryLines(d.penWrites, false);
  t += label("sprite_pen_writes", "line, sprite pen, colour") + EntryLines(d.spritePenWrites, false);
  t += label("sprites", "16 sprites of 256 pixels, a byte each: the sprite RAM") + ByteLines(d.sprites, false);
  t += label("sprite_places", "X, Y, magnification of each sprite (0: hidden)") +
       EntryLines(std::vector<ExportEntry>(d.spritePlaces.begin(), d.spritePlaces.end()), false);
  t += label("display", "the display routine: call it once a frame, from below #4000");
  // The source is walked as a view, so it is not copied for each line. The indent keeps the
  // statements out of the first column, where many assemblers expect labels. The newline after the
  // final "ret" leaves an empty rest, which ends the loop without a blank line.
  std::string_view source = d.displaySource;
  while (!source.empty()) {
    const size_t end = source.find('\n');
    t += "  " + std::string(source.substr(0, end)) + "\n";
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
  }
  return t;
}

// The names must match the piece fields of EXPORT_FILES. An unknown name gives the same empty
// string as a piece without entries, so a misspelling shows up only as an empty file.
std::string ExportPiece(const ExportData& d, const std::string& piece) {
  if (piece == "screen1") return d.screen1;
  if (piece == "screen2") return d.screen2;
  if (piece == "pens") return WordBytes(d.pens.data(), d.pens.size());
  if (piece == "sprite_pens") return WordBytes(d.spritePens.data(), d.spritePens.size());
  if (piece == "pen_writes") return EntryBytes(d.penWrites);
  if (piece == "sprite_pen_writes") return EntryBytes(d.spritePenWrites);
  if (piece == "sprites") return d.sprites;
  if (piece == "sprite_places") return EntryBytes(std::vector<ExportEntry>(d.spritePlaces.begin(), d.spritePlaces.end()));
  if (piece == "display") return d.display;
  return "";
}

std::string ExportIndexText(const ExportData& d, const std::string& picture, const std::vector<std::string>& names) {
  // Paired by position with the entries of EXPORT_FILES that name a piece. A new or moved piece
  // needs its line at the same place here, because kWhat[n] is read without a check of n.
  static const char* const kWhat[] = {
      "screen lines 0..135, belongs at #C000",
      "screen lines 136..269, belongs at #8000",
      "16 colour words, pens 0..15 at the top (#6400)",
      "15 colour words, sprite pens 1..15 at the top (#6422)",
      "entries of 3 words: line, pen, colour (lines 2..269)",
      "entries of 3 words: line, sprite pen, colour",
      "16 sprites x 256 pixels, a byte each: the sprite RAM at #4000",
      "16 entries of 3 words: X (#6000+8k), Y (#6002+8k), magnification (#6004+8k, 0 hidden)",
      "the display routine, machine code: call it once a frame, from below #4000",
  };
  std::string t = "Velmora export of " + picture + ": raw binaries, words little-endian; docs/outputs.md\n";
  size_t n = 0;
  for (const ExportFile& file : EXPORT_FILES) {
    if (file.piece[0] == '\0') continue;
    // Names come from the caller in table order; when they run out the list stops, and with none
    // only the title line remains.
    if (n >= names.size()) break;
    t += Format("%-32s %6zu  ", names[n].c_str(), ExportPiece(d, file.piece).size()) + kWhat[n] + "\n";
    ++n;
  }
  return t;
}

// Works in stages: build the data, pair the chosen files with their paths, stage every file, sync
// them together, then publish. The paths must stand in the order of EXPORT_FILES, one for each
// file whose kind is in the bit set kinds.
bool WriteExports(const ConversionState& state, const WrittenFiles& files, int kinds, const std::string& prefix,
                  const std::vector<std::string>& paths) {
  ExportData data;
  std::string error;
  // Done before any output is begun, so an incomplete G fails with nothing staged.
  if (!BuildExportData(state, files, data, error)) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 2211, "Build", "cannot export %s: %s", state.inputPath.c_str(),
               error.c_str());
    return false;
  }
  auto fileName = [](const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  std::vector<const ExportFile*> chosen;
  for (const ExportFile& file : EXPORT_FILES)
    if (file.kind & kinds) chosen.push_back(&file);
  // The loops below use one index for both lists, so a differing count would read past the end or
  // put a file under another's name.
  if (chosen.size() != paths.size()) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 2212, "Build", "export paths do not match the exports asked for");
    return false;
  }
  // Collected ahead of the writing because the C text includes the header by name and the index
  // lists the binaries, wherever those stand in the table.
  std::vector<std::string> binNames;
  std::string headerName;
  for (size_t k = 0; k < chosen.size(); ++k) {
    if (chosen[k]->piece[0] != '\0') binNames.push_back(fileName(paths[k]));
    if (std::string(chosen[k]->extension) == ".h") headerName = fileName(paths[k]);
  }
  const std::string& picture = state.inputPath;
  // Sized once, so the records lie side by side for SyncOutputs and do not move while in use.
  std::vector<StagedOutput> out(chosen.size());
  for (size_t k = 0; k < chosen.size(); ++k) {
    const ExportFile& file = *chosen[k];
    const std::string ext = file.extension;
    std::string bytes;
    // A piece name decides first, then the extension. The last branch takes every extension not
    // named, so a new kind of text file needs its own branch or it receives the index.
    if (file.piece[0] != '\0')
      bytes = ExportPiece(data, file.piece);
    else if (ext == ".h")
      bytes = ExportHeaderText(data, prefix, picture);
    else if (ext == ".c")
      bytes = ExportCText(data, prefix, picture, headerName);
    else if (ext == ".inc")
      bytes = ExportAsmText(data, prefix, picture);
    else
      bytes = ExportIndexText(data, picture, binNames);
    // Set before the output is begun; the sync then happens once for the whole set, further down.
    out[k].syncLater = true;
    if (!BeginOutput(out[k], paths[k])) return false;
    AppendBytes(out[k], bytes.data(), bytes.size());
    if (!CloseOutput(out[k])) return false;
  }
  // No file is published until all of them are written, closed and synced, so a failure up to here
  // returns before the first PublishOutput. Publishing itself goes file by file and stops at the
  // first that fails.
  if (!SyncOutputs(out.data(), out.size())) return false;
  for (StagedOutput& staged : out)
    if (!PublishOutput(staged)) return false;
  LogMessage(LOG_INFO, DRIVER_MODULE, 2210, "Build", "exports of %s: %zu files", picture.c_str(), out.size());
  return true;
}
