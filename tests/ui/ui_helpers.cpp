// Builders for the editor tests (see ui_helpers.h).
#include "ui/ui_helpers.h"

std::unique_ptr<ConversionState> MakeEditorState() {
  auto state = std::make_unique<ConversionState>();
  std::vector<uint8_t> picture(PICTURE_BYTES);
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      uint8_t* p = &picture[(y * PICTURE_WIDTH + x) * 3];
      // Dividing by 383 and 269, the last column and row, makes both gradients run from 0 to
      // exactly 255.
      p[0] = uint8_t(x * 255 / 383);
      p[1] = uint8_t(y * 255 / 269);
      // Fields of 48 by 45 pixels alternate like a chessboard and give the hard edges: blue is 40
      // at (0, 0) and 200 at (48, 0).
      p[2] = uint8_t(((x / 48 + y / 45) % 2) ? 200 : 40);
    }
  }
  state->sourceImage.emplace();
  state->sourceImage->width = PICTURE_WIDTH;
  state->sourceImage->height = PICTURE_HEIGHT;
  state->sourceImage->depth = 8;
  state->sourceImage->colorType = 2;
  state->sourceImage->data = picture;
  state->pristinePicture = picture;
  state->resultPicture.resize(PICTURE_BYTES);
  for (int i = 0; i < PICTURE_BYTES; ++i) state->resultPicture[i] = uint8_t((i * 7) & 0xF0);
  state->lineRecords.resize(PICTURE_HEIGHT);
  return state;
}

int AddSprite(ConversionState& state, int x, int y, Rgb colour) {
  // The old count is the new sprite's index, which is returned. currentSprite is left alone, so a
  // test that needs a selection sets it itself.
  const int k = state.spriteCount++;
  SpriteRecord& s = state.sprites[k];
  s.x = x;
  s.y = y;
  s.mask.fill(1);
  s.pixels.fill(colour);
  return k;
}

void SetFilePaths(ConversionState& state, const std::string& base) {
  state.inputPath = base + ".png";
  state.sprPath = base + ".spr";
  state.xmlPath = base + ".xml";
  // This is the assembler source, "piccpr.asm" for the base "pic"; "pic.cpr" is cartridgePath
  // below.
  state.cprPath = base + "cpr.asm";
  state.asmPath = base + ".asm";
  state.sc1Path = base + ".sc1";
  state.sc2Path = base + ".sc2";
  state.cartridgePath = base + ".cpr";
}
