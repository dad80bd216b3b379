// orvane-bundle: writes, at build time, everything of the two formats that is data rather than
// code: the LV2 bundle's Turtle (manifest, the plug-in's description from its parameter
// registry, its presets) and the VST 2 programs (.fxp), both sets of presets from the one table.
// Built for the target and run there (under the emulator in cross builds), so the values in
// both come from the very arithmetic the plug-in runs.
//
//     orvane-bundle TABLE BUNDLE_DIR FXP_DIR...
//
// One FXP_DIR for each effect of the library, in its order: a VST program carries the id of the
// one plug-in it is for, so each edition has programs of its own (the same chunks).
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

void writeBundle(const std::string& tablePath, const std::string& bundle,
                 const std::vector<std::string>& fxpDirs) {
    const std::vector<presets::PresetDefinition> table = presets::readTable(tablePath);
    // Every effect of the library, in descriptor order.
    std::vector<std::unique_ptr<plugin::Plugin>> effects;
    lv2::Editions editions;
    for (std::int32_t index = 0; plugin::libraryEffect(index).create != nullptr; ++index) {
        effects.emplace_back(plugin::libraryEffect(index).create());
        editions.push_back(effects.back().get());
    }
    if (fxpDirs.size() != editions.size()) {
        throw std::runtime_error("one program folder for each of the library's " +
                                 std::to_string(editions.size()) + " effects, please");
    }
    std::vector<lv2::PresetText> lv2Presets;
    for (const presets::PresetDefinition& definition : table) {
        for (std::size_t e = 0; e < editions.size(); ++e) {
            // A fresh effect for each preset: every parameter not named keeps its default.
            std::unique_ptr<plugin::Plugin> effect(
                plugin::libraryEffect(static_cast<std::int32_t>(e)).create());
            const std::vector<float> plainValues = presets::applyPreset(*effect, definition);
            if (e == 0) {
                lv2::PresetText text;
                text.name = definition.name;
                text.comment = definition.description;
                text.plainValues = plainValues;
                lv2Presets.push_back(text);
            }
            render::Preset program;
            program.kind = render::Preset::Kind::Chunk;
            program.pluginId = effect->identity().uniqueId;
            program.pluginVersion = effect->identity().version;
            program.numParams = effect->parameterCount();
            program.name = definition.name;
            program.chunk = effect->getState();
            render::writeFile(fxpDirs[e] + "/" + definition.name + ".fxp",
                              render::encodePreset(program));
        }
    }
    const plugin::Plugin* effect = editions.front();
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
    writeText(bundle + "/" + lv2::kManifestFile, lv2::manifestTurtle(editions, lv2Presets));
    writeText(bundle + "/" + lv2::kPluginFile, lv2::pluginTurtle(editions));
    writeText(bundle + "/" + lv2::kPresetsFile, lv2::presetsTurtle(editions, lv2Presets));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: orvane-bundle TABLE BUNDLE_DIR FXP_DIR...\n";
        return 2;
    }
    try {
        writeBundle(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "orvane-bundle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
