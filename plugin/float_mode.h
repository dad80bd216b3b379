// Flush-to-zero for the duration of one audio block. Decaying recursive states would otherwise
// wander into denormal numbers, which cost up to a hundred times more per operation on many
// cores. The guard saves the thread's floating-point control register
// (platform/float_control.h), sets the flush bits and restores the saved value on every exit,
// also when an exception passes.
// [audio thread] The register is per thread; a host's audio thread does not have our mode.
#pragma once

#include <cstdint>

#include "platform/float_control.h"

namespace plugin {

class ScopedFlushToZero {
  public:
    ScopedFlushToZero() : saved(platform::readFloatControl()) {
        platform::writeFloatControl(saved | platform::flushToZeroBits());
    }
    ~ScopedFlushToZero() { platform::writeFloatControl(saved); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

  private:
    std::uint64_t saved;
};

}  // namespace plugin
