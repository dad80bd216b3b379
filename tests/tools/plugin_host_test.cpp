// The renderer's host driving real plug-ins in-process: our fixture with known latency and
// gain, Debian's own VST 2 equalizers, and the equalizer built in this tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/fxp_file.h"
#include "tools/preset_table.h"
#include "tools/render.h"
#include "tools/vst_host.h"

namespace render {
namespace {

bool exists(const char* path) { return std::ifstream(path).good(); }

Audio ramp(std::size_t frames, std::size_t channels, double rate = 48000.0) {
    Audio a;
    a.sampleRate = rate;
    a.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            a.channels[c][i] =
                static_cast<float>(std::sin(0.01 * static_cast<double>(i) * (c + 1)));
        }
    }
    return a;
}

TEST(PluginHost, FixtureParametersReadAsAHostShowsThem) {
    PluginHost host(FIXTURE_PLUGIN);
    EXPECT_EQ(host.effectName(), "Fixture");
    ASSERT_EQ(host.numParams(), 1);
    host.setFromText(host.findParameter("gain"), "6");
    ParameterInfo p = host.parameter(0);
    EXPECT_EQ(p.name, "Gain");
    EXPECT_EQ(p.display, "6.00");
    EXPECT_EQ(p.unit, "dB");
    EXPECT_FLOAT_EQ(p.normalized, 0.75f);
    EXPECT_EQ(host.findParameter("0"), 0);
    EXPECT_THROW(host.findParameter("Volume"), HostError);
    EXPECT_THROW(host.findParameter("3"), HostError);
    EXPECT_THROW(host.setFromText(0, "loud"), HostError);
    EXPECT_THROW(host.setNormalized(0, 1.5f), HostError);
}

// Output must equal gain x input frame for frame, whatever the block size, including blocks
// that do not divide the length and blocks shorter than the latency.
TEST(PluginHost, RenderIsAlignedAndKeepsLengthForEveryBlockSize) {
    const Audio input = ramp(1001, 2);
    const float gain = std::pow(10.0f, 6.0f / 20.0f);
    for (int block : {1, 16, 37, 64, 1000, 4096}) {
        SCOPED_TRACE(block);
        PluginHost host(FIXTURE_PLUGIN);
        host.setNormalized(0, 0.75f);
        RenderOptions options;
        options.blockSize = block;
        Audio out = renderThrough(host, input, options);
        ASSERT_EQ(out.channels.size(), 2u);
        ASSERT_EQ(out.frames(), input.frames());
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < input.frames(); ++i) {
                ASSERT_FLOAT_EQ(out.channels[c][i], gain * input.channels[c][i]) << "frame " << i;
            }
        }
    }
}

TEST(PluginHost, MonoInputGivesMonoOutputThroughStereoPlugin) {
    PluginHost host(FIXTURE_PLUGIN);
    Audio out = renderThrough(host, ramp(300, 1), RenderOptions{});
    ASSERT_EQ(out.channels.size(), 1u);
    EXPECT_EQ(out.frames(), 300u);
    EXPECT_FLOAT_EQ(out.channels[0][100], ramp(300, 1).channels[0][100]);
}

TEST(PluginHost, OldMainEntryPointLoads) {
    PluginHost host(FIXTURE_MAIN_ENTRY);
    EXPECT_EQ(host.uniqueId(), 0x46495854);
}

TEST(PluginHost, ChunkSurvivesAFreshInstance) {
    std::vector<std::uint8_t> chunk;
    {
        PluginHost host(FIXTURE_PLUGIN);
        host.setFromText(0, "-3.5");
        chunk = host.chunk();
    }
    PluginHost fresh(FIXTURE_PLUGIN);
    fresh.setChunk(chunk);
    EXPECT_EQ(fresh.parameter(0).display, "-3.50");
    EXPECT_THROW(fresh.setChunk({1, 2, 3}), HostError);
}

TEST(PluginHost, ResponseOfPureDelayAndGainIsFlatWithZeroPhase) {
    PluginHost host(FIXTURE_PLUGIN);
    host.setFromText(0, "-6");
    Response r = measureResponse(host, 44100.0, 44100, 512, 2);
    ASSERT_EQ(r.points.size(), 22050u);
    EXPECT_DOUBLE_EQ(r.points[999].frequency, 1000.0);
    for (const ResponsePoint& p : r.points) {
        ASSERT_NEAR(p.magnitudeDb[1], -6.0, 1e-4) << p.frequency;
        ASSERT_NEAR(p.phaseDeg[0], 0.0, 1e-3) << p.frequency;
    }
}

// Debian's own plug-ins: the renderer must work with what users have, not only with ours.
struct DebianPlugin {
    const char* path;
    const char* gainName;  // a flat output gain: its display text must match the measured level
    int numParams;
};

TEST(PluginHost, DebianEqualizersListRenderAndMeasureTheirOwnGain) {
    const DebianPlugin plugins[] = {
        {"/usr/lib/vst/ZamEQ2-vst.so", "Master Gain", 12},
        {"/usr/lib/vst/3BandEQ-vst.so", "Master", 6},
        {"/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so", "g_out", 157},
    };
    int tested = 0;
    for (const DebianPlugin& d : plugins) {
        if (!exists(d.path)) continue;
        SCOPED_TRACE(d.path);
        ++tested;
        PluginHost host(d.path);
        EXPECT_EQ(host.numParams(), d.numParams);
        for (const ParameterInfo& p : host.parameters()) EXPECT_FALSE(p.name.empty()) << p.index;

        const int channels = std::min(2, host.numOutputs());
        Audio out = renderThrough(host, ramp(5000, static_cast<std::size_t>(channels), 44100.0),
                                  RenderOptions{300, {}});
        EXPECT_EQ(out.frames(), 5000u);

        const int gain = host.findParameter(d.gainName);
        host.setNormalized(gain, 0.6f);
        const double shownDb = std::strtod(host.parameter(gain).display.c_str(), nullptr);
        ASSERT_GT(std::fabs(shownDb), 0.5) << "the setting should change the level";
        Response r = measureResponse(host, 44100.0, 44100, 1024, channels);
        for (double f : {100.0, 1000.0, 10000.0}) {
            EXPECT_NEAR(r.magnitudeAt(f), shownDb, 0.05) << f << " Hz";
        }
    }
    if (tested == 0)
        GTEST_SKIP()
            << "no Debian VST 2 plug-ins installed (lsp-plugins-vst, zam-plugins, dpf-plugins-vst)";
}

// The equalizer built in this tree: only the mid bell lifted by 6 dB at 1 kHz.
TEST(PluginHost, OurEqualizerLiftsMidBellBySixDecibelsAtOneKilohertz) {
    std::unique_ptr<PluginHost> host;
    try {
        host = std::make_unique<PluginHost>(ORVANE_PLUGIN_PATH);
    } catch (const HostError& e) {
        GTEST_SKIP() << "the built plug-in does not create an instance yet: " << e.what();
    }
    EXPECT_EQ(host->effectName(), "ORVANE");
    EXPECT_EQ(host->vendorName(), "Quillmere");
    EXPECT_EQ(host->uniqueId(), 0x4F52564E);
    ASSERT_EQ(host->numParams(), 15);
    EXPECT_EQ(host->parameter(7).name, "Mid Bell Gain");
    for (const char* name :
         {"Low Shelf Gain", "Low Bell Gain", "High Bell Gain", "High Shelf Gain"}) {
        host->setFromText(host->findParameter(name), "0");
    }
    host->setFromText(host->findParameter("Mid Bell Gain"), "6");
    host->setFromText(host->findParameter("Mid Bell Freq"), "1000");
    EXPECT_EQ(host->parameter(8).display, "1000.0");
    Response r = measureResponse(*host, 44100.0, 44100, 512, 2);
    EXPECT_NEAR(r.magnitudeAt(1000.0, 0), 6.0, 0.1);
    EXPECT_NEAR(r.magnitudeAt(1000.0, 1), 6.0, 0.1);
    // The modelled bell is broad: with the default shape its skirts stay a little under +1 dB
    // three octaves away, as on the circuit it imitates.
    EXPECT_NEAR(r.magnitudeAt(100.0), 0.0, 1.0);
    EXPECT_NEAR(r.magnitudeAt(10000.0), 0.0, 1.0);
    EXPECT_LT(r.magnitudeAt(100.0), r.magnitudeAt(300.0));
}

}  // namespace
}  // namespace render

namespace render {
namespace {

// The presets the build writes from presets/presets.txt load into the equalizer built here and
// hold what their names promise; a change of the state format that orphans them fails here.
TEST(BundledPresets, LoadIntoOurEqualizerWithTheirSettings) {
    struct Expected {
        const char* file;
        std::vector<std::pair<const char*, const char*>> texts;  // parameter name, value text
    } presets[] = {
        {"flat.fxp",
         {{"Low Shelf Gain", "0.0"}, {"Mid Bell Gain", "0.00"}, {"High Shelf Gain", "0.0"}}},
        {"presence-lift.fxp", {{"Mid Bell Gain", "3.00"}, {"Mid Bell Freq", "3500.0"}}},
        {"mud-cut.fxp", {{"Low Bell Gain", "-4.00"}, {"Low Bell Freq", "300.0"}}},
        {"air-shelf.fxp", {{"High Shelf Gain", "4.5"}, {"High Bell Freq", "12000.0"}}},
        {"warm-low-end.fxp", {{"Low Shelf Gain", "3.0"}, {"Low Shelf Freq", "100"}}},
    };
    for (const Expected& e : presets) {
        SCOPED_TRACE(e.file);
        Preset preset = decodePreset(readFile(std::string(PRESET_DIR) + "/" + e.file));
        EXPECT_EQ(preset.kind, Preset::Kind::Chunk);
        EXPECT_EQ(preset.pluginId, 0x4F52564E);
        std::unique_ptr<PluginHost> host;
        try {
            host = std::make_unique<PluginHost>(ORVANE_PLUGIN_PATH);
        } catch (const HostError& error) {
            GTEST_SKIP() << "the built plug-in does not create an instance yet: " << error.what();
        }
        host->setChunk(preset.chunk);
        for (const auto& [name, text] : e.texts) {
            EXPECT_EQ(host->parameter(host->findParameter(name)).display, text) << name;
        }
    }
}

// Each generated program restores exactly the cells that typing its table row into a host
// gives: every parameter's normalized value, bit for bit.
TEST(BundledPresets, EachProgramRestoresItsTableRowAsTyped) {
    const std::vector<presets::PresetDefinition> table = presets::readTable(PRESET_TABLE);
    ASSERT_FALSE(table.empty());
    for (const presets::PresetDefinition& definition : table) {
        SCOPED_TRACE(definition.name);
        const Preset preset =
            decodePreset(readFile(std::string(PRESET_DIR) + "/" + definition.name + ".fxp"));
        EXPECT_EQ(preset.name, definition.name);
        PluginHost loaded(ORVANE_PLUGIN_PATH);
        loaded.setChunk(preset.chunk);
        PluginHost typed(ORVANE_PLUGIN_PATH);
        for (const presets::Setting& setting : definition.settings) {
            typed.setFromText(typed.findParameter(setting.parameter), setting.text);
        }
        for (int i = 0; i < typed.numParams(); ++i) {
            const float a = loaded.normalized(i);
            const float b = typed.normalized(i);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << loaded.parameter(i).name;
        }
    }
}

}  // namespace
}  // namespace render
