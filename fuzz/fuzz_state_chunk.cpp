// Arbitrary bytes as a state chunk, read over the equalizer's parameters and over a set of
// every kind of param. Checked on every input:
// - every stored value is within 0..1 and never NaN, and goes to a valid index;
// - the extra part, when handed over, lies inside the input;
// - an accepted chunk, written back out and read into fresh cells, reproduces every cell bit
//   for bit (but those of ids too long to be stored whole), and writing those cells again gives
//   the same bytes.
// Reads outside the input are caught by the address sanitizer: libFuzzer's buffer is exactly
// `size` bytes long.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_parameters.h"
#include "params/state_chunk.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Cells final : public params::StateReceiver {
  public:
    explicit Cells(const std::vector<params::ParameterDescriptor>& params) : params(params) {
        for (const params::ParameterDescriptor& param : params) {
            owned.push_back(
                std::make_unique<std::atomic<float>>(param.toNormalized(param.defaultValue)));
            pointers.push_back(owned.back().get());
        }
    }

    void storeNormalized(std::int32_t index, float normalized) override {
        if (index < 0 || static_cast<std::size_t>(index) >= pointers.size()) fail("index");
        if (!(normalized >= 0.0f && normalized <= 1.0f)) fail("stored value outside 0..1 or NaN");
        pointers[static_cast<std::size_t>(index)]->store(normalized);
        ++stores;
    }

    void fill(float v) {
        for (auto* cell : pointers) cell->store(v);
    }

    const std::vector<params::ParameterDescriptor>& params;
    std::vector<std::unique_ptr<std::atomic<float>>> owned;
    std::vector<std::atomic<float>*> pointers;
    int stores = 0;
};

void check(const std::vector<params::ParameterDescriptor>& params, const std::uint8_t* data,
           std::size_t size) {
    Cells cells(params);
    const params::ReadResult result = params::readState(data, size, params, cells);
    for (const auto* cell : cells.pointers) {
        const float v = cell->load();
        if (!(v >= 0.0f && v <= 1.0f)) fail("cell outside 0..1 or NaN");
    }
    if (!result.accepted) {
        if (result.extra != nullptr || result.extraSize != 0)
            fail("extra part of a rejected chunk");
        // A refused chunk is refused whole: not one of its entries reaches a cell.
        if (cells.stores != 0) fail("a rejected chunk stored values");
        return;
    }
    if ((result.extra == nullptr) != (result.extraSize == 0)) fail("extra pointer and size");
    if (result.extra != nullptr &&
        (result.extra < data || result.extraSize > size ||
         result.extra - data > static_cast<std::ptrdiff_t>(size - result.extraSize))) {
        fail("extra part outside the chunk");
    }

    std::vector<std::uint8_t> saved;
    params::writeState(params, cells.pointers, {}, saved);
    Cells restored(params);
    restored.fill(0.5f);
    const params::ReadResult again =
        params::readState(saved.data(), saved.size(), params, restored);
    if (!again.accepted || again.extraSize != 0) fail("written chunk not accepted");
    for (std::size_t i = 0; i < params.size(); ++i) {
        const float original = cells.pointers[i]->load();
        if (params[i].id.size() > params::kMaxIdBytes) {
            // Its id is written cut, so the entry names no parameter and the cell stays.
            if (!sameBits(restored.pointers[i]->load(), 0.5f)) fail("cut id matched");
            restored.pointers[i]->store(original);
        } else if (!sameBits(original, restored.pointers[i]->load())) {
            fail("round trip changed a cell");
        }
    }
    std::vector<std::uint8_t> savedAgain;
    params::writeState(params, restored.pointers, {}, savedAgain);
    if (savedAgain != saved) fail("second save differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<params::ParameterDescriptor> equalizer = fuzz::equalizerParams();
    static const std::vector<params::ParameterDescriptor> mixed = fuzz::mixedParams();
    check(equalizer, data, size);
    check(mixed, data, size);
    return 0;
}
