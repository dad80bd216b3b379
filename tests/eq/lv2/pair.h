// The same equalizer in both formats side by side, driven alike: the LV2 binary through the
// test host, and the VST build through its record, with the same plain values (typed into the
// VST build as texts that read back exactly) and the same blocks. Outputs compare bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "tests/eq/lv2/equalizer_instance.h"
#include "tests/eq/plugin_instance.h"
#include "tests/lv2/lv2_host.h"

namespace lv2test {

// The text that the VST build's parser reads back as exactly `plain`: the choice's entry for a
// choice, the shortest round-tripping decimal otherwise.
inline std::string exactText(const params::ParameterDescriptor& param, float plain) {
    if (param.kind == params::ParameterKind::Choice) {
        return param.choices[static_cast<std::size_t>(plain)];
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(plain));
    return text;
}

inline bool sameBits(const float* a, const float* b, std::size_t n) {
    return std::memcmp(a, b, sizeof(float) * n) == 0;
}

class Pair {
  public:
    explicit Pair(const Bundle& bundle, const InstanceOptions& options = {})
        : vst(false), lv2(bundle.descriptor(), options) {
        testsupport::dispatch(vst.e, vst::effSetSampleRate, 0, 0, nullptr,
                              static_cast<float>(options.sampleRate));
        testsupport::dispatch(vst.e, vst::effSetBlockSize, 0,
                              options.maxBlockLength > 0 ? options.maxBlockLength : 4096);
    }

    const params::ParameterDescriptor& param(std::int32_t k) const { return vst.fx->parameter(k); }
    // One plain value into both: the LV2 port, and the VST build's typed value. A reserved
    // parameter has no LV2 port: both keep their values.
    void set(std::int32_t k, float plain) {
        if (param(k).reserved) return;
        lv2.control[static_cast<std::size_t>(k)] = plain;
        std::string text = exactText(param(k), plain);
        testsupport::dispatch(vst.e, vst::effString2Parameter, k, 0, text.data());
    }
    void switchOn() {
        testsupport::dispatch(vst.e, vst::effMainsChanged, 0, 1);
        lv2.activate();
    }
    // One block of the given input through both, on separate buffers or in place; true when the
    // two outputs have the same bits. The outputs stay in vstL/vstR and lv2.outL/outR.
    bool block(const float* inL, const float* inR, std::uint32_t n, bool inPlace = false) {
        vstL.assign(inL, inL + n);
        vstR.assign(inR, inR + n);
        if (inPlace) {
            vst.blockInPlace(vstL.data(), vstR.data(), static_cast<std::int32_t>(n));
            std::memcpy(lv2.outL.data(), inL, sizeof(float) * n);
            std::memcpy(lv2.outR.data(), inR, sizeof(float) * n);
            lv2.connectAudio(lv2.outL.data(), lv2.outR.data(), lv2.outL.data(), lv2.outR.data());
            lv2.run(n);
            lv2.connectOwn();
        } else {
            std::vector<float> outL(n), outR(n);
            vst.block(vstL.data(), vstR.data(), outL.data(), outR.data(),
                      static_cast<std::int32_t>(n));
            vstL = outL;
            vstR = outR;
            std::memcpy(lv2.inL.data(), inL, sizeof(float) * n);
            std::memcpy(lv2.inR.data(), inR, sizeof(float) * n);
            lv2.run(n);
        }
        return sameBits(vstL.data(), lv2.outL.data(), n) &&
               sameBits(vstR.data(), lv2.outR.data(), n);
    }
    std::vector<std::uint8_t> vstChunk() { return testsupport::savedChunk(vst.e); }

    // First: the VST build's record asks the current fake host for its version as it is made.
    std::unique_ptr<testsupport::FakeHost> host = std::make_unique<testsupport::FakeHost>();
    eqtest::PluginInstance vst;
    EqualizerInstance lv2;
    std::vector<float> vstL, vstR;
};

// The test host's signal (a chord under noise), the same for both formats.
inline Stereo testSignal(std::size_t frames, unsigned seed = 1) {
    return chordUnderNoise(frames, seed);
}

}  // namespace lv2test
