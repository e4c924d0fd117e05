// Text through fontconfig + Pango + cairo. Pango objects are not thread-safe, so each thread keeps its own
// font maps; a reader/writer lock keeps font registration from changing fontconfig under a running lookup.
#include "text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace gfx {
namespace {

template <auto fn>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    fn(p);
  }
};
template <typename T, auto fn>
using Owned = std::unique_ptr<T, Deleter<fn>>;

using FcPatternPtr = Owned<FcPattern, FcPatternDestroy>;
using FcFontSetPtr = Owned<FcFontSet, FcFontSetDestroy>;
using FcObjectSetPtr = Owned<FcObjectSet, FcObjectSetDestroy>;
using PangoFontMapPtr = Owned<PangoFontMap, g_object_unref>;
using PangoContextPtr = Owned<PangoContext, g_object_unref>;
using PangoLayoutPtr = Owned<PangoLayout, g_object_unref>;
using FontDescPtr = Owned<PangoFontDescription, pango_font_description_free>;
using FontOptionsPtr = Owned<cairo_font_options_t, cairo_font_options_destroy>;
using CairoSurfacePtr = Owned<cairo_surface_t, cairo_surface_destroy>;
using CairoPtr = Owned<cairo_t, cairo_destroy>;

// Shared by every lookup; exclusive while a font file is being added to the configuration.
std::shared_mutex& fontLock() {
  static std::shared_mutex m;
  return m;
}
// Bumped when fonts are added, so each thread rebuilds its font maps (they cache font sets).
std::atomic<unsigned> fontGeneration{0};

void initFontconfig() {
  static std::once_flag once;
  std::call_once(once, [] { FcInit(); });
}

// Forces FreeType emboldening on every face a font map hands out.
void emboldenSubstitute(FcPattern* pattern, gpointer) {
  FcPatternDel(pattern, FC_EMBOLDEN);
  FcPatternAddBool(pattern, FC_EMBOLDEN, FcTrue);
}

PangoFontMap* threadFontMap(bool embolden) {
  struct Maps {
    unsigned generation = ~0u;
    PangoFontMapPtr plain, bold;
  };
  thread_local Maps maps;
  const unsigned gen = fontGeneration.load(std::memory_order_acquire);
  if (maps.generation != gen) {
    maps.plain.reset();
    maps.bold.reset();
    maps.generation = gen;
  }
  PangoFontMapPtr& map = embolden ? maps.bold : maps.plain;
  if (!map) {
    map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (embolden)
      pango_fc_font_map_set_default_substitute(PANGO_FC_FONT_MAP(map.get()), emboldenSubstitute, nullptr, nullptr);
  }
  return map.get();
}

}  // namespace

void prepareText() {
  initFontconfig();
  const std::shared_lock lock(fontLock());
  threadFontMap(false);
}

namespace {

std::string toString(const FcChar8* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// Family names compare as fontconfig does: ignoring case and blanks.
bool sameFamily(const FcChar8* a, const FcChar8* b) {
  const auto next = [](const FcChar8*& s) {
    while (*s == ' ') ++s;
    const int c = *s ? (*s >= 'A' && *s <= 'Z' ? *s + 32 : *s) : 0;
    if (*s) ++s;
    return c;
  };
  for (;;) {
    const int ca = next(a), cb = next(b);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Families the request accepts: itself plus the metric-compatible aliases fontconfig binds as strongly as the
// request, so that "Arial" is satisfied by a face with identical metrics; generic fallbacks are bound weakly.
std::vector<std::string> acceptedFamilies(FcPattern* substituted) {
  std::vector<std::string> out;
  FcPatternIter it;
  FcPatternIterStart(substituted, &it);
  if (!FcPatternFindIter(substituted, &it, FC_FAMILY)) return out;
  const int n = FcPatternIterValueCount(substituted, &it);
  for (int i = 0; i < n; ++i) {
    FcValue v;
    FcValueBinding binding;
    if (FcPatternIterGetValue(substituted, &it, i, &v, &binding) != FcResultMatch || v.type != FcTypeString) continue;
    if (i == 0 || binding != FcValueBindingWeak) out.push_back(toString(v.u.s));
  }
  return out;
}

std::optional<Typeface> matchLocked(std::string_view family, int weight, bool italic) {
  if (family.empty()) return std::nullopt;
  const std::string fam(family);
  FcPatternPtr pat(FcPatternCreate());
  FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  FcPatternAddInteger(pat.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pat.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  const std::vector<std::string> accepted = acceptedFamilies(pat.get());

  FcResult res = FcResultNoMatch;
  FcPatternPtr font(FcFontMatch(nullptr, pat.get(), &res));
  if (!font || res != FcResultMatch) return std::nullopt;

  const FcChar8* matched = nullptr;
  for (int i = 0; FcPatternGetString(font.get(), FC_FAMILY, i, const_cast<FcChar8**>(&matched)) == FcResultMatch; ++i) {
    for (const std::string& want : accepted) {
      if (!sameFamily(matched, reinterpret_cast<const FcChar8*>(want.c_str()))) continue;
      int faceWeight = FC_WEIGHT_REGULAR, faceSlant = FC_SLANT_ROMAN;
      FcPatternGetInteger(font.get(), FC_WEIGHT, 0, &faceWeight);
      FcPatternGetInteger(font.get(), FC_SLANT, 0, &faceSlant);
      // fontconfig's own synthesis relabels a plain face as bold/oblique and marks it with emboldening or a
      // shear matrix; those marks tell that the face itself lacks the style.
      FcBool emboldened = FcFalse;
      FcPatternGetBool(font.get(), FC_EMBOLDEN, 0, &emboldened);
      FcMatrix* shearM = nullptr;
      const bool sheared = FcPatternGetMatrix(font.get(), FC_MATRIX, 0, &shearM) == FcResultMatch && shearM &&
                           (shearM->xy != 0 || shearM->yx != 0);
      Typeface tf;
      // The name that matched, not the face's first one: "Inter Display Medium" must keep selecting Medium.
      tf.family = toString(matched);
      tf.weight = weight;
      tf.italic = italic;
      tf.synthBold = weight >= 700 && (emboldened || faceWeight < FC_WEIGHT_DEMIBOLD);
      tf.synthItalic = italic && (sheared || faceSlant == FC_SLANT_ROMAN);
      return tf;
    }
  }
  return std::nullopt;
}

FontOptionsPtr unhintedOptions() {
  FontOptionsPtr o(cairo_font_options_create());
  cairo_font_options_set_hint_style(o.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(o.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_subpixel_order(o.get(), CAIRO_SUBPIXEL_ORDER_DEFAULT);
  return o;
}

FontDescPtr describe(const Font& f) {
  FontDescPtr d(pango_font_description_new());
  pango_font_description_set_family(d.get(), f.face.family.c_str());
  // A face marked for synthesis is the plain face: ask for it as such so that fontconfig adds no
  // emboldening or slant of its own; ours comes from `embolden` and `skewX`.
  const int weight = f.face.synthBold ? 400 : std::clamp(f.face.weight, 100, 1000);
  pango_font_description_set_weight(d.get(), PangoWeight(weight));
  pango_font_description_set_style(d.get(),
                                   f.face.italic && !f.face.synthItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d.get(), std::max(0.0, double(f.sizePx)) * PANGO_SCALE);
  return d;
}

// Pango warns on stderr about malformed UTF-8 (and NUL bytes); script strings may hold either, so bad
// sequences become U+FFFD first.
std::string validUtf8(std::string_view in) {
  if (in.size() > size_t(INT32_MAX / 4)) in = in.substr(0, size_t(INT32_MAX / 4));
  if (g_utf8_validate_len(in.data(), in.size(), nullptr)) return std::string(in);
  const Owned<gchar, g_free> fixed(g_utf8_make_valid(in.data(), gssize(in.size())));
  std::string out;
  for (const char* p = fixed.get(); *p; ++p) out.push_back(*p);
  return out;
}

// One line of text laid out on this thread's font map; the context is private to the layout.
struct Line {
  PangoContextPtr context;
  PangoLayoutPtr layout;
  PangoLayoutLine* line = nullptr;  // owned by layout
};

Line layOut(std::string_view utf8, const Font& f) {
  Line l;
  l.context.reset(pango_font_map_create_context(threadFontMap(f.embolden)));
  pango_cairo_context_set_font_options(l.context.get(), unhintedOptions().get());
  pango_context_set_round_glyph_positions(l.context.get(), FALSE);
  l.layout.reset(pango_layout_new(l.context.get()));
  pango_layout_set_single_paragraph_mode(l.layout.get(), TRUE);
  pango_layout_set_width(l.layout.get(), -1);
  pango_layout_set_font_description(l.layout.get(), describe(f).get());
  const std::string text = validUtf8(utf8);
  pango_layout_set_text(l.layout.get(), text.data(), int(text.size()));
  l.line = pango_layout_get_line_readonly(l.layout.get(), 0);
  return l;
}

cairo_matrix_t toCairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.tx, m.ty);
  return c;
}

// x' = x + skew * y: with a negative skew, glyph tops (y < 0) move right.
cairo_matrix_t shear(float skewX) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, 1, 0, skewX, 1, 0, 0);
  return c;
}

Rect pangoRect(const PangoRectangle& r) {
  const float s = 1.0f / PANGO_SCALE;
  return Rect::xywh(float(r.x) * s, float(r.y) * s, float(r.width) * s, float(r.height) * s);
}

// Ink bounds of the sheared outlines (the shear of the upright box would overstate them).
Rect skewedInk(const Line& l, float skewX) {
  const CairoSurfacePtr surf(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  const CairoPtr cr(cairo_create(surf.get()));
  const cairo_matrix_t sh = shear(skewX);
  cairo_set_matrix(cr.get(), &sh);
  pango_cairo_update_context(cr.get(), l.context.get());
  pango_layout_context_changed(l.layout.get());
  cairo_move_to(cr.get(), 0, 0);
  pango_cairo_layout_line_path(cr.get(), pango_layout_get_line_readonly(l.layout.get(), 0));
  cairo_identity_matrix(cr.get());
  double x1, y1, x2, y2;
  cairo_path_extents(cr.get(), &x1, &y1, &x2, &y2);
  if (!(x2 > x1) || !(y2 > y1)) return {};
  return {float(x1), float(y1), float(x2), float(y2)};
}

}  // namespace

std::optional<Typeface> matchTypeface(std::string_view family, int weight, bool italic) {
  initFontconfig();
  const std::shared_lock lock(fontLock());
  return matchLocked(family, weight, italic);
}

Typeface defaultTypeface() {
  static const Typeface kFace = [] {
    initFontconfig();
    const std::shared_lock lock(fontLock());
    if (auto tf = matchLocked("sans-serif", 400, false)) return *tf;
    // No family at all answers "sans-serif" (a bare system): Pango still substitutes whatever exists.
    return Typeface{"sans-serif", 400, false, false, false};
  }();
  return kFace;
}

Typeface typefaceOrFallback(std::string_view family, int weight, bool italic) {
  if (auto tf = matchTypeface(family, weight, italic)) return *tf;
  if (auto tf = matchTypeface("Arial", weight, italic)) return *tf;
  if (auto tf = matchTypeface(defaultTypeface().family, weight, italic)) return *tf;
  Typeface tf = defaultTypeface();
  tf.weight = weight;
  tf.italic = italic;
  tf.synthBold = weight >= 700;
  tf.synthItalic = italic;
  return tf;
}

float Font::measure(std::string_view utf8, Rect* inkBounds) const {
  if (inkBounds) *inkBounds = {};
  if (utf8.empty()) return 0;
  initFontconfig();
  const std::shared_lock lock(fontLock());
  const Line l = layOut(utf8, *this);
  PangoRectangle ink, logical;
  pango_layout_line_get_extents(l.line, &ink, &logical);
  if (inkBounds) {
    if (skewX != 0) *inkBounds = skewedInk(l, skewX);
    else if (ink.width > 0 && ink.height > 0) *inkBounds = pangoRect(ink);
  }
  return float(logical.width) / PANGO_SCALE;
}

void Font::metrics(float* ascent, float* descent) const {
  initFontconfig();
  const std::shared_lock lock(fontLock());
  const PangoContextPtr ctx(pango_font_map_create_context(threadFontMap(embolden)));
  pango_cairo_context_set_font_options(ctx.get(), unhintedOptions().get());
  const FontDescPtr desc = describe(*this);
  const Owned<PangoFontMetrics, pango_font_metrics_unref> m(pango_context_get_metrics(ctx.get(), desc.get(), nullptr));
  if (ascent) *ascent = m ? -float(pango_font_metrics_get_ascent(m.get())) / PANGO_SCALE : 0;
  if (descent) *descent = m ? float(pango_font_metrics_get_descent(m.get())) / PANGO_SCALE : 0;
}

CoverageMask rasterizeText(std::string_view utf8, Point origin, const Font& font, const Matrix& m, IRect clip) {
  CoverageMask mask;
  if (utf8.empty() || clip.empty()) return mask;
  initFontconfig();
  const std::shared_lock lock(fontLock());
  const Line l = layOut(utf8, font);

  // Text space (baseline origin at 0,0) -> device: shear, move to origin, then the caller's matrix.
  cairo_matrix_t toDevice = shear(font.skewX);
  const cairo_matrix_t place = toCairo(Matrix::translate(origin.x, origin.y).then(m));
  cairo_matrix_multiply(&toDevice, &toDevice, &place);

  PangoRectangle ink;
  pango_layout_line_get_extents(l.line, &ink, nullptr);
  if (ink.width <= 0 || ink.height <= 0) return mask;
  const Rect r = pangoRect(ink);
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const auto& [px, py] : {std::pair{r.l, r.t}, {r.r, r.t}, {r.l, r.b}, {r.r, r.b}}) {
    double x = px, y = py;
    cairo_matrix_transform_point(&toDevice, &x, &y);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return mask;
  // Glyph extents are tight; anti-aliasing and emboldening may reach a little further.
  const double pad = 2 + (font.embolden ? font.sizePx / 16.0 : 0);
  const double lim = 1 << 30;
  const auto clampD = [&](double v) { return std::clamp(v, -lim, lim); };
  const int bx0 = int(std::floor(clampD(x0 - pad))), by0 = int(std::floor(clampD(y0 - pad)));
  const int bx1 = int(std::ceil(clampD(x1 + pad))), by1 = int(std::ceil(clampD(y1 + pad)));
  const IRect area = IRect{bx0, by0, bx1 - bx0, by1 - by0}.intersect(clip);
  if (area.empty()) return mask;

  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, area.w);
  std::vector<uint8_t> pixels(size_t(stride) * size_t(area.h), 0);
  const CairoSurfacePtr surf(
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8, area.w, area.h, stride));
  if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) return mask;
  {
    const CairoPtr cr(cairo_create(surf.get()));
    cairo_translate(cr.get(), -area.x, -area.y);
    cairo_transform(cr.get(), &toDevice);
    pango_cairo_update_context(cr.get(), l.context.get());
    pango_layout_context_changed(l.layout.get());
    // Filling the outlines keeps fractional positions: cairo's glyph cache would snap each glyph to whole
    // pixels, so text would jitter as it moves and measured bounds would be off by up to half a pixel.
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_move_to(cr.get(), 0, 0);
    pango_cairo_layout_line_path(cr.get(), pango_layout_get_line_readonly(l.layout.get(), 0));
    cairo_fill(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return mask;
  }
  cairo_surface_flush(surf.get());

  mask.bounds = area;
  mask.a8.resize(size_t(area.w) * size_t(area.h));
  for (int y = 0; y < area.h; ++y)
    std::memcpy(mask.a8.data() + size_t(y) * size_t(area.w), pixels.data() + size_t(y) * size_t(stride),
                size_t(area.w));
  return mask;
}

std::vector<std::string> fontFamilies() {
  initFontconfig();
  const std::shared_lock lock(fontLock());
  const FcPatternPtr pat(FcPatternCreate());
  const FcObjectSetPtr os(FcObjectSetBuild(FC_FAMILY, nullptr));
  const FcFontSetPtr set(FcFontList(nullptr, pat.get(), os.get()));
  std::vector<std::string> out;
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* fam = nullptr;
    for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch; ++k)
      out.push_back(toString(fam));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool registerFontFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  initFontconfig();
  const std::unique_lock lock(fontLock());
  const std::string p = file.string();
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(p.c_str()))) return false;
  fontGeneration.fetch_add(1, std::memory_order_release);
  return true;
}

}  // namespace gfx
