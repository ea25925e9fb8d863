// Writes examples/sample.png: a 384 x 270 true-colour test picture with smooth
// gradients, hard edges, saturated and dark areas and a few small bright
// details, the kind of content that line palettes and sprites must share.
//
// Usage: make_sample OUT.png
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int W = 384;
constexpr int H = 270;

uint8_t Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

struct Picture {
  std::vector<uint8_t> rgb = std::vector<uint8_t>(W * H * 3);
  void Set(int x, int y, double r, double g, double b) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    uint8_t* p = &rgb[(y * W + x) * 3];
    p[0] = Clamp(r);
    p[1] = Clamp(g);
    p[2] = Clamp(b);
  }
};

void Paint(Picture& pic) {
  const double pi = 3.14159265358979;
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) {
      // Sky: a vertical gradient from deep blue to warm orange.
      double t = y / 170.0;
      double r = 20 + 215 * t, g = 30 + 120 * t, b = 120 + 60 * (1 - t);
      // Sun: a soft bright disc.
      double dx = x - 290, dy = y - 70, d = std::sqrt(dx * dx + dy * dy);
      if (d < 40) {
        double k = 1 - d / 40;
        r += 120 * k;
        g += 110 * k;
        b += 60 * k;
      }
      // Hills: hard edges against the sky, dark saturated greens.
      double hill1 = 170 + 22 * std::sin(x * 2 * pi / 260.0);
      double hill2 = 205 + 15 * std::sin(x * 2 * pi / 140.0 + 1.3);
      if (y > hill1) {
        r = 30 + 0.2 * (y - hill1);
        g = 110 - 0.6 * (y - hill1);
        b = 40;
      }
      if (y > hill2) {
        r = 10;
        g = 45 + 0.3 * (x % 64);
        b = 20;
      }
      // A saturated magenta band and a pure-colour test strip at the bottom.
      if (y >= 250) {
        int band = x / 48;
        const double colours[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {255, 255, 0},
                                      {255, 0, 255}, {0, 255, 255}, {255, 255, 255}, {0, 0, 0}};
        r = colours[band][0];
        g = colours[band][1];
        b = colours[band][2];
      }
      pic.Set(x, y, r, g, b);
    }
  }
  // A dark house with a lit window: hard vertical and horizontal edges.
  for (int y = 150; y < 215; y++)
    for (int x = 60; x < 130; x++) pic.Set(x, y, 40, 25, 20);
  for (int y = 165; y < 180; y++)
    for (int x = 75; x < 90; x++) pic.Set(x, y, 255, 220, 90);
  // Small bright details: stars, and a red-white-blue flag of a few pixels.
  const int stars[][2] = {{20, 12}, {55, 30}, {101, 8}, {150, 25}, {188, 14}, {230, 40}, {340, 18}};
  for (const auto& s : stars) {
    pic.Set(s[0], s[1], 255, 255, 255);
    pic.Set(s[0] + 1, s[1], 200, 200, 255);
    pic.Set(s[0], s[1] + 1, 200, 200, 255);
  }
  for (int y = 120; y < 132; y++)
    for (int x = 200; x < 216; x++) {
      int stripe = (x - 200) / 5;
      pic.Set(x, y, stripe == 0 ? 0 : 255, stripe == 1 ? 255 : (stripe == 0 ? 40 : 0),
              stripe == 0 ? 200 : (stripe == 1 ? 255 : 0));
    }
  for (int y = 118; y < 150; y++) pic.Set(199, y, 230, 230, 230);
}

bool Write(const char* path, const Picture& pic) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < H; y++) png_write_row(png, const_cast<uint8_t*>(&pic.rgb[y * W * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUT.png\n");
    return 1;
  }
  Picture pic;
  Paint(pic);
  if (!Write(argv[1], pic)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
