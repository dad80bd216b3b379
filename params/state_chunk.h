// The state chunk hosts keep in projects and presets: magic "VOKT", version, count, one entry
// per parameter (id, plain value, normalized value), then an optional effect-specific part.
// Little-endian, no padding. The chunk comes from files that may be damaged or hostile: the
// reader never reads outside the bytes it was given, whatever the counts and lengths say.
// [control thread]
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/parameter_spec.h"

namespace chunk {

inline constexpr std::uint32_t kWriterVersion = 2;

// Replaces `out` (capacity reused) with the chunk of the given parameters and extra bytes.
void writeState(const std::vector<ParameterSpec>& specs,
                const std::vector<std::atomic<float>*>& cells,
                const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& out);

// Receives the values the reader decided on, one entry at a time, in chunk order.
class StateReceiver {
public:
    // Store the normalized value (already within 0..1) into cell `index` and report it.
    virtual void storeNormalized(std::int32_t index, float normalized) = 0;

protected:
    ~StateReceiver() = default;
};

struct ReadResult {
    bool accepted = false;             // false: rejected (entries before a truncation applied)
    const std::uint8_t* extra = nullptr;  // the effect-specific part, when it fits and is not empty
    std::uint32_t extraSize = 0;
};

ReadResult readState(const void* data, std::size_t size, const std::vector<ParameterSpec>& specs,
                     StateReceiver& receiver);

}  // namespace chunk
