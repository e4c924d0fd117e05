// TemplateMatchingBrushes: 5 x 8 cells of 250 pixels, dark marks on white paper, read row by row.
// Cells 0..37 hold one stroke or dab each, their axes spread over half a turn so that every
// direction has a stamp; the last two cells stay blank.
#include "resources/generators/assets.h"
#include "resources/generators/bristle.h"

namespace pv::gen {

namespace {

constexpr int kCell = 250, kCols = 5, kRows = 8, kMarks = 38;

Raster atlas() {
  Plane ink(kCols * kCell, kRows * kCell);
  forItems(kMarks, [&](int k) {
    Rng rng(0xa71a5000u + uint32_t(k) * 2654435761u);
    BristleStroke s;
    // Visit the angles in a scattered order so neighbouring cells differ.
    const int slot = (k * 11) % kMarks;
    s.angle = (float(slot) + rng.range(0.2f, 0.8f)) * kPi / float(kMarks);
    const bool dab = k % 4 == 3;
    s.length = dab ? rng.range(120.0f, 160.0f) : rng.range(175.0f, 225.0f);
    s.width = dab ? s.length / rng.range(1.7f, 2.2f) : rng.range(34.0f, 80.0f);
    s.strands = 20 + rng.below(35);
    s.bend = rng.range(-8.0f, 8.0f);
    s.wander = rng.range(0.2f, 0.6f);
    s.dryness = rng.range(0.1f, 0.55f);
    s.ragged = rng.range(0.3f, 0.8f);
    s.roundness = dab ? rng.range(0.6f, 1.0f) : rng.uniform();
    s.body = rng.range(0.35f, 0.65f);
    s.seed = rng.next();
    // Keep the whole mark inside its cell with a margin.
    const float room = kCell / 2 - 8;
    for (int i = 0; i < 40; ++i) {
      const float c = std::fabs(std::cos(s.angle)), sn = std::fabs(std::sin(s.angle));
      const float hl = s.length / 2, hw = s.width / 2 + std::fabs(s.bend) + 2;
      if (hl * c + hw * sn <= room && hl * sn + hw * c <= room) break;
      s.length *= 0.97f;
      s.width *= 0.98f;
    }
    Plane cell(kCell, kCell);
    drawBristleStroke(cell, kCell / 2.0f, kCell / 2.0f, s);
    const int ox = (k % kCols) * kCell, oy = (k / kCols) * kCell;
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x) ink.at(ox + x, oy + y) = clamp01(cell.at(x, y));
  });
  Plane grey(ink.w, ink.h);
  forRows(ink.h, [&](int y) {
    for (int x = 0; x < ink.w; ++x) grey.at(x, y) = 255.0f - 232.0f * ink.at(x, y);
  });
  return greyFrom(grey);
}

}  // namespace

void addStampAtlas(AssetList& out) { out.push_back({{"TemplateMatchingBrushes"}, atlas}); }

}  // namespace pv::gen
