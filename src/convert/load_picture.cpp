// Loading of the picture to convert: read it (a picture with transparency as
// it looks over black, said in a WARN line), check it is plain RGB, cut a
// picture narrower than 1.6 : 1 to that ratio, bring it to 384 x 270 and set up
// the pictures and line records of the run. Does not read the sprite
// description or touch the window; the driver does that.
#include <cstring>
#include <utility>

#include "convert/engine_internal.h"
#include "util/file_table.h"
#include "util/log.h"

void InstallPicture(ConversionState& state, std::vector<uint8_t> picture) {
  if (!state.sourceImage) {
    state.sourceImage.emplace();
    state.sourceImage->depth = 8;
    state.sourceImage->colorType = 2;
  }
  picture.resize(PICTURE_BYTES, 0);  // a short buffer would be read past by every phase
  state.sourceImage->width = PICTURE_WIDTH;
  state.sourceImage->height = PICTURE_HEIGHT;
  state.sourceImage->data = std::move(picture);
  state.pristinePicture = state.sourceImage->data;
  state.resultPicture.assign(PICTURE_BYTES, 0);
  state.lineRecords.assign(PICTURE_HEIGHT, LineRecord{});
}

Status LoadPicture(ConversionState& state, const char* inputPath) {
  std::unique_ptr<PNGImage> image = PNGRead(inputPath, 1, PNG_ALPHA_OVER_BLACK);
  if (!image) {  // the reader, or the file table under it, has logged why
    const int fileStatus = FileFailureStatus();
    return Status::Failure(fileStatus != 0 ? fileStatus : PNG_FAILURE_STATUS);
  }
  return AcceptPicture(state, std::move(image), inputPath);
}

Status AcceptPicture(ConversionState& state, std::unique_ptr<PNGImage> image, const char* inputPath) {
  LogMessage(LOG_INFO, DRIVER_MODULE, 401, "Build", "image PNG lue %dx%dx%d", image->width,
             image->height, image->depth);
  if (image->colorType != 2) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 403, "Build",
               "L'image PNG [%s] doit être au format RGB (sans transparence)", inputPath);
    return Status::Failure(1);
  }

  if (image->width != PICTURE_WIDTH || image->height != PICTURE_HEIGHT) {
    int height = image->height;
    // The ratio is taken in single precision, the cut itself in double.
    if (static_cast<float>(image->width) / static_cast<float>(image->height) < 1.6) {
      LogMessage(LOG_WARN, DRIVER_MODULE, 408, "Build", "wrong ratio, cut the bottom of the pic");
      height = static_cast<int>(image->width / 1.6);
    }
    // A picture one pixel wide leaves no row to resize from.
    if (height <= 0) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 409, "Build",
                 "L'image PNG [%s] est trop petite pour etre convertie", inputPath);
      return Status::Failure(1);
    }
    LogMessage(LOG_WARN, DRIVER_MODULE, 411, "Build",
               "L'image PNG [%s] n'est pas en 384x270, l'image est automatiquement redimensionnée",
               inputPath);
    image->data = ImageResize(image->data.data(), image->width, height, PICTURE_WIDTH,
                              PICTURE_HEIGHT);
    image->width = PICTURE_WIDTH;
    image->height = PICTURE_HEIGHT;
  }

  std::vector<uint8_t> picture = std::move(image->data);
  state.sourceImage = std::move(*image);
  InstallPicture(state, std::move(picture));
  return Status();
}
