// One equalizer instance driven the way a host drives it: created by VSTPluginMain, set up and
// switched on through the dispatcher, parameters through setParameter, audio through
// processReplacing. The effect object stays reachable for looking at its block-level state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "eq/orvane.h"
#include "support/fake_host.h"
#include "support/stereo.h"
#include "vst/effect_record.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace eqtest {

using testsupport::Stereo;

class PluginInstance {
  public:
    // A FakeHost must exist (one per test) for the callback to answer.
    explicit PluginInstance(bool switchOn = true) {
        e = VSTPluginMain(&testsupport::FakeHost::callback);
        fx = static_cast<eq::Orvane*>(e->object);
        if (switchOn) this->switchOn();
    }
    // An instance of `edition`, made as its library's entry point makes it, switched on at
    // `rate` (or only told the rate).
    PluginInstance(eq::Edition edition, float rate, bool switchOn = true) : rate(rate) {
        const std::int32_t index = edition == eq::Edition::AnyRate ? 1 : 0;
        e = vst::createEffectRecord(plugin::libraryEffect(index).create(),
                                    &testsupport::FakeHost::callback);
        fx = static_cast<eq::Orvane*>(e->object);
        if (switchOn) {
            this->switchOn();
        } else {
            testsupport::dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        }
    }
    ~PluginInstance() { testsupport::dispatch(e, vst::effClose); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    void switchOn() {
        testsupport::dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        testsupport::dispatch(e, vst::effSetBlockSize, 0, 4096);
        testsupport::dispatch(e, vst::effMainsChanged, 0, 1);
    }
    void set(std::int32_t index, float normalized) { e->setParameter(e, index, normalized); }
    float get(std::int32_t index) { return e->getParameter(e, index); }

    // One block on separate buffers; nothing allocates.
    void block(const float* inL, const float* inR, float* outL, float* outR, std::int32_t n) {
        float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[2] = {outL, outR};
        e->processReplacing(e, in, out, n);
    }
    // One block in place: the output replaces the input.
    void blockInPlace(float* left, float* right, std::int32_t n) {
        float* io[2] = {left, right};
        e->processReplacing(e, io, io, n);
    }
    // A whole signal in blocks of `blockSize` (the last one shorter).
    Stereo run(const Stereo& in, std::int32_t blockSize) {
        Stereo out(in.size());
        for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(blockSize)) {
            const auto n = static_cast<std::int32_t>(
                std::min<std::size_t>(static_cast<std::size_t>(blockSize), in.size() - at));
            block(&in.left[at], &in.right[at], &out.left[at], &out.right[at], n);
        }
        return out;
    }
    Stereo silence(std::size_t frames, std::int32_t blockSize) {
        return run(Stereo(frames), blockSize);
    }

    vst::AEffect* e = nullptr;
    eq::Orvane* fx = nullptr;
    float rate = 44100.0f;
};

// Normalized cell values for plain band controls.
inline float gainCell(double dB) { return static_cast<float>((dB + 6.0) / 12.0); }
inline float shapeCell(double shape) { return static_cast<float>((shape - 0.05) / 0.9); }
// `band` 1, 2, 3: the low, mid and high bell, whose frequency bounds come from the table.
inline float frequencyCell(int band, double hz) {
    static const std::unique_ptr<plugin::Plugin> table(plugin::createEffect());
    const params::ParameterDescriptor& param =
        table->parameter(eq::kLowBellFreq + (eq::kMidBellFreq - eq::kLowBellFreq) * (band - 1));
    const double low = param.minValue;
    const double high = param.maxValue;
    return static_cast<float>(std::log(hz / low) / std::log(high / low));
}

}  // namespace eqtest
