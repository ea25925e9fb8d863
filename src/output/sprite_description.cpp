// The sprite description: the position and 16 x 16 opacity mask of every
// sprite, the only state kept from one run to the next. Written as the last
// file of G, read once at start before the editing loop. Colours are not
// stored; the next conversion pass recomputes them from the picture.
//
// The reader takes hand-edited files as they come: at most the first 16
// sprite elements, a short or missing mask counts its missing digits as '0',
// and positions are clamped so that a sprite never reaches outside the
// picture.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/engine.h"
#include "output/writers.h"
#include "output/staged_output.h"
#include "util/library_v046.h"

bool WriteSpriteDescription(const ConversionState& state, StagedOutput& out) {
  if (!BeginOutput(out, state.xmlPath)) return false;
  AppendText(out, "<sprites>\n");
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = 0; k < ActiveSpriteCount(state); ++k) {
    const SpriteRecord& sprite = state.sprites[k];
    AppendFormat(out, "\t<sprite x=\"%d\" y=\"%d\">\n", sprite.x, sprite.y);
    std::string mask = "\t\t<mask>";
    for (uint8_t value : sprite.mask) {
      mask += kHex[value >> 4];
      mask += kHex[value & 15];
    }
    mask += "</mask>\n";
    AppendText(out, mask.c_str());
    AppendText(out, "\t</sprite>\n");
  }
  AppendText(out, "</sprites>\n");
  return CloseOutput(out);
}

namespace {

// Decimal value as the C library's atoi reads it: leading blanks, a sign,
// digits up to the first non-digit; nothing readable gives 0. Saturates
// instead of overflowing.
int ParseDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 32);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

const std::string* Attribute(const XMLNode& node, const char* name) {
  for (size_t i = 0; i < node.attribute_names.size() && i < node.attribute_values.size(); ++i) {
    if (node.attribute_names[i] == name) return &node.attribute_values[i];
  }
  return nullptr;
}

// A digit counts as its code minus '0' when that is 0..9, else its code
// minus 55 (so A..F give 10..15); digits past the end of the text count as '0'.
int Nibble(const std::string& text, size_t i) {
  if (i >= text.size()) return 0;
  const int code = static_cast<unsigned char>(text[i]);
  return code >= '0' && code <= '9' ? code - '0' : code - 55;
}

}  // namespace

namespace {

// Why the description at `path` cannot be read as a whole, or empty when it can.
std::string Unreadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size > MAX_DESCRIPTION_BYTES) {
    return std::to_string(info.st_size) + " bytes, more than " +
           std::to_string(MAX_DESCRIPTION_BYTES) + " (not read)";
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "";
}

}  // namespace

Status ReadSpriteDescription(ConversionState& state) { return ReadSpriteDescription(state, state.xmlPath); }

Status ReadSpriteDescription(ConversionState& state, const std::string& path) {
  state.spriteCount = 0;
  state.damagedDescription.clear();
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 && errno == ENOENT) return Status();
  // Only a description G replaces is kept aside (the batch may read another).
  const std::string kept =
      path == state.xmlPath ? ", the next G keeps it as " + path + ".bak" : std::string();
  const std::string reason = Unreadable(path);
  if (!reason.empty()) {
    LogMessage(LOG_WARN, DRIVER_MODULE, 1756, "Build",
               "cannot read the sprite description %s (%s): no sprite%s", path.c_str(),
               reason.c_str(), kept.c_str());
    state.damagedDescription = path;
    return Status();
  }
  XMLTree tree = XMLLoadFile(path.c_str());  // a rejection is reported by the reader
  // The file table could not read what it could open a moment ago: an I/O
  // error, which ends the run as every such error does.
  if (!tree && FileFailureStatus() != 0) return Status::Failure(FileFailureStatus());
  XMLNode* sprites = tree ? XMLGetNode(tree.get(), "sprites") : nullptr;
  if (sprites == nullptr) {
    LogMessage(LOG_WARN, DRIVER_MODULE, 1757, "Build",
               "the sprite description %s holds no usable sprite list: no sprite%s",
               path.c_str(), kept.c_str());
    state.damagedDescription = path;
    if (tree) XMLFreeNode(std::move(tree));
    return Status();
  }
  std::vector<XMLNode*> elements = XMLGetNodes(sprites, "sprite");
  const int found = static_cast<int>(elements.size());
  if (found > MAX_SPRITES) {
    LogMessage(LOG_WARN, DRIVER_MODULE, 425, "Build",
               "%s holds %d sprites, only the first %d are used (%d ignored)",
               path.c_str(), found, MAX_SPRITES, found - MAX_SPRITES);
  }
  const int count = std::min(found, MAX_SPRITES);
  static const std::string kEmpty;
  for (int k = 0; k < count; ++k) {
    const XMLNode& element = *elements[k];
    SpriteRecord& sprite = state.sprites[k];
    const std::string* x = Attribute(element, "x");
    const std::string* y = Attribute(element, "y");
    const int readX = ParseDecimal(x ? *x : kEmpty);
    const int readY = ParseDecimal(y ? *y : kEmpty);
    sprite.x = std::clamp(readX, 0, SPRITE_MAX_X);
    sprite.y = std::clamp(readY, 0, SPRITE_MAX_Y);
    if (sprite.x != readX || sprite.y != readY) {
      LogMessage(LOG_WARN, DRIVER_MODULE, 426, "Build",
                 "sprite %d at %d,%d lies outside the picture, moved to %d,%d", k, readX, readY,
                 sprite.x, sprite.y);
    }
    const XMLNode* maskNode = XMLGetNode(elements[k], "mask");
    const std::string& text = maskNode ? maskNode->value : kEmpty;
    for (int i = 0; i < SPRITE_PIXELS; ++i) {
      const int byte = (Nibble(text, 2 * i) * 16 + Nibble(text, 2 * i + 1)) & 0xFF;
      sprite.mask[i] = byte != 0 ? 1 : 0;
    }
  }
  state.spriteCount = count;
  elements.clear();
  XMLFreeNode(std::move(tree));
  return Status();
}
