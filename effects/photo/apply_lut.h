#pragma once
#include <memory>
#include <string>

#include "effects/photo/cube_lut.h"
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {

// LUTs: grades the picture through the colour look-up table chosen when the run started
// (a built-in table's bytes or a .cube file), blends it with the input by P1 ("intensity") and can finish
// with brightness (P2), contrast (P3), blur/sharpen (P4) and saturation (P5). Without a usable table the
// picture is copied unchanged.
void applyLut(const engine::EffectRun& a);
extern const engine::EffectDescriptor kColorTableEffect;

// The identity of a choice in the table cache: "F:" + path, else "N:" + name, else "D:" + a digest of
// the bytes (length and a 64-bit hash), so equal bytes find their table again and other bytes never do.
std::string lutCacheKey(const engine::EffectInputs& in);

// The table of a choice: from the one-entry cache when the key matches, else parsed (outside the lock)
// and, when usable, cached. nullptr when there is no choice or the file is missing; a table that does
// not read throws engine::RunRefused with the reader's reason, a file that exists but cannot be read
// std::runtime_error. `fromCache` tells which way.
std::shared_ptr<const PreparedLUT> acquireLut(const engine::EffectInputs& in, bool* fromCache = nullptr);

}  // namespace effects
