// Image filters the cairo/pixman stack lacks: Gaussian blur, colour matrix, 3x3 convolution, drop shadow.
// All work on premultiplied pixels, keep the picture's size, run row-parallel and never leave colour above alpha.
#pragma once
#include <array>

#include "image.h"
#include "paint.h"
#include "surface.h"

namespace gfx {

// Gaussian blur of all four channels. sigma below about 0.03 on both axes returns the input unchanged.
// Clamp repeats the edge pixels beyond the border; Decal treats the outside as transparent.
// Cost per pixel does not grow with sigma.
ImageRef blur(const Image& src, float sigmaX, float sigmaY, Tile tile);
// In-place variant on a whole buffer (same meaning).
void blurInPlace(PixelBuffer& px, float sigmaX, float sigmaY, Tile tile);

// 4x5 colour matrix on unpremultiplied 0..1 colour, results clamped to 0..1, premultiplied again.
ImageRef colorMatrix(const Image& src, const std::array<float, 20>& m);
void colorMatrixInPlace(PixelBuffer& px, const std::array<float, 20>& m);

// Applies a colour filter (matrix or blend-with-constant) to every pixel.
ImageRef applyColorFilter(const Image& src, const ColorFilter& cf);
void applyColorFilterInPlace(PixelBuffer& px, const ColorFilter& cf);

// out(x, y) = gain * sum K[j][i] * in(x + i - ox, y + j - oy) + bias.
// convolveAlpha = false: colour unpremultiplied is convolved, alpha kept from the centre pixel.
ImageRef convolve3x3(const Image& src, const std::array<float, 9>& k, float gain, float bias, int ox, int oy, Tile tile,
                     bool convolveAlpha);

// Shadow of the picture's alpha, blurred (decal), tinted with `color`, offset by (dx, dy), with the picture over it.
ImageRef dropShadow(const Image& src, float dx, float dy, float sigmaX, float sigmaY, Color color);

// Runs a filter chain in order; the output has the input's size.
ImageRef applyImageFilter(const Image& src, const ImageFilter& f);

}  // namespace gfx
