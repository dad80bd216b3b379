// orvane-bundle: writes, at build time, everything of the two formats that is data rather than
// code: the LV2 bundle's Turtle (manifest, the plug-in's description from its parameter
// registry, its presets) and the VST 2 programs (.fxp), both sets of presets from the one table.
// Built for the target and run there (under the emulator in cross builds), so the values in
// both come from the very arithmetic the plug-in runs.
//
//     orvane-bundle TABLE BUNDLE_DIR FXP_DIR
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lv2/lv2_turtle.h"
#include "plugin/plugin.h"
#include "tools/fxp_file.h"
#include "tools/preset_table.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

void generate(const std::string& tablePath, const std::string& bundle, const std::string& fxpDir) {
    const std::vector<presets::PresetDefinition> table = presets::readTable(tablePath);
    std::vector<lv2::PresetText> lv2Presets;
    for (const presets::PresetDefinition& definition : table) {
        // A fresh effect for each preset: every parameter not named keeps its default.
        std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
        lv2::PresetText text;
        text.name = definition.name;
        text.comment = definition.description;
        text.plainValues = presets::applyPreset(*effect, definition);
        lv2Presets.push_back(text);

        render::Preset program;
        program.kind = render::Preset::Kind::Chunk;
        program.pluginId = effect->identity().uniqueId;
        program.pluginVersion = effect->identity().version;
        program.numParams = effect->parameterCount();
        program.name = definition.name;
        program.chunk = effect->getState();
        render::writeFile(fxpDir + "/" + definition.name + ".fxp", render::encodePreset(program));
    }
    std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    // Hosts find ports and preset values by symbol: two parameters must never share one.
    // Hosts find ports and preset values by symbol: no two ports may share one.
    std::vector<std::string> symbols = {"enable", "latency", "in_l", "in_r", "out_l", "out_r"};
    for (std::int32_t k : lv2::controlParameters(*effect)) {
        const std::string symbol = lv2::portSymbol(effect->parameter(k));
        if (std::find(symbols.begin(), symbols.end(), symbol) != symbols.end()) {
            throw std::runtime_error("parameter " + std::to_string(k) +
                                     " would share the port symbol " + symbol);
        }
        symbols.push_back(symbol);
    }
    writeText(bundle + "/" + lv2::kManifestFile, lv2::manifestTurtle(*effect, lv2Presets));
    writeText(bundle + "/" + lv2::kPluginFile, lv2::pluginTurtle(*effect));
    writeText(bundle + "/" + lv2::kPresetsFile, lv2::presetsTurtle(*effect, lv2Presets));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvane-bundle TABLE BUNDLE_DIR FXP_DIR\n";
        return 2;
    }
    try {
        generate(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "orvane-bundle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
