// Loading of the picture to convert: read it (a picture with transparency as
// it looks over black, said in a WARN line), check it is plain RGB, frame it
// into 384 x 270 (convert/frame_geometry.h) and set up
// the pictures and line records of the run. Does not read the sprite
// description or touch the window; the driver does that.
#include <cstring>
#include <utility>

#include "convert/engine_internal.h"
#include "convert/frame_geometry.h"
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
  const Framing framing = state.framing;
  LogMessage(LOG_INFO, DRIVER_MODULE, 401, "Build", "image PNG lue %dx%dx%d", image->width,
             image->height, image->depth);
  if (image->colorType != 2) {
    LogMessage(LOG_ERROR, DRIVER_MODULE, 403, "Build",
               "L'image PNG [%s] doit être au format RGB (sans transparence)", inputPath);
    return Status::Failure(1);
  }

  const FrameGeometry frame = ComputeFrame(image->width, image->height, framing);
  if (FrameResizes(frame)) {
    if (framing.fit == FitMode::Default &&
        static_cast<float>(image->width) / static_cast<float>(image->height) < 1.6)
      LogMessage(LOG_WARN, DRIVER_MODULE, 408, "Build", "wrong ratio, cut the bottom of the pic");
    // A picture one pixel wide (or high) leaves no row (or column) to resize from.
    if (frame.cropWidth <= 0 || frame.cropHeight <= 0) {
      LogMessage(LOG_ERROR, DRIVER_MODULE, 409, "Build",
                 "L'image PNG [%s] est trop petite pour etre convertie", inputPath);
      return Status::Failure(1);
    }
    if (framing.fit != FitMode::Default)
      LogMessage(LOG_WARN, DRIVER_MODULE, 412, "Build",
                 "framing %s: %dx%d kept from (%d, %d), placed as %dx%d at (%d, %d)", FitModeName(framing.fit),
                 frame.cropWidth, frame.cropHeight, frame.cropX, frame.cropY, frame.placeWidth, frame.placeHeight,
                 frame.placeX, frame.placeY);
    LogMessage(LOG_WARN, DRIVER_MODULE, 411, "Build",
               "L'image PNG [%s] n'est pas en 384x270, l'image est automatiquement redimensionnée",
               inputPath);
    image->data = FramePixels(image->data.data(), frame);
    image->width = PICTURE_WIDTH;
    image->height = PICTURE_HEIGHT;
  }

  std::vector<uint8_t> picture = std::move(image->data);
  state.sourceImage = std::move(*image);
  InstallPicture(state, std::move(picture));
  state.pictureFrame = frame;
  return Status();
}
