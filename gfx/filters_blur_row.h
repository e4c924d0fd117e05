// Internal to the blur: the per-row plan and the two-rows-at-once AVX2 row routine.
#pragma once
#include <cstdint>

namespace gfx::detail {

// Plain view of one axis' blur, shared by the SSE and AVX2 row routines (which must agree bit for bit).
struct RowPlan {
  enum Kind : int { Identity, Exact, Box } kind = Identity;
  int radius = 0;                  // Exact: taps -radius .. radius
  const float* weights = nullptr;  // Exact: 2 * radius + 1 normalised taps
  int lo[3] = {}, hi[3] = {};      // Box k averages x - lo[k] .. x + hi[k]
  float mul[3] = {};
  int padL = 0, padR = 0;  // extension needed on each side of a row
};

// Blurs rows a and b (n pixels each) along their length into outA and outB. scratch0 and scratch1 hold
// (padL + n + padR) 32-byte elements each, 32-byte aligned. Only for Exact and Box plans.
void blurRowPairAvx2(const RowPlan& p, bool clamp, const uint32_t* a, const uint32_t* b, uint32_t* outA, uint32_t* outB,
                     int n, void* scratch0, void* scratch1);

}  // namespace gfx::detail
