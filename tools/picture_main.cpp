// orvane-picture: the LV2 edition's inline display, as a mixer strip shows it, into a PNG file.
// It loads the bundle's binary, sets its controls (a preset from the preset table, or settings
// typed as in a host), switches it on and asks its own render() for the picture; the picture is
// laid over a dark background like a mixer strip's (or kept transparent with --background none).
//
//   orvane-picture build/native/orvane.lv2/orvane.so --table presets/presets.txt
//       --preset mud-cut --size 240x120 -o mud-cut.png
//   orvane-picture orvane.so --set "Mid Bell Gain=3" --set "Mid Bell Freq=3500" -o bell.png
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "tools/lv2_picture.h"
#include "tools/png_file.h"
#include "tools/preset_table.h"

namespace {

struct Arguments {
    std::string binary;
    std::string table;
    std::string preset;
    std::vector<std::string> set;
    std::string size = "240x120";
    double rate = 44100.0;
    std::string background = "202020";
    std::string output;
};

presets::PresetDefinition chosenSettings(const Arguments& a) {
    presets::PresetDefinition chosen;
    chosen.name = "settings";
    if (!a.preset.empty()) {
        if (a.table.empty()) throw std::runtime_error("--preset needs the --table it is in");
        bool found = false;
        for (const presets::PresetDefinition& p : presets::readTable(a.table)) {
            if (p.name == a.preset) {
                chosen = p;
                found = true;
            }
        }
        if (!found) throw std::runtime_error("the table has no preset '" + a.preset + "'");
    }
    for (const std::string& s : a.set) {
        const std::size_t eq = s.find_last_of('=');
        if (eq == std::string::npos || eq == 0) {
            throw std::runtime_error("--set expects NAME=VALUE, got \"" + s + "\"");
        }
        chosen.settings.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
    return chosen;
}

// The premultiplied native words as straight RGBA bytes, over an opaque colour or not.
std::vector<std::uint8_t> toRgba(const lv2::InlineDisplayImage& image,
                                 const std::string& background) {
    const bool opaque = background != "none";
    unsigned long colour = 0;
    if (opaque) {
        char* end = nullptr;
        colour = std::strtoul(background.c_str(), &end, 16);
        if (background.size() != 6 || *end != '\0') {
            throw std::runtime_error("--background takes RRGGBB in hex, or none");
        }
    }
    std::vector<std::uint8_t> rgba;
    for (int r = 0; r < image.height; ++r) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.data + r * image.stride);
        for (int c = 0; c < image.width; ++c) {
            const std::uint32_t p = row[c];
            const double a = (p >> 24) / 255.0;
            for (int shift : {16, 8, 0}) {
                const double premultiplied = (p >> shift) & 0xFFu;
                double v;
                if (opaque) {
                    v = premultiplied + ((colour >> shift) & 0xFFu) * (1.0 - a);
                } else {
                    v = a > 0.0 ? premultiplied / a : 0.0;
                }
                rgba.push_back(static_cast<std::uint8_t>(std::min(255.0, v) + 0.5));
            }
            rgba.push_back(opaque ? 255 : static_cast<std::uint8_t>(p >> 24));
        }
    }
    return rgba;
}

int run(const Arguments& a) {
    unsigned width = 0, height = 0;
    char extra = 0;
    if (std::sscanf(a.size.c_str(), "%ux%u%c", &width, &height, &extra) != 2) {
        throw std::runtime_error("--size takes WIDTHxMAX_HEIGHT, e.g. 240x120");
    }
    const std::unique_ptr<plugin::Plugin> effect(plugin::createEffect());
    const std::vector<float> plain = presets::applyPreset(*effect, chosenSettings(a));

    render::Lv2Picture picture(a.binary, a.rate);
    picture.play(plain);
    const lv2::InlineDisplayImage* image = picture.render(width, height);
    if (image == nullptr) throw std::runtime_error("the plug-in drew nothing at that size");
    render::writePng(a.output, toRgba(*image, a.background), image->width, image->height);
    std::printf("wrote %s (%d x %d)\n", a.output.c_str(), image->width, image->height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The LV2 edition's inline display, drawn by the plug-in's own render(), as PNG."};
    Arguments a;
    app.add_option("binary", a.binary, "the bundle's binary (orvane.lv2/orvane.so)")->required();
    app.add_option("--table", a.table, "the preset table (presets/presets.txt)");
    app.add_option("--preset", a.preset, "a preset of the table");
    app.add_option("-s,--set", a.set,
                   "a setting as typed into a host, NAME=TEXT (repeatable; after --preset)");
    app.add_option("--size", a.size,
                   "the width and the largest height a host offers (default 240x120)");
    app.add_option("--rate", a.rate, "the host's sample rate (default 44100)")
        ->check(CLI::Range(8000.0, 768000.0));
    app.add_option("--background", a.background,
                   "RRGGBB to lay the picture over (default 202020), or none to keep alpha");
    app.add_option("-o,--output", a.output, "the PNG file")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        return run(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-picture: error: %s\n", e.what());
    }
    return 1;
}
