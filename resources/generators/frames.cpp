// Picture frames: an opaque border round a fully transparent, centred rectangular opening. They
// are applied as nine-patches, so every side is uniform along its length (its pattern runs along
// it) and the corners carry what is special: mitres, rosettes, photo corners.
//   FrameList/1 carved walnut        FrameList/5 deckled hand-made paper
//   FrameList/2 gilded ornament      FrameList/6 photo corners on an album page
//   (also Frame, the default)        FrameList/7 painted canvas edge
//   FrameList/3 black frame, white mat   FrameList/8 nothing (100x100, transparent)
//   FrameList/4 instant-photo border
#include "resources/generators/assets.h"

namespace pv::gen {

namespace {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};
inline Rgba rgb(float r, float g, float b) { return {r, g, b, 255}; }
inline Rgba mix(const Rgba& p, const Rgba& q, float t) {
  return {lerp(p.r, q.r, t), lerp(p.g, q.g, t), lerp(p.b, q.b, t), lerp(p.a, q.a, t)};
}
inline Rgba scale(const Rgba& p, float k) { return {p.r * k, p.g * k, p.b * k, p.a}; }
inline Rgba add(const Rgba& p, float v) { return {p.r + v, p.g + v, p.b + v, p.a}; }

enum Side { Top, Right, Bottom, Left };

// Where a border pixel lies: on which side (split by the mitre), how far across the moulding
// (0 at the outer edge, 1 at the opening), and where along the side.
struct Site {
  Side side;
  float t;         // across, 0..1
  float depth;     // pixels from the outer edge
  float width;     // the side's width in pixels
  float along;     // pixels along the side (x on top and bottom, y on left and right)
  float mitre;     // pixels from the mitre line (small near the joint)
  float inX, inY;  // unit vector pointing across the side toward the opening
};

struct Frame {
  int w, h;
  int l, t, r, b;  // border widths
};

bool inOpening(const Frame& f, int x, int y) { return x >= f.l && x < f.w - f.r && y >= f.t && y < f.h - f.b; }

Site locate(const Frame& f, float px, float py) {
  const float d[4] = {py, float(f.w) - px, float(f.h) - py, px};
  const float wd[4] = {float(f.t), float(f.r), float(f.b), float(f.l)};
  int best = 0;
  float bn = 1e9f, sn = 1e9f;  // nearest and second nearest side, in border widths
  for (int i = 0; i < 4; ++i) {
    const float n = d[i] / wd[i];
    if (n < bn) {
      sn = bn;
      bn = n;
      best = i;
    } else if (n < sn) {
      sn = n;
    }
  }
  static const float kDirs[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  Site s;
  s.side = Side(best);
  s.t = bn;
  s.depth = d[best];
  s.width = wd[best];
  s.along = (best == Top || best == Bottom) ? px : py;
  s.mitre = (sn - bn) * wd[best];
  s.inX = kDirs[best][0];
  s.inY = kDirs[best][1];
  return s;
}

// Light from the top left, a little above the picture plane.
struct Light {
  float x = -0.52f, y = -0.58f, z = 0.63f;
};

// Lambert and Blinn terms for a height field whose slope across the side is `slope` (height per
// pixel toward the opening) and along it `slopeAlong`.
struct Lit {
  float diffuse, spec;
};
Lit light(const Site& s, float slope, float slopeAlong, float shininess) {
  // Gradient in picture coordinates.
  const float alongX = s.inY != 0 ? 1.0f : 0.0f, alongY = s.inX != 0 ? 1.0f : 0.0f;
  const float gx = slope * s.inX + slopeAlong * alongX, gy = slope * s.inY + slopeAlong * alongY;
  const float nl = 1.0f / std::sqrt(gx * gx + gy * gy + 1);
  const float nx = -gx * nl, ny = -gy * nl, nz = nl;
  const Light lamp;
  const float diffuse = std::max(0.0f, nx * lamp.x + ny * lamp.y + nz * lamp.z);
  // Half vector between the light and a viewer straight above.
  float hx = lamp.x, hy = lamp.y, hz = lamp.z + 1;
  const float hl = 1.0f / std::sqrt(hx * hx + hy * hy + hz * hz);
  hx *= hl;
  hy *= hl;
  hz *= hl;
  const float spec = std::pow(std::max(0.0f, nx * hx + ny * hy + nz * hz), shininess);
  return {diffuse, spec};
}

// A moulding's cross-section as a table of heights (in pixels) over t in [0, 1], with its slope.
class Profile {
public:
  Profile(int samples, const std::function<float(float t)>& height) : h_(size_t(samples) + 1) {
    for (int i = 0; i <= samples; ++i) h_[size_t(i)] = height(float(i) / float(samples));
  }
  float height(float t) const {
    const float f = clamp01(t) * float(h_.size() - 1);
    const int i = std::min(int(f), int(h_.size()) - 2);
    return lerp(h_[size_t(i)], h_[size_t(i) + 1], f - float(i));
  }
  // Slope in height units per unit of t.
  float slope(float t) const {
    const float e = 1.0f / float(h_.size() - 1);
    return (height(t + e) - height(t - e)) / (2 * e);
  }

private:
  std::vector<float> h_;
};

// Half-round bump of height 1 over [a, b].
inline float bead(float t, float a, float b) {
  if (t <= a || t >= b) return 0;
  const float u = (t - a) / (b - a) * 2 - 1;
  return std::sqrt(1 - u * u);
}

Raster render(const Frame& f, const std::function<Rgba(const Site&, int x, int y)>& border) {
  Raster out(f.w, f.h, 4);
  forRows(f.h, [&](int y) {
    uint8_t* row = out.row(y);
    for (int x = 0; x < f.w; ++x) {
      if (inOpening(f, x, y)) continue;  // stays transparent
      const Rgba c = border(locate(f, x + 0.5f, y + 0.5f), x, y);
      const float a = clamp01(c.a / 255.0f);
      row[4 * x + 0] = a > 0 ? to8(c.r) : 0;
      row[4 * x + 1] = a > 0 ? to8(c.g) : 0;
      row[4 * x + 2] = a > 0 ? to8(c.b) : 0;
      row[4 * x + 3] = to8(c.a);
    }
  });
  return out;
}

Frame uniform(int w, int h, float fraction) {
  const int b = int(std::lround(fraction * float(std::min(w, h))));
  return {w, h, b, b, b, b};
}

// The dark hairline where two mitred pieces meet.
float seam(const Site& s) { return 0.55f + 0.45f * smoothstep(0.4f, 1.8f, s.mitre); }

// ---- 1: carved walnut ---------------------------------------------------------------------------

Raster carvedWood() {
  const Frame f = uniform(2225, 2196, 0.12f);
  const uint32_t seed = 0xf4a30001u;
  const float border = float(f.l);
  const Profile prof(512, [&](float t) {
    float h = 0;
    h += 0.9f * smoothstep(0.0f, 0.09f, t);                     // rounded outer lip
    h -= 0.25f * smoothstep(0.12f, 0.16f, t);                   // step down to the panel
    h += 0.35f * bead(t, 0.30f, 0.42f);                         // carved bead
    h -= 0.35f * std::sin(kPi * clamp01((t - 0.46f) / 0.30f));  // cove
    h -= 0.1f * smoothstep(0.76f, 0.80f, t);
    h += 0.12f * bead(t, 0.80f, 0.86f);      // small inner bead
    h -= 0.5f * smoothstep(0.87f, 1.0f, t);  // bevel down to the sight edge
    return h * border * 0.22f;
  });
  const Rgba pale = rgb(160, 104, 60), dark = rgb(78, 44, 24);
  return render(f, [&](const Site& s, int, int) {
    // Grain runs along each piece: rings of a log cut lengthwise, warped.
    const float warp = 22.0f * fbm(seed, s.along / 420.0f, s.depth / 90.0f, 3);
    const float ring = (s.depth + warp + float(s.side) * 37.0f) / 13.0f;
    const float late = std::pow(0.5f + 0.5f * std::sin(2 * kPi * ring), 4.0f);
    const float pores = fbm(seed + 1 + uint32_t(s.side), s.along / 70.0f, s.depth / 1.6f, 2);
    Rgba c = mix(pale, dark, clamp01(0.25f + 0.5f * late + 0.3f * pores));
    // The bead is carved as a twisted rope: a ripple of amplitude kAmplitude whose crests run slantwise.
    float slope = prof.slope(s.t) / s.width, slopeAlong = 0;
    if (s.t > 0.30f && s.t < 0.42f) {
      constexpr float kAmplitude = 2.5f, kPitch = 26.0f, kTurns = 0.8f;
      const float phase = 2 * kPi * (s.along / kPitch + (s.t - 0.30f) / 0.12f * kTurns);
      const float k = kAmplitude * bead(s.t, 0.30f, 0.42f) * std::cos(phase) * 2 * kPi;
      slopeAlong = k / kPitch;
      slope += k * kTurns / (0.12f * s.width);
    }
    const Lit l = light(s, slope, slopeAlong, 28);
    c = scale(c, (0.32f + 0.95f * l.diffuse) * seam(s));
    return add(c, 55.0f * l.spec);
  });
}

// ---- 2: gilded ornament ---------------------------------------------------------------------------

// Raised motif repeated along the ornament band: a boss ringed by leaves.
float motif(float a, float v) {
  const float rho = std::sqrt(a * a + v * v);
  const float theta = std::atan2(v, a);
  const float boss = std::sqrt(std::max(0.0f, 1 - (rho / 0.28f) * (rho / 0.28f)));
  const float leaves = std::exp(-((rho - 0.62f) / 0.13f) * ((rho - 0.62f) / 0.13f)) *
                       (0.55f + 0.45f * std::cos(6 * theta));
  return 0.8f * boss + 0.55f * leaves;
}

// Rosette on the corner: petals round a dome.
float rosette(float dx, float dy, float r) {
  const float rho = std::sqrt(dx * dx + dy * dy) / r;
  if (rho >= 1) return 0;
  const float theta = std::atan2(dy, dx);
  const float dome = std::sqrt(std::max(0.0f, 1 - (rho / 0.35f) * (rho / 0.35f)));
  const float petals = (1 - rho) * (0.6f + 0.4f * std::cos(8 * theta)) * smoothstep(0.25f, 0.45f, rho);
  return 1.1f * dome + 1.2f * petals;
}

Raster gilded() {
  const Frame f = uniform(2244, 2424, 0.13f);
  const uint32_t seed = 0xf4a30002u;
  const float border = float(f.l);
  const float period = border * 0.42f, beadPeriod = border * 0.065f;
  const Profile base(512, [&](float t) {
    float h = 0.8f * smoothstep(0.0f, 0.06f, t) + 0.35f * bead(t, 0.0f, 0.08f);
    h -= 0.3f * std::sin(kPi * clamp01((t - 0.07f) / 0.08f));  // hollow behind the rim
    h += 0.1f * smoothstep(0.52f, 0.56f, t);                   // frieze
    h -= 0.25f * smoothstep(0.74f, 0.78f, t);
    h += 0.35f * std::sin(kPi * clamp01((t - 0.77f) / 0.14f)) * (1 - clamp01((t - 0.84f) / 0.07f) * 0.6f);  // ogee
    h -= 0.55f * smoothstep(0.9f, 1.0f, t);  // sight edge
    return h;
  });
  // Full relief (base plus ornament) in pixels at a site; the corner carries a rosette instead.
  auto relief = [&](float t, float along, float cornerDx, float cornerDy, bool corner) {
    float h = base.height(t);
    if (t > 0.15f && t < 0.51f) {
      const float v = (t - 0.33f) / 0.18f;
      const float a = (along / period - std::floor(along / period)) * 2 - 1;
      h += 0.45f * motif(a * 1.1f, v) * smoothstep(1.0f, 0.85f, std::fabs(v));
    }
    if (t > 0.60f && t < 0.73f) {  // pearl beading
      const float a = (along / beadPeriod - std::floor(along / beadPeriod)) * 2 - 1;
      const float v = (t - 0.665f) / 0.065f;
      h += 0.3f * std::sqrt(std::max(0.0f, 1 - a * a - v * v));
    }
    if (corner) {
      const float r = border * 0.3f;
      const float ro = rosette(cornerDx, cornerDy, r);
      if (ro > 0) h = std::max(h, base.height(0.33f) + 0.5f * ro);
    }
    return h * border * 0.18f;
  };
  const Rgba deep = rgb(92, 58, 18), mid = rgb(196, 146, 58), bright = rgb(255, 232, 150);
  const float cx0 = border * 0.33f;  // rosette centre, from each outer edge
  return render(f, [&](const Site& s, int x, int y) {
    const float px = x + 0.5f, py = y + 0.5f;
    const float rcx = px < f.w / 2 ? cx0 : f.w - cx0, rcy = py < f.h / 2 ? cx0 : f.h - cx0;
    const bool corner = std::fabs(px - rcx) < border * 0.32f && std::fabs(py - rcy) < border * 0.32f;
    // Slopes by central differences of the full relief in picture coordinates.
    auto at = [&](float qx, float qy) {
      const Site q = locate(f, qx, qy);
      return relief(q.t, q.along, qx - rcx, qy - rcy, corner);
    };
    const float gx = (at(px + 1, py) - at(px - 1, py)) / 2, gy = (at(px, py + 1) - at(px, py - 1)) / 2;
    // Express the gradient along and across the side for the shared lighting.
    const float across = gx * s.inX + gy * s.inY;
    const float alongG = s.inY != 0 ? gx : gy;
    const Lit l = light(s, across, alongG, 18);
    const float hNorm = at(px, py) / (border * 0.18f);
    const float occlusion = 0.55f + 0.45f * smoothstep(-0.2f, 0.9f, hNorm);
    const float tone = clamp01((0.2f + 0.85f * l.diffuse) * occlusion);
    Rgba c = tone < 0.55f ? mix(deep, mid, tone / 0.55f) : mix(mid, bright, (tone - 0.55f) / 0.45f);
    c = add(c, 120.0f * l.spec);
    // Worn gilding: the red bole shows faintly on the high edges, and a fine stipple on the frieze.
    const float wear = smoothstep(0.55f, 0.8f, fbm(seed, px / 40.0f, py / 40.0f, 3)) * smoothstep(0.6f, 1.0f, hNorm);
    c = mix(c, rgb(150, 70, 40), 0.35f * wear);
    if (s.t > 0.51f && s.t < 0.6f) c = scale(c, 0.9f + 0.1f * unitHash(seed + 1, x / 3, y / 3));
    return std::hypot(px - rcx, py - rcy) < border * 0.3f ? c : scale(c, seam(s));
  });
}

// ---- 3: black gallery frame with a white mat ----------------------------------------------------

Raster galleryMat() {
  const Frame f = uniform(1122, 1212, 0.14f);
  const uint32_t seed = 0xf4a30003u;
  const float blackEnd = 0.3f, bevelStart = 0.95f;
  const Profile prof(512, [&](float t) {
    if (t < blackEnd) return 6.0f * std::sqrt(std::max(0.0f, 1 - std::pow((t - 0.12f) / 0.2f, 2.0f))) + 4.0f;
    if (t < bevelStart) return 2.0f;
    return 2.0f - 2.0f * (t - bevelStart) / (1 - bevelStart);
  });
  return render(f, [&](const Site& s, int x, int y) {
    const Lit l = light(s, prof.slope(s.t) / s.width, 0, 40);
    if (s.t < blackEnd) {
      Rgba c = rgb(24, 24, 26);
      c = add(c, 55.0f * l.diffuse + 140.0f * l.spec);
      return scale(c, seam(s));
    }
    if (s.t >= bevelStart) {  // the mat's cut core, lit by its slope
      return add(rgb(214, 210, 198), 50.0f * l.diffuse);
    }
    // Mat board with a fine tooth, in the shadow of the frame at the top and the left.
    const float grain = valueNoise(seed, x / 1.6f, y / 1.6f) - 0.5f;
    const float mottle = fbm(seed + 1, x / 90.0f, y / 90.0f, 3);
    Rgba c = rgb(244 + 5 * mottle + 6 * grain, 243 + 5 * mottle + 6 * grain, 238 + 5 * mottle + 6 * grain);
    const float fromFrame = s.depth - blackEnd * s.width;
    const float facing = std::max(0.0f, -(s.inX * Light{}.x + s.inY * Light{}.y));  // sides the light comes over
    c = scale(c, 1 - 0.22f * facing * std::exp(-fromFrame / 7.0f) - 0.05f * std::exp(-fromFrame / 3.0f));
    return c;
  });
}

// ---- 4: instant-photo border ----------------------------------------------------------------------

Raster instantPhoto() {
  const int w = 816, h = 1456;
  const int side = int(std::lround(0.082f * w));
  const Frame f{w, h, side, side, side, int(std::lround(0.165f * h))};
  const uint32_t seed = 0xf4a30004u;
  return render(f, [&](const Site& s, int x, int y) {
    const float grain = valueNoise(seed, x / 1.5f, y / 1.5f) - 0.5f;
    const float sheen = fbm(seed + 1, x / 300.0f, y / 300.0f, 2);
    Rgba c = rgb(247 + 3 * sheen + 4 * grain, 246 + 3 * sheen + 4 * grain, 240 + 3 * sheen + 4 * grain);
    // The picture sits a little below the white face: a soft inner shadow on the top and left,
    // a thin edge all round; the card's own edge is a shade darker.
    const float fromOpening = s.width - s.depth;
    const float facing = std::max(0.0f, -(s.inX * Light{}.x + s.inY * Light{}.y));
    c = scale(c, 1 - 0.10f * std::exp(-fromOpening / 2.0f) - 0.06f * facing * std::exp(-fromOpening / 5.0f));
    c = scale(c, 1 - 0.07f * std::exp(-s.depth / 1.5f));
    return c;
  });
}

// ---- 5: deckled hand-made paper ---------------------------------------------------------------------

Raster deckledPaper() {
  const Frame f = uniform(2260, 3000, 0.12f);
  const uint32_t seed = 0xf4a30005u;
  // How far the torn edge stands back from the opening, along each side.
  auto deckle = [&](int side, float along) {
    const float n = fbm(seed + uint32_t(side), along / 55.0f, 0.5f, 4);
    return 18.0f + 16.0f * n + 6.0f * gradientNoise(seed + 9 + uint32_t(side), along / 9.0f, 1.5f);
  };
  return render(f, [&](const Site& s, int x, int y) {
    const float px = x + 0.5f, py = y + 0.5f;
    // Distances outward from the opening along x and y (zero when level with it).
    const float ox = std::max({float(f.l) - px, px - float(f.w - f.r), 0.0f});
    const float oy = std::max({float(f.t) - py, py - float(f.h - f.b), 0.0f});
    const int sideX = px < f.w / 2 ? Left : Right, sideY = py < f.h / 2 ? Top : Bottom;
    const float fibre = 3.0f * (valueNoise(seed + 20, px / 2.0f, py / 2.0f) - 0.5f);
    const float ex = ox > 0 ? ox - deckle(sideX, py) + fibre : -1e9f;
    const float ey = oy > 0 ? oy - deckle(sideY, px) + fibre : -1e9f;
    const float e = std::max(ex, ey);  // > 0 on the paper
    const float alpha = smoothstep(-1.5f, 4.0f, e);
    if (alpha <= 0) return Rgba{};
    // Cream paper, mottled, with faint fibres; thinner and lighter toward the torn edge.
    const float mottle = fbm(seed + 30, px / 160.0f, py / 160.0f, 4);
    const float fibres = ridged(seed + 31, px / 30.0f, py / 30.0f, 2);
    const float tooth = valueNoise(seed + 32, px / 2.2f, py / 2.2f) - 0.5f;
    const float k = 10 * mottle - 9 * smoothstep(0.75f, 0.95f, fibres) + 6 * tooth;
    Rgba c = rgb(236 + k, 227 + k, 205 + k);
    c = add(c, 10.0f * (1 - smoothstep(0.0f, 10.0f, e)));
    c = scale(c, 1 - 0.05f * std::exp(-s.depth / 2.0f));  // the straight-cut outer edge
    c.a = 255.0f * alpha;
    return c;
  });
}

// ---- 6: photo corners on an album page --------------------------------------------------------------

// Pocket's right-angle corner, outside the opening's corner, and its leg length: the pockets reach
// 24 pixels into the opening's corners.
constexpr float kPocketInset = 28.0f, kPocketLeg = 80.0f;

Raster photoCorners() {
  const Frame f = uniform(1100, 1100, 0.14f);
  const uint32_t seed = 0xf4a30006u;
  const float border = float(f.l);
  const float inset = kPocketInset, leg = kPocketLeg;
  return render(f, [&](const Site& s, int x, int y) {
    const float px = x + 0.5f, py = y + 0.5f;
    // Album page: aged cream card with a felt-like grain and foxing clouds.
    const float felt = fbm(seed, px / 6.0f, py / 6.0f, 3);
    const float cloud = fbm(seed + 1, px / 200.0f, py / 200.0f, 3);
    const float k = 10 * felt + 9 * cloud;
    Rgba c = rgb(214 + k, 202 + k, 176 + 0.8f * k);
    // An embossed line framing the page.
    const float line = std::fabs(s.depth - 0.38f * s.width);
    c = add(c, 14.0f * (smoothstep(1.6f, 0.4f, line) * (s.inX + s.inY < 0 ? 1.0f : -0.7f)));
    // The photo's corner sits in a pocket of paper: a right triangle in each corner of the opening.
    const float cx = px < f.w / 2 ? px : float(f.w) - px, cy = py < f.h / 2 ? py : float(f.h) - py;
    const float u = cx - (border - inset), v = cy - (border - inset);  // from the pocket's right angle, inward
    if (u > -6 && v > -6 && u + v < leg + 6) {
      const float edgeDist = std::min({u, v, (leg - u - v) / 1.41421f});
      if (edgeDist > -1) {
        const float a = smoothstep(-1.0f, 0.8f, edgeDist);
        const float ridge = smoothstep(2.5f, 0.0f, std::fabs((leg - u - v) / 1.41421f - 5));
        Rgba pocket = rgb(22, 20, 19);
        pocket = add(pocket, 30.0f * ridge + 8.0f * fbm(seed + 2, px / 3.0f, py / 3.0f, 2));
        // The folded hypotenuse catches the light on the top-left corners.
        const bool lit = (px < f.w / 2) == (py < f.h / 2);
        pocket = add(pocket, (lit ? 18.0f : 6.0f) * smoothstep(3.0f, 0.0f, (leg - u - v) / 1.41421f));
        c = mix(c, pocket, a);
      } else {
        c = scale(c, 0.8f);  // the pocket's soft shadow on the page
      }
    }
    return c;
  });
}

// The pocket also covers the opening's corner, so that part is drawn after the opening is cut.
Raster photoCornersWithPockets() {
  Raster r = photoCorners();
  const Frame f = uniform(1100, 1100, 0.14f);
  const float border = float(f.l), inset = kPocketInset, leg = kPocketLeg;
  forRows(f.h, [&](int y) {
    uint8_t* row = r.row(y);
    for (int x = 0; x < f.w; ++x) {
      if (!inOpening(f, x, y)) continue;
      const float px = x + 0.5f, py = y + 0.5f;
      const float cx = px < f.w / 2 ? px : float(f.w) - px, cy = py < f.h / 2 ? py : float(f.h) - py;
      const float u = cx - (border - inset), v = cy - (border - inset);
      const float edge = (leg - u - v) / 1.41421f;
      if (edge <= -1) continue;
      const float a = smoothstep(-1.0f, 0.8f, edge);
      const bool lit = (px < f.w / 2) == (py < f.h / 2);
      const float k = 22 + 30 * smoothstep(2.5f, 0.0f, std::fabs(edge - 5)) +
                      (lit ? 18.0f : 6.0f) * smoothstep(3.0f, 0.0f, edge);
      row[4 * x + 0] = to8(k);
      row[4 * x + 1] = to8(k - 2);
      row[4 * x + 2] = to8(k - 3);
      row[4 * x + 3] = to8(255 * a);
    }
  });
  return r;
}

// ---- 7: painted canvas edge ---------------------------------------------------------------------------

Raster paintedCanvas() {
  const Frame f = uniform(1957, 2331, 0.1f);
  const uint32_t seed = 0xf4a30007u;
  const float pitch = 7.0f;
  return render(f, [&](const Site& s, int x, int y) {
    const float px = x + 0.5f, py = y + 0.5f;
    // Primed canvas: a plain weave under the gesso.
    const float wx = std::sin(kPi * px / pitch), wy = std::sin(kPi * py / pitch);
    const bool over = (int(px / pitch) + int(py / pitch)) & 1;
    const float weave = over ? std::fabs(wx) * (0.7f + 0.3f * std::fabs(wy))
                             : std::fabs(wy) * (0.7f + 0.3f * std::fabs(wx));
    Rgba c = rgb(226, 218, 200);
    c = scale(c, 0.86f + 0.14f * weave);
    // Paint laid along the side in strokes: full at the outer edge, ending raggedly toward the
    // opening, thin where the bristles ran dry.
    const float reach = s.width * (0.72f + 0.18f * fbm(seed + uint32_t(s.side), s.along / 180.0f, 0.5f, 3));
    const float streak = fbm(seed + 10, s.along / 220.0f, s.depth / 4.0f, 3);
    const float cover = smoothstep(reach + 6, reach - 10, s.depth + 14.0f * streak) *
                        smoothstep(-0.55f, -0.1f, streak + 0.35f * smoothstep(reach * 0.5f, reach, s.depth));
    const float tint = fbm(seed + 20, s.along / 260.0f, s.depth / 60.0f, 3);
    Rgba paint = mix(rgb(36, 58, 72), rgb(70, 96, 104), 0.5f + 0.6f * tint);
    // Bristle ridges in the paint catch the light.
    const float ridge = fbm(seed + 10, s.along / 220.0f, (s.depth + 1) / 4.0f, 3) - streak;
    const Lit l = light(s, ridge * 1.5f, 0, 20);
    paint = add(scale(paint, 0.8f + 0.35f * l.diffuse), 12.0f * l.spec);
    paint = scale(paint, 0.92f + 0.08f * weave);
    c = mix(c, paint, clamp01(cover));
    return c;
  });
}

Raster empty() { return Raster(100, 100, 4); }

}  // namespace

void addFrames(AssetList& out) {
  out.push_back({{"FrameList/1"}, carvedWood});
  out.push_back({{"FrameList/2", "Frame"}, gilded});
  out.push_back({{"FrameList/3"}, galleryMat});
  out.push_back({{"FrameList/4"}, instantPhoto});
  out.push_back({{"FrameList/5"}, deckledPaper});
  out.push_back({{"FrameList/6"}, photoCornersWithPockets});
  out.push_back({{"FrameList/7"}, paintedCanvas});
  out.push_back({{"FrameList/8"}, empty});
}

}  // namespace pv::gen
