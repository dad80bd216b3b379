// The equalizer's fifteen parameters as a host sees them, the low-shelf corner rule, and the
// band settings a design is made for, gathered from the parameters.
#include "eq/eq_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "eq/orvane.h"
#include "plugin/plugin.h"
#include "support/fake_host.h"
#include "support/golden_chunk.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace {

using testsupport::dispatch;

// What a host reads of each parameter, in index order: its name and unit, whether it can be
// automated, and the value text at the bottom of its range, after construction and at the top.
struct HostView {
    const char* name;
    const char* unit;
    bool automatable;
    const char* atMin;
    const char* initial;
    const char* atMax;
};

const HostView kHostView[] = {
    {"Input", "dB", true, "-24.0", "0.0", "0.0"},
    {"Reserved 1", "", false, "0.00", "0.00", "1.00"},
    {"Low Shelf Gain", "dB", true, "-6.0", "1.0", "6.0"},
    {"Low Shelf Freq", "", true, "50", "100", "100"},
    {"Low Bell Gain", "dB", true, "-6.00", "1.00", "6.00"},
    {"Low Bell Freq", "Hz", true, "20.0", "100.0", "750.0"},
    {"Low Bell Shape", "", true, "0.050", "0.200", "0.950"},
    {"Mid Bell Gain", "dB", true, "-6.00", "-0.50", "6.00"},
    {"Mid Bell Freq", "Hz", true, "150.0", "800.0", "7500.0"},
    {"Mid Bell Shape", "", true, "0.050", "0.200", "0.950"},
    {"High Bell Gain", "dB", true, "-6.00", "0.75", "6.00"},
    {"High Bell Freq", "Hz", true, "500.0", "5000.0", "20000.0"},
    {"High Bell Shape", "", true, "0.050", "0.400", "0.950"},
    {"High Shelf Gain", "dB", true, "-6.0", "1.0", "6.0"},
    {"Reserved 2", "", false, "0.00", "0.00", "1.00"},
};

float floatAt(const std::uint8_t* bytes) {
    float v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

class EqualizerParameters : public ::testing::Test {
  protected:
    void SetUp() override {
        e = VSTPluginMain(nullptr);
        ASSERT_NE(e, nullptr);
        plugin = static_cast<plugin::Plugin*>(e->object);
    }
    void TearDown() override {
        if (e != nullptr) dispatch(e, vst::effClose);
    }
    std::string text(vst::VstInt32 opcode, vst::VstInt32 index) {
        char buffer[64] = {};
        dispatch(e, opcode, index, 0, buffer);
        return buffer;
    }
    vst::AEffect* e = nullptr;
    plugin::Plugin* plugin = nullptr;
};

// The fifteen parameters as a host meets them through the record: names, units, automation,
// value texts across each range, and what a chunk holds at either end of every range (each
// entry's plain value the bound, its normalized value 0 or 1, the ids in host order).
TEST_F(EqualizerParameters, HostSeesTheFifteenInIndexOrder) {
    ASSERT_EQ(e->numParams, eq::kParameterCount);
    ASSERT_EQ(e->numParams, 15);
    for (int i = 0; i < 15; ++i) {
        const HostView& view = kHostView[i];
        EXPECT_EQ(text(vst::effGetParamName, i), view.name) << i;
        EXPECT_EQ(text(vst::effGetParamLabel, i), view.unit) << i;
        EXPECT_EQ(dispatch(e, vst::effCanBeAutomated, i), view.automatable ? 1 : 0) << i;
        EXPECT_EQ(text(vst::effGetParamDisplay, i), view.initial) << i;
    }
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(text(vst::effGetProgramName, 0), "Default");
    for (float end : {0.0f, 1.0f}) {
        for (int i = 0; i < 15; ++i) e->setParameter(e, i, end);
        void* data = nullptr;
        const vst::VstIntPtr size = dispatch(e, vst::effGetChunk, 0, 0, &data);
        ASSERT_EQ(size, 192);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::size_t at = 12;
        for (int i = 0; i < 15; ++i) {
            const HostView& view = kHostView[i];
            EXPECT_EQ(text(vst::effGetParamDisplay, i), end == 0.0f ? view.atMin : view.atMax) << i;
            const std::size_t length = bytes[at];
            const std::string id(reinterpret_cast<const char*>(bytes + at + 1), length);
            EXPECT_EQ(id, plugin->parameter(i).id) << i;
            const float plain = floatAt(bytes + at + 1 + length);
            EXPECT_EQ(plain,
                      end == 0.0f ? plugin->parameter(i).minValue : plugin->parameter(i).maxValue)
                << i;
            EXPECT_EQ(floatAt(bytes + at + 5 + length), end) << i;
            // The text the host shows reads back, typed in, as the same value.
            std::string shown = text(vst::effGetParamDisplay, i);
            ASSERT_EQ(dispatch(e, vst::effString2Parameter, i, 0, shown.data()), 1) << i;
            EXPECT_EQ(e->getParameter(e, i), end) << i << " " << shown;
            at += 1 + length + 8;
        }
        EXPECT_EQ(at, 188u);
    }
    EXPECT_EQ(plugin->parameter(eq::kLowShelfFreq).choices,
              (std::vector<std::string>{"50", "100"}));
}

// The chunk a host stores for an untouched instance, read from the real parameter table
// through effGetChunk, is the one the chunk format's tests build from their own copy of the
// ranges: every initial cell and the plain value it maps back to (the geometric mapping through
// powf lands "Cf" one float step below 800), bit for bit.
TEST_F(EqualizerParameters, UntouchedInstanceSavesTheGoldenChunk) {
    void* chunk = nullptr;
    const vst::VstIntPtr size = dispatch(e, vst::effGetChunk, 0, 0, &chunk);
    ASSERT_EQ(size, static_cast<vst::VstIntPtr>(sizeof testsupport::kDefaultEqualizerChunk));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::memcmp(chunk, testsupport::kDefaultEqualizerChunk,
                          sizeof testsupport::kDefaultEqualizerChunk),
              0);
}

TEST_F(EqualizerParameters, HalfwayValuesAreTheMidpointsOfTheirScales) {
    e->setParameter(e, eq::kMidBellFreq, 0.5f);
    EXPECT_NEAR(plugin->plainValue(eq::kMidBellFreq), std::sqrt(150.0 * 7500.0), 0.01);
    e->setParameter(e, eq::kLowBellGain, 0.5f);
    EXPECT_EQ(plugin->plainValue(eq::kLowBellGain), 0.0f);
    EXPECT_EQ(text(vst::effGetParamDisplay, eq::kLowBellGain), "0.00");
}

TEST_F(EqualizerParameters, LowShelfTextSwitchesJustBelowTheChoiceMapping) {
    struct Case {
        float cell;
        const char* text;
        float choiceIndex;
    };
    const Case cases[] = {{0.0f, "50", 0},
                          {0.4999f, "50", 0},
                          {0.49996f, "100", 0},
                          {0.5f, "100", 1},
                          {1.0f, "100", 1}};
    for (const Case& c : cases) {
        e->setParameter(e, eq::kLowShelfFreq, c.cell);
        EXPECT_EQ(text(vst::effGetParamDisplay, eq::kLowShelfFreq), c.text) << c.cell;
        EXPECT_EQ(plugin->plainValue(eq::kLowShelfFreq), c.choiceIndex) << c.cell;
    }
    vst::VstParameterProperties p{};
    ASSERT_EQ(dispatch(e, vst::effGetParameterProperties, eq::kLowShelfFreq, 0, &p), 1);
    EXPECT_EQ(p.flags, vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep);
    EXPECT_EQ(p.minInteger, 0);
    EXPECT_EQ(p.maxInteger, 1);
    EXPECT_EQ(p.stepInteger, 1);
}

TEST(LowShelfFrequency, TruncatesTheFusedOffsetPosition) {
    struct Case {
        float normalized;
        int hz;
    };
    const Case cases[] = {{0.0f, 50},      {0.25f, 50}, {0.4999f, 50}, {0.49994f, 50},
                          {0.49996f, 100}, {0.5f, 100}, {0.75f, 100},  {1.0f, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(eq::lowShelfFrequencyHz(c.normalized), c.hz) << c.normalized;
    }
}

TEST(GatherBandSettingsTest, ShelfGainsRoundToTenthsAwayFromZero) {
    auto effect = std::make_unique<eq::Orvane>();
    // A halfway value must reach the rounding exactly: search the cells near toNormalized for
    // the one whose plain value is `plain`. Other values need only be near.
    auto setPlain = [&](std::int32_t index, float plain, bool exact) {
        effect->setParameterPlain(index, plain);
        float v = effect->normalizedValue(index);
        for (int i = 0; exact && i < 8 && effect->plainValue(index) != plain; ++i) {
            v = std::nextafter(v, effect->plainValue(index) < plain ? 2.0f : -1.0f);
            effect->setParameterNormalized(index, v);
        }
        if (exact) {
            ASSERT_EQ(effect->plainValue(index), plain);
        }
    };
    struct Case {
        float plain;
        bool exact;
        double gathered;
    };
    // 0.25 dB lands on the grid's third step, 3 x 0.1, one rounding above 0.3: the grid is
    // reached by scaling, not by dividing.
    const Case cases[] = {
        {0.25f, true, 0.30000000000000004},
        {-0.25f, true, -0.30000000000000004},
        {0.24f, false, 0.2},
        {-6.0f, true, -6.0},
        {6.0f, true, 6.0},
    };
    for (const Case& c : cases) {
        setPlain(eq::kLowShelfGain, c.plain, c.exact);
        setPlain(eq::kHighShelfGain, -c.plain, c.exact);
        const design::BandSettings s = effect->gatherBandSettings();
        EXPECT_EQ(s.bands[0].gain, c.gathered) << c.plain;
        EXPECT_EQ(s.bands[4].gain, -c.gathered) << c.plain;
    }

    // A tiny boost and a tiny cut both gather as zero, but as +0.0 and -0.0: a change.
    setPlain(eq::kLowShelfGain, 0.02f, false);
    const design::BandSettings up = effect->gatherBandSettings();
    setPlain(eq::kLowShelfGain, -0.02f, false);
    const design::BandSettings down = effect->gatherBandSettings();
    EXPECT_EQ(up.bands[0].gain, 0.0);
    EXPECT_FALSE(std::signbit(up.bands[0].gain));
    EXPECT_TRUE(std::signbit(down.bands[0].gain));
    EXPECT_FALSE(design::sameBytes(up, down));
}

TEST(GatherBandSettingsTest, MapsBandsFromTheirCells) {
    auto effect = std::make_unique<eq::Orvane>();
    struct Case {
        float lf;
        double hz;
    };
    for (const Case c : {Case{0.0f, 50.0}, Case{0.4999f, 50.0}, Case{0.49996f, 100.0},
                         Case{0.5f, 100.0}, Case{1.0f, 100.0}}) {
        effect->setParameterNormalized(eq::kLowShelfFreq, c.lf);
        EXPECT_EQ(effect->gatherBandSettings().bands[0].frequency, c.hz) << c.lf;
    }
    // Each bell's cells at values whose plain values are exact (the bottom of a scale, the
    // middle of a gain's), different in every bell, so that a cell read into the wrong band or
    // field shows.
    effect->setParameterNormalized(eq::kLowBellGain, 0.0f);
    effect->setParameterNormalized(eq::kMidBellGain, 1.0f);
    effect->setParameterNormalized(eq::kHighBellGain, 0.5f);
    for (const std::int32_t cell : {eq::kLowBellFreq, eq::kLowBellShape, eq::kMidBellFreq,
                                    eq::kMidBellShape, eq::kHighBellFreq, eq::kHighBellShape}) {
        effect->setParameterNormalized(cell, 0.0f);
    }
    const design::BandSettings s = effect->gatherBandSettings();
    const double lowestShape = static_cast<double>(0.05f);  // the shape scale's bottom, in float
    const design::BandSettings::Band expected[] = {
        {-6.0, 20.0, lowestShape},
        {6.0, 150.0, lowestShape},
        {0.0, 500.0, lowestShape},
    };
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(s.bands[b].gain, expected[b - 1].gain) << "bell " << b;
        EXPECT_EQ(s.bands[b].frequency, expected[b - 1].frequency) << "bell " << b;
        EXPECT_EQ(s.bands[b].shape, expected[b - 1].shape) << "bell " << b;
    }
    EXPECT_EQ(s.bands[0].shape, 0.5);
    EXPECT_EQ(s.bands[4].frequency, 10000.0);
    EXPECT_EQ(s.bands[4].shape, 0.5);
}

}  // namespace
