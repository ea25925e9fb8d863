// The sprite description: the position and 16 x 16 opacity mask of every
// sprite and the picture's settings (convert/picture_settings.h gives the
// element), the state kept from one run to the next. Written as the last
// file of G, read once at start before the picture is loaded (the framing
// is a setting). Colours are not stored; the next conversion pass
// recomputes them from the picture. A sprite the automatic placement made
// carries auto="1", which readers that do not know it ignore.
//
// The reader takes hand-edited files as they come: at most the first 16
// sprite elements, a short or missing mask counts its missing digits as '0',
// and positions are clamped so that a sprite never reaches outside the
// picture.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/engine.h"
#include "convert/picture_settings.h"
#include "output/writers.h"
#include "output/staged_output.h"
#include "util/library_v046.h"

namespace {

// The shortest text that reads back to the same float ("0.3", "0", "0.61875").
std::string FloatText(float value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

std::string SettingsElement(const PictureSettings& settings) {
  std::string element = "\t<settings dither=\"" + FloatText(settings.ditherStrength) +
                        "\" sharpen=\"" + FloatText(settings.sharpenAmount) + "\" contrast=\"" +
                        FloatText(settings.contrastAmount) + "\" quality=\"" +
                        (settings.qualityMode ? "on" : "off") + "\" frames=\"" +
                        std::to_string(settings.frames) + "\"";
  if (settings.framing.fit != FitMode::Default)
    element += std::string(" fit=\"") + FitModeName(settings.framing.fit) + "\"";
  element += std::string(" gravity=\"") + GravityName(settings.framing.gravity) + "\"/>\n";
  return element;
}

bool WriteSpriteDescription(const ConversionState& state, StagedOutput& out) {
  if (!BeginOutput(out, state.xmlPath)) return false;
  AppendText(out, "<sprites>\n");
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = 0; k < ActiveSpriteCount(state); ++k) {
    const SpriteRecord& sprite = state.sprites[k];
    AppendFormat(out, "\t<sprite x=\"%d\" y=\"%d\"%s>\n", sprite.x, sprite.y,
                 sprite.automatic ? " auto=\"1\"" : "");
    std::string mask = "\t\t<mask>";
    for (uint8_t value : sprite.mask) {
      mask += kHex[value >> 4];
      mask += kHex[value & 15];
    }
    mask += "</mask>\n";
    AppendText(out, mask.c_str());
    AppendText(out, "\t</sprite>\n");
  }
  AppendText(out, SettingsElement(SettingsOf(state)).c_str());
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

// A stored bar value: a number, brought into the bar's 0..1.
bool ParseBarValue(const std::string& text, float& value) {
  float read = 0.0f;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, read);
  if (text.empty() || end != last) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too small or too large for a float: 0 or the bar's end.
    double wide = 0.0;
    if (std::from_chars(first, last, wide).ec != std::errc() || std::isnan(wide)) wide = text[0] == '-' ? -1 : 2;
    read = wide < 0.0 ? 0.0f : (wide < 1.0 ? 0.0f : 1.0f);
  } else if (ec != std::errc() || std::isnan(read)) {
    return false;
  }
  value = std::clamp(read, 0.0f, 1.0f);
  return true;
}

bool ParseSetting(const char* name, const std::string& text, PictureSettings& s) {
  if (std::strcmp(name, "dither") == 0) return ParseBarValue(text, s.ditherStrength);
  if (std::strcmp(name, "sharpen") == 0) return ParseBarValue(text, s.sharpenAmount);
  if (std::strcmp(name, "contrast") == 0) return ParseBarValue(text, s.contrastAmount);
  if (std::strcmp(name, "quality") == 0) {
    if (text != "on" && text != "off") return false;
    s.qualityMode = text == "on";
    return true;
  }
  if (std::strcmp(name, "frames") == 0) {
    if (text != "1" && text != "2") return false;
    s.frames = text[0] - '0';
    return true;
  }
  if (std::strcmp(name, "fit") == 0) return ParseFitMode(text.c_str(), s.framing.fit);
  if (std::strcmp(name, "gravity") == 0) return ParseStoredGravity(text.c_str(), s.framing.gravity);
  return true;  // an attribute this build does not know
}

// The settings element into the state: each value read replaces the
// state's, a value not understood keeps it (with a WARN).
void ReadSettings(const XMLNode& element, const std::string& path, ConversionState& state) {
  PictureSettings settings = SettingsOf(state);
  for (size_t i = 0; i < element.attribute_names.size() && i < element.attribute_values.size(); ++i) {
    const std::string& name = element.attribute_names[i];
    const std::string& text = element.attribute_values[i];
    PictureSettings read = settings;
    if (ParseSetting(name.c_str(), text, read)) {
      settings = read;
    } else {
      LogMessage(LOG_WARN, DRIVER_MODULE, 1770, "Build",
                 "the setting %s=\"%s\" in %s is not understood and is not used", name.c_str(),
                 text.c_str(), path.c_str());
    }
  }
  ApplySettings(state, settings);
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
    const std::string* automatic = Attribute(element, "auto");
    sprite.automatic = automatic != nullptr && *automatic == "1";
    const XMLNode* maskNode = XMLGetNode(elements[k], "mask");
    const std::string& text = maskNode ? maskNode->value : kEmpty;
    for (int i = 0; i < SPRITE_PIXELS; ++i) {
      const int byte = (Nibble(text, 2 * i) * 16 + Nibble(text, 2 * i + 1)) & 0xFF;
      sprite.mask[i] = byte != 0 ? 1 : 0;
    }
  }
  state.spriteCount = count;
  if (const XMLNode* settings = XMLGetNode(sprites, "settings")) ReadSettings(*settings, path, state);
  elements.clear();
  XMLFreeNode(std::move(tree));
  return Status();
}
