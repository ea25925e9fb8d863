// Small builders shared by the editor tests: a state with a deterministic
// picture, as the loading phase would leave it, and sprites placed directly.
#pragma once
#include <memory>
#include <string>

#include "convert/conversion_state.h"

// Picture of smooth gradients plus a few hard edges, 384 x 270, loaded into
// pristinePicture and the working picture; resultPicture holds a distinct
// pattern so that drawing tests can tell the two apart.
std::unique_ptr<ConversionState> MakeEditorState();

// Appends a sprite at (x, y) with a full mask and pixels of one colour.
int AddSprite(ConversionState& state, int x, int y, Rgb colour = Rgb{16, 32, 48});

// Points the picture and the seven output paths at BASE.png, BASE.spr, ...
void SetFilePaths(ConversionState& state, const std::string& base);
