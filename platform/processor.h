// What the processor running the library has, beyond what the target's baseline promises.
//
// [the thread that loads the library] Each caller reads it once, into a constant of its own
// initialised while the library loads; the processor's features do not change afterwards.
#pragma once

namespace platform {

// Whether the processor has the wider unit that the second builds of the hot code are made for
// (ORVANE_WIDE_UNIT in platform/isa.h): AVX2 on x86-64, NEON (and with it 32 double
// registers) on 32-bit ARM. False on every other target.
bool processorHasWideUnit();

}  // namespace platform
