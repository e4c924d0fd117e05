// How a draw is coloured and combined: colour, opacity, blend mode, filters and gradients.
#pragma once
#include <array>
#include <vector>

#include "types.h"

namespace gfx {

struct ColorFilter {
  enum Kind : uint8_t { None, BlendColor, Matrix } kind = None;
  Color color = 0;            // straight colour, premultiplied when applied
  Blend mode = Blend::SrcIn;  // for BlendColor: result = mode(src = color, dst = pixel)
  std::array<float, 20> m{};  // row-major 4x5 on unpremultiplied 0..1 values, last column in 0..1 units
  static ColorFilter blend(Color c, Blend mode) { return {BlendColor, c, mode, {}}; }
  static ColorFilter matrix(const std::array<float, 20>& mat) { return {Matrix, 0, Blend::SrcIn, mat}; }
  static std::array<float, 20> identityMatrix() { return {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}; }
};

// A short chain of image filters applied in order to the draw's layer.
struct ImageFilter {
  struct Step {
    enum Kind : uint8_t { ColorFilt, Blur, Convolve3x3, DropShadow } kind = Blur;
    ColorFilter cf;
    float sx = 0, sy = 0;  // blur sigmas (also the drop shadow's)
    Tile tile = Tile::Decal;
    std::array<float, 9> k{};  // row-major 3x3 kernel
    float gain = 1, bias = 0;  // bias in 0..1 units
    int ox = 1, oy = 1;        // kernel offset
    bool convolveAlpha = true;
    float dx = 0, dy = 0;  // drop shadow offset
    Color shadow = 0;      // drop shadow colour (straight)
  };
  std::vector<Step> steps;
  bool empty() const { return steps.empty(); }

  ImageFilter& colorFilter(const ColorFilter& cf) {
    Step s;
    s.kind = Step::ColorFilt;
    s.cf = cf;
    steps.push_back(s);
    return *this;
  }
  ImageFilter& blur(float sx, float sy, Tile tile = Tile::Decal) {
    Step s;
    s.kind = Step::Blur;
    s.sx = sx;
    s.sy = sy;
    s.tile = tile;
    steps.push_back(s);
    return *this;
  }
  ImageFilter& convolve3x3(const std::array<float, 9>& k, float gain, float bias, bool convolveAlpha,
                           Tile tile = Tile::Clamp) {
    Step s;
    s.kind = Step::Convolve3x3;
    s.k = k;
    s.gain = gain;
    s.bias = bias;
    s.convolveAlpha = convolveAlpha;
    s.tile = tile;
    steps.push_back(s);
    return *this;
  }
  ImageFilter& dropShadow(float dx, float dy, float sx, float sy, Color c) {
    Step s;
    s.kind = Step::DropShadow;
    s.dx = dx;
    s.dy = dy;
    s.sx = sx;
    s.sy = sy;
    s.shadow = c;
    steps.push_back(s);
    return *this;
  }
};

// Linear or radial gradient; colours are straight and interpolated unpremultiplied; clamp beyond the ends.
struct Shader {
  enum Kind : uint8_t { None, Linear, Radial } kind = None;
  Point p0, p1;  // linear: from p0 to p1; radial: centre p0
  float radius = 0;
  std::vector<Color> colors;
  std::vector<float> stops;  // empty = evenly spaced
  static Shader linear(Point a, Point b, std::vector<Color> c, std::vector<float> s = {}) {
    return {Linear, a, b, 0, std::move(c), std::move(s)};
  }
  static Shader radial(Point centre, float r, std::vector<Color> c, std::vector<float> s = {}) {
    return {Radial, centre, centre, r, std::move(c), std::move(s)};
  }
};

struct Paint {
  Color color = 0xFF000000;  // straight
  float alpha = 1;           // scales the whole source before blending
  bool antiAlias = false;
  bool stroke = false;
  float strokeWidth = 1;
  enum Cap : uint8_t { Butt, RoundCap, SquareCap } cap = Butt;
  enum Join : uint8_t { Miter, RoundJoin, Bevel } join = Miter;
  float miterLimit = 4;
  std::vector<float> dash;  // on/off lengths, phase 0
  Blend blend = Blend::SrcOver;
  ColorFilter colorFilter;
  ImageFilter imageFilter;
  Shader shader;
};

}  // namespace gfx
