#include "params/state_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace params {
namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'O', 'K', 'T'};
// Relative agreement between a stored normalized value and its plain value, plus an absolute
// part so that values near zero are not held to an impossible relative precision.
constexpr float kAgreementTolerance = 0.0001f;

// Fixed little-endian encodings through memcpy of the value's bits: no alignment is assumed and
// the byte order of the target does not matter.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void putF32(std::vector<std::uint8_t>& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(out, bits);
}

// One cursor over the untrusted bytes with a sticky failure flag: a read that does not fit
// fails, and so does every read after it. Lengths are compared against the bytes that remain,
// never added to the position first, so no count or length can overflow the arithmetic.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool ok() const { return good; }
    std::size_t remaining() const { return good ? size - position : 0; }

    // Pointer to the next n bytes, consumed; null (and failed) when they do not all fit.
    const std::uint8_t* take(std::size_t n) {
        if (!good || n > size - position) {
            good = false;
            return nullptr;
        }
        const std::uint8_t* p = data + position;
        position += n;
        return p;
    }

    std::uint8_t u8() {
        const std::uint8_t* p = take(1);
        return p ? p[0] : 0;
    }

    std::uint32_t u32() {
        const std::uint8_t* p = take(4);
        if (!p) return 0;
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }

    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    bool good = true;
};

// Index of the first param whose id is exactly these bytes, or -1.
std::int32_t findParameter(const std::vector<ParameterDescriptor>& params, const std::uint8_t* id,
                           std::size_t length) {
    for (std::size_t k = 0; k < params.size(); ++k) {
        const std::string& candidate = params[k].id;
        if (candidate.size() == length &&
            (length == 0 || std::memcmp(candidate.data(), id, length) == 0)) {
            return static_cast<std::int32_t>(k);
        }
    }
    return -1;
}

// The stored normalized value is kept only while it still means the stored plain value: a param
// whose range or mapping changed since the chunk was written then takes the plain value, which
// is what the user saw. An infinite plain value never agrees with a finite mapping.
bool agrees(const ParameterDescriptor& param, float normalized, float plain) {
    if (!(normalized >= 0.0f && normalized <= 1.0f) || !std::isfinite(plain)) return false;
    const float difference = std::fabs(param.toPlain(normalized) - plain);
    return difference <= (std::fabs(plain) + 1.0f) * kAgreementTolerance;
}

// Moves the reader past `count` entries of `valueBytes` value bytes each; false (and the reader
// failed) when they do not all fit. Each round consumes at least one byte or fails the reader,
// which then stays failed, so even a count of four billion ends after `size` rounds.
bool skipEntries(Reader& reader, std::uint32_t count, std::size_t valueBytes) {
    for (std::uint32_t e = 0; e < count && reader.ok(); ++e) {
        const std::size_t length = reader.u8();
        reader.take(length + valueBytes);
    }
    return reader.ok();
}

}  // namespace

void writeState(const std::vector<ParameterDescriptor>& params,
                const std::vector<std::atomic<float>*>& cells,
                const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& out) {
    const std::size_t count = std::min(params.size(), cells.size());
    std::size_t total = kHeaderBytes + 4 + extra.size();
    for (std::size_t i = 0; i < count; ++i) {
        total += 1 + std::min(params[i].id.size(), kMaxIdBytes) + 8;
    }
    out.clear();
    out.reserve(total);  // never shrinks: a second save into the same buffer does not allocate
    out.insert(out.end(), kMagic, kMagic + 4);
    putU32(out, kWriterVersion);
    putU32(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& id = params[i].id;
        const std::size_t length = std::min(id.size(), kMaxIdBytes);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), id.begin(), id.begin() + static_cast<std::ptrdiff_t>(length));
        putF32(out, params[i].toPlain(cells[i]->load(std::memory_order_relaxed)));
        putF32(out, cells[i]->load(std::memory_order_relaxed));
    }
    putU32(out, static_cast<std::uint32_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
}

ReadResult readState(const void* data, std::size_t size,
                     const std::vector<ParameterDescriptor>& params, StateReceiver& receiver) {
    ReadResult result;
    if (data == nullptr || size < kHeaderBytes) return result;
    Reader reader(static_cast<const std::uint8_t*>(data), size);
    const std::uint8_t* magic = reader.take(4);
    if (std::memcmp(magic, kMagic, 4) != 0) return result;
    const std::uint32_t version = reader.u32();
    const std::uint32_t count = reader.u32();
    const bool hasNormalized = version >= 2;
    // A chunk cut off inside its entries is refused before anything is stored: the values then
    // stay all as they were, never half of them replaced.
    Reader probe = reader;
    if (!skipEntries(probe, count, hasNormalized ? 8 : 4)) return result;

    for (std::uint32_t e = 0; e < count; ++e) {
        const std::size_t length = reader.u8();
        const std::uint8_t* id = reader.take(length);
        const float plain = reader.f32();
        const float normalized = hasNormalized ? reader.f32() : 0.0f;

        const std::int32_t k = findParameter(params, id, length);
        if (k < 0) continue;
        const ParameterDescriptor& param = params[static_cast<std::size_t>(k)];
        float value;
        if (hasNormalized && agrees(param, normalized, plain)) {
            value = normalized;
        } else {
            // A NaN plain value has no meaning to fall back on: the cell keeps what it holds.
            if (std::isnan(plain)) continue;
            value = std::clamp(param.toNormalized(plain), 0.0f, 1.0f);
            if (std::isnan(value)) continue;
        }
        receiver.storeNormalized(k, value);
    }

    result.accepted = true;
    if (reader.remaining() >= 4) {
        const std::uint32_t extraSize = reader.u32();
        if (extraSize != 0 && extraSize <= reader.remaining()) {
            result.extra = reader.take(extraSize);
            result.extraSize = extraSize;
        }
    }
    return result;
}

std::size_t framedSize(const void* data, std::size_t size) {
    if (data == nullptr || size < kHeaderBytes) return 0;
    Reader reader(static_cast<const std::uint8_t*>(data), size);
    if (std::memcmp(reader.take(4), kMagic, 4) != 0) return 0;
    const std::uint32_t version = reader.u32();
    const std::uint32_t count = reader.u32();
    if (!skipEntries(reader, count, version >= 2 ? 8 : 4)) return 0;
    const std::uint32_t extraSize = reader.u32();
    reader.take(extraSize);
    if (!reader.ok()) return 0;
    return size - reader.remaining();
}

}  // namespace params
