// Arbitrary typed texts and plain values through the value text and the typed value reader,
// for every kind of param. Input: one byte that picks the param, four bytes of a plain value (any
// bit pattern, NaN and infinities included), then the text. Checked on every input:
// - a value text is at most 63 characters, never a signed zero, a valid choice entry, "On" or
//   "Off" as the value says, and the text of a finite continuous value reads back;
// - a typed text either fails and leaves the value untouched, or gives a value that is not NaN:
//   a choice index whose entry, typed itself, names the same index (and the first entry that
//   is exactly the text, where one is), or a number whose normalized value is within 0..1.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_parameters.h"
#include "params/parameter_text.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

std::vector<params::ParameterDescriptor> allParams() {
    std::vector<params::ParameterDescriptor> params = fuzz::equalizerParams();
    for (params::ParameterDescriptor& param : fuzz::mixedParams())
        params.push_back(std::move(param));
    return params;
}

void checkValueText(const params::ParameterDescriptor& param, float plain) {
    const std::string text = param.valueText(plain);
    switch (param.kind) {
        case params::ParameterKind::Choice: {
            if (param.choices.empty()) {
                if (!text.empty()) fail("text of an empty choice list");
                return;
            }
            bool found = false;
            for (const std::string& entry : param.choices) found = found || entry == text;
            if (!found) fail("choice text is no entry");
            return;
        }
        case params::ParameterKind::Switch:
            if (text != (plain >= 0.5f ? "On" : "Off")) fail("switch text");
            return;
        case params::ParameterKind::Integer:
            if (text.empty() || text.size() > 63) fail("integer text length");
            return;
        case params::ParameterKind::Continuous:
            break;
    }
    if (text.empty() || text.size() > 63) fail("number text length");
    if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
        fail("signed zero text");
    }
    if (std::isfinite(plain)) {
        float back = 0.0f;
        if (!params::parsePlainValue(param, text.c_str(), back))
            fail("a value text does not read back");
    }
}

void checkTypedText(const params::ParameterDescriptor& param, const char* text) {
    const float untouched = -12345.0f;
    float plain = untouched;
    if (!params::parsePlainValue(param, text, plain)) {
        if (std::memcmp(&plain, &untouched, sizeof plain) != 0) fail("failed read changed value");
        return;
    }
    if (std::isnan(plain)) fail("NaN read from text");
    if (param.kind == params::ParameterKind::Choice) {
        const float index = plain;
        if (!(index >= 0.0f && index < static_cast<float>(param.choices.size())) ||
            index != std::floor(index)) {
            fail("choice index");
        }
        const std::size_t picked = static_cast<std::size_t>(index);
        for (std::size_t k = 0; k < param.choices.size(); ++k) {
            if (param.choices[k] == text) {
                if (k != picked) fail("the text is an entry, but another one is picked");
                break;
            }
        }
        float again = untouched;
        if (!params::parsePlainValue(param, param.choices[picked].c_str(), again)) {
            fail("a picked entry does not read as itself");
        }
        if (param.choices[static_cast<std::size_t>(again)] != param.choices[picked]) {
            fail("a picked entry reads as another");
        }
        return;
    }
    const float normalized = param.toNormalized(plain);
    if (!(normalized >= 0.0f && normalized <= 1.0f)) fail("typed value maps outside 0..1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<params::ParameterDescriptor> params = allParams();
    if (size < 5) return 0;
    const params::ParameterDescriptor& param = params[data[0] % params.size()];
    float plain;
    std::memcpy(&plain, data + 1, sizeof plain);
    // The host hands a NUL-terminated text; an embedded NUL simply ends it early.
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);

    checkValueText(param, plain);
    checkValueText(param, param.toPlain(plain));
    checkTypedText(param, text.c_str());
    // The same text for every param, so each seed exercises every kind.
    for (const params::ParameterDescriptor& other : params) checkTypedText(other, text.c_str());
    return 0;
}
