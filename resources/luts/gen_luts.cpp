// Build-time tool: writes the built-in colour tables, one recipe each, as .cube files packed into
// one zip archive (the bundle resource PICTAVERNE_LUTS).
//   pv-gen-luts OUTDIR                 OUTDIR/PICTAVERNE_LUTS.zip
//   pv-gen-luts OUTDIR --cubes DIR     the same, plus every table as DIR/<name>.cube
//
// Each table is a 3D .cube: comments, TITLE, LUT_3D_SIZE, DOMAIN_MIN, DOMAIN_MAX, then size^3 lines
// of "r g b" with six decimals, red varying fastest. LF line ends, no byte-order mark. The recipes
// use only the colour toolbox, double arithmetic and fixed formatting, so every build writes the
// same bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "resources/luts/color_toolbox.h"
#include "rtl/atomic_file.h"
#include "rtl/zip.h"

namespace fs = std::filesystem;
using namespace pv::luts;

namespace {

// Holds the colour grades as data and turns each one into the text of a table. recipes() builds
// the list; for each entry main calls cubeText, which feeds every grid point through the grade,
// clamps the result and prints it. The same text then goes into the archive and, with --cubes,
// into a loose file. Grades keep no state between calls, but the order of steps inside one
// matters, because each step sees the colours the step before it left.
struct Recipe {
  // Used as the quoted TITLE and as the file name, without escaping, so it must hold no double
  // quote or path separator.
  const char* name;
  // Grid points per axis, at least 2 because the spacing is 1 / (size - 1).
  int size;
  // Must stay on one line: only its start gets the "# " that marks a comment.
  const char* summary;  // written into the file as a comment
  // Gets a grid colour in 0..1 and may return values outside that range; cubeText clamps them.
  std::function<Rgb(Rgb)> grade;
};

// Tints used by several recipes.
constexpr Rgb kTeal{0.10, 0.50, 0.68};
// Only the chroma of a tint counts. splitTone and toneGrey subtract its luma, so adding the same
// amount to all three channels of a tint changes nothing.
constexpr Rgb kOrange{0.95, 0.60, 0.30};
constexpr Rgb kGold{1.00, 0.78, 0.40};
constexpr Rgb kAmber{0.90, 0.62, 0.35};
constexpr Rgb kSepia{0.75, 0.58, 0.42};
constexpr Rgb kCoolBlue{0.30, 0.45, 0.80};
constexpr Rgb kGreenCyan{0.25, 0.60, 0.55};
constexpr Rgb kCream{0.95, 0.88, 0.72};
constexpr Rgb kRose{0.90, 0.65, 0.70};

// The order of the list is the order of the entries in the archive. In a hue band the values are
// hue, width, sat, shift and light; those left out keep their neutral defaults.
std::vector<Recipe> recipes() {
  // The grades capture h by value, so each one that names hues carries its own copy.
  const Hues& h = hues();
  std::vector<Recipe> r;

  r.push_back({"Architecture", 33,
               "crisp neutral contrast: luma S-curve 1.45, deep blacks, chroma 0.85, a touch cooler, "
               "orange casts calmed, skies a little richer",
               [h](Rgb c) {
                 c = warmth(c, -0.03);
                 // Most of the contrast goes on luma, which leaves chroma alone. This can push
                 // single channels out of 0..1; the per-channel curve that follows clamps them
                 // first.
                 c = onLuma(c, [](double y) { return sCurve(y, 1.45, 0.48); });
                 c = perChannel(c, [](double v) { return sCurve(v, 1.08); });
                 c = saturation(c, 0.85);
                 c = hueBands(c, {{h.orange, 30, 0.85}, {h.sky, 35, 1.1}});
                 return c;
               }});

  r.push_back(
      {"Blues", 33,
       "cool blue mood: white balance to blue, navy shadows, pale cyan highlights, warm hues "
       "muted, blues richer, gentle S-curve",
       [h](Rgb c) {
         c = warmth(c, -0.12);
         c = perChannel(c, [](double v) { return sCurve(v, 1.15); });
         // With balance 0.45 the shadow tint fades out at luma 0.75 and the highlight tint starts
         // at 0.15, so both act in between. The hue bands below then see the tinted colours, greys
         // included.
         c = splitTone(c, kCoolBlue, 0.22, {0.70, 0.85, 0.95}, 0.15, 0.45);
         c = hueBands(c, {{h.orange, 40, 0.65}, {h.red, 30, 0.75}, {h.sky, 45, 1.15}, {h.blue, 40, 1.1, 0, -0.06}});
         return c;
       }});

  r.push_back(
      {"Cinematic saturation", 33,
       "bold teal and orange: teal shadows, orange highlights, greens turned to teal, skin "
       "and warm hues richer, chroma 1.25, stronger S-curve with slightly lifted blacks",
       [h](Rgb c) {
         c = perChannel(c, [](double v) { return liftBlacks(sCurve(v, 1.35, 0.47), 0.02); });
         c = splitTone(c, kTeal, 0.35, kOrange, 0.28, 0.4);
         c = hueBands(c, {{h.green, 45, 0.9, -35}, {h.yellow, 25, 1.0, 10}, {h.skin, 30, 1.15}, {h.sky, 40, 1.2, 12}});
         // Coming last, this scales the split tone as well: the teal strength of 0.35 acts like
         // about 0.44 (0.35 * 1.25), apart from what the hue bands did to it.
         c = saturation(c, 1.25);
         return c;
       }});

  r.push_back({"Cinematic", 33,
               "teal and orange: teal shadows, warm highlights, greens turned toward teal, skin kept "
               "warm, chroma 0.9, filmic S-curve, lifted blacks, rolled highlights",
               [h](Rgb c) {
                 // Innermost first: the S-curve keeps 0 and 1, the lift takes 0 to 0.035, and the
                 // shoulder takes 1 to 0.97. Values up to the knee at 0.8 pass the shoulder
                 // unchanged, so the lifted black survives.
                 c = perChannel(
                     c, [](double v) { return rollHighlights(liftBlacks(sCurve(v, 1.2, 0.47), 0.035), 0.8, 0.97); });
                 c = splitTone(c, kTeal, 0.38, kOrange, 0.25, 0.4);
                 c = hueBands(c, {{h.green, 45, 0.75, -35}, {h.yellow, 25, 0.9, 10}, {h.sky, 40, 1.0, 10}});
                 c = saturation(c, 0.9);
                 return c;
               }});

  r.push_back({"Cyan skies", 33,
               "cooler skies: sky and blue hues turned toward cyan, richer and a little lighter; the "
               "rest slightly cool with a gentle S-curve",
               [h](Rgb c) {
                 c = warmth(c, -0.05);
                 // Neighbouring bands overlap and their shifts add up. A clear sky hue gets 12
                 // degrees from its own band and about 9 more from the blue band, so it turns by
                 // about 21. Widening either band moves both hues.
                 c = hueBands(c, {{h.sky, 30, 1.25, 12, 0.05}, {h.blue, 25, 1.15, 12}, {h.cyan, 20, 1.05}});
                 c = onLuma(c, [](double y) { return sCurve(y, 1.12); });
                 return c;
               }});

  r.push_back({"Film print", 33,
               "projection print: faded blacks (0.07), soft contrast, highlights rolled to 0.94, "
               "green-blue shadows and warm highlights, chroma 0.85",
               [](Rgb c) {
                 c = perChannel(
                     c, [](double v) { return rollHighlights(liftBlacks(sCurve(v, 1.1, 0.45), 0.07), 0.7, 0.94); });
                 c = splitTone(c, kGreenCyan, 0.25, kAmber, 0.18, 0.5);
                 c = saturation(c, 0.85);
                 return c;
               }});

  // At size 32 the steps are 1/31, so mid grey falls between two entries (15/31 and 16/31). At 33
  // it is entry 16 exactly.
  r.push_back({"Film tone 1", 32,
               "warm colour negative: yellow-green shadows, warm highlights, greens toward yellow, "
               "reds softened, gentle S-curve with lifted blacks (0.03), chroma 0.95",
               [h](Rgb c) {
                 c = warmth(c, 0.06);
                 c = perChannel(c,
                                [](double v) { return rollHighlights(liftBlacks(sCurve(v, 1.12), 0.035), 0.8, 0.97); });
                 c = splitTone(c, {0.45, 0.55, 0.25}, 0.25, kCream, 0.25, 0.5);
                 // The positive shift takes green from about -124 toward yellow at -79, while the
                 // negative one takes red from about -17 toward orange at -52.
                 c = hueBands(c, {{h.green, 40, 0.9, 15}, {h.red, 25, 0.85, -8}});
                 c = saturation(c, 0.95);
                 return c;
               }});

  r.push_back({"Film tone 2", 32,
               "cool faded film: cyan shadows, pale rose highlights, low contrast, blacks lifted to "
               "0.06, whites to 0.95, chroma 0.78",
               [h](Rgb c) {
                 // Gains come to 0.98, 1.01 and 1.032 before scaling: the negative tint raises
                 // green a little along with the blue.
                 c = warmth(c, -0.04, -0.02);
                 c = perChannel(c,
                                [](double v) { return rollHighlights(liftBlacks(sCurve(v, 0.95), 0.06), 0.75, 0.95); });
                 c = splitTone(c, {0.20, 0.55, 0.65}, 0.35, kRose, 0.2, 0.5);
                 c = hueBands(c, {{h.green, 40, 0.8, -20}});
                 c = saturation(c, 0.78);
                 return c;
               }});

  r.push_back({"Golden hour", 33,
               "low warm sun: strong warm white balance, golden highlights, warm shadows, soft "
               "contrast, brighter midtones, oranges and yellows richer, highlights rolled",
               [h](Rgb c) {
                 c = warmth(c, 0.16, 0.03);
                 c = onLuma(c, [](double y) { return rollHighlights(brighten(sCurve(y, 0.92), 0.12), 0.75, 0.98); });
                 c = splitTone(c, {0.55, 0.35, 0.25}, 0.15, kGold, 0.35, 0.45);
                 c = hueBands(c, {{h.orange, 35, 1.2}, {h.yellow, 30, 1.15, 8}, {h.sky, 40, 0.8}});
                 // On black the split tone leaves blue at about -0.02. Lifting as the last step
                 // brings it back close to zero before the final clamp.
                 c = perChannel(c, [](double v) { return liftBlacks(v, 0.02); });
                 return c;
               }});

  r.push_back({"HDR natural", 33,
               "tone-compressed: shadows opened, highlights recovered, midtones steepened, vibrance "
               "1.2",
               [](Rgb c) {
                 // The amount is the height of the bump at its peak: an input of 1/3 is opened to
                 // about 0.553. Both amounts stay below the 0.4 up to which these curves are
                 // monotone.
                 c = onLuma(c, [](double y) { return sCurve(recoverHighlights(openShadows(y, 0.22), 0.16), 1.18); });
                 c = vibrance(c, 1.2);
                 return c;
               }});

  r.push_back({"HDR", 33,
               "strong compression with punch: shadows opened hard, highlights pulled back, steep "
               "midtone S-curve per channel, vibrance 1.45, a touch cool",
               [](Rgb c) {
                 c = warmth(c, -0.03);
                 // Opening comes first, so the recovery acts on values already raised: 1/3 goes up
                 // to about 0.713 and back down to about 0.418. Black and white stay put.
                 c = onLuma(c, [](double y) { return recoverHighlights(openShadows(y, 0.38), 0.3); });
                 c = perChannel(c, [](double v) { return sCurve(v, 1.45); });
                 c = vibrance(c, 1.45);
                 return c;
               }});

  r.push_back({"Kodachrome", 33,
               "saturated slide film: deep blacks, contrast 1.35 per channel, deep reds and blues "
               "(richer and darker), warm yellows, greens toward olive, slightly warm",
               [h](Rgb c) {
                 c = warmth(c, 0.04);
                 c = perChannel(c, [](double v) { return sCurve(v, 1.35, 0.45); });
                 // Gains of overlapping bands multiply. A clear blue gets 1.35 from its own band
                 // and about 1.22 from the sky band, about 1.65 together, before the overall 1.08.
                 c = hueBands(c, {{h.red, 30, 1.35, 0, -0.08},
                                  {h.blue, 35, 1.35, 0, -0.08},
                                  {h.sky, 35, 1.25, 0, -0.05},
                                  {h.yellow, 25, 1.15, 5},
                                  {h.green, 40, 0.9, 12}});
                 c = saturation(c, 1.08);
                 return c;
               }});

  r.push_back({"Monochrome artistic", 33,
               "high-contrast black and white: red filter weights (0.50, 0.42, 0.08), S-curve 1.75 "
               "with crushed blacks, neutral",
               [](Rgb c) {
                 const double y = monochrome(c, {0.50, 0.42, 0.08});
                 // Stretches 0.02..0.98 to the full range, so luminance at or below 0.02 becomes
                 // black and at or above 0.98 becomes white before the curve.
                 const double t = sCurve(clamp01((y - 0.02) / 0.96), 1.75, 0.5);
                 return grey(t);
               }});

  r.push_back({"Monochrome balanced", 33,
               "neutral black and white: luma weights (0.2126, 0.7152, 0.0722), mild S-curve 1.1", [](Rgb c) {
                 const double y = monochrome(c, {kLumaR, kLumaG, kLumaB});
                 return grey(sCurve(y, 1.1));
               }});

  r.push_back({"Monochrome vintage", 25,
               "warm faded black and white: weights (0.35, 0.50, 0.15), soft curve, blacks lifted "
               "to 0.1, whites to 0.92, sepia tone",
               [](Rgb c) {
                 const double y = monochrome(c, {0.35, 0.50, 0.15});
                 const double t = rollHighlights(liftBlacks(sCurve(y, 0.95), 0.10), 0.7, 0.92);
                 // The toning weight is zero only at pure black and white. Since the ends now sit
                 // at 0.10 and 0.92, they take on some sepia too: at 0.10 the weight is 0.55 * 4 *
                 // 0.1 * 0.9, about 0.2.
                 return toneGrey(t, kSepia, 0.55);
               }});

  r.push_back({"Portrait", 33,
               "flattering skin: slightly warm, skin hues lighter and a little less saturated, reds "
               "turned toward orange, gentle S-curve, soft highlights, chroma 0.95",
               [h](Rgb c) {
                 c = warmth(c, 0.06, 0.01);
                 // The skin band lifts luma by up to 0.06, in proportion to chroma, so pale skin
                 // brightens less than a strong tan.
                 c = hueBands(c, {{h.skin, 25, 0.9, 0, 0.06}, {h.red, 20, 0.85, -10}, {h.magenta, 30, 0.85}});
                 c = onLuma(c, [](double y) {
                   return rollHighlights(liftBlacks(brighten(sCurve(y, 1.08), 0.06), 0.015), 0.8, 0.98);
                 });
                 c = splitTone(c, {0.55, 0.40, 0.40}, 0.1, {0.95, 0.80, 0.70}, 0.15, 0.5);
                 c = saturation(c, 0.95);
                 return c;
               }});

  r.push_back({"Rich colors", 33,
               "deep, full colour: vibrance 1.4, chroma 1.1, per-channel S-curve 1.2, slightly darker "
               "midtones",
               [](Rgb c) {
                 c = perChannel(c, [](double v) { return brighten(sCurve(v, 1.2), -0.08); });
                 // Near-greys gain almost 1.4 here and 1.1 below, about 1.54 in all; a colour
                 // whose channels span the full range gets only the 1.1.
                 c = vibrance(c, 1.4);
                 c = saturation(c, 1.1);
                 return c;
               }});

  r.push_back({"Vibrant light", 33,
               "bright and airy: midtones brightened, low contrast, soft highlights, vibrance 1.35, "
               "slightly warm",
               [](Rgb c) {
                 c = warmth(c, 0.03);
                 // The curve keeps 0.5, then the exponent 2^-0.35 (about 0.785) raises it to about
                 // 0.58, still below the 0.75 knee.
                 c = onLuma(c, [](double y) { return rollHighlights(brighten(sCurve(y, 0.95), 0.35), 0.75, 0.99); });
                 c = vibrance(c, 1.35);
                 c = perChannel(c, [](double v) { return liftBlacks(v, 0.025); });
                 return c;
               }});

  return r;
}

// A clamped value prints as eight characters, such as 0.500000. snprintf takes the decimal point
// from the C locale, so setting a locale with a decimal comma would break the tables.
void appendValue(std::string& out, double v) {
  char buf[32];
  v = clamp01(v);
  std::snprintf(buf, sizeof buf, "%.6f", v);
  out += buf;
}

std::string cubeText(const Recipe& recipe) {
  std::string out;
  // A line takes 27 bytes: three values of 8, two spaces and the line end. Size 33 needs 970,299
  // bytes plus the header. The cast widens the product before it grows.
  out.reserve(size_t(recipe.size) * recipe.size * recipe.size * 27 + 512);
  out += "# Pictaverne built-in colour table\n# ";
  out += recipe.summary;
  out += "\nTITLE \"";
  out += recipe.name;
  out += "\"\nLUT_3D_SIZE " + std::to_string(recipe.size) + "\n";
  out += "DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  const int n = recipe.size;
  // Blue is the outer loop and red the inner one because the format wants red fastest: the entry
  // for (r, g, b) is line r + n * g + n * n * b, counted from zero.
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        // Dividing by n - 1 makes the first and last points exactly 0 and 1, the ends of the
        // declared domain.
        const Rgb in{double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)};
        const Rgb o = clamp01(recipe.grade(in));
        appendValue(out, o.r);
        out += ' ';
        appendValue(out, o.g);
        out += ' ';
        appendValue(out, o.b);
        out += '\n';
      }
    }
  }
  return out;
}

bool writeFile(const fs::path& path, const std::string& text) { return rtl::writeFileAtomically(path, {text}); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--cubes")) {
    std::fprintf(stderr, "usage: %s OUTDIR [--cubes DIR]\n", argv[0]);
    return 2;
  }
  const fs::path outDir = argv[1];
  // Stays empty without --cubes, which is what turns off the loose files below.
  const fs::path cubeDir = argc == 4 ? fs::path(argv[3]) : fs::path();
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (!cubeDir.empty()) fs::create_directories(cubeDir, ec);

  const fs::path archive = outDir / "PICTAVERNE_LUTS.zip";
  fs::remove(archive, ec);  // libzip would otherwise add to an existing archive
  rtl::ZipWriter zip;
  std::string error;
  // The folder entry is added only if create succeeded; either failure leaves its message in
  // error.
  if (!zip.create(archive, &error) || !zip.addDirectory("Pictaverne_LUTs/", &error)) {
    std::fprintf(stderr, "pv-gen-luts: %s\n", error.c_str());
    return 1;
  }
  for (const Recipe& recipe : recipes()) {
    const std::string text = cubeText(recipe);
    const std::string file = std::string(recipe.name) + ".cube";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!zip.add("Pictaverne_LUTs/" + file, bytes, rtl::ZipCompression::Deflate, &error)) {
      std::fprintf(stderr, "pv-gen-luts: %s\n", error.c_str());
      return 1;
    }
    if (!cubeDir.empty() && !writeFile(cubeDir / file, text)) {
      std::fprintf(stderr, "pv-gen-luts: cannot write %s\n", (cubeDir / file).c_str());
      return 1;
    }
  }
  // libzip writes the archive out on closing, so a write error may show up only here and must fail
  // the build step.
  if (!zip.close(&error)) {
    std::fprintf(stderr, "pv-gen-luts: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
