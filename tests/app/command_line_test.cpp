/*
 * Checks how ParseCommandLine turns an argument list into a CommandLine, and the exact text
 * PrintUsage writes. The parsing tests go through Parse, which builds a C-style argv from strings
 * and returns the verdict together with the filled result. Tables of accepted and refused lines
 * fix the grammar, and SCOPED_TRACE names a failing row by its first argument, so a row needs at
 * least one.
 */
#include "app/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  CommandLine line;
};

Parsed Parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since inserting moves the strings and
  // would leave earlier pointers stale.
  args.insert(args.begin(), "velmora");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null follows the argv convention and is not counted in the size passed below.
  argv.push_back(nullptr);
  Parsed p;
  p.ok = ParseCommandLine(static_cast<int>(args.size()), argv.data(), p.line);
  // The argument strings die here, so the tests can read the result only if it keeps no pointers
  // into argv.
  return p;
}

struct AcceptedCase {
  std::vector<std::string> args;
  std::string path;
  int d;
  int u;
};

TEST(CommandLine, AcceptedLines) {
  // A later -i replaces a bare picture, and the word after -i is taken even when it starts with a
  // dash. Numbers are read leniently: "abc" gives 0 and "  -7x" gives -7.
  const AcceptedCase cases[] = {
      {{"pic.png"}, "pic.png", 0, 0},
      {{"b.png", "-i", "a.png"}, "a.png", 0, 0},
      {{"-i", "-u"}, "-u", 0, 0},
      {{"-d", "abc", "pic.png"}, "pic.png", 0, 0},
      {{"-U", "pic.png"}, "pic.png", 0, 1},
      {{"-Dfoo", "12", "pic.png"}, "pic.png", 12, 0},
      {{"-d", "  -7x", "-input", "x.png"}, "x.png", -7, 0},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.line.hasPicture);
    EXPECT_EQ(p.line.picturePath, c.path);
    EXPECT_EQ(p.line.d, c.d);
    EXPECT_EQ(p.line.u, c.u);
  }
}

// --fit and --gravity take the next argument or the text after '='; the
// picture may come before or after them.
TEST(CommandLine, FramingOptions) {
  const struct {
    std::vector<std::string> args;
    Framing framing;
  } cases[] = {
      {{"pic.png"}, Framing{}},
      {{"pic.png", "--fit", "pad"}, Framing{FitMode::Pad, Gravity::Center}},
      {{"--fit=cut", "--gravity=bottom", "pic.png"}, Framing{FitMode::Cut, Gravity::End}},
      {{"--gravity", "left", "-i", "pic.png", "--fit", "stretch"}, Framing{FitMode::Stretch, Gravity::Start}},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.line.picturePath, "pic.png");
    EXPECT_EQ(p.line.settings.fit.value_or(FitMode::Default), c.framing.fit);
    EXPECT_EQ(p.line.settings.gravity.value_or(Gravity::Center), c.framing.gravity);
    // value_or would hide a stored Default, so this also requires fit to stay unset when no --fit
    // was given.
    EXPECT_EQ(p.line.settings.fit.has_value(), c.framing.fit != FitMode::Default);
  }
}

TEST(CommandLine, RefusedLines) {
  // Long options must match in full: --fits is refused, although -Dfoo passes as a short one.
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.png", "b.png"}, {"pic.png", "-d"}, {"-x", "pic.png"}, {"-", "pic.png"},
      {"-H"},                   {"-h", "pic.png"}, {"pic.png", "-i"}, {"a.png", "b.png"},
      {"pic.png", "--fit"},     {"pic.png", "--fit", "zoom"}, {"--gravity=up", "pic.png"},
      {"--fits", "cut", "pic.png"}, {"--quality", "pic.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_FALSE(Parse(c).ok);
  }
}

TEST(CommandLine, NoPictureIsNotAPicture) {
  Parsed p = Parse({"-u"});
  // Success alone does not promise a picture; callers have to test hasPicture too.
  EXPECT_TRUE(p.ok);
  EXPECT_FALSE(p.line.hasPicture);
}

// The program's status after it (1) is checked by tests/cli/run.sh.
TEST(CommandLine, UsageTextOnStandardOutput) {
  testing::internal::CaptureStdout();
  PrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Velmora+ v4 - CPC Plus picture converter, by the Velmora developers\n"
            "fullscreen colors expansion + hardware sprite usage for additionnal details\n\n"
            "usage: velmora [-i] PICTURE.png [--fit cut|pad|stretch] [--gravity top|left|center|bottom|right]\n"
            "       velmora --version\n"
            "G keeps the bars, the modes and the framing in the picture's .xml with the sprites;\n"
            "the next start reads them back, an option given replaces the stored value.\n"
            "VELMORA_FONT=FILE names the font of the window's status line.\n");
}

}  // namespace
