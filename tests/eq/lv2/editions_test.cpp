// The equalizer's two editions through the doors hosts use: the two VST libraries, loaded as
// hosts load them, and the LV2 binary's two descriptors. At 44.1 kHz the any-rate edition is the
// default edition bit for bit in either format, and state saved by one loads in the other. A
// rate no design supports, or none at all, is answered as documented: as the nearest rate that
// is, or (not a positive number) as 44.1 kHz; never a NaN, and the design always ends. A rate
// set while switched on waits for the next switch-on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "eq/eq_parameters.h"
#include "tests/eq/lv2/pair.h"

namespace {

using lv2test::Bundle;
using lv2test::EqualizerInstance;
using lv2test::InstanceOptions;
using testsupport::dispatch;

constexpr std::uint32_t kBlock = 256;

class VstLibrary {
  public:
    explicit VstLibrary(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (library != nullptr) {
            entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        }
    }
    ~VstLibrary() {
        if (library != nullptr) dlclose(library);
    }
    VstLibrary(const VstLibrary&) = delete;
    VstLibrary& operator=(const VstLibrary&) = delete;

    using Entry = vst::AEffect* (*)(vst::HostCallback);
    Entry entry = nullptr;

  private:
    void* library;
};

// One instance of a VST library, set up at `rate` as a host sets it up, values typed as texts.
class VstInstance {
  public:
    VstInstance(const VstLibrary& library, float rate)
        : e(library.entry(&testsupport::FakeHost::callback)) {
        if (e == nullptr) return;
        dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(e, vst::effSetBlockSize, 0, kBlock);
    }
    ~VstInstance() {
        if (e != nullptr) dispatch(e, vst::effClose);
    }
    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    void set(std::int32_t k, const std::string& text) {
        std::string copy = text;
        dispatch(e, vst::effString2Parameter, k, 0, copy.data());
    }
    void switchOn() {
        dispatch(e, vst::effMainsChanged, 0, 0);
        dispatch(e, vst::effMainsChanged, 0, 1);
    }
    void setRate(float rate) { dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate); }
    std::vector<float> block(const float* inL, const float* inR, std::uint32_t n) {
        std::vector<float> out(2 * n);
        float* in[] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* outs[] = {out.data(), out.data() + n};
        e->processReplacing(e, in, outs, static_cast<std::int32_t>(n));
        return out;
    }
    std::vector<std::uint8_t> chunk() { return testsupport::savedChunk(e); }
    bool setChunk(std::vector<std::uint8_t> bytes) {
        return dispatch(e, vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(bytes.size()),
                        bytes.data()) == 1;
    }

    vst::AEffect* e;
};

std::vector<float> lv2Block(EqualizerInstance& fx, const float* inL, const float* inR,
                            std::uint32_t n) {
    std::vector<float> out(2 * n);
    fx.block(inL, inR, out.data(), out.data() + n, n);
    return out;
}

bool allFinite(const std::vector<float>& samples) {
    for (float v : samples) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The settings every instance gets, as plain values: a narrow +6 dB bell at 1 kHz among others.
struct Setting {
    std::int32_t index;
    float plain;
};
const Setting kSettings[] = {
    {eq::kLowShelfGain, -2.0f}, {eq::kLowBellGain, 3.0f},      {eq::kLowBellFreq, 120.0f},
    {eq::kMidBellGain, 6.0f},   {eq::kMidBellFreq, 1000.0f},   {eq::kMidBellShape, 0.95f},
    {eq::kHighBellGain, -4.0f}, {eq::kHighBellFreq, 12000.0f}, {eq::kHighShelfGain, 2.5f},
};

// Both formats of both editions, or some of them, driven alike.
struct Doors {
    std::unique_ptr<testsupport::FakeHost> host = std::make_unique<testsupport::FakeHost>();
    Bundle bundle;
    VstLibrary defaultLibrary{ORVANE_PLUGIN_PATH};
    VstLibrary anyRateLibrary{ORVANE_ANY_RATE_PLUGIN_PATH};
    const LV2_Descriptor* descriptor(eq::Edition edition) {
        return bundle.entry(edition == eq::Edition::AnyRate ? 1u : 0u);
    }
    const VstLibrary& library(eq::Edition edition) {
        return edition == eq::Edition::AnyRate ? anyRateLibrary : defaultLibrary;
    }
    // A reference effect for the parameters' texts.
    std::unique_ptr<plugin::Plugin> reference{plugin::createEffect()};
    std::string text(std::int32_t k, float plain) {
        return lv2test::exactText(reference->parameter(k), plain);
    }
    void set(VstInstance& fx, std::int32_t k, float plain) { fx.set(k, text(k, plain)); }
    static void set(EqualizerInstance& fx, std::int32_t k, float plain) {
        fx.control[static_cast<std::size_t>(k)] = plain;
    }
};

class Editions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(doors.defaultLibrary.entry, nullptr) << ORVANE_PLUGIN_PATH;
        ASSERT_NE(doors.anyRateLibrary.entry, nullptr) << ORVANE_ANY_RATE_PLUGIN_PATH;
        ASSERT_NE(doors.descriptor(eq::Edition::Default), nullptr);
        ASSERT_NE(doors.descriptor(eq::Edition::AnyRate), nullptr);
    }
    template <class Fx>
    void setAll(Fx& fx) {
        for (const Setting& s : kSettings) doors.set(fx, s.index, s.plain);
    }

    Doors doors;
    const eqtest::Stereo input = lv2test::testSignal(kBlock * 200);
};

TEST_F(Editions, EachLibraryOffersItsOwnEditionUnderItsOwnId) {
    const struct {
        eq::Edition edition;
        std::int32_t id;
        const char* name;
    } cases[] = {{eq::Edition::Default, 0x4F52564E, "ORVANE"},
                 {eq::Edition::AnyRate, 0x4F525641, "ORVANE Any Rate"}};
    for (const auto& c : cases) {
        VstInstance fx(doors.library(c.edition), 44100.0f);
        ASSERT_NE(fx.e, nullptr);
        EXPECT_EQ(fx.e->uniqueID, c.id);
        EXPECT_EQ(fx.e->numParams, 15);
        EXPECT_EQ(fx.e->initialDelay, 16);
        char name[40] = {};
        dispatch(fx.e, vst::effGetEffectName, 0, 0, name);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(doors.descriptor(c.edition)->URI, eq::identity(c.edition).uri);
    }
}

// Settings, automation that designs in the background, and state loaded from the other edition
// midway: the four doors play the same bits at 44.1 kHz.
TEST_F(Editions, AtFortyFourPointOneKilohertzTheAnyRateEditionIsTheDefaultBitForBit) {
    VstInstance vstDefault(doors.library(eq::Edition::Default), 44100.0f);
    VstInstance vstAnyRate(doors.library(eq::Edition::AnyRate), 44100.0f);
    EqualizerInstance lv2Default(doors.descriptor(eq::Edition::Default));
    EqualizerInstance lv2AnyRate(doors.descriptor(eq::Edition::AnyRate));
    setAll(vstDefault);
    setAll(vstAnyRate);
    setAll(lv2Default);
    setAll(lv2AnyRate);
    vstDefault.switchOn();
    vstAnyRate.switchOn();
    lv2Default.activate();
    lv2AnyRate.activate();
    for (std::uint32_t b = 0; b < 200; ++b) {
        if (b == 40) {
            for (VstInstance* fx : {&vstDefault, &vstAnyRate})
                doors.set(*fx, eq::kMidBellGain, -3.0f);
            for (EqualizerInstance* fx : {&lv2Default, &lv2AnyRate})
                Doors::set(*fx, eq::kMidBellGain, -3.0f);
        }
        if (b == 100) {
            // New values in one instance, then each edition takes the other's state: the VST
            // chunk, and in LV2 that chunk and the other edition's saved state.
            doors.set(vstDefault, eq::kTrim, -6.0f);
            doors.set(vstDefault, eq::kHighBellFreq, 3000.0f);
            const std::vector<std::uint8_t> chunk = vstDefault.chunk();
            ASSERT_TRUE(vstAnyRate.setChunk(chunk));
            ASSERT_TRUE(vstDefault.setChunk(vstAnyRate.chunk()));
            ASSERT_EQ(lv2AnyRate.restoreState({lv2AnyRate.chunkProperty(chunk)}),
                      LV2_STATE_SUCCESS);
            ASSERT_EQ(lv2Default.restoreState(lv2AnyRate.saveState()), LV2_STATE_SUCCESS);
        }
        const float* inL = &input.left[b * kBlock];
        const float* inR = &input.right[b * kBlock];
        const std::vector<float> expected = vstDefault.block(inL, inR, kBlock);
        ASSERT_EQ(vstAnyRate.block(inL, inR, kBlock), expected) << "VST, block " << b;
        ASSERT_EQ(lv2Block(lv2Default, inL, inR, kBlock), expected) << "LV2, block " << b;
        ASSERT_EQ(lv2Block(lv2AnyRate, inL, inR, kBlock), expected) << "LV2 any rate, block " << b;
    }
    EXPECT_EQ(vstAnyRate.chunk(), vstDefault.chunk());
    EXPECT_EQ(lv2AnyRate.savedChunk(), vstDefault.chunk());
}

// A host rate and the rate the any-rate edition answers it as: the nearest supported one, or
// 44.1 kHz for what is not a positive number. The default edition answers every one as 44.1 kHz.
struct RateCase {
    float hostRate;
    float answeredAs;
};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();
const RateCase kRateCases[] = {
    {0.0f, 44100.0f},       {-48000.0f, 44100.0f}, {kNaN, 44100.0f},
    {kInfinity, 44100.0f},  {1.0f, 32000.0f},      {8000.0f, 32000.0f},
    {768000.0f, 192000.0f}, {44100.5f, 44100.5f},  {48000.0f, 48000.0f},
};

// `blocks` blocks of the input through `play`, which answers each with its outputs.
template <class Play>
std::vector<float> render(const eqtest::Stereo& input, std::uint32_t first, std::uint32_t blocks,
                          Play&& play) {
    std::vector<float> all;
    for (std::uint32_t b = first; b < first + blocks; ++b) {
        const std::vector<float> out = play(&input.left[b * kBlock], &input.right[b * kBlock]);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

TEST_F(Editions, BadRatesAreAnsweredAsTheNearestSupportedRateInBothFormats) {
    for (eq::Edition edition : {eq::Edition::Default, eq::Edition::AnyRate}) {
        for (const RateCase& c : kRateCases) {
            SCOPED_TRACE(testing::Message() << "edition " << static_cast<int>(edition)
                                            << ", host rate " << c.hostRate);
            const float answeredAs = edition == eq::Edition::AnyRate ? c.answeredAs : 44100.0f;
            VstInstance vst(doors.library(edition), c.hostRate);
            VstInstance twin(doors.library(edition), answeredAs);
            EqualizerInstance lv2(doors.descriptor(edition),
                                  InstanceOptions{c.hostRate, true, 4096});
            ASSERT_NE(lv2.handle, nullptr);
            setAll(vst);
            setAll(twin);
            setAll(lv2);
            vst.switchOn();
            twin.switchOn();
            lv2.activate();
            // Halfway, a change that designs in the background and fades in.
            auto play = [&](VstInstance& fx) {
                return render(input, 0, 60, [&](const float* l, const float* r) {
                    if (l == &input.left[30 * kBlock]) doors.set(fx, eq::kMidBellGain, -6.0f);
                    return fx.block(l, r, kBlock);
                });
            };
            const std::vector<float> heard = play(vst);
            EXPECT_TRUE(allFinite(heard));
            EXPECT_EQ(heard, play(twin));
            const std::vector<float> lv2Heard =
                render(input, 0, 60, [&](const float* l, const float* r) {
                    if (l == &input.left[30 * kBlock]) Doors::set(lv2, eq::kMidBellGain, -6.0f);
                    return lv2Block(lv2, l, r, kBlock);
                });
            EXPECT_EQ(lv2Heard, heard);
        }
    }
}

// A rate set while switched on waits for the next switch-on: until then the instance plays on
// as a twin that never heard of it; switched on again, it plays as one switched on at the new
// rate from the start.
TEST_F(Editions, RateChangedWhileRunningTakesEffectAtTheNextSwitchOn) {
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.hostRate);
        const VstLibrary& library = doors.library(eq::Edition::AnyRate);
        VstInstance changed(library, 96000.0f);
        VstInstance unchanged(library, 96000.0f);
        VstInstance fresh(library, c.hostRate);
        for (VstInstance* fx : {&changed, &unchanged, &fresh}) {
            setAll(*fx);
            fx->switchOn();
        }
        auto play = [&](VstInstance& fx, std::uint32_t first) {
            return render(input, first, 20,
                          [&](const float* l, const float* r) { return fx.block(l, r, kBlock); });
        };
        play(changed, 0);
        play(unchanged, 0);
        changed.setRate(c.hostRate);
        const std::vector<float> before = play(changed, 20);
        EXPECT_TRUE(allFinite(before));
        EXPECT_EQ(before, play(unchanged, 20));
        changed.switchOn();
        const std::vector<float> after = play(changed, 40);
        EXPECT_TRUE(allFinite(after));
        EXPECT_EQ(after, play(fresh, 40));
    }
}

}  // namespace
