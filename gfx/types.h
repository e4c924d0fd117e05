// Basic value types of the graphics layer: colours, rectangles, matrices, blend modes, sampling.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

namespace gfx {

// Values match the script language's numbering of blend modes. Declared before the Color type, which its
// enumerator Color would otherwise hide inside the enum.
enum class Blend : uint8_t {
  Clear = 0,
  Src = 1,
  Dst = 2,
  SrcOver = 3,
  DstOver = 4,
  SrcIn = 5,
  DstIn = 6,
  SrcOut = 7,
  DstOut = 8,
  SrcATop = 9,
  DstATop = 10,
  Xor = 11,
  Plus = 12,
  Modulate = 13,
  Screen = 14,
  Overlay = 15,
  Darken = 16,
  Lighten = 17,
  ColorDodge = 18,
  ColorBurn = 19,
  HardLight = 20,
  SoftLight = 21,
  Difference = 22,
  Exclusion = 23,
  Multiply = 24,
  Hue = 25,
  Saturation = 26,
  Color = 27,
  Luminosity = 28
};

// A straight (unpremultiplied) colour constant written $AARRGGBB.
using Color = uint32_t;

constexpr uint8_t alphaOf(Color c) { return uint8_t(c >> 24); }
constexpr uint8_t redOf(Color c) { return uint8_t(c >> 16); }
constexpr uint8_t greenOf(Color c) { return uint8_t(c >> 8); }
constexpr uint8_t blueOf(Color c) { return uint8_t(c); }
constexpr Color argb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (Color(a) << 24) | (Color(r) << 16) | (Color(g) << 8) | Color(b);
}

struct IRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  IRect intersect(const IRect& o) const;
  bool operator==(const IRect&) const = default;
};

struct Point {
  float x = 0, y = 0;
};

struct Rect {
  float l = 0, t = 0, r = 0, b = 0;
  static Rect xywh(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
  float width() const { return r - l; }
  float height() const { return b - t; }
  bool empty() const { return !(r > l) || !(b > t); }
};

// Affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  static Matrix translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Matrix scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Matrix rotateRad(float r) {
    const float cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
  }
  static Matrix rotateDeg(float deg) { return rotateRad(deg * float(M_PI / 180.0)); }
  // This transform followed by `next`.
  Matrix then(const Matrix& n) const {
    return {n.a * a + n.c * b, n.b * a + n.d * b,          n.a * c + n.c * d,
            n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty};
  }
  Point map(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  std::optional<Matrix> inverted() const;
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  bool isTranslateOnly() const { return a == 1 && b == 0 && c == 0 && d == 1; }
  bool isAxisAligned() const { return b == 0 && c == 0; }
};

enum class Tile : uint8_t { Clamp, Decal };

struct Sampling {
  enum Kind : uint8_t { Nearest, Linear, Cubic } kind = Nearest;
  float b = 0, c = 0;
  static Sampling nearest() { return {Nearest, 0, 0}; }
  static Sampling linear() { return {Linear, 0, 0}; }
  static Sampling mitchell() { return {Cubic, 1.0f / 3, 1.0f / 3}; }
  static Sampling catmullRom() { return {Cubic, 0, 0.5f}; }
};

// Memory layouts for reading and writing pixels. Our native layout is BGRA_Premul
// (a little-endian 0xAARRGGBB word with premultiplied colour).
enum class PixelLayout : uint8_t { BGRA_Premul, BGRA_Unpremul, RGBA_Premul };

// Round half to even, as the legacy rounding does (50 * 2.55 -> 127).
inline double roundHalfEven(double v) { return std::nearbyint(v); }

}  // namespace gfx
