// A small colour toolbox for the built-in colour tables: tone curves, white balance, saturation
// (overall, vibrance and by hue), split toning, channel mixing and monochrome conversion.
//
// Everything works on display-encoded RGB in 0..1 (what a .cube table maps) unless a function says
// otherwise. Luma and chroma use the Rec. 709 weights on the encoded values: Y plus the two
// colour differences B-Y and R-Y, so changing chroma or hue never changes Y. Plain double arithmetic,
// no state, so a table comes out the same on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv::luts {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

inline constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;
inline constexpr double kPi = 3.14159265358979323846;

inline double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline Rgb mix(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
inline double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline double luma(Rgb c) { return kLumaR * c.r + kLumaG * c.g + kLumaB * c.b; }
inline Rgb grey(double y) { return {y, y, y}; }
inline Rgb clamp01(Rgb c) { return {clamp01(c.r), clamp01(c.g), clamp01(c.b)}; }

// ---- Tone curves on one value in 0..1 --------------------------------------------------------------

// Filmic S-curve: y^c / (y^c + (1-y)^c) around the pivot (the pivot stays put). contrast > 1 steepens
// the middle and flattens both ends, < 1 softens.
inline double sCurve(double x, double contrast, double pivot = 0.5) {
  x = clamp01(x);
  if (x <= 0 || x >= 1) return x;
  const double g = std::log(0.5) / std::log(pivot);  // moves the pivot to 0.5 and back
  const double y = std::pow(x, g);
  const double a = std::pow(y, contrast), b = std::pow(1 - y, contrast);
  return std::pow(a / (a + b), 1 / g);
}

// Lifted (faded) blacks: 0 maps to black, 1 stays 1.
inline double liftBlacks(double x, double black) { return black + (1 - black) * x; }

// Lowered whites: 1 maps to white, 0 stays 0.
inline double lowerWhites(double x, double white) { return x * white; }

// Rolled highlights: identity up to the knee, then a rational shoulder that meets the line with the
// same slope and ends at white (< 1) for an input of 1.
inline double rollHighlights(double x, double knee, double white) {
  if (x <= knee || white >= 1) return x;
  const double t = (x - knee) / (1 - knee);
  const double a = (white - knee) / (1 - white);
  return knee + (white - knee) * t * (1 + a) / (t + a);
}

// Midtone brightness: a power curve whose exponent 2^-amount keeps 0 and 1 (amount > 0 brightens).
inline double brighten(double x, double amount) { return std::pow(clamp01(x), std::exp2(-amount)); }

// Opens the shadows (the bump peaks at x = 1/3). Monotone for amount up to about 0.4.
inline double openShadows(double x, double amount) { return x + amount * 6.75 * x * (1 - x) * (1 - x); }
// Pulls the highlights down (the dip peaks at x = 2/3). Monotone for amount up to about 0.4.
inline double recoverHighlights(double x, double amount) { return x - amount * 6.75 * x * x * (1 - x); }

// ---- Applying curves to a colour -------------------------------------------------------------------

// The curve on each channel, as film does: contrast also raises saturation.
template <class F>
Rgb perChannel(Rgb c, F&& f) {
  return {f(c.r), f(c.g), f(c.b)};
}

// The curve on luma only: the change in Y is added to every channel, so chroma stays as it was.
template <class F>
Rgb onLuma(Rgb c, F&& f) {
  const double y = luma(c);
  const double d = f(y) - y;
  return {c.r + d, c.g + d, c.b + d};
}

// ---- White balance (in linear light) ---------------------------------------------------------------

inline double toLinear(double v) {
  v = clamp01(v);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
inline double toEncoded(double v) {
  v = std::max(v, 0.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Multiplies the linear channels by the gains, scaled so that a grey keeps its linear luminance.
// warm: (1.08, 1.0, 0.88); cool: (0.92, 1.0, 1.1); green tint shifts go through the middle gain.
inline Rgb whiteBalance(Rgb c, Rgb gains) {
  const double n = kLumaR * gains.r + kLumaG * gains.g + kLumaB * gains.b;
  return {toEncoded(toLinear(c.r) * gains.r / n), toEncoded(toLinear(c.g) * gains.g / n),
          toEncoded(toLinear(c.b) * gains.b / n)};
}

// Warmth in one number: positive warms (more red, less blue), negative cools; tint > 0 adds magenta.
inline Rgb warmth(Rgb c, double warm, double tint = 0) {
  return whiteBalance(c, {1 + 0.5 * warm, 1 - 0.5 * tint, 1 - 0.8 * warm});
}

// ---- Saturation ------------------------------------------------------------------------------------

inline Rgb saturation(Rgb c, double s) {
  const double y = luma(c);
  return {y + (c.r - y) * s, y + (c.g - y) * s, y + (c.b - y) * s};
}

// Vibrance: a saturation gain that fades out on colours that are already strong, so skin and
// skies do not clip first.
inline Rgb vibrance(Rgb c, double v) {
  const double sat = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
  return saturation(c, 1 + (v - 1) * (1 - sat) * (1 - sat));
}

// Hue angle in degrees of a colour in the (R-Y, B-Y) plane; reds near 0, blues near 90 to 120.
inline double hueOf(Rgb c) {
  const double y = luma(c);
  return std::atan2(c.b - y, c.r - y) * 180 / kPi;
}

// Reference hues the recipes name (hues of typical colours of each kind).
struct Hues {
  double red = hueOf({0.80, 0.12, 0.10});
  double skin = hueOf({0.86, 0.62, 0.50});
  double orange = hueOf({0.90, 0.50, 0.12});
  double yellow = hueOf({0.90, 0.80, 0.15});
  double green = hueOf({0.30, 0.60, 0.20});
  double cyan = hueOf({0.15, 0.65, 0.75});
  double sky = hueOf({0.42, 0.62, 0.90});
  double blue = hueOf({0.12, 0.22, 0.75});
  double magenta = hueOf({0.75, 0.20, 0.70});
};
inline const Hues& hues() {
  static const Hues kHues;
  return kHues;
}

// One hue band: colours near `hue` (a Gaussian of `width` degrees) get their chroma scaled by
// `sat`, their hue turned by `shift` degrees and their luma moved by `light` times their chroma
// (greys are left alone). Hues run red -17, orange -52, yellow -79, green -124, cyan 154, sky 120,
// blue 103, magenta 41: a negative shift turns red toward yellow, green toward cyan and blue toward
// magenta; a positive shift goes the other way (sky toward cyan, green toward yellow).
struct HueBand {
  double hue;
  double width;
  double sat = 1;
  double shift = 0;
  double light = 0;
};

inline Rgb hueBands(Rgb c, const std::vector<HueBand>& bands) {
  double y = luma(c);
  double cb = c.b - y, cr = c.r - y;
  const double chroma = std::hypot(cb, cr);
  if (chroma < 1e-9) return c;
  double angle = std::atan2(cb, cr) * 180 / kPi;
  double gain = 1, turn = 0, dy = 0;
  const double greyFade = smoothstep(0.0, 0.06, chroma);  // near-greys have no reliable hue
  for (const HueBand& b : bands) {
    double d = std::remainder(angle - b.hue, 360.0);
    const double w = std::exp(-0.5 * (d / b.width) * (d / b.width)) * greyFade;
    gain *= 1 + w * (b.sat - 1);
    turn += w * b.shift;
    dy += w * b.light * std::min(1.0, chroma * 2);
  }
  angle = (angle + turn) * kPi / 180;
  const double k = chroma * gain;
  cr = k * std::cos(angle);
  cb = k * std::sin(angle);
  y += dy;
  const double r = y + cr, bl = y + cb;
  return {r, (y - kLumaR * r - kLumaB * bl) / kLumaG, bl};
}

// ---- Toning and mixing -----------------------------------------------------------------------------

// Chroma of a tint colour (the colour minus its own luma): what toning adds.
inline Rgb chromaOf(Rgb tint) {
  const double y = luma(tint);
  return {tint.r - y, tint.g - y, tint.b - y};
}

// Split toning: the shadows take on one tint and the highlights another, each with its strength,
// luma unchanged. `balance` (0..1) moves the crossover point.
inline Rgb splitTone(Rgb c, Rgb shadowTint, double shadowAmount, Rgb highlightTint, double highlightAmount,
                     double balance = 0.5) {
  const double y = clamp01(luma(c));
  const double ws = 1 - smoothstep(0.0, balance + 0.3, y);
  const double wh = smoothstep(balance - 0.3, 1.0, y);
  const Rgb s = chromaOf(shadowTint), h = chromaOf(highlightTint);
  const double ks = ws * shadowAmount, kh = wh * highlightAmount;
  return {c.r + s.r * ks + h.r * kh, c.g + s.g * ks + h.g * kh, c.b + s.b * ks + h.b * kh};
}

// Channel mixer: each output channel is a weighted sum of the inputs (rows sum to 1 to keep greys).
struct Mixer {
  Rgb r{1, 0, 0}, g{0, 1, 0}, b{0, 0, 1};
};
inline Rgb channelMix(Rgb c, const Mixer& m) {
  return {m.r.r * c.r + m.r.g * c.g + m.r.b * c.b, m.g.r * c.r + m.g.g * c.g + m.g.b * c.b,
          m.b.r * c.r + m.b.g * c.g + m.b.b * c.b};
}

// Monochrome through a filter: the weights (normalised to sum 1) choose how bright each colour turns
// out; red-heavy weights darken skies and lighten skin, green-heavy ones lighten foliage.
inline double monochrome(Rgb c, Rgb weights) {
  const double n = weights.r + weights.g + weights.b;
  return (weights.r * c.r + weights.g * c.g + weights.b * c.b) / n;
}

// Tones a grey value: the tint's chroma is added with a strength that peaks in the midtones, so
// black and white stay neutral.
inline Rgb toneGrey(double y, Rgb tint, double amount) {
  const Rgb k = chromaOf(tint);
  const double w = amount * 4 * y * (1 - y);
  return {y + k.r * w, y + k.g * w, y + k.b * w};
}

}  // namespace pv::luts
