// The equalizer's fifteen parameters as a host sees them, and the low-shelf corner rule.
#include "eq/eq_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "plugin/plugin.h"
#include "support/fake_host.h"
#include "support/golden_chunk.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace {

using testsupport::dispatch;

struct Row {
    const char* id;
    const char* name;
    const char* unit;
    ParameterKind kind;
    float minValue, maxValue, defaultValue;
    bool logarithmic;
    int precision;
    bool automatable;
    float initialCell;  // to four decimals
    const char* text;   // the value text after construction
};

const Row kExpected[] = {
    {"trim", "Input", "dB", ParameterKind::Continuous, -24, 0, 0, false, 1, true, 1, "0.0"},
    {"test", "Reserved 1", "", ParameterKind::Continuous, 0, 1, 0, false, 2, false, 0, "0.00"},
    {"low", "Low Shelf Gain", "dB", ParameterKind::Continuous, -6, 6, 1, false, 1, true, 0.5833f,
     "1.0"},
    {"lf", "Low Shelf Freq", "", ParameterKind::Choice, 0, 1, 1, false, 2, true, 1, "100"},
    {"Bg", "Low Bell Gain", "dB", ParameterKind::Continuous, -6, 6, 1, false, 2, true, 0.5833f,
     "1.00"},
    {"Bf", "Low Bell Freq", "Hz", ParameterKind::Continuous, 20, 750, 100, true, 1, true, 0.4441f,
     "100.0"},
    {"Bq", "Low Bell Shape", "", ParameterKind::Continuous, 0.05f, 0.95f, 0.2f, false, 3, true,
     0.1667f, "0.200"},
    {"Cg", "Mid Bell Gain", "dB", ParameterKind::Continuous, -6, 6, -0.5f, false, 2, true, 0.4583f,
     "-0.50"},
    {"Cf", "Mid Bell Freq", "Hz", ParameterKind::Continuous, 150, 7500, 800, true, 1, true, 0.4279f,
     "800.0"},
    {"Cq", "Mid Bell Shape", "", ParameterKind::Continuous, 0.05f, 0.95f, 0.2f, false, 3, true,
     0.1667f, "0.200"},
    {"Dg", "High Bell Gain", "dB", ParameterKind::Continuous, -6, 6, 0.75f, false, 2, true, 0.5625f,
     "0.75"},
    {"Df", "High Bell Freq", "Hz", ParameterKind::Continuous, 500, 20000, 5000, true, 1, true,
     0.6242f, "5000.0"},
    {"Dq", "High Bell Shape", "", ParameterKind::Continuous, 0.05f, 0.95f, 0.4f, false, 3, true,
     0.3889f, "0.400"},
    {"high", "High Shelf Gain", "dB", ParameterKind::Continuous, -6, 6, 1, false, 1, true, 0.5833f,
     "1.0"},
    {"motion", "Reserved 2", "", ParameterKind::Continuous, 0, 1, 0, false, 2, false, 0, "0.00"},
};

class EqualizerParameters : public ::testing::Test {
  protected:
    void SetUp() override {
        e = VSTPluginMain(nullptr);
        ASSERT_NE(e, nullptr);
        plugin = static_cast<Plugin*>(e->object);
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
    Plugin* plugin = nullptr;
};

TEST_F(EqualizerParameters, RegistersTheFifteenInHostOrder) {
    ASSERT_EQ(e->numParams, eq::kParameterCount);
    ASSERT_EQ(plugin->parameterCount(), 15);
    for (int i = 0; i < 15; ++i) {
        const Row& row = kExpected[i];
        const ParameterSpec& param = plugin->parameter(i);
        EXPECT_EQ(param.id, row.id) << i;
        EXPECT_EQ(param.name, row.name) << i;
        EXPECT_EQ(param.unit, row.unit) << i;
        EXPECT_EQ(param.kind, row.kind) << i;
        EXPECT_EQ(param.minValue, row.minValue) << i;
        EXPECT_EQ(param.maxValue, row.maxValue) << i;
        EXPECT_EQ(param.defaultValue, row.defaultValue) << i;
        EXPECT_EQ(param.skew, 1.0f) << i;
        EXPECT_EQ(param.logarithmic, row.logarithmic) << i;
        EXPECT_EQ(param.precision, row.precision) << i;
        EXPECT_EQ(param.automatable, row.automatable) << i;
        // As the host reads them.
        EXPECT_EQ(text(vst::effGetParamName, i), row.name) << i;
        EXPECT_EQ(text(vst::effGetParamLabel, i), row.unit) << i;
        EXPECT_EQ(dispatch(e, vst::effCanBeAutomated, i), row.automatable ? 1 : 0) << i;
        EXPECT_NEAR(e->getParameter(e, i), row.initialCell, 0.00005f) << i;
        EXPECT_EQ(text(vst::effGetParamDisplay, i), row.text) << i;
    }
    EXPECT_EQ(plugin->parameter(eq::kLowShelfFreq).choices,
              (std::vector<std::string>{"50", "100"}));
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(text(vst::effGetProgramName, 0), "Default");
}

// toPlain of each initial cell gives the default back, up to float rounding: the geometric
// mapping through powf lands "Cf" one float step below 800.
// The chunk a host stores for an untouched instance, read from the real parameter table
// through effGetChunk, is the one the chunk format's tests build from the published ranges.
TEST_F(EqualizerParameters, UntouchedInstanceSavesTheGoldenChunk) {
    void* chunk = nullptr;
    const vst::VstIntPtr size = dispatch(e, vst::effGetChunk, 0, 0, &chunk);
    ASSERT_EQ(size, static_cast<vst::VstIntPtr>(sizeof testsupport::kDefaultEqualizerChunk));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::memcmp(chunk, testsupport::kDefaultEqualizerChunk,
                          sizeof testsupport::kDefaultEqualizerChunk),
              0);
}

TEST_F(EqualizerParameters, InitialCellsMapBackToTheDefaults) {
    for (int i = 0; i < 15; ++i) {
        const float plain = plugin->plainValue(i);
        const float expected = kExpected[i].defaultValue;
        EXPECT_NEAR(plain, expected, std::fabs(expected) * 2e-7f + 1e-7f) << i;
    }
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

TEST_F(EqualizerParameters, BellNamesHaveOneBlankBeforeTheSuffix) {
    for (int i = eq::kLowBellGain; i <= eq::kHighBellShape; ++i) {
        const std::string& name = plugin->parameter(i).name;
        EXPECT_EQ(name.find("  "), std::string::npos) << name;
        EXPECT_NE(name.find(" Bell "), std::string::npos) << name;
    }
}

}  // namespace
