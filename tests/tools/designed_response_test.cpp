// The renderer's two routes to ORVANE's response agree: the response routine on the playing
// coefficients (what plots and tables show) and the loaded plug-in's measured impulse response
// (the check), for the bundled presets and settings at the bands' limits, at several rates.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tools/preset_table.h"
#include "tools/render.h"
#include "tools/vst_host.h"

namespace render {
namespace {

TEST(DesignedResponse, AgreesWithTheMeasuredImpulseResponse) {
    std::vector<presets::PresetDefinition> table = presets::readTable(PRESET_TABLE);
    table.push_back({"limits",
                     "",
                     {{"Low Shelf Gain", "6"},
                      {"Low Shelf Freq", "50"},
                      {"Low Bell Gain", "-6"},
                      {"Low Bell Freq", "20"},
                      {"Mid Bell Gain", "6"},
                      {"Mid Bell Shape", "0.95"},
                      {"High Bell Gain", "-6"},
                      {"High Bell Freq", "20000"},
                      {"High Shelf Gain", "-6"}}});
    for (const presets::PresetDefinition& definition : table) {
        PluginHost host(ORVANE_PLUGIN_PATH);
        for (const presets::Setting& setting : definition.settings) {
            host.setFromText(host.findParameter(setting.parameter), setting.text);
        }
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(definition.name + " at " + std::to_string(rate));
            const int length = static_cast<int>(rate);
            const Response measured = measureResponse(host, rate, length, 512, 2);
            Response designed;
            ASSERT_TRUE(designedResponse(host, rate, length, designed));
            ASSERT_EQ(designed.points.size(), measured.points.size());
            // The measurement's one-second window cuts the tails of the slowest modes (time
            // constants of seconds): a few thousandths of a dB at the lowest bins, less above.
            for (std::size_t k = 0; k < measured.points.size(); ++k) {
                const ResponsePoint& m = measured.points[k];
                const ResponsePoint& d = designed.points[k];
                ASSERT_EQ(d.frequency, m.frequency);
                if (m.frequency < 20.0 || m.frequency > 20000.0) continue;
                for (std::size_t c = 0; c < 2; ++c) {
                    ASSERT_NEAR(d.magnitudeDb[c], m.magnitudeDb[c], 0.03) << m.frequency << " Hz";
                    ASSERT_NEAR(std::remainder(d.phaseDeg[c] - m.phaseDeg[c], 360.0), 0.0, 0.25)
                        << m.frequency << " Hz";
                }
            }
        }
    }
}

TEST(DesignedResponse, OnlyForAStateThisEffectReads) {
    PluginHost fixture(FIXTURE_PLUGIN);
    Response out;
    EXPECT_FALSE(designedResponse(fixture, 44100.0, 44100, out));
}

}  // namespace
}  // namespace render
