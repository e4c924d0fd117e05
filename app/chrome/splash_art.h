// The splash window's pictures, painted in code so that they come out the same on every start: the
// rounded square, the swirl, the word mark, the edition word and the small logo of the title bar.
#pragma once
#include <QColor>
#include <QImage>
#include <QPixmap>

namespace app {

inline constexpr const char* kEditionWord = "ATELIER";

// The square with its shadow, 512 x 512 logical pixels.
QImage splashSquarePicture(qreal dpr);
// One brush swirl, 234 x 213; the window shows it twice, turned half way round for the back one.
QImage swirlPicture(qreal dpr);
// The word "Pictaverne", large, to be drawn scaled down (keeping its aspect).
QImage textLogoPicture();
// The edition word in its capsule, 90 x 26.
QImage editionWordPicture(qreal dpr);
// The picture's alpha, blurred and tinted: the back swirl's drop shadow.
QImage shadowOf(const QImage& picture, float sigma, const QColor& color);
// A glow along the inside of the picture's edges, tinted; `softness` widens it (0 leaves almost nothing).
QImage innerGlowOf(const QImage& picture, double softness, const QColor& color);
// The logo at a small size: the square with both swirls, for the title bar.
QPixmap logoBadge(int size, qreal dpr);

}  // namespace app
