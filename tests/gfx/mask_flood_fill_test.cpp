// Mask flood fill: 16 x 16 cases drawn one character per cell, for colours
// and masks, checked against the mask drawn for the result of one call.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "gfx/libgfx_v012.h"

namespace {

// 16 rows of 16 characters each. Colours: 'a' and 'b' are two colours; 'R',
// 'G' and 'B' are 'a' with only its red, green or blue byte one higher.
// Masks: '.' for 0, a digit for that byte value.
using Grid = const char* const[16];

// A sprite's cells as the fill sees them.
struct Cells {
  // Both arrays are row by row: cell (x, y) is at y * 16 + x, so (5, 1) is element 21. Sprite,
  // MaskText and the direct look at one cell further down all depend on this order.
  std::array<Rgb, 256> pixels{};
  std::array<uint8_t, 256> mask{};
};

// Column comes before row here, while the grids are indexed [y][x]. The leading :: is needed to
// reach the library function, since inside this namespace the plain name finds this wrapper first.
void MaskFloodFill(Cells& s, int x, int y) { ::MaskFloodFill(s.pixels.data(), s.mask.data(), x, y); }

// A letter outside the five turns into black without an error, so a typing slip in a grid acts as
// a further colour and splits a region.
Rgb Colour(char c) {
  const Rgb a{200, 50, 90};
  switch (c) {
    case 'a': return a;
    case 'b': return {20, 160, 30};
    case 'R': return {201, 50, 90};
    case 'G': return {200, 51, 90};
    case 'B': return {200, 50, 91};
    default: return {0, 0, 0};
  }
}

// As a parameter, Grid is only a pointer to the first row, so the compiler checks neither the 16
// rows nor their length. A row drawn with fewer than 16 characters would be read past its end.
Cells Sprite(Grid colours, Grid mask) {
  Cells s;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      s.pixels[size_t(y * 16 + x)] = Colour(colours[y][x]);
      // '.' needs its own case because it is not a digit; '7' gives 7 by subtracting '0'.
      s.mask[size_t(y * 16 + x)] = mask[y][x] == '.' ? 0 : uint8_t(mask[y][x] - '0');
    }
  }
  return s;
}

// Reverses the mask half of Sprite: 0 becomes '.', 3 becomes '3'. Only 0 to 9 come out as digits;
// 10 would print as ':', which still differs from a drawn grid.
std::string MaskText(const Cells& s) {
  std::string t;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t m = s.mask[size_t(y * 16 + x)];
      t += m == 0 ? '.' : char('0' + m);
    }
    // One line per row lets a failed comparison show the two masks as pictures. Text must end its
    // rows the same way, giving 16 * 17 = 272 characters on both sides.
    t += '\n';
  }
  return t;
}

std::string Text(Grid g) {
  std::string t;
  for (int y = 0; y < 16; ++y) t += std::string(g[y]) + "\n";
  return t;
}

Grid kEmpty = {"................", "................", "................", "................",
               "................", "................", "................", "................",
               "................", "................", "................", "................",
               "................", "................", "................", "................"};
Grid kFull = {"1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
              "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
              "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
              "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111"};
Grid kPlain = {"aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa",
               "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa",
               "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa",
               "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa"};

TEST(MaskFloodFill, OneColourFillsEveryCellFromAnyStart) {
  // Only the first element names std::pair; the braced ones after it take their type from it. The
  // starts are three corners and one inner cell, (7, 9).
  for (const auto& [x, y] : {std::pair{0, 0}, {15, 15}, {7, 9}, {15, 0}}) {
    // The sprite is built anew for each start because the fill writes into the mask, and cells
    // marked by one pass would be walls in the next.
    Cells s = Sprite(kPlain, kEmpty);
    MaskFloodFill(s, x, y);
    EXPECT_EQ(MaskText(s), Text(kFull)) << x << "," << y;
  }
}

// Two blocks of 'a' touching only at the corner (3, 3) / (4, 4); the first
// holds three cells that differ from 'a' in one byte each.
Grid kBlocks = {"aaaBbbbbbbbbbbbb", "aRaabbbbbbbbbbbb", "aaGabbbbbbbbbbbb", "aaaabbbbbbbbbbbb",
                "bbbbaaaabbbbbbbb", "bbbbaaaabbbbbbbb", "bbbbaaaabbbbbbbb", "bbbbaaaabbbbbbbb",
                "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb"};

TEST(MaskFloodFill, CornersDoNotJoinAndOneByteDiffersEnough) {
  // 13 cells: the 4 x 4 block less (3, 0), (1, 1) and (2, 2), the cells one byte off. The rest
  // still hang together by their sides, for example (2, 0), (2, 1), (3, 1), (3, 2), (3, 3).
  Grid fromTopLeft = {"111.............", "1.11............", "11.1............", "1111............",
                      "................", "................", "................", "................",
                      "................", "................", "................", "................",
                      "................", "................", "................", "................"};
  Grid fromSecondBlock = {"................", "................", "................", "................",
                          "....1111........", "....1111........", "....1111........", "....1111........",
                          "................", "................", "................", "................",
                          "................", "................", "................", "................"};
  // The 'b' cells form one region of 256 - 32 = 224 cells. The four columns left of the second
  // block are reached from below, through row 8.
  Grid fromOther = {"....111111111111", "....111111111111", "....111111111111", "....111111111111",
                    "1111....11111111", "1111....11111111", "1111....11111111", "1111....11111111",
                    "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
                    "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111"};
  // The grids are held as row pointers, which is also what Text receives. Starting at (3, 3) must
  // give the same mask as (0, 0), with nothing crossing the corner to (4, 4).
  const struct {
    int x, y;
    const char* const* expected;
  } cases[] = {{0, 0, fromTopLeft}, {3, 3, fromTopLeft}, {7, 7, fromSecondBlock}, {9, 2, fromOther}};
  for (const auto& c : cases) {
    Cells s = Sprite(kBlocks, kEmpty);
    MaskFloodFill(s, c.x, c.y);
    EXPECT_EQ(MaskText(s), Text(c.expected)) << c.x << "," << c.y;
  }
  // A lone cell differing in one byte: only itself.
  Cells s = Sprite(kBlocks, kEmpty);
  MaskFloodFill(s, 2, 2);
  EXPECT_EQ(s.mask[2 * 16 + 2], 1);
  int marked = 0;
  // This adds values, not cells. As cell (2, 2) is known to hold 1, a total of 1 means the other
  // 255 are zero.
  for (uint8_t m : s.mask) marked += m;
  EXPECT_EQ(marked, 1);
}

TEST(MaskFloodFill, OpaqueCellsAreWallsAndKeepTheirValues) {
  // Row 3 is opaque but for a gap at its end, row 8 is fully opaque; the fill
  // passes the gap, stops at row 8 and leaves the values it meets (3, 5).
  Grid mask = {"................", ".....3..........", "................", "111111111111111.",
               "................", "................", "................", "................",
               "1111111111111111", "................", "................", "................",
               "..........5.....", "................", "................", "................"};
  // Rows 3 and 8 were mostly or wholly 1 beforehand, so they prove little. Rows 4 to 7 show that
  // the gap at (15, 3) was passed, and the dots from row 9 on show the stop.
  Grid expected = {"1111111111111111", "1111131111111111", "1111111111111111", "1111111111111111",
                   "1111111111111111", "1111111111111111", "1111111111111111", "1111111111111111",
                   "1111111111111111", "................", "................", "................",
                   "..........5.....", "................", "................", "................"};
  // With a single colour throughout, only the mask can hold the fill back.
  Cells s = Sprite(kPlain, mask);
  MaskFloodFill(s, 0, 0);
  EXPECT_EQ(MaskText(s), Text(expected));
}

TEST(MaskFloodFill, OpaqueStartStillSpreadsAndIsSetToOne) {
  Grid mask = {"7...............", ".3..............", "................", "................",
               "................", "................", "................", "................",
               "................", "................", "................", "................",
               "................", "................", "................", "................"};
  // The start changes from 7 to 1, but the 3 at (1, 1) stays and is passed around: the wall rule
  // spares the start cell alone. That leaves 15 ones in the 4 x 4 block.
  Grid expected = {"1111............", "1311............", "1111............", "1111............",
                   "................", "................", "................", "................",
                   "................", "................", "................", "................",
                   "................", "................", "................", "................"};
  Grid colours = {"aaaabbbbbbbbbbbb", "aaaabbbbbbbbbbbb", "aaaabbbbbbbbbbbb", "aaaabbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb"};
  Cells s = Sprite(colours, mask);
  MaskFloodFill(s, 0, 0);
  EXPECT_EQ(MaskText(s), Text(expected));
  // Building the sprite again from the same grids gives the colours as they were before the call,
  // so no copy has to be kept.
  EXPECT_EQ(s.pixels, Sprite(colours, mask).pixels);  // pixels are only read
}

TEST(MaskFloodFill, LongSnakeIsFollowedToItsEnd) {
  // 136 cells of 'a' in one winding path through walls of 'b'.
  Grid colours = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbba", "aaaaaaaaaaaaaaaa", "abbbbbbbbbbbbbbb",
                  "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbba", "aaaaaaaaaaaaaaaa", "abbbbbbbbbbbbbbb",
                  "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbba", "aaaaaaaaaaaaaaaa", "abbbbbbbbbbbbbbb",
                  "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbba", "aaaaaaaaaaaaaaaa", "abbbbbbbbbbbbbbb"};
  // Full rows are joined by single cells, in turn at the right and left edge, so the path reverses
  // direction on each full row.
  Grid expected = {"1111111111111111", "...............1", "1111111111111111", "1...............",
                   "1111111111111111", "...............1", "1111111111111111", "1...............",
                   "1111111111111111", "...............1", "1111111111111111", "1...............",
                   "1111111111111111", "...............1", "1111111111111111", "1..............."};
  // Both ends of the path, then a cell in its middle: from (8, 8) the fill has to run both ways,
  // leaving row 8 by (0, 7) and by (15, 9).
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 15}, {8, 8}}) {
    Cells s = Sprite(colours, kEmpty);
    MaskFloodFill(s, x, y);
    EXPECT_EQ(MaskText(s), Text(expected)) << x << "," << y;
  }
}

}  // namespace
