// PNG reader: any PNG colour type and bit depth into one packed buffer.
//
// Result layout: rows top to bottom, pixels left to right, samples R, G, B
// (then A when asked for), no padding. 8-bit samples take one byte; 16-bit
// samples take two, low byte first. The decoding is libpng's; this file only
// chooses the transformations and packs the rows:
//   grey (with or without alpha)  -> expanded to RGB (1/2/4-bit grey scaled up)
//   palette                        -> expanded to RGB, tRNS to alpha
//   16-bit samples                 -> high byte kept (stripTo8), or kept 16-bit
//   8-bit samples with stripTo8 0  -> widened to 16 bits as v * 256
//   alphaMode 0                    -> every alpha channel dropped
//   alphaMode 1                    -> RGBA; an opaque alpha is made for RGB
//   alphaMode 2                    -> RGB, each pixel composited over black
//                                     by its alpha (channel or tRNS); one WARN
//                                     line when any pixel is not fully opaque
// Grey pictures and pictures stored with fewer than 8 bits per sample cannot
// be given an alpha channel (alphaMode 1 stops there).
//
// Not modelled: gamma, background colours, text chunks, colour profiles
// (those chunks are skipped unread); depth keeps the stored value 1, 2 or 4
// although the samples are 8-bit.
//
// Failures give no picture after an ERROR line: the caller ends the program
// with status 7, or with the file table's status for a file it could not
// open or read. libpng errors (damaged data, refused headers) come back here
// through its jump buffer, so that they are logged and the reader returns in
// order instead of aborting; libpng's warnings are logged as WARN lines. A picture over MAX_PICTURE_PIXELS is refused from its header.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/libgfx_v012.h"
#include "util/file_table.h"
#include "util/log.h"

namespace {

// Version text the read structure is created with (any 1.6 library accepts it).
constexpr const char* kPngVersion = "1.6.37";
// Largest block libpng may ask for before the header gives the width. A
// chunk's length field may claim up to 2 GB, and libpng allocates that much
// before it finds the file shorter; nothing a picture holds needs more.
constexpr png_alloc_size_t kAllocationLimit = png_alloc_size_t(64) << 20;
// Widest decoded pixel: RGBA with 16-bit samples.
constexpr size_t kMaxPixelBytes = 8;
// The decoding stream's buffer: a whole photo-sized file in one or two reads
// instead of one system call per 4 KB. Its pages are touched only as filled.
constexpr size_t kStreamBuffer = size_t(256) << 10;

// Everything one read holds, kept in one heap record so that a jump back from
// libpng can release it: no automatic object with a destructor lives between
// the jump buffer and the libpng calls.
struct ReadContext {
  png_structp png = nullptr;              // read structure, null until created
  png_infop info = nullptr;               // info structure, null until created
  std::unique_ptr<char[]> streamBuffer;   // the stream's buffer, outlives it (see Release)
  FILE* stream = nullptr;                 // decoding stream (C runtime, not the file table)
  std::unique_ptr<uint8_t[]> rows;        // decode buffer of all rows, left uninitialised
  std::vector<png_bytep> rowPointers;     // one pointer per row into rows, for png_read_image
  std::unique_ptr<PNGImage> image;        // the result being built
  size_t pixelBytes = 0;                  // bytes per decoded pixel (p)
  bool alphaChannel = false;              // decoded pixels end with an alpha sample
  bool widen = false;                     // 8-bit picture to be widened to 16 bits

  ~ReadContext();
};

// libpng's allocator: refuses a block larger than the limit or than a few
// decoded rows of the picture, so that a claimed length is never allocated
// (libpng then skips the chunk, or fails with its out-of-memory error).
png_voidp BoundedMalloc(png_structp png, png_alloc_size_t size) {
  const auto* c = static_cast<const ReadContext*>(png_get_mem_ptr(png));
  const png_uint_32 width = c != nullptr && c->info != nullptr ? png_get_image_width(png, c->info) : 0;
  const png_alloc_size_t rows = png_alloc_size_t(width) * kMaxPixelBytes + 65536;
  if (size > std::max(kAllocationLimit, rows)) return nullptr;
  return std::malloc(size);
}
void PlainFree(png_structp, png_voidp block) { std::free(block); }

// Frees what libpng and the decoder hold; safe to call more than once.
void Release(ReadContext& c) {
  if (c.png != nullptr) png_destroy_read_struct(&c.png, c.info != nullptr ? &c.info : nullptr, nullptr);
  c.png = nullptr;
  c.info = nullptr;
  if (c.stream != nullptr) std::fclose(c.stream);
  c.stream = nullptr;
  c.rows.reset();
  c.rowPointers.clear();
  c.rowPointers.shrink_to_fit();
}

ReadContext::~ReadContext() { Release(*this); }

// libpng's error handler: log its message, then jump back to PNGRead.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  LogMessage(LOG_ERROR, GFX_MODULE, 2040, "PNGRead", "PngLib error: %s",
             message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// libpng's warnings are log lines like the others (standard output), so that
// a quiet run drops them with the rest.
void OnPngWarning(png_structp, png_const_charp message) {
  LogMessage(LOG_WARN, GFX_MODULE, 1761, "PNGRead", "PngLib warning: %s",
             message != nullptr ? message : "");
}


// Steps from the header to the packed rows. Runs under the jump buffer set by
// PNGRead; keeps nothing with a destructor in its own frame. Returns false
// (logged) when the buffers cannot be allocated.
bool Decode(ReadContext& c, int stripTo8, int alphaMode) {
  png_init_io(c.png, c.stream);
  png_read_info(c.png, c.info);

  PNGImage& img = *c.image;
  img.width = int32_t(png_get_image_width(c.png, c.info));
  img.height = int32_t(png_get_image_height(c.png, c.info));
  img.depth = png_get_bit_depth(c.png, c.info);
  img.colorType = png_get_color_type(c.png, c.info);
  // Refused from the header, before any buffer: a few bytes of file can
  // claim a picture that would take gigabytes.
  if (uint64_t(img.width) * uint64_t(img.height) > MAX_PICTURE_PIXELS) {
    char message[128];
    std::snprintf(message, sizeof message,
                  "picture of %ux%u is larger than the limit of %llu megapixels",
                  unsigned(img.width), unsigned(img.height),
                  static_cast<unsigned long long>(MAX_PICTURE_PIXELS / 1'000'000));
    png_error(c.png, message);
  }

  size_t p = 3;
  switch (img.colorType) {
    case PNG_COLOR_TYPE_GRAY:
      png_set_gray_to_rgb(c.png);
      p = 3;
      break;
    case PNG_COLOR_TYPE_RGB:
      p = 3;
      break;
    case PNG_COLOR_TYPE_PALETTE: {
      png_bytep trans = nullptr;
      int numTrans = 0;
      png_color_16p transColour = nullptr;
      if (png_get_tRNS(c.png, c.info, &trans, &numTrans, &transColour) != 0) {
        img.colorType = PNG_COLOR_TYPE_RGBA;
        p = 4;
      } else {
        img.colorType = PNG_COLOR_TYPE_RGB;
        p = 3;
      }
      png_set_palette_to_rgb(c.png);
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(c.png);
      p = 4;
      break;
    case PNG_COLOR_TYPE_RGBA:
      p = 4;
      break;
    default:
      break;  // libpng refuses other types while reading the header
  }

  if (alphaMode != 0 && png_get_valid(c.png, c.info, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(c.png);
    p = 4;
    if (img.colorType == PNG_COLOR_TYPE_RGB) img.colorType = PNG_COLOR_TYPE_RGBA;
  } else if (alphaMode == 0 && (img.colorType & PNG_COLOR_MASK_ALPHA) != 0) {
    png_set_strip_alpha(c.png);
    p = 3;
  }
  c.alphaChannel = p == 4;

  if (img.depth == 16) {
    if (stripTo8 != 0) {
      png_set_strip_16(c.png);
      img.depth = 8;
    } else {
      png_set_swap(c.png);
      p *= 2;
    }
  } else if (img.depth == 8) {
    c.widen = stripTo8 == 0;
  } else {
    LogMessage(LOG_INFO, GFX_MODULE, 2084, "PNGRead", "%s", "");
    png_set_packing(c.png);
  }
  c.pixelBytes = p;

  // Row buffers are sized for the widest pixel libpng can deliver, so a
  // transformation that gives more than p bytes can never write past them.
  // They are one uninitialised block: its pages are only used as rows are
  // decoded, so a header that claims a huge picture over little data fails
  // on the data instead of filling memory first.
  const size_t width = size_t(img.width);
  const size_t height = size_t(img.height);
  const size_t stride = width * kMaxPixelBytes;
  const size_t rowBytes = width * p;
  try {
    c.rows = std::make_unique_for_overwrite<uint8_t[]>(stride * height);
    c.rowPointers.resize(height);
  } catch (const std::bad_alloc&) {
    LogMessage(LOG_ERROR, GFX_MODULE, 2092, "PNGRead", "PngLib error: out of memory for %ux%u",
               unsigned(width), unsigned(height));
    return false;
  }
  for (size_t y = 0; y < height; ++y) c.rowPointers[y] = c.rows.get() + y * stride;
  png_read_image(c.png, c.rowPointers.data());

  try {
    img.data.resize(rowBytes * height * (c.widen ? 2 : 1));
  } catch (const std::bad_alloc&) {
    LogMessage(LOG_ERROR, GFX_MODULE, 2096, "PNGRead", "PngLib error: out of memory for %ux%u",
               unsigned(width), unsigned(height));
    return false;
  }
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(img.data.data() + y * rowBytes, c.rowPointers[y], rowBytes);
  }
  return true;
}

// RGBA to RGB over black: each colour sample c with alpha a becomes
// (c * a + max / 2) / max, max being 255 or 65535 (16-bit samples, low byte
// first). Returns how many pixels had an alpha below max.
size_t CompositeOverBlack(PNGImage& img, size_t pixels) {
  const bool wide = img.depth == 16;
  const size_t bytes = wide ? 2 : 1;
  const uint64_t max = wide ? 65535 : 255;
  auto get = [&](size_t at) -> uint64_t {
    return wide ? uint64_t(img.data[at]) | uint64_t(img.data[at + 1]) << 8 : uint64_t(img.data[at]);
  };
  size_t translucent = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const size_t from = i * 4 * bytes;
    const size_t to = i * 3 * bytes;
    const uint64_t a = get(from + 3 * bytes);
    if (a < max) ++translucent;
    for (size_t k = 0; k < 3; ++k) {
      const uint64_t v = (get(from + k * bytes) * a + max / 2) / max;
      img.data[to + k * bytes] = uint8_t(v);
      if (wide) img.data[to + k * bytes + 1] = uint8_t(v >> 8);
    }
  }
  img.data.resize(pixels * 3 * bytes);
  return translucent;
}

}  // namespace

std::unique_ptr<PNGImage> PNGRead(const char* path, int stripTo8, int alphaMode) {
  // 1. Signature, read through the file table; its entry is closed at once.
  png_byte signature[8] = {0};
  FileClearFailure();
  const int got = FileReadBinary(path, signature, 8);
  if (got < 0) return nullptr;  // the file table's failure, logged
  FILE* entry = FileOpen(path, "rb");
  if (entry == nullptr) return nullptr;
  FileClose(entry);
  if (got < 8 || png_sig_cmp(signature, 0, 8) != 0) {
    LogMessage(LOG_ERROR, GFX_MODULE, 1987, "PNGRead", "This file is not a PNG picture");
    return nullptr;
  }

  // 2. Read and info structures; errors raised by libpng land in OnPngError.
  auto context = std::make_unique<ReadContext>();
  ReadContext* const c = context.get();
  c->png = png_create_read_struct_2(kPngVersion, nullptr, OnPngError, OnPngWarning, c, BoundedMalloc,
                                    PlainFree);
  if (c->png == nullptr) {
    LogMessage(LOG_ERROR, GFX_MODULE, 1993, "PNGRead", "PngLib error: cannot create read struct");
    return nullptr;
  }
  c->info = png_create_info_struct(c->png);
  if (c->info == nullptr) {
    LogMessage(LOG_ERROR, GFX_MODULE, 1999, "PNGRead", "PngLib error: cannot create info struct");
    return nullptr;
  }
  // Ancillary chunks that libpng would read into memory and this reader does
  // not model are skipped unread (their checksums are still checked): a
  // chunk of a few bytes of file can claim gigabytes.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
  png_set_keep_unknown_chunks(c->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
  // Everything the read holds is released with the context.
  if (setjmp(png_jmpbuf(c->png)) != 0) return nullptr;  // already logged by OnPngError

  // 3. Second open, with the C runtime, for the decoder.
  c->stream = std::fopen(path, "rb");
  if (c->stream == nullptr) {
    // The file vanished between the two opens.
    LogMessage(LOG_ERROR, GFX_MODULE, 2005, "PNGRead", "PngLib error: cannot open %s", path);
    return nullptr;
  }
  c->streamBuffer = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
  std::setvbuf(c->stream, c->streamBuffer.get(), _IOFBF, kStreamBuffer);
  c->image = std::make_unique<PNGImage>();
  if (!Decode(*c, stripTo8, alphaMode)) return nullptr;  // logged
  Release(*c);

  std::unique_ptr<PNGImage> img = std::move(c->image);
  const size_t pixels = size_t(img->width) * size_t(img->height);

  // 9. Alpha finish.
  if (alphaMode == 0) {
    img->colorType = PNG_COLOR_TYPE_RGB;
  } else if (alphaMode == PNG_ALPHA_OVER_BLACK) {
    const size_t translucent = c->alphaChannel ? CompositeOverBlack(*img, pixels) : 0;
    if (translucent > 0) {
      LogMessage(LOG_WARN, GFX_MODULE, 2116, "PNGRead",
                 "[%s] has %zu pixels that are not fully opaque: they are taken as shown over black", path,
                 translucent);
    }
    img->colorType = PNG_COLOR_TYPE_RGB;
  } else if (img->colorType == PNG_COLOR_TYPE_RGBA) {
    // already RGBA
  } else if (img->depth == 8 && img->colorType == PNG_COLOR_TYPE_RGB) {
    LogMessage(LOG_INFO, GFX_MODULE, 2120, "PNGRead", "Make empty Alpha channel");
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      std::memcpy(&rgba[i * 4], &img->data[i * 3], 3);
      rgba[i * 4 + 3] = 255;
    }
    img->data = std::move(rgba);
    img->colorType = PNG_COLOR_TYPE_RGBA;
  } else if (img->depth == 16 && img->colorType == PNG_COLOR_TYPE_RGB) {
    LogMessage(LOG_INFO, GFX_MODULE, 2124, "PNGRead", "Make empty 16bits Alpha channel");
    std::vector<uint8_t> rgba(pixels * 8);
    for (size_t i = 0; i < pixels; ++i) {
      std::memcpy(&rgba[i * 8], &img->data[i * 6], 6);
      rgba[i * 8 + 6] = 0;  // alpha 0, as the format of this reader has it
      rgba[i * 8 + 7] = 0;
    }
    img->data = std::move(rgba);
    img->colorType = PNG_COLOR_TYPE_RGBA;
  } else {
    LogMessage(LOG_ERROR, GFX_MODULE, 2128, "PNGRead",
               "INTERNAL ERROR - cannot process PNG BD:%d CT:%d", img->depth, img->colorType);
    return nullptr;
  }

  // 10. Widening of 8-bit samples, last sample first so it works in place.
  // Every sample of the pixel is widened, alpha included when there is one.
  if (c->widen) {
    img->depth = 16;
    LogMessage(LOG_INFO, GFX_MODULE, 2143, "PNGRead", "Expand 8bits PNG %sto 16bits", "");
    const size_t samples = pixels * (img->colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3);
    img->data.resize(samples * 2);
    for (size_t i = samples; i-- > 0;) {
      const uint8_t v = img->data[i];
      img->data[2 * i] = 0;
      img->data[2 * i + 1] = v;
    }
  }
  return img;
}
