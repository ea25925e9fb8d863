// PNG writer over libpng. libpng reports its errors by longjmp, so nothing
// with a destructor may live in the function that calls setjmp: the writing
// itself happens in WriteRows, which only sees plain pointers.
#include "app/core/batch_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "output/staged_output.h"

namespace {

constexpr size_t kMessageSize = 128;

// libpng's error text is kept for the caller instead of going to stderr.
void KeepError(png_structp png, png_const_charp text) {
  std::snprintf(static_cast<char*>(png_get_error_ptr(png)), kMessageSize, "%s", text);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Encodes the picture into the open file. False on a libpng error, whose text
// is then in `message` (kMessageSize bytes).
bool WriteRows(FILE* file, const uint8_t* pixels, int width, int height, char* message) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, message, KeepError, IgnoreWarning);
  if (png == nullptr) {
    std::snprintf(message, kMessageSize, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) std::snprintf(message, kMessageSize, "libpng could not start");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + rowBytes * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "empty picture";
    return false;
  }
  // Staged like the outputs: a kill or a full disk leaves the previous file.
  StagedOutput out;
  if (!BeginOutput(out, path)) {
    error = std::strerror(out.error != 0 ? out.error : EIO);
    return false;
  }
  char message[kMessageSize] = "";
  if (!WriteRows(out.stream, pixels, width, height, message)) {
    error = message;
    DropOutput(out);
    return false;
  }
  if (!FinishOutput(out)) {
    error = std::strerror(out.error != 0 ? out.error : EIO);
    return false;
  }
  return true;
}
