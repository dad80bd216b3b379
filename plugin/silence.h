// Silence in blocks of float samples: the test an effect runs on its input blocks, and the fill
// the block driver writes into output buffers that are not also inputs. Both run on every block,
// also while the effect sleeps, where they are nearly all the work left.
//
// [audio thread] No allocation. On 32-bit ARM the fill stores whole stretches of 64 samples in
// VFP code (the C library's fill is slow there); the test picks its wider vector version, where
// there is one, once while the library loads.
#pragma once

#include <cstdint>

namespace plugin {

// True when every one of the `count` samples compares equal to 0.0 with flush-to-zero in force,
// as it is for a whole block: +0.0, -0.0 and denormal values, never a NaN or an infinity. True
// for count <= 0.
bool isSilent(const float* samples, std::int32_t count);

// Writes `count` (>= 0) samples of +0.0 from `out` on.
void writeSilence(float* out, std::int32_t count);

}  // namespace plugin
