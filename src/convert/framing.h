// How a picture of another shape than the screen (384 x 270) is framed:
// which part is kept (cut), whether it is shown whole with black bars (pad)
// or resized to the screen's shape (stretch). FitMode::Default is the
// framing used when nothing is asked: a picture narrower than the screen's
// ratio is cut keeping its top, a wider one is squeezed.
//
// Gravity says which part a cut keeps: Start is the top of a narrower
// picture or the left of a wider one, End the bottom or the right.
#pragma once
#include <cstdint>
#include <cstring>

enum class FitMode : uint8_t { Default, Cut, Pad, Stretch };
enum class Gravity : uint8_t { Center, Start, End };

struct Framing {
  FitMode fit = FitMode::Default;  // Default: the framing of a run without --fit
  Gravity gravity = Gravity::Center;
};

inline bool operator==(const Framing& a, const Framing& b) { return a.fit == b.fit && a.gravity == b.gravity; }

// The option words: "cut", "pad", "stretch". Returns false for anything else.
inline bool ParseFitMode(const char* text, FitMode& fit) {
  if (std::strcmp(text, "cut") == 0) fit = FitMode::Cut;
  else if (std::strcmp(text, "pad") == 0) fit = FitMode::Pad;
  else if (std::strcmp(text, "stretch") == 0) fit = FitMode::Stretch;
  else return false;
  return true;
}

// "top" and "left" are Start, "bottom" and "right" End, "center" Center.
inline bool ParseGravity(const char* text, Gravity& gravity) {
  if (std::strcmp(text, "center") == 0) gravity = Gravity::Center;
  else if (std::strcmp(text, "top") == 0 || std::strcmp(text, "left") == 0) gravity = Gravity::Start;
  else if (std::strcmp(text, "bottom") == 0 || std::strcmp(text, "right") == 0) gravity = Gravity::End;
  else return false;
  return true;
}

// The word stored with a picture's settings ("" for Default).
inline const char* FitModeName(FitMode fit) {
  switch (fit) {
    case FitMode::Cut: return "cut";
    case FitMode::Pad: return "pad";
    case FitMode::Stretch: return "stretch";
    default: return "";
  }
}

// "start" / "center" / "end" in stored settings; ParseGravity takes these too.
inline const char* GravityName(Gravity gravity) {
  switch (gravity) {
    case Gravity::Start: return "start";
    case Gravity::End: return "end";
    default: return "center";
  }
}

inline bool ParseStoredGravity(const char* text, Gravity& gravity) {
  if (std::strcmp(text, "start") == 0) gravity = Gravity::Start;
  else if (std::strcmp(text, "end") == 0) gravity = Gravity::End;
  else return ParseGravity(text, gravity);
  return true;
}
