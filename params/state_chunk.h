// The state chunk hosts keep in projects and presets:
//
//   "VOKT"  version (u32)  count (u32)  count entries  extra length E (u32)  E extra bytes
//   entry:  id length L (u8, at most 255)  L id bytes  plain (f32)  normalized (f32)
//
// Little-endian, no padding, IEEE single floats. Entries written before version 2 end after the
// plain value. Entries are matched to parameters by id, so the order of parameters may change
// between releases without breaking saved projects.
//
// The chunk comes from files that may be damaged or hostile: the reader never reads outside the
// `size` bytes it was given, whatever the count, the id lengths and the extra length say, and no
// NaN ever reaches a value cell through it.
// [control thread] called by the plug-in base object for effGetChunk and effSetChunk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/parameter_descriptor.h"

namespace params {

inline constexpr std::uint32_t kWriterVersion = 2;
// Header: magic, version, count.
inline constexpr std::size_t kHeaderBytes = 12;
// Ids longer than this are written cut to their first kMaxIdBytes bytes.
inline constexpr std::size_t kMaxIdBytes = 255;

// Replaces the contents of `out` with the chunk of the given parameters (one entry per param that
// has a cell, in index order) followed by `extra`. The capacity of `out` is reused, so saving
// the same instance again does not allocate once the buffer is large enough. Each cell is read
// twice, once for the plain and once for the normalized value.
void writeState(const std::vector<ParameterDescriptor>& params,
                const std::vector<std::atomic<float>*>& cells,
                const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& out);

// Receives the values the reader decided on, one entry at a time, in chunk order.
class StateReceiver {
  public:
    // Store `normalized` (within 0..1, never NaN) into the cell of parameter `index` (a valid
    // index into the params given to readState) and report it to the effect.
    virtual void storeNormalized(std::int32_t index, float normalized) = 0;

  protected:
    ~StateReceiver() = default;
};

struct ReadResult {
    // False: the chunk was rejected, and nothing was stored.
    bool accepted = false;
    // The effect-specific part, when the chunk is accepted and its extra part is not empty and
    // lies within the chunk; otherwise null and 0. Points into `data`.
    const std::uint8_t* extra = nullptr;
    std::uint32_t extraSize = 0;
};

// Reads the chunk of `size` bytes at `data` and hands every applicable entry to `receiver`:
// - rejected at once (nothing stored) for null data, fewer than 12 bytes or a wrong magic;
// - each entry goes to the first param whose id has the same length and bytes; entries that
//   match no param are skipped;
// - the stored normalized value is used as it is when it lies within 0..1 and still maps to the
//   stored plain value, |toPlain(n) - plain| <= (|plain| + 1) * 0.0001; otherwise the cell gets
//   toNormalized(plain). A NaN plain value that would be needed skips the entry; an infinite one
//   clamps to the nearer bound;
// - a chunk that ends inside its entries is rejected before any entry is stored;
// - a missing extra part, or one longer than the bytes that remain, is ignored.
ReadResult readState(const void* data, std::size_t size,
                     const std::vector<ParameterDescriptor>& params, StateReceiver& receiver);

// The number of bytes a whole chunk occupies by its own framing: header, `count` complete
// entries, the extra length and that many extra bytes. 0 when the bytes at `data` are not such a
// chunk within `size`: null, a wrong magic, or an end before the framing does. A chunk whose
// framed size is `size` exactly is one readState applies whole, with nothing cut off and nothing
// trailing; a host that keeps chunks as sized values can refuse anything else before any cell
// changes.
std::size_t framedSize(const void* data, std::size_t size);

}  // namespace params
