// Checks a snapshot of the cartridge running in MAME's gx4000 driver against
// the preview of the same conversion, pixel by pixel.
//
// The outputs of G are read as the machine reads them: the raster code's pen
// writes (with the time each one happens within its line block), the screen
// halves, the sprite pack and the sprite position table. From them two
// pictures are rendered:
//  - the machine as the preview models it: each line shows its screen pens
//    with the pens set by its line block, and the sprites with the sprite pens
//    of that line. It must equal the preview exactly: the files mean what the
//    preview shows;
//  - MAME's rendering of the same frame, which differs in three ways of its
//    own: on line 136 the first character (8 pixels) is fetched before the
//    split address applies; hardware sprites are drawn one line higher; a pen
//    written while a line is on screen changes that line from its second
//    mode-0 pixel on. It must equal the snapshot exactly.
// Every pixel of picture lines 2..269 (the lines MAME's snapshot shows) is
// counted in one class: the same as the preview, or different for one of the
// three reasons. Any other difference fails the check.
//
// Snapshot geometry (MAME 0.251): 768 x 272, no border; picture pixel x is
// columns 2x and 2x+1, snapshot row r is picture line r + 2; a 4-bit level n
// is 17n where the preview has 16n, so 4-bit levels are compared.
//
// Usage: velmora_mame_check BASE PREVIEW.png SNAPSHOT.png
// (BASE.asm, BASE.sc1, BASE.sc2, BASE.spr are the outputs of G), or for a
// two-frame conversion velmora_mame_check --two-frames BASE PREVIEW.png
// SNAPSHOT1.png SNAPSHOT2.png with two consecutive snapshots (frame B's
// files BASE.asm2, BASE.sc3, BASE.sc4; the preview the mean of the frames),
// or for a slideshow velmora_mame_check --show BASE PREVIEW.png [BASE
// PREVIEW.png ...] SNAPSHOT.png (every row black or one of the pictures).
// Exit 0 when every pixel is accounted for, 1 otherwise, 2 for unusable input.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/libgfx_v012.h"

namespace {

constexpr int kWidth = 384, kHeight = 270, kPens = 16;
constexpr int kSnapWidth = 768, kSnapHeight = 272, kFirstShownLine = 2;
constexpr int kSplitLine = 136;
// The CRTC's address of line 136 without the split: character row 17 of the
// first half (R12/R13 = #3000, 48 characters a row) at #C000 + 17 * 96.
constexpr int kUnsplitOffset = 17 * 96;
// Line block timing in NOP units (1 us) from the start of a block. In MAME's
// timing the previous line is still on screen until 25 to 29 us into the
// block: the bytes of the first two stores (written at 18-19 and 24-25 us)
// land while it is shown, those of the third (30-31 us) do not. A phase of
// 24 or 30 leaves pixels of the test pictures unexplained; 27 is the middle.
// The next line's display starts 16 us later (64-character lines, 48 shown),
// so the sprite pen stores (from 45 us on) land while it is shown.
constexpr int kDisplayEnd = 27, kNextDisplayStart = kDisplayEnd + 16;

[[noreturn]] void Unusable(const std::string& why) {
  std::fprintf(stderr, "mame_check: %s\n", why.c_str());
  std::exit(2);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Unusable("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Write {
  int address;
  int value;  // a byte
};

// What happens to the pen registers, line by line.
struct Timeline {
  std::array<uint8_t, 0x40> initial{};  // registers #6400.. before line 0
  // Per line L: writes before its display (in the border), writes during the
  // display of line L (from the mode-0 pixel 1 on in MAME; the preview
  // applies them to the whole line), and writes during the display of the
  // previous line (the preview applies them to line L only).
  std::array<std::vector<Write>, kHeight> beforeLine, duringLine, duringPrevious;
};

struct Sprite {
  int x = 0, y = 0;
  std::array<uint8_t, 256> pens{};
};

int Hex(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str() + 1, nullptr, 16));
}

// Follows the raster code: the register values and, for every store into the
// pen registers, the byte, its address and when it happens.
void ReadRasterCode(const std::string& text, Timeline& timeline, std::vector<Sprite>& sprites) {
  std::istringstream lines(text);
  std::string line;
  int ix = 0, bc = 0, de = 0, hl = 0;
  int block = -1;  // line block index (line = block + 2); -1 before the first
  int time = 0;    // NOP units since the start of the block
  bool afterHalt = false;
  auto store = [&](int address, int value, int endTime) {
    if (address < 0x6400 || address >= 0x6440) return;
    if (block < 0) {
      if (!afterHalt) timeline.initial[address - 0x6400] = static_cast<uint8_t>(value);
      return;
    }
    const int lineNumber = block + 2;
    if (lineNumber >= kHeight) Unusable("more line blocks than lines");
    const Write w{address, value};
    // A byte is written in the last unit of its instruction.
    if (endTime <= kDisplayEnd) {
      timeline.duringPrevious[lineNumber].push_back(w);
    } else if (endTime - 1 >= kNextDisplayStart) {
      timeline.duringLine[lineNumber].push_back(w);
    } else {
      timeline.beforeLine[lineNumber].push_back(w);
    }
  };
  auto store16 = [&](const std::string& target, int value, int units) {
    const int address = Hex(target.substr(target.find('#')));
    time += units;
    store(address, value & 0xFF, time - 1);
    store(address + 1, (value >> 8) & 0xFF, time);
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream statements(line);
    std::string s;
    while (std::getline(statements, s, ':')) {
      const size_t b = s.find_first_not_of(' ');
      if (b == std::string::npos || s[b] == ';') continue;
      s = s.substr(b, s.find_last_not_of(' ') - b + 1);
      if (s.rfind("DEFW ", 0) == 0) {
        const size_t comma = s.find(',');
        Sprite sprite;
        sprite.x = Hex(s.substr(5, comma - 5)) / 2;
        sprite.y = Hex(s.substr(comma + 1));
        sprites.push_back(sprite);
      } else if (s == "HALT") {
        afterHalt = true;
      } else if (s.rfind("LD IX,#", 0) == 0) {
        if (afterHalt) {
          ++block;
          time = 0;
        }
        ix = Hex(s.substr(6));
        time += 4;
      } else if (s.rfind("LD BC,#", 0) == 0) {
        bc = Hex(s.substr(6));
        time += 3;
      } else if (s.rfind("LD DE,#", 0) == 0) {
        de = Hex(s.substr(6));
        time += 3;
      } else if (s.rfind("LD HL,#", 0) == 0) {
        hl = Hex(s.substr(6));
        time += 3;
      } else if (s.rfind("LD (#", 0) == 0) {
        const std::string reg = s.substr(s.find(')') + 2);
        if (reg == "IX")
          store16(s, ix, 6);
        else if (reg == "BC")
          store16(s, bc, 6);
        else if (reg == "DE")
          store16(s, de, 6);
        else if (reg == "HL")
          store16(s, hl, 5);
        else
          Unusable("unexpected store '" + s + "'");
      } else if (s.rfind("LD (HL),#", 0) == 0) {
        time += 3;
        store(hl, Hex(s.substr(8)), time);
      } else if (s == "INC L") {
        hl = (hl & 0xFF00) | ((hl + 1) & 0xFF);
        time += 1;
      } else if (s == "NOP") {
        time += 1;
      }
      // Other statements (the waits) store nothing; the time of a block's
      // stores does not depend on them.
    }
  }
  if (block + 3 != kHeight) Unusable("the raster code does not hold 268 line blocks");
}

struct Rgb4 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb4&) const = default;
};

Rgb4 PenColour(const std::array<uint8_t, 0x40>& registers, int offset) {
  return Rgb4{registers[offset] >> 4, registers[offset + 1] & 0xF, registers[offset] & 0xF};
}

int ScreenPen(const std::string& sc1, const std::string& sc2, int line, int mode0, bool unsplit) {
  int offset;
  const std::string* half = &sc1;
  if (unsplit) {
    offset = kUnsplitOffset;
  } else if (line < kSplitLine) {
    offset = (line % 8) * 2048 + (line / 8) * 96;
  } else {
    half = &sc2;
    offset = ((line - kSplitLine) % 8) * 2048 + ((line - kSplitLine) / 8) * 96;
  }
  const uint8_t byte = static_cast<uint8_t>((*half)[offset + mode0 / 2]);
  const int bits = mode0 % 2 == 0 ? byte : byte << 1;  // the right pixel one bit lower
  return ((bits >> 7) & 1) | ((bits >> 2) & 2) | ((bits >> 3) & 4) | ((bits << 2) & 8);
}

enum Class { kSame, kLine136, kSpriteLine, kMidLinePen, kClasses };
const char* const kClassNames[kClasses] = {"same as the preview", "line 136 first character",
                                           "sprite one line higher", "pen written mid-line"};

struct Frame {
  std::vector<Rgb4> pixels = std::vector<Rgb4>(kWidth * kHeight);
  std::vector<int> reason = std::vector<int>(kWidth * kHeight, kSame);
};

// Renders the frame. With `mame` false as the preview models the machine,
// with `mame` true as MAME draws it, each pixel that MAME draws otherwise
// marked with the reason.
Frame Render(const Timeline& t, const std::vector<Sprite>& sprites, const std::string& sc1,
             const std::string& sc2, bool mame) {
  using Registers = std::array<uint8_t, 0x40>;
  // Per line: the registers when its display starts, with all of its block's
  // writes (what the preview shows on the whole line), and after the writes
  // made while it is shown (its own block's late ones, the next block's first).
  std::vector<Registers> start(kHeight), full(kHeight), end(kHeight);
  Registers regs = t.initial;
  auto apply = [](Registers& r, const std::vector<Write>& writes) {
    for (const Write& w : writes) r[w.address - 0x6400] = static_cast<uint8_t>(w.value);
  };
  for (int line = 0; line < kHeight; ++line) {
    apply(regs, t.duringPrevious[line]);
    apply(regs, t.beforeLine[line]);
    start[line] = regs;
    apply(regs, t.duringLine[line]);
    full[line] = end[line] = regs;
    if (line + 1 < kHeight) apply(end[line], t.duringPrevious[line + 1]);
  }
  // MAME: the first mode-0 pixel with the registers at the start of the
  // line, the others with those after the line's writes.
  auto colourAt = [&](int line, int mode0, int offset, int& reason) {
    const Rgb4 modelled = PenColour(full[line], offset);
    if (!mame) return modelled;
    const Rgb4 c = PenColour(mode0 == 0 ? start[line] : end[line], offset);
    if (!(c == modelled) && reason == kSame) reason = kMidLinePen;
    return c;
  };
  // The sprite pixel covering (x, line), or -1: the lowest index in front.
  auto spriteAt = [&](int x, int row) {
    for (size_t k = 0; k < sprites.size(); ++k) {
      const Sprite& s = sprites[k];
      const int r = row - s.y, c = x - s.x;
      if (r >= 0 && r < 16 && c >= 0 && c < 16 && s.pens[r * 16 + c] != 0)
        return static_cast<int>(k) * 256 + r * 16 + c;
    }
    return -1;
  };
  Frame frame;
  for (int line = 0; line < kHeight; ++line) {
    for (int x = 0; x < kWidth; ++x) {
      const int mode0 = x / 2;
      const bool unsplit = mame && line == kSplitLine && x < 8;
      int reason = unsplit ? kLine136 : kSame;
      // MAME draws sprite row r on line y + r - 1.
      const int sprite = spriteAt(x, mame ? line + 1 : line);
      if (mame && reason == kSame && sprite != spriteAt(x, line)) reason = kSpriteLine;
      Rgb4 c;
      if (sprite >= 0) {
        const int spritePen = sprites[sprite / 256].pens[sprite % 256];
        c = colourAt(line, mode0, 0x20 + 2 * spritePen, reason);
      } else {
        c = colourAt(line, mode0, 2 * ScreenPen(sc1, sc2, line, mode0, unsplit), reason);
      }
      frame.pixels[line * kWidth + x] = c;
      frame.reason[line * kWidth + x] = reason;
    }
  }
  return frame;
}

Rgb4 Level(const uint8_t* p, int step, bool& exact) {
  exact = exact && p[0] % step == 0 && p[1] % step == 0 && p[2] % step == 0;
  return Rgb4{p[0] / step, p[1] / step, p[2] / step};
}

}  // namespace

// One frame's files: the raster code, two screen halves, the sprite pack.
struct FrameFiles {
  Timeline timeline;
  std::vector<Sprite> sprites;
  std::string sc1, sc2;
};

FrameFiles ReadFrame(const std::string& rasterPath, const std::string& sc1Path, const std::string& sc2Path,
                     const std::string& spr) {
  FrameFiles f;
  ReadRasterCode(Slurp(rasterPath), f.timeline, f.sprites);
  f.sc1 = Slurp(sc1Path);
  f.sc2 = Slurp(sc2Path);
  if (f.sc1.size() != 16384 || f.sc2.size() != 16384) Unusable("screen halves are not 16384 bytes");
  if (spr.size() != f.sprites.size() * 128) Unusable("sprite pack and position table disagree");
  for (size_t k = 0; k < f.sprites.size(); ++k)
    for (int i = 0; i < 256; ++i) {
      const uint8_t byte = static_cast<uint8_t>(spr[k * 128 + i / 2]);
      f.sprites[k].pens[i] = i % 2 == 0 ? byte >> 4 : byte & 0xF;
    }
  return f;
}

// Two frames: each snapshot row shows one frame or the other (MAME's
// snapshot holds the top of one frame and the bottom of the next), so of
// two consecutive snapshots, every row shows frame A in one and frame B in
// the other. Each row pair is given the order that explains most of it;
// the classes are then counted per frame, against each frame as its files
// show it, and the preview must be the mean of the two.
int CheckTwoFrames(const std::string& base, const char* previewPath, const char* firstPath,
                   const char* secondPath) {
  const std::string spr = Slurp(base + ".spr");
  const FrameFiles files[2] = {ReadFrame(base + ".asm", base + ".sc1", base + ".sc2", spr),
                               ReadFrame(base + ".asm2", base + ".sc3", base + ".sc4", spr)};
  const auto preview = PNGRead(previewPath, 1, 0);
  if (preview->width != kWidth || preview->height != kHeight) Unusable("the preview is not 384 x 270");
  std::unique_ptr<PNGImage> snapshots[2] = {PNGRead(firstPath, 1, 0), PNGRead(secondPath, 1, 0)};
  for (const auto& snapshot : snapshots)
    if (snapshot->width != kSnapWidth || snapshot->height != kSnapHeight) Unusable("a snapshot is not 768 x 272");
  Frame modelled[2], mame[2];
  for (int f = 0; f < 2; ++f) {
    modelled[f] = Render(files[f].timeline, files[f].sprites, files[f].sc1, files[f].sc2, false);
    mame[f] = Render(files[f].timeline, files[f].sprites, files[f].sc1, files[f].sc2, true);
  }
  bool exact = true;
  long notMean = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t* p = &preview->data[i * 3];
    exact = exact && p[0] % 8 == 0 && p[1] % 8 == 0 && p[2] % 8 == 0;
    const Rgb4& a = modelled[0].pixels[i];
    const Rgb4& b = modelled[1].pixels[i];
    if (p[0] / 8 != a.r + b.r || p[1] / 8 != a.g + b.g || p[2] / 8 != a.b + b.b) {
      if (notMean++ < 5) std::printf("the preview is not the mean of the files at x %d line %d\n", i % kWidth, i / kWidth);
    }
  }
  // What a snapshot row shows against one frame: per pixel its class, or
  // unexplained (-1).
  auto classify = [&](int s, int f, int line, int x) {
    const int i = line * kWidth + x;
    const uint8_t* left = &snapshots[s]->data[((line - kFirstShownLine) * kSnapWidth + 2 * x) * 3];
    const Rgb4 got = Level(left, 17, exact), right = Level(left + 3, 17, exact);
    if (!(got == right) || !(got == mame[f].pixels[i])) return -1;
    if (got == modelled[f].pixels[i]) return static_cast<int>(kSame);
    return mame[f].reason[i] == kSame ? -1 : mame[f].reason[i];
  };
  std::array<std::array<long, kClasses>, 2> counts{};
  std::array<long, 2> unexplained{};
  std::vector<int> flips;
  int previousOrder = -1;
  for (int line = kFirstShownLine; line < kHeight; ++line) {
    // order 0: the first snapshot shows frame A on this row, the second B.
    long cost[2] = {0, 0};
    for (int order = 0; order < 2; ++order)
      for (int x = 0; x < kWidth; ++x)
        for (int s = 0; s < 2; ++s) cost[order] += classify(s, s ^ order, line, x) < 0 ? 1 : 0;
    const int order = cost[1] < cost[0] ? 1 : 0;
    if (previousOrder >= 0 && order != previousOrder) flips.push_back(line);
    previousOrder = order;
    for (int s = 0; s < 2; ++s) {
      const int f = s ^ order;
      for (int x = 0; x < kWidth; ++x) {
        const int c = classify(s, f, line, x);
        if (c < 0) {
          if (unexplained[f]++ < 20) std::printf("frame %c: unexplained at x %d line %d\n", "AB"[f], x, line);
        } else {
          ++counts[f][c];
        }
      }
    }
  }
  if (!exact) {
    std::printf("colour levels are not multiples of 8 (preview) and 17 (snapshots)\n");
    ++unexplained[0];
  }
  std::printf("rows where the snapshots change frames:");
  for (int line : flips) std::printf(" %d", line);
  std::printf("%s\n", flips.empty() ? " none" : "");
  for (int f = 0; f < 2; ++f) {
    std::printf("frame %c\n", "AB"[f]);
    for (int c = 0; c < kClasses; ++c) std::printf("%-26s %7ld pixels\n", kClassNames[c], counts[f][c]);
    std::printf("%-26s %7ld pixels\n", "unexplained", unexplained[f]);
  }
  if (notMean > 0) std::printf("%-26s %7ld pixels\n", "preview not the mean", notMean);
  return unexplained[0] == 0 && unexplained[1] == 0 && notMean == 0 ? 0 : 1;
}

// A slideshow: each snapshot row is all black (a picture being copied in)
// or one of the pictures exactly as MAME draws it from that picture's files
// (each of which must mean its preview). MAME's snapshot may hold the top of
// one frame and the bottom of the next, so the rows form one run, or two
// where a change falls between the frames. Prints the runs ("b 2-96, black
// 97-269"); exit 0 when every row is explained.
int CheckShow(int count, char** args, const char* snapshotPath) {
  struct Picture {
    std::string name;
    Frame mame;
  };
  std::vector<Picture> pictures;
  long filesDiffer = 0;
  for (int k = 0; k + 1 < count; k += 2) {
    const std::string base = args[k];
    const FrameFiles f = ReadFrame(base + ".asm", base + ".sc1", base + ".sc2", Slurp(base + ".spr"));
    const auto preview = PNGRead(args[k + 1], 1, 0);
    if (preview->width != kWidth || preview->height != kHeight) Unusable("a preview is not 384 x 270");
    const Frame modelled = Render(f.timeline, f.sprites, f.sc1, f.sc2, false);
    bool exact = true;
    for (int i = 0; i < kWidth * kHeight; ++i)
      filesDiffer += !(modelled.pixels[i] == Level(&preview->data[i * 3], 16, exact));
    const size_t slash = base.find_last_of('/');
    pictures.push_back({slash == std::string::npos ? base : base.substr(slash + 1),
                        Render(f.timeline, f.sprites, f.sc1, f.sc2, true)});
  }
  const auto snapshot = PNGRead(snapshotPath, 1, 0);
  if (snapshot->width != kSnapWidth || snapshot->height != kSnapHeight) Unusable("the snapshot is not 768 x 272");
  std::vector<std::string> runs;
  std::string current;
  int runStart = kFirstShownLine, unexplained = 0;
  for (int line = kFirstShownLine; line <= kHeight; ++line) {
    std::string shown;
    if (line < kHeight) {
      bool black = true, exact = true;
      std::vector<bool> matches(pictures.size(), true);
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* left = &snapshot->data[((line - kFirstShownLine) * kSnapWidth + 2 * x) * 3];
        const Rgb4 got = Level(left, 17, exact), right = Level(left + 3, 17, exact);
        black = black && got == Rgb4{} && right == Rgb4{};
        for (size_t p = 0; p < pictures.size(); ++p)
          matches[p] = matches[p] && got == right && got == pictures[p].mame.pixels[line * kWidth + x];
      }
      shown = black ? "black" : "?";
      for (size_t p = 0; p < pictures.size() && shown == "?"; ++p)
        if (matches[p]) shown = pictures[p].name;
      if (shown == "?") ++unexplained;
    }
    if (line > kFirstShownLine && shown != current) {
      runs.push_back(current + " " + std::to_string(runStart) + "-" + std::to_string(line - 1));
      runStart = line;
    }
    current = shown;
  }
  for (size_t r = 0; r < runs.size(); ++r) std::printf("%s%s", r ? ", " : "", runs[r].c_str());
  std::printf("\n");
  if (filesDiffer > 0) std::printf("files differ from preview %ld pixels\n", filesDiffer);
  return unexplained == 0 && filesDiffer == 0 && runs.size() <= 2 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--two-frames") return CheckTwoFrames(argv[2], argv[3], argv[4], argv[5]);
  if (argc >= 5 && argc % 2 == 1 && std::string(argv[1]) == "--show") return CheckShow(argc - 3, argv + 2, argv[argc - 1]);
  if (argc != 4)
    Unusable("usage: velmora_mame_check BASE PREVIEW.png SNAPSHOT.png\n"
             "       velmora_mame_check --two-frames BASE PREVIEW.png SNAPSHOT1.png SNAPSHOT2.png\n"
             "       velmora_mame_check --show BASE PREVIEW.png [BASE PREVIEW.png...] SNAPSHOT.png");
  const std::string base = argv[1];
  Timeline timeline;
  std::vector<Sprite> sprites;
  ReadRasterCode(Slurp(base + ".asm"), timeline, sprites);
  const std::string sc1 = Slurp(base + ".sc1"), sc2 = Slurp(base + ".sc2"),
                    spr = Slurp(base + ".spr");
  if (sc1.size() != 16384 || sc2.size() != 16384) Unusable("screen halves are not 16384 bytes");
  if (spr.size() != sprites.size() * 128) Unusable("sprite pack and position table disagree");
  for (size_t k = 0; k < sprites.size(); ++k)
    for (int i = 0; i < 256; ++i) {
      const uint8_t byte = static_cast<uint8_t>(spr[k * 128 + i / 2]);
      sprites[k].pens[i] = i % 2 == 0 ? byte >> 4 : byte & 0xF;
    }

  const auto preview = PNGRead(argv[2], 1, 0);
  const auto snapshot = PNGRead(argv[3], 1, 0);
  if (preview->width != kWidth || preview->height != kHeight)
    Unusable("the preview is not 384 x 270");
  if (snapshot->width != kSnapWidth || snapshot->height != kSnapHeight)
    Unusable("the snapshot is " + std::to_string(snapshot->width) + " x " +
             std::to_string(snapshot->height) + ", not 768 x 272");

  const Frame modelled = Render(timeline, sprites, sc1, sc2, false);
  const Frame mame = Render(timeline, sprites, sc1, sc2, true);
  std::array<long, kClasses> counts{};
  long filesDiffer = 0, unexplained = 0;
  bool exact = true;
  for (int line = kFirstShownLine; line < kHeight; ++line) {
    for (int x = 0; x < kWidth; ++x) {
      const int i = line * kWidth + x;
      const Rgb4 want = Level(&preview->data[i * 3], 16, exact);
      const int row = line - kFirstShownLine;
      const uint8_t* left = &snapshot->data[(row * kSnapWidth + 2 * x) * 3];
      const Rgb4 got = Level(left, 17, exact);
      const Rgb4 right = Level(left + 3, 17, exact);
      if (!(modelled.pixels[i] == want)) {
        if (filesDiffer++ < 5)
          std::printf("the files do not show the preview at x %d line %d\n", x, line);
      }
      if (!(got == right) || !(got == mame.pixels[i])) {
        if (unexplained++ < 40)
          std::printf(
              "unexplained at x %d line %d (screen pen %d): snapshot %X%X%X, preview "
              "%X%X%X, MAME model %X%X%X\n",
              x, line, ScreenPen(sc1, sc2, line, x / 2, false), got.r, got.g, got.b, want.r, want.g,
              want.b, mame.pixels[i].r, mame.pixels[i].g, mame.pixels[i].b);
        continue;
      }
      ++counts[got == want ? kSame : mame.reason[i]];
      if (!(got == want) && mame.reason[i] == kSame && unexplained++ < 10)
        std::printf("differs without a reason at x %d line %d\n", x, line);
    }
  }
  if (!exact) {
    std::printf("colour levels are not multiples of 16 (preview) and 17 (snapshot)\n");
    ++unexplained;
  }
  for (int c = 0; c < kClasses; ++c) std::printf("%-26s %7ld pixels\n", kClassNames[c], counts[c]);
  std::printf("%-26s %7ld pixels\n", "unexplained", unexplained);
  if (filesDiffer > 0) std::printf("%-26s %7ld pixels\n", "files differ from preview", filesDiffer);
  return unexplained == 0 && filesDiffer == 0 ? 0 : 1;
}
