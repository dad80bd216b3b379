// The bundle's presets are the .fxp programs in LV2 form: both come from presets/presets.txt,
// and a preset's port values, set on the LV2 binary as a host sets them, give the same cells
// (the same state bytes) and the same sound as the VST build loading the program's chunk.
// The preset Turtle is read here with a reader of its own that knows only the shape of a
// port value (lv2:symbol "x" ; pset:value v), on every target; natively, the lilv tests
// read it as hosts do.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/eq/lv2/pair.h"
#include "tools/fxp_file.h"
#include "tools/preset_table.h"

namespace {

using lv2test::Bundle;
using lv2test::Pair;

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Preset name -> (port symbol -> value), from the presets file: each subject
// <urn:quillmere:orvane:preset:NAME> up to the next, and in it every
// lv2:symbol "SYMBOL" ; pset:value VALUE.
std::map<std::string, std::map<std::string, float>> readPresetValues(const std::string& turtle) {
    std::map<std::string, std::map<std::string, float>> presets;
    const std::string subject = "<urn:quillmere:orvane:preset:";
    const std::string symbolKey = "lv2:symbol \"";
    const std::string valueKey = "pset:value ";
    for (std::size_t at = turtle.find(subject); at != std::string::npos;) {
        const std::size_t nameStart = at + subject.size();
        const std::size_t nameEnd = turtle.find('>', nameStart);
        const std::size_t next = turtle.find(subject, nameEnd);
        const std::string body =
            turtle.substr(nameEnd, next == std::string::npos ? next : next - nameEnd);
        auto& ports = presets[turtle.substr(nameStart, nameEnd - nameStart)];
        for (std::size_t p = body.find(symbolKey); p != std::string::npos;
             p = body.find(symbolKey, p + 1)) {
            const std::size_t symbolStart = p + symbolKey.size();
            const std::size_t symbolEnd = body.find('"', symbolStart);
            const std::size_t value = body.find(valueKey, symbolEnd);
            if (symbolEnd == std::string::npos || value == std::string::npos) break;
            ports[body.substr(symbolStart, symbolEnd - symbolStart)] =
                std::strtof(body.c_str() + value + valueKey.size(), nullptr);
        }
        at = next;
    }
    return presets;
}

TEST(Lv2Presets, EachPresetIsItsFxpProgramInLv2Form) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    const auto table = presets::readTable(ORVANE_PRESET_TABLE);
    ASSERT_EQ(table.size(), 5u);
    const auto lv2Presets =
        readPresetValues(readText(std::string(ORVANE_BUNDLE_DIR) + "/presets.ttl"));
    ASSERT_EQ(lv2Presets.size(), table.size());
    const eqtest::Stereo input = lv2test::testSignal(44100, 2);
    for (const presets::PresetDefinition& definition : table) {
        SCOPED_TRACE(definition.name);
        const render::Preset program = render::decodePreset(
            render::readFile(std::string(ORVANE_PRESET_DIR) + "/" + definition.name + ".fxp"));
        EXPECT_EQ(program.name, definition.name);
        ASSERT_EQ(lv2Presets.count(definition.name), 1u);
        const auto& ports = lv2Presets.at(definition.name);

        Pair pair(bundle);
        std::vector<std::uint8_t> chunk = program.chunk;
        ASSERT_EQ(testsupport::dispatch(pair.vst.e, vst::effSetChunk, 0,
                                        static_cast<vst::VstIntPtr>(chunk.size()), chunk.data()),
                  1);
        // Every parameter with a port has its value in the preset; the reserved ones, which have
        // none, are at their defaults in the program too.
        ASSERT_EQ(ports.size(), 13u);
        for (std::int32_t k = 0; k < 15; ++k) {
            if (pair.param(k).reserved) {
                EXPECT_EQ(pair.vst.fx->plainValue(k), pair.param(k).defaultValue);
                continue;
            }
            const std::string& symbol = pair.param(k).symbol;
            ASSERT_EQ(ports.count(symbol), 1u) << symbol;
            pair.lv2.control[static_cast<std::size_t>(k)] = ports.at(symbol);
        }
        pair.switchOn();
        for (std::uint32_t at = 0; at < input.size(); at += 4096) {
            const auto n =
                static_cast<std::uint32_t>(std::min<std::size_t>(4096, input.size() - at));
            ASSERT_TRUE(pair.block(&input.left[at], &input.right[at], n)) << at;
        }
        EXPECT_EQ(pair.lv2.savedChunk(), program.chunk);
    }
}

}  // namespace
