// The one record of a conversion run: pictures, line and sprite records, the
// pen tables of the raster code, the screen image, the scratch of the pass and
// the state of the editing loop. Every phase takes it by reference.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/pen_search.h"
#include "convert/records.h"
#include "gfx/libgfx_v012.h"

inline constexpr const char* DRIVER_MODULE = "velmov4";

struct ConversionState {
  // --- pictures -----------------------------------------------------------
  std::unique_ptr<PNGImage> sourceImage;  // after loading: 384 x 270, data = working picture
  std::vector<uint8_t> pristinePicture;   // loaded (and resized) picture, never changed
  std::vector<uint8_t> resultPicture;     // what the target shows, sprites included

  // --- records -------------------------------------------------------------
  std::vector<LineRecord> lineRecords;               // 270, zero-filled at load
  std::array<SpriteRecord, MAX_SPRITES> sprites{};   // first spriteCount in use
  int32_t spriteCount = 0;
  int32_t groupCount = 0;                            // sprite groups of the last pass (G + 1)

  // --- tables emitted by the raster code writer ----------------------------
  std::array<int32_t, PENS> initialPens{};           // line 0's pens, pen order
  std::array<int32_t, PENS - 1> initialSpritePens{}; // first group's sprite pens 1..15

  std::vector<uint8_t> screenImage = std::vector<uint8_t>(SCREEN_BYTES, 0);  // two 16 KB halves

  // --- scratch of one pass ---------------------------------------------------
  std::array<Rgb, 2 * PICTURE_WIDTH> colourList{};          // pixels taking part in a reduction
  std::array<Rgb, PENS> workPalette{};
  std::array<int32_t, PENS> penUse{};
  std::array<Rgb, PENS> remapPalette{};
  std::array<uint8_t, PENS> penTaken{};
  std::array<uint8_t, PENS> entryPlaced{};
  // Error rows of four consecutive lines (the line loop has three lines in
  // flight): per mode-0 pixel its value plus the error diffused into it, as
  // R, G, B and a fourth lane kept at 0 (for four-lane access).
  alignas(16) std::array<std::array<float, MODE0_PIXELS * 4>, 4> errorRow{};
  std::array<uint8_t, 256> contrastTable{};
  std::array<Rgb, MAX_SPRITES * SPRITE_PIXELS> spriteColourList{};
  std::array<PenTable, MAX_SPRITES> spritePenTables{};  // each sprite's pens 1..15, set with its palette

  // --- results the writers report --------------------------------------------
  int32_t artefactCount = 0;     // lines whose first-write fix-up failed at the last G
  int32_t distinctColours = 0;   // colours counted at the last G

  // --- editing state -----------------------------------------------------------
  int32_t currentSprite = 0;     // sprite in the mask editor; -1 possible
  int32_t dragSprite = 0;        // index + 1 of the sprite being dragged, 0 none
  float ditherStrength = 0.3f;
  float sharpenAmount = 0.0f;
  float contrastAmount = 0.0f;
  bool firstPass = true;
  bool adjustPending = true;
  bool recomputePending = false;        // raised by the editor
  bool adjustRecomputePending = false;  // raised by the adjustment pass
  bool redrawPending = true;
  bool running = true;
  bool keysReleased = false;
  int showSpriteBoxes = 1;
  int mouseMode = 0;             // 0 none, 1 left action, 3 right action
  int lastToggledColumn = -1;
  int lastToggledRow = -1;

  // --- paths -------------------------------------------------------------------
  std::string inputPath;         // as given on the command line
  std::string sprPath, xmlPath, cprPath, asmPath, sc1Path, sc2Path;
  // A sprite description read at start that gave nothing usable (damaged,
  // unreadable, too large); the first G keeps it as "<path>.bak".
  std::string damagedDescription;

  uint8_t* workPicture() { return sourceImage->data.data(); }
  const uint8_t* workPicture() const { return sourceImage->data.data(); }
};
