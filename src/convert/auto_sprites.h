// Automatic sprite placement: fills free sprite records with sprites and
// masks where they lower the picture's mean CIEDE2000 difference.
//
// A placed sprite's mask is either half-pair (never both halves of a mode-0
// pixel opaque, so the line palettes stay what they are without it) or
// full-pair (both halves opaque where the sprite's own palette beats the
// screen on each, or both-or-neither by their summed gain: those pixels
// leave their line's colour list, which frees pens for the rest of the line
// and the lines below, or costs them; only a real pass tells). No sprite
// ever takes a half of a mode-0 pixel whose other half another sprite
// covers. Sprites are chosen greedily among the windows a gain map ranks
// best, each proposal judged by a real conversion pass with all sprites (so
// with its group), then moved or given another mask mode in a short local
// search. Placed sprites never overlap any other sprite's box and lie inside
// the picture.
//
// Placed sprites carry the automatic mark (SpriteRecord::automatic) until
// the user moves or edits them. A new placement first drops the marked
// sprites and places afresh, so that placing again on the same picture and
// sprites gives the same sprites instead of piling more on.
//
// With a detail mask (convert/detail_mask.h), every error the search ranks
// and compares is weighed by it, so the sprites go where the mask is first;
// the report's means stay plain.
//
// Not modelled: the user's own sprites are never moved or changed; placement
// stops early when no proposal lowers the mean difference.
//
// Proposals are passes on private copies of the state, run on `threads`
// threads (those the system gives: the calling one at least); the result is
// the same whatever the thread count. With qualityMode set, windows are
// ranked and masks drawn from what the quality pass shows badly, the search
// runs on default passes (the quality pass is some twenty times slower), and
// the quality pass then picks how many of the placed sprites, in the order
// they were taken, to keep. Two frames (frames 2) go the same way, with the
// two-frame pass in place of the quality pass.
#pragma once
#include "convert/conversion_state.h"
#include "util/status.h"

struct AutoSpritesReport {
  Status status;              // a failed pass (a guard's message printed); the rest is then partial
  int replaced = 0;           // marked sprites dropped before placing
  int placed = 0;             // sprites added to the state (all marked)
  int passes = 0;             // conversion passes the search ran
  double meanBefore = 0.0;    // mean CIEDE2000 of the conversion before placement
  double meanAfter = 0.0;     // and after it
};

// Drops the sprites with the automatic mark from `state`, keeping the order
// of the others and currentSprite on its sprite (0 when its sprite went).
// Returns how many went. No pass is run.
int DropAutomaticSprites(ConversionState& state);

// Drops the marked sprites, then adds up to `count` sprites, marked (bounded
// to the free records), to `state`, whose
// working picture must be current (adjustments done). Ends with a conversion
// pass on `state`, so its result shows the placed sprites. `threads` < 1
// means as many as the machine offers (at most 8). Fails only when a pass
// does (by a guard valid records never reach); when nothing helps, no sprite
// is added.
AutoSpritesReport PlaceAutoSprites(ConversionState& state, int count, int threads);

// Logs one INFO line of the driver with the report and the time it took.
void LogAutoSprites(const AutoSpritesReport& report, double seconds);
