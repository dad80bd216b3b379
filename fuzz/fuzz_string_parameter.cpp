// Arbitrary typed texts through effString2Parameter for every parameter index of an equalizer
// (and the invalid ones around them), and each resulting value shown again with
// effGetParamDisplay and typed back. Input: the text, NUL-terminated where the input ends or
// holds a NUL.
//
// Checked for every index:
// - an invalid index answers 0 and changes nothing;
// - a choice answers 1 exactly when the text is one of its value texts, and selects that one;
// - any other parameter answers 1 exactly when the text starts with a number strtod reads and
//   that number is not NaN; the cell then holds the number mapped and clamped to 0..1;
// - an answer of 0 changes nothing, and no answer changes another cell;
// - the shown text fits its limit, and typing it back shows the same text again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_host.h"

namespace {

using fuzz::fail;

vst::AEffect* instance() {
    static vst::AEffect* e = fuzz::createInstance();
    return e;
}

std::string shown(vst::AEffect* e, vst::VstInt32 index) {
    char text[64];
    std::memset(text, 0x5A, sizeof text);
    fuzz::dispatch(e, vst::effGetParamDisplay, index, 0, text);
    if (std::memchr(text, '\0', 32) == nullptr) fail("value text longer than its limit");
    for (std::size_t b = 32; b < sizeof text; ++b) {
        if (text[b] != 0x5A) fail("value text written beyond its limit");
    }
    return text;
}

void typeInto(vst::AEffect* e, vst::VstInt32 index, const std::string& text) {
    plugin::Plugin& effect = fuzz::effectOf(e);
    const fuzz::Cells before = fuzz::readCells(e);
    // An exact-size heap copy: reading past the NUL is an address sanitizer error.
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    const vst::VstIntPtr r = fuzz::dispatch(e, vst::effString2Parameter, index, 0, exact.get());
    const fuzz::Cells after = fuzz::readCells(e);

    for (int i = 0; i < fuzz::kEqualizerParameters; ++i) {
        if (i != index && !fuzz::sameBits(before.v[i], after.v[i])) fail("another cell changed");
    }
    if (index < 0 || index >= fuzz::kEqualizerParameters) {
        if (r != 0) fail("invalid index answered 1");
        return;
    }
    if (r != 0 && r != 1) fail("answer is neither 0 nor 1");
    if (r == 0 && !fuzz::sameBits(before.v[index], after.v[index])) fail("failed text changed");

    const params::ParameterDescriptor& param = effect.parameter(index);
    if (param.kind == params::ParameterKind::Choice) {
        int match = -1;
        for (std::size_t k = 0; k < param.choices.size() && match < 0; ++k) {
            if (param.choices[k] == text.c_str()) match = static_cast<int>(k);
        }
        if ((match >= 0) != (r == 1)) fail("choice answer differs from the entry list");
        if (match >= 0 && param.toPlain(after.v[index]) != static_cast<float>(match)) {
            fail("choice selected another entry");
        }
        return;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const bool reads = end != text.c_str() && !std::isnan(number);
    if (reads != (r == 1)) fail("answer differs from what strtod reads");
    if (!reads) return;
    float expected = param.toNormalized(static_cast<float>(number));
    expected = expected > 1.0f ? 1.0f : (expected < 0.0f ? 0.0f : expected);
    if (!fuzz::sameBits(after.v[index], expected)) fail("typed number stored another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vst::AEffect* e = instance();
    // The host hands a NUL-terminated text; an embedded NUL simply ends it early.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string typed = text.c_str();
    for (vst::VstInt32 index = -1; index <= fuzz::kEqualizerParameters; ++index) {
        typeInto(e, index, typed);
        if (index < 0 || index >= fuzz::kEqualizerParameters) continue;
        // What the host shows is a text the parameter takes back unchanged.
        const std::string display = shown(e, index);
        typeInto(e, index, display);
        if (shown(e, index) != display) fail("a shown value typed back shows another text");
    }
    typeInto(e, -2147483647 - 1, typed);
    return 0;
}
