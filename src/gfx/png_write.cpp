// PNG encoder over libpng into a byte vector. libpng reports its errors by
// longjmp, so the function that calls setjmp holds nothing with a destructor:
// it sees the vector only through a plain pointer.
#include "gfx/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

// Turns packed grey or RGB pixels into a PNG held in a byte vector. EncodePng checks the arguments
// and owns the Sink, WriteRows drives libpng, and libpng hands its output to Append. On an error
// KeepError stores the reason in the Sink and jumps back into WriteRows, which frees libpng's
// structures and returns false.
constexpr size_t kMessageSize = 128;

struct Sink {
  std::vector<uint8_t>* bytes;
  char message[kMessageSize];
};

void KeepError(png_structp png, png_const_charp text) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
  // Copied because the jump abandons the frames that may hold the text; a longer one is cut to 127
  // characters and its terminator.
  std::snprintf(sink->message, kMessageSize, "%s", text);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, png_size_t length) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// Nothing is buffered here, but a null callback would make libpng use its default flush, which
// takes the io pointer for a FILE.
void Flush(png_structp) {}

bool WriteRows(Sink* sink, const uint8_t* pixels, int width, int height, int channels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, KeepError, IgnoreWarning);
  if (png == nullptr) {
    std::snprintf(sink->message, kMessageSize, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // png and info are set before setjmp and not changed until a jump, so both still hold their
  // values when the cleanup below runs.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (info == nullptr) std::snprintf(sink->message, kMessageSize, "libpng could not start");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + rowBytes * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& png,
               std::string& error) {
  png.clear();
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) {
    error = "empty picture or unknown layout";
    return false;
  }
  Sink sink{&png, ""};
  if (!WriteRows(&sink, pixels, width, height, channels)) {
    // A failure midway leaves the bytes Append has already added, so they are dropped.
    png.clear();
    error = sink.message;
    return false;
  }
  return true;
}
