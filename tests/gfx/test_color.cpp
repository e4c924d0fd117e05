// Luma forms and channel access: each helper must give exactly what the hand-written formula it
// replaced gave, on the edges of the channel range, or the effects' pictures drift.
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/color.h"

using namespace gfx;

namespace {

constexpr unsigned kEdges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};

template <class Check>
void forEdgeColors(Check check) {
  for (unsigned a : {0u, 1u, 128u, 255u})
    for (unsigned r : kEdges)
      for (unsigned g : kEdges)
        for (unsigned b : kEdges) check(a, r, g, b, argb(a, r, g, b));
}

TEST(Color, ChannelsPackUnpackAndTakeANewAlphaWithoutTouchingTheirNeighbours) {
  forEdgeColors([](unsigned a, unsigned r, unsigned g, unsigned b, uint32_t p) {
    EXPECT_EQ(p, (a << 24) | (r << 16) | (g << 8) | b);
    EXPECT_EQ(alphaOf(p), p >> 24);
    EXPECT_EQ(redOf(p), (p >> 16) & 0xFF);
    EXPECT_EQ(greenOf(p), (p >> 8) & 0xFF);
    EXPECT_EQ(blueOf(p), p & 0xFF);
    EXPECT_EQ(withAlpha(p, 7), (p & 0x00FFFFFFu) | (7u << 24));
  });
}

TEST(Color, IntegerLumaFormsMatchTheirFormulasAndIgnoreAlpha) {
  forEdgeColors([](unsigned, unsigned r, unsigned g, unsigned b, uint32_t p) {
    const int by256 = int((77u * r + 150u * g + 29u * b) >> 8);
    const int perMille = int((299 * r + 587 * g + 114 * b) / 1000);
    const int percent = int((30 * r + 59 * g + 11 * b) / 100);
    EXPECT_EQ(lumaBy256Truncated(int(r), int(g), int(b)), by256);
    EXPECT_EQ(lumaBy256Truncated(p), by256);
    EXPECT_EQ(lumaPerMilleTruncated(int(r), int(g), int(b)), perMille);
    EXPECT_EQ(lumaPerMilleTruncated(p), perMille);
    EXPECT_EQ(lumaPercentTruncated(int(r), int(g), int(b)), percent);
    EXPECT_EQ(lumaPercentTruncated(p), percent);
  });
  // The three forms are not interchangeable: white and mid grey land on different levels.
  EXPECT_EQ(lumaBy256Truncated(255, 255, 255), 255);
  EXPECT_EQ(lumaPerMilleTruncated(255, 255, 255), 255);
  EXPECT_EQ(lumaBy256Truncated(0, 0, 255), 28);
  EXPECT_EQ(lumaPerMilleTruncated(0, 0, 255), 29);
  EXPECT_EQ(lumaPercentTruncated(0, 0, 255), 28);
}

TEST(Color, FloatingLumaFormsKeepTheirOwnArithmetic) {
  int floatDiffers = 0;
  forEdgeColors([&](unsigned, unsigned r, unsigned g, unsigned b, uint32_t p) {
    const double d = 0.299 * double(r) + 0.587 * double(g) + 0.114 * double(b);
    const float f = 0.299f * float(r) + 0.587f * float(g) + 0.114f * float(b);
    EXPECT_EQ(lumaRec601(double(r), double(g), double(b)), d);
    EXPECT_EQ(lumaRec601(p), d);
    EXPECT_EQ(lumaRec601Float(float(r), float(g), float(b)), f);
    floatDiffers += float(d) != f;
  });
  // Were the float form computed in double, some of these would change.
  EXPECT_GT(floatDiffers, 0);
}

}  // namespace
