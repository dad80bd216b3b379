// Arbitrary typed texts through effString2Parameter for every parameter index of an equalizer
// (and the invalid ones around them), and each resulting value shown again with
// effGetParamDisplay and typed back. Input: the text, NUL-terminated where the input ends or
// holds a NUL.
//
// Checked for every index:
// - an invalid index answers 0 and changes nothing;
// - a choice (the low shelf's corners, all numbers) answers 1 exactly when the text is one of
//   its value texts, or a number equal to one, blanks around it and the list's unit after it
//   allowed; it selects that one;
// - any other parameter answers 1 exactly when the text starts with a number strtod reads and
//   that number is not NaN; the cell then holds the number (times 1000 for a parameter in Hz
//   when only "k" or "kHz" follows it) mapped and clamped to 0..1;
// - an answer of 0 changes nothing, and no answer changes another cell;
// - the shown text fits its limit, and typing it back shows the same text again.
#include <cctype>
#include <cfloat>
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

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// The number a whole text is (a NaN when it is not one).
double wholeNumber(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' ? v : NAN;
}

// The entry of the (numeric) choice list `param` a typed text names, or -1.
int namedEntry(const params::ParameterDescriptor& param, const std::string& text) {
    for (std::size_t k = 0; k < param.choices.size(); ++k) {
        if (param.choices[k] == text) return static_cast<int>(k);
    }
    std::string label = trimmed(text);
    const std::string unit = lowered(param.choiceUnit);
    if (!unit.empty() && label.size() > unit.size() &&
        lowered(label.substr(label.size() - unit.size())) == unit) {
        label = trimmed(label.substr(0, label.size() - unit.size()));
    }
    const double typed = wholeNumber(label);
    for (std::size_t k = 0; k < param.choices.size(); ++k) {
        if (wholeNumber(param.choices[k]) == typed) return static_cast<int>(k);
    }
    return -1;
}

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
        const int match = namedEntry(param, text.c_str());
        if ((match >= 0) != (r == 1)) fail("choice answer differs from the entry list");
        if (match >= 0 && param.toPlain(after.v[index]) != static_cast<float>(match)) {
            fail("choice selected another entry");
        }
        return;
    }
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    const bool reads = end != text.c_str() && !std::isnan(number);
    if (reads != (r == 1)) fail("answer differs from what strtod reads");
    if (!reads) return;
    const std::string rest = lowered(trimmed(end));
    if (param.unit == "Hz" && (rest == "k" || rest == "khz")) number *= 1000.0;
    // A finite number beyond float's range is limited to it; infinities stay.
    if (std::isfinite(number)) {
        number = std::fmin(std::fmax(number, -static_cast<double>(FLT_MAX)),
                           static_cast<double>(FLT_MAX));
    }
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
