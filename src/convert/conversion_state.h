// The record of one conversion run, grouped by who writes what:
//   - set at start: the paths and the pictures (the loader, the front end);
//   - edited by the user: sprites' positions and masks, the current sprite,
//     the three slider values, the modes and the framing (the editor's
//     input, the description reader, the command lines; picture_settings.h);
//   - results of the last conversion pass (the engine);
//   - results of the last G (the writers).
// The editing loop's own flags and mouse state are not here: they are the
// editor's (ui/editor_state.h). Scratch of a pass lives in the pass's steps.
//
// A state is a plain value: copying it copies everything (about 1.1 MB), and
// passes on different copies may run at once on different threads, since a
// pass writes nothing but its own state. One state must not be used by two
// threads at a time.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/framing.h"
#include "convert/frame_geometry.h"
#include "convert/records.h"
#include "gfx/libgfx_v012.h"
#include "measure/quality_figures.h"

inline constexpr const char* DRIVER_MODULE = "velmov4";

// What one frame of a two-frame conversion holds (convert/two_frames.h): the
// same results a single pass leaves in the state.
struct FrameResults {
  std::vector<uint8_t> resultPicture;                // this frame as the target shows it
  std::vector<LineRecord> lineRecords;               // its palettes, pen writes and coverage
  std::array<int32_t, PENS> initialPens{};           // its pens of lines 0 and 1
  std::array<int32_t, PENS - 1> initialSpritePens{}; // its first group's sprite pens
  std::vector<uint8_t> screenImage;                  // its two screen halves
  std::array<SpriteRecord, MAX_SPRITES> sprites{};   // positions and masks shared, pixels and palettes its own
  int32_t artefactCount = 0;                         // its lines whose first-write fix-up failed
};

struct ConversionState {
  // --- set at start -------------------------------------------------------
  std::string inputPath;                  // the picture as given on the command line
  std::string sprPath;                    // sprite pack <base>.spr
  std::string xmlPath;                    // sprite description <base>.xml, read at start, written by G
  std::string cprPath;                    // build script <base>cpr.asm
  std::string asmPath;                    // raster code <base>.asm
  std::string sc1Path;                    // first screen half <base>.sc1
  std::string sc2Path;                    // second screen half <base>.sc2
  std::string cartridgePath;              // the assembled cartridge <base>.cpr (cprPath is its build script)
  std::string asm2Path;                   // two frames: frame B's raster code <base>.asm2
  std::string sc3Path;                    // two frames: frame B's first screen half <base>.sc3
  std::string sc4Path;                    // two frames: frame B's second screen half <base>.sc4
  std::string detailPath;                 // detail mask <base>-detail.png, written by G when a mask exists
  std::optional<PNGImage> sourceImage;    // after loading 384 x 270; its data is the working picture
  std::vector<uint8_t> pristinePicture;   // loaded (and resized) picture, never changed
  FrameGeometry pictureFrame;             // how the loaded picture was framed into 384 x 270
  // A sprite description read at start that gave nothing usable (damaged,
  // unreadable, too large); the first G keeps it as "<path>.bak".
  std::string damagedDescription;

  // --- edited by the user ---------------------------------------------------
  // x, y and mask of the first spriteCount records are the user's; their
  // pixels, palette and group are results of the last pass, and the pass
  // sorts the records (keeping currentSprite on the same sprite).
  std::array<SpriteRecord, MAX_SPRITES> sprites{};
  int32_t spriteCount = 0;        // records in use (the engine bounds it to 0..16)
  int32_t currentSprite = 0;      // sprite in the mask editor; -1 possible
  float ditherStrength = 0.3f;    // dithering bar, 0..1: scales the diffused error
  float sharpenAmount = 0.0f;     // sharpening bar: acts above 0.1
  float contrastAmount = 0.0f;    // contrast bar: acts above 0.1
  // Detail mask: an importance level 0..255 per working-picture pixel
  // (convert/detail_mask.h); empty: none. Read at start, painted in the
  // editor, weighed by the quality pass and the automatic sprites.
  std::vector<uint8_t> detailMask;
  bool qualityMode = false;       // the quality pass instead of the default one (key Q, --quality)
  int32_t frames = 1;             // 1, or 2 for two-frame mode
  Framing framing;                // how loading frames a picture of another shape
  int32_t flickerLevels = 1;      // two frames: grid levels a pixel may change by (-1: no bound)

  // --- results of the last conversion pass ---------------------------------
  std::vector<uint8_t> resultPicture;                // what the target shows, sprites included
  std::vector<LineRecord> lineRecords;               // 270: palettes, pen writes, coverage
  std::array<int32_t, PENS> initialPens{};           // line 0's pens as colour words, pen order
  std::array<int32_t, PENS - 1> initialSpritePens{}; // first group's sprite pens 1..15
  std::vector<uint8_t> screenImage = std::vector<uint8_t>(SCREEN_BYTES, 0);  // two 16 KB halves
  int32_t groupCount = 0;                            // sprite groups (highest group + 1)
  int32_t artefactCount = 0;                         // lines whose first-write fix-up failed
  // Two frames: both frames' results, frame A first (the fields above then
  // hold frame A's, except resultPicture: the mean of the two). Empty after
  // a single-frame pass.
  std::vector<FrameResults> frameResults;

  // --- results of the last G -------------------------------------------------
  int32_t distinctColours = 0;   // colours of resultPicture as G counts them
  QualityFigures figures;        // workPicture against resultPicture, as G logs them

  // The working picture: pristinePicture after the adjustments (AdjustPicture).
  uint8_t* workPicture() { return sourceImage->data.data(); }
  const uint8_t* workPicture() const { return sourceImage->data.data(); }
};
