// orvane-render: a command-line VST 2 host for offline work. Lists a plug-in's parameters,
// sets them from value texts or normalized values, loads and saves presets, renders audio
// files through it and measures its frequency response.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "eq/eq_parameters.h"
#include "plugin/plugin.h"
#include "tools/audio_file.h"
#include "tools/fxp_file.h"
#include "tools/parameter_range.h"
#include "tools/plugin_search.h"
#include "tools/render.h"
#include "tools/vst_host.h"

namespace {

using namespace render;

// ORVANE's default edition designs its filters for this rate whatever rate it runs at, so at any
// other rate every frequency it acts on moves with the rate; the any-rate edition designs for
// the file's rate and needs neither the warning nor --resample.
constexpr double kDesignRate = 44100.0;
const std::int32_t kOrvaneId = eq::identity(eq::Edition::Default).uniqueId;
// The file rates the renderer takes: the range of rates audio hardware and hosts run at.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 768000;

// Both halves are still text. The key, a name or an index, is resolved by findParameter in run;
// the value is parsed as a number for --set-normalized and handed to the plug-in as text for
// --set.
struct Setting {
    std::string key;
    std::string value;
};

// Cuts at the last '=', so a parameter name may contain one: "A=B=3" gives key "A=B" and value
// "3". An empty key is refused here, but an empty value passes through and is left to the caller.
Setting splitSetting(const std::string& text, const char* option) {
    auto eq = text.find_last_of('=');
    if (eq == std::string::npos || eq == 0) {
        throw HostError(std::string(option) + " expects NAME=VALUE or INDEX=VALUE, got \"" + text +
                        "\"");
    }
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// The directory goes first, so that a dot in a folder name is not taken for the extension.
// "presets/warm.v2.fxp" gives "warm.v2", and a name whose only dot leads it, such as ".fxp", is
// kept whole.
std::string stem(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The library the renderer loads when the command line names none.
constexpr const char* kDefaultLibrary = "orvane.so";

// The library to load: a path as given; a bare file name from the current folder, or else, as
// when no library is named, from the folders hosts search (tools/plugin_search.h). Says which
// library it found, unless quiet.
std::string locatePlugin(const std::string& given, bool quiet) {
    if (given.find('/') != std::string::npos) return given;
    const std::string name = given.empty() ? kDefaultLibrary : given;
    if (!given.empty() && access(given.c_str(), F_OK) == 0) return "./" + given;
    const std::vector<SearchFolder> folders = pluginSearchFolders();
    const FoundPlugin found = findPlugin(name, folders);
    if (found.path.empty()) {
        std::string searched;
        for (const SearchFolder& f : folders) searched += (searched.empty() ? "" : ", ") + f.path;
        throw HostError("no plug-in " + name + (given.empty() ? " (the default)" : "") +
                        " in the current folder or the folders VST hosts search (" + searched +
                        "); install it there, or name the library: orvane-render PATH/" + name +
                        " ...");
    }
    if (!quiet) {
        std::fprintf(stderr, "orvane-render: plug-in %s (%s)\n", found.path.c_str(),
                     found.why.c_str());
    }
    return found.path;
}

std::string versionText() {
    const plugin::Identity& identity = plugin::effectIdentity();
    char text[256];
    std::snprintf(
        text, sizeof text, "orvane-render %s\n%s release %s, VST version %d (a VST 2.4 plug-in)",
        ORVANE_RELEASE, identity.name, ORVANE_RELEASE, static_cast<int>(identity.version));
    return text;
}

struct Column {
    const char* title;
    bool left;  // left-aligned
    std::size_t width;
};

// Rows of cells under their titles, two blanks between columns.
void printTable(std::vector<Column> columns, const std::vector<std::vector<std::string>>& rows,
                const char* indent = "") {
    for (Column& c : columns) c.width = std::max(c.width, std::strlen(c.title));
    for (const auto& row : rows) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            columns[k].width = std::max(columns[k].width, row[k].size());
        }
    }
    auto line = [&columns, indent](const std::vector<std::string>& cells) {
        std::string text = indent;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::string& cell = cells[k];
            const std::string pad(columns[k].width - cell.size(), ' ');
            text += (k ? "  " : "") + (columns[k].left ? cell + pad : pad + cell);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::printf("%s\n", text.c_str());
    };
    std::vector<std::string> titles;
    for (const Column& c : columns) titles.push_back(c.title);
    line(titles);
    for (const auto& row : rows) line(row);
}

void printInfo(PluginHost& host, const std::vector<ParameterRange>& ranges) {
    std::printf("%s by %s (product \"%s\"), unique id %s (%d), version %d\n",
                host.effectName().c_str(), host.vendorName().c_str(), host.productName().c_str(),
                idText(host.uniqueId()).c_str(), host.uniqueId(), host.version());
    std::printf("%d inputs, %d outputs, latency %d frames, %d parameters, state as %s\n",
                host.numInputs(), host.numOutputs(), host.latency(), host.numParams(),
                host.hasChunks() ? "opaque chunk" : "parameter list");
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ParameterRange& r = ranges[i];
        rows.push_back({std::to_string(i), r.name, r.rangeText(), r.unit, r.defaultText});
    }
    std::printf("parameters, with the values they take and a fresh instance's:\n");
    printTable({{"index", false, 5},
                {"name", true, 4},
                {"range", true, 0},
                {"unit", true, 4},
                {"default", false, 0}},
               rows, "  ");
    if (ownEdition(host.uniqueId()) != nullptr) {
        std::printf(
            "A fresh instance is not flat: its defaults are a gentle curve (low shelf +1, low "
            "bell +1, mid bell -0.5,\nhigh bell +0.75, high shelf +1 dB). The bundled preset "
            "\"flat\" (flat.fxp) sets every band to 0 dB.\n");
    }
}

void printParameters(PluginHost& host, const std::vector<ParameterRange>& ranges) {
    std::vector<std::vector<std::string>> rows;
    for (const ParameterInfo& p : host.parameters()) {
        const ParameterRange& r = ranges[static_cast<std::size_t>(p.index)];
        char normalized[32];
        std::snprintf(normalized, sizeof normalized, "%.6f", static_cast<double>(p.normalized));
        rows.push_back({std::to_string(p.index), p.name, p.display, p.unit, r.rangeText(),
                        r.defaultText, normalized});
    }
    printTable({{"index", false, 5},
                {"name", true, 4},
                {"value", false, 5},
                {"unit", true, 4},
                {"range", true, 0},
                {"default", false, 0},
                {"normalized", false, 0}},
               rows);
}

// Checks the plug-in id before touching the host, since values or a chunk meant for another
// plug-in would be meaningless here. A preset then takes one of two routes: single parameter
// values, or an opaque chunk the host must be able to accept.
void loadPreset(PluginHost& host, const std::string& path) {
    Preset preset = decodePreset(readFile(path));
    if (preset.pluginId != host.uniqueId()) {
        throw FxpError("the preset '" + path + "' belongs to the plug-in with id " +
                       idText(preset.pluginId) + ", not to this one (" + idText(host.uniqueId()) +
                       ")");
    }
    if (preset.kind == Preset::Kind::Parameters) {
        // The shorter of the two lists decides. A preset of 10 values on a plug-in with 12
        // parameters sets 0 to 9 and leaves 10 and 11 as they were; surplus values in the preset
        // are ignored.
        int count = std::min<int>(host.numParams(), static_cast<int>(preset.values.size()));
        for (int i = 0; i < count; ++i) {
            float v = preset.values[static_cast<std::size_t>(i)];
            // Written as a negated range test so that a NaN is refused too: comparisons with NaN
            // are false, and "v < 0 || v > 1" would let it through.
            if (!(v >= 0.0f && v <= 1.0f)) {
                throw FxpError("damaged preset file '" + path + "': parameter " +
                               std::to_string(i) + " holds a value outside 0..1");
            }
            host.setNormalized(i, v);
        }
        return;
    }
    if (!host.hasChunks()) {
        throw FxpError("the preset '" + path +
                       "' holds a state chunk, but the plug-in does not take chunks");
    }
    // The flag is true for Kind::Chunk, the kind savePreset writes from chunk(true), so a preset
    // saved here goes back in the same form it came out.
    host.setChunk(preset.chunk, preset.kind == Preset::Kind::Chunk);
}

// Stores the state as a chunk whenever the plug-in offers one and falls back to the parameter list
// otherwise. The id written here is the one loadPreset later compares.
void savePreset(PluginHost& host, const std::string& path, const std::string& name) {
    Preset preset;
    preset.pluginId = host.uniqueId();
    preset.pluginVersion = host.version();
    preset.numParams = host.numParams();
    preset.name = name;
    if (host.hasChunks()) {
        preset.kind = Preset::Kind::Chunk;
        preset.chunk = host.chunk(true);
    } else {
        preset.kind = Preset::Kind::Parameters;
        // A value's position in the list is its parameter index; loadPreset relies on that order,
        // as no index is stored beside the values.
        for (int i = 0; i < host.numParams(); ++i) preset.values.push_back(host.normalized(i));
    }
    writeFile(path, encodePreset(preset));
}

// Expects a fraction in 0..1; 0.5 draws 20 of the 40 cells and prints 50%. The leading carriage
// return moves back to the line's start, so each call overdraws the bar before it.
void drawProgress(double fraction) {
    constexpr int kWidth = 40;
    int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
    // The line is ended only when the work is done; a newline on earlier calls would leave a trail
    // of bars instead of one that grows.
    if (fraction >= 1.0) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

struct Arguments {
    std::string plugin;
    bool info = false;
    bool list = false;
    std::vector<std::string> set;
    std::vector<std::string> setNormalized;
    std::string loadFxp, saveFxp, presetName, loadChunk, saveChunk;
    std::string input, output;
    std::string bits;  // empty: not given, 32-bit float
    int blockSize = 512;
    bool resample = false;
    std::string responseCsv, plot, title;
    std::vector<double> gainAt;
    double responseRate = 44100.0;
    // Zero stands for one second at the response rate; run works out the frame count.
    int responseLength = 0;
    std::string generate;
    std::string signal = "music";
    int channels = 2;
    int impulseAt = 0;
    std::string analyze;
    std::vector<std::string> compare;
    double tolerance = 1e-6;
    int lag = 0;
    int compareFrom = 0;
    double seconds = 6.0;
    double generateRate = 44100.0;
    bool quiet = false;

    // Whatever needs a plug-in: anything but generating, analysing and comparing files.
    bool needsPlugin() const {
        return !plugin.empty() || info || list || !set.empty() || !setNormalized.empty() ||
               !loadFxp.empty() || !saveFxp.empty() || !loadChunk.empty() || !saveChunk.empty() ||
               !input.empty() || !output.empty() ||
               (analyze.empty() && (!responseCsv.empty() || !plot.empty() || !gainAt.empty()));
    }
};

// The gains printed after a measurement: the three that sketch any curve, then those asked for.
std::vector<double> summaryFrequencies(const Arguments& a) {
    std::vector<double> at = {100.0, 1000.0, 10000.0};
    for (double f : a.gainAt) {
        // Leaves out frequencies already in the list, so --gain-at 1000 does not print the 1 kHz
        // gain twice. The match is exact: 1000.5 is added as its own entry.
        if (std::find(at.begin(), at.end(), f) == at.end()) at.push_back(f);
    }
    return at;
}

// Checked before anything is measured or written: past half the rate there is no bin to read,
// and the nearest one would quietly stand in for the frequency asked for.
void checkGainFrequencies(const Arguments& a, double rate, const char* remedy) {
    for (double f : a.gainAt) {
        if (f > rate / 2.0) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "--gain-at %g Hz lies above half the measured rate (%g Hz at %g Hz); "
                          "ask for %g Hz at most, or %s",
                          f, rate / 2.0, rate, rate / 2.0, remedy);
            throw HostError(text);
        }
    }
}

void printSummary(const Arguments& a, const Response& response) {
    std::printf("response:");
    for (double f : summaryFrequencies(a)) {
        // A flat response measures a hair below 0 dB; "-0.00" would read as a cut.
        double db = response.magnitudeAt(f);
        // The threshold is half of the last printed digit: -0.004 becomes 0 and prints as +0.00,
        // while -0.006 still prints as -0.01.
        if (std::fabs(db) < 0.005) db = 0.0;
        std::printf("  %g Hz %+.2f dB", f, db);
    }
    std::printf("\n");
}

void writeResponse(const Arguments& a, const Response& response, const std::string& title) {
    // The plot is drawn from a CSV, so when only a plot is wanted a temporary one is named after
    // it: "eq.png" uses "eq.png.csv". With neither option given the name is made but not used, and
    // only the summary can appear.
    std::string csv = a.responseCsv.empty() ? a.plot + ".csv" : a.responseCsv;
    if (!a.responseCsv.empty() || !a.plot.empty()) writeResponseCsv(csv, response);
    if (!a.plot.empty()) {
        plotResponse(csv, a.plot, title, response);
        // Removes just the temporary CSV; one the user asked for with --response stays.
        if (a.responseCsv.empty()) std::remove(csv.c_str());
    }
    if (!a.quiet) printSummary(a, response);
}

// Compares two files of equal shape; status 1 when they differ. At tolerance 0 the samples must
// have the same bits: a NaN anywhere, or a zero of the other sign, is a difference. Above 0 the
// largest difference must stay within the tolerance, and a NaN or infinity in either file is a
// difference whatever the other holds. With a lag, the second file is taken as the first delayed
// by that many frames (a host that does not compensate a plug-in's latency): frame i of the
// first meets frame i + lag of the second, over the frames both have, from frame `--from` of the
// first on.
int compareFiles(const Arguments& a) {
    Audio x = readAudio(a.compare[0]);
    Audio y = readAudio(a.compare[1]);
    if (x.channels.size() != y.channels.size() || x.frames() != y.frames()) {
        throw AudioError("the files differ in shape: " + std::to_string(x.channels.size()) + " x " +
                         std::to_string(x.frames()) + " against " +
                         std::to_string(y.channels.size()) + " x " + std::to_string(y.frames()) +
                         " (channels x frames)");
    }
    const auto lag = static_cast<std::size_t>(a.lag);
    const auto from = static_cast<std::size_t>(a.compareFrom);
    // Makes sure that at least one pair of frames is left. With 100 frames and a lag of 10,
    // starting at 89 compares frame 89 with frame 99, and starting at 90 is refused. Empty files
    // end here as well.
    if (lag + from >= x.frames()) throw AudioError("the lag leaves no frames to compare");
    const bool exact = a.tolerance == 0.0;
    double worst = 0.0;
    std::size_t at = 0;
    std::size_t differing = 0;  // samples that count as different
    std::size_t firstDifference = 0;
    for (std::size_t c = 0; c < x.channels.size(); ++c) {
        // The bound is on i + lag, the index into the second file; both files have the same frame
        // count, so neither is read past its end.
        for (std::size_t i = from; i + lag < x.frames(); ++i) {
            const float p = x.channels[c][i];
            const float q = y.channels[c][i + lag];
            const bool finite = std::isfinite(p) && std::isfinite(q);
            // Compares bytes because == would call 0.0 and -0.0 equal and a NaN unequal to itself.
            const bool sameBits = std::memcmp(&p, &q, sizeof p) == 0;
            // A non-finite sample is as far from anything as can be, itself apart at tolerance 0.
            const double d = finite              ? std::fabs(static_cast<double>(p) - q)
                             : exact && sameBits ? 0.0
                                                 : HUGE_VAL;
            // At tolerance 0 the verdict rests on the bits and not on d. 0.0 against -0.0 has d =
            // 0 and still counts, so the report can show a largest difference of 0 together with
            // differing samples.
            const bool differs = exact ? !sameBits : !finite || d > a.tolerance;
            if (d > worst) {
                worst = d;
                at = i;
            }
            // The counter is tested before it is raised, so the frame is recorded once. Channels
            // are scanned one after another, which makes this the first difference in that order:
            // frame 500 of channel 0 is reported ahead of frame 20 of channel 1.
            if (differs && differing++ == 0) firstDifference = i;
        }
    }
    std::printf("largest difference %.3g at frame %zu (tolerance %.3g)", worst, at, a.tolerance);
    if (differing != 0) {
        std::printf("; %zu samples differ, the first at frame %zu", differing, firstDifference);
    }
    std::printf("\n");
    return differing == 0 ? 0 : 1;
}

// For ORVANE the response comes from the coefficients it plays (tools/render.h), free of the
// impulse window's cut; the loaded plug-in's impulse checks that it plays what this renderer
// designs (another build of it might not): at 100 Hz, 1 kHz and 10 kHz the two agree to
// within a few thousandths of a dB over a one-second window. On disagreement, the measurement.
Response ownResponse(const Arguments& a, PluginHost& host, int length, const Response& measured) {
    constexpr double kAgreementDb = 0.05;
    Response designed;
    if (!designedResponse(host, a.responseRate, length, designed)) return measured;
    // The check's own one-second bins, unless those are the ones asked for.
    const int second = static_cast<int>(a.responseRate);
    Response check = measured;
    Response checkDesigned = designed;
    if (length != second) {
        check = measureResponse(host, a.responseRate, second, a.blockSize, 1);
        if (!designedResponse(host, a.responseRate, second, checkDesigned)) return measured;
    }
    for (double f : {100.0, 1000.0, 10000.0}) {
        if (f >= a.responseRate / 2.0) continue;
        const double difference = std::fabs(checkDesigned.magnitudeAt(f) - check.magnitudeAt(f));
        if (!(difference <= kAgreementDb)) {
            if (!a.quiet) {
                std::fprintf(stderr,
                             "orvane-render: warning: the loaded plug-in measures %.3f dB away "
                             "from the design this renderer computes for its settings at %g Hz "
                             "(another build?); showing the measured response\n",
                             difference, f);
            }
            return measured;
        }
    }
    return designed;
}

// The sample format --bits names, for the files given.
SampleFormat sampleFormat(const Arguments& a) {
    if (a.bits.empty() || a.bits == "float" || a.bits == "32") return SampleFormat::Float32;
    if (a.bits == "24") return SampleFormat::Pcm24;
    if (a.bits == "16") return SampleFormat::Pcm16;
    throw HostError("--bits takes 'float' (32-bit float, the default), '24' or '16', not '" +
                    a.bits + "'");
}

// Everything the command line alone can be found wrong with, before any file is read or written.
void checkArguments(const Arguments& a, SampleFormat format) {
    if (!a.input.empty() && a.output.empty()) throw HostError("--input needs --output");
    if (a.input.empty() && !a.output.empty()) throw HostError("--output needs --input");
    if (!a.bits.empty() && a.output.empty() && a.generate.empty()) {
        throw HostError("--bits sets the samples of the files -o and --generate write; give one");
    }
    if (!a.output.empty()) checkOutput(a.output, format);
    if (!a.generate.empty()) {
        checkOutput(a.generate, format);
        if (a.signal != "music" && a.signal != "impulse") {
            throw HostError("--signal takes 'music' (pink noise and a chord) or 'impulse', not '" +
                            a.signal + "'");
        }
        // A file the renderer would refuse to render is not worth writing.
        if (!(a.generateRate >= kLowestRate && a.generateRate <= kHighestRate)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "--generate-rate %g: orvane-render renders files at %d to %d Hz and "
                          "would refuse the file; give a rate in that range",
                          a.generateRate, kLowestRate, kHighestRate);
            throw HostError(text);
        }
        const auto frames = static_cast<long long>(a.seconds * a.generateRate);
        if (a.signal == "impulse" && a.impulseAt >= frames) {
            throw HostError("--impulse-at " + std::to_string(a.impulseAt) +
                            " lies past the end of the signal (" + std::to_string(frames) +
                            " frames); place the impulse earlier or make --seconds longer");
        }
    }
    if (!a.plot.empty()) checkPlotName(a.plot);
    if (a.needsPlugin() && a.analyze.empty()) {
        checkGainFrequencies(a, a.responseRate, "raise --response-rate");
    }
}

// The file to render, read whole and checked before the plug-in is loaded, so a bad file fails
// fast and nothing is written.
Audio readInput(const std::string& path) {
    Audio input = readAudio(path);
    if (!(input.sampleRate >= kLowestRate && input.sampleRate <= kHighestRate)) {
        throw AudioError(
            "'" + path + "' is at " + std::to_string(static_cast<long>(input.sampleRate)) +
            " Hz; orvane-render renders files at " + std::to_string(kLowestRate) + " to " +
            std::to_string(kHighestRate) + " Hz: convert it to a rate in that range first");
    }
    if (input.frames() == 0) {
        throw AudioError("'" + path + "' holds no audio frames: there is nothing to render");
    }
    return input;
}

// --set NAME=TEXT: a number outside the parameter's range is refused (the plug-in would clamp
// it without a word), and a text the plug-in rejects for a parameter of listed values names
// those values.
void applyText(PluginHost& host, const std::vector<ParameterRange>& ranges,
               const std::string& text) {
    const Setting setting = splitSetting(text, "--set");
    const int index = host.findParameter(setting.key);
    const ParameterRange& range = ranges[static_cast<std::size_t>(index)];
    checkInRange(range, text, setting.value);
    try {
        host.setFromText(index, setting.value);
    } catch (const HostError&) {
        if (range.steps.empty()) throw;
        throw HostError("\"" + text + "\": \"" + range.name + "\" takes one of " +
                        range.rangeText() + (range.unit.empty() ? "" : " " + range.unit) +
                        ", not \"" + setting.value + "\"");
    }
}

void applySettings(const Arguments& a, PluginHost& host) {
    if (!a.loadFxp.empty()) loadPreset(host, a.loadFxp);
    if (!a.loadChunk.empty()) host.setChunk(readFile(a.loadChunk));
    for (const std::string& s : a.setNormalized) {
        Setting setting = splitSetting(s, "--set-normalized");
        char* end = nullptr;
        double v = std::strtod(setting.value.c_str(), &end);
        if (end == setting.value.c_str() || *end != '\0') {
            throw HostError("--set-normalized needs a number in 0..1, got \"" + setting.value +
                            "\"");
        }
        host.setNormalized(host.findParameter(setting.key), static_cast<float>(v));
    }
    if (!a.set.empty()) {
        const std::vector<ParameterRange> ranges = readParameterRanges(host.path());
        for (const std::string& s : a.set) applyText(host, ranges, s);
    }
}

Audio generatedSignal(const Arguments& a) {
    if (a.signal == "music") return makeTestSignal(a.generateRate, a.seconds);
    return makeImpulse(a.generateRate, static_cast<std::size_t>(a.seconds * a.generateRate),
                       static_cast<std::size_t>(a.impulseAt), static_cast<std::size_t>(a.channels));
}

// The order keeps every failure ahead of the first file written: the command line, the files
// read, the plug-in and its settings; only then the files, each written whole or not at all.
int run(const Arguments& a) {
    const SampleFormat format = sampleFormat(a);
    checkArguments(a, format);
    // The input is read up front unless this run writes it first.
    const bool inputIsGenerated = !a.input.empty() && a.input == a.generate;
    Audio input;
    if (!a.input.empty() && !inputIsGenerated) input = readInput(a.input);
    Audio recorded;
    if (!a.analyze.empty()) {
        recorded = readAudio(a.analyze);
        checkGainFrequencies(a, recorded.sampleRate, "analyze a recording at a higher rate");
    }
    std::unique_ptr<PluginHost> loaded;
    if (a.needsPlugin()) {
        loaded = std::make_unique<PluginHost>(locatePlugin(a.plugin, a.quiet));
        applySettings(a, *loaded);
    } else if (a.generate.empty() && a.analyze.empty() && a.compare.empty()) {
        throw HostError("nothing to do (see --help)");
    }

    if (!a.generate.empty()) {
        const Audio signal = generatedSignal(a);
        writeAudio(a.generate, signal, format);
        if (!a.quiet) {
            std::printf("wrote %s signal %s (%.1f s, %.0f Hz, %zu channel(s))\n", a.signal.c_str(),
                        a.generate.c_str(), a.seconds, a.generateRate, signal.channels.size());
        }
        if (inputIsGenerated) input = readInput(a.input);
    }
    if (!a.analyze.empty()) writeResponse(a, analyzeAudio(recorded), a.analyze + " spectrum");
    int status = 0;
    if (!a.compare.empty()) status = compareFiles(a);
    if (!loaded) return status;
    PluginHost& host = *loaded;

    // Without --resample the plug-in runs at the file's rate, where ORVANE's curve sits off by
    // the ratio of the rates: say so once, with the size of the shift.
    if (!a.input.empty() && !a.resample && input.sampleRate != kDesignRate &&
        host.uniqueId() == kOrvaneId && !a.quiet) {
        const double ratio = input.sampleRate / kDesignRate;
        std::fprintf(stderr,
                     "orvane-render: warning: '%s' is at %.0f Hz, but ORVANE designs its filters "
                     "for 44100 Hz: every frequency sits %.1f %% %s (a bell set to 1000 Hz acts "
                     "at %.0f Hz); --resample renders at 44100 Hz\n",
                     a.input.c_str(), input.sampleRate, std::fabs(ratio - 1.0) * 100.0,
                     ratio > 1.0 ? "higher" : "lower", 1000.0 * ratio);
    }

    if (a.info || a.list) {
        const std::vector<ParameterRange> ranges = readParameterRanges(host.path());
        if (a.info) printInfo(host, ranges);
        if (a.list) printParameters(host, ranges);
    }
    if (!a.saveFxp.empty()) {
        savePreset(host, a.saveFxp, a.presetName.empty() ? stem(a.saveFxp) : a.presetName);
    }
    if (!a.saveChunk.empty()) writeFile(a.saveChunk, host.chunk(true));

    if (!a.input.empty()) {
        RenderOptions options;
        options.blockSize = a.blockSize;
        if (!a.quiet && isatty(STDERR_FILENO)) options.progress = drawProgress;
        Audio output = a.resample ? renderAtRate(host, input, options, kDesignRate)
                                  : renderThrough(host, input, options);
        writeAudio(a.output, output, format);
        if (!a.quiet) {
            std::printf(
                "rendered %s -> %s (%zu frames, %zu channel(s), %.0f Hz%s, latency %d "
                "compensated)\n",
                a.input.c_str(), a.output.c_str(), output.frames(), output.channels.size(),
                output.sampleRate,
                a.resample && input.sampleRate != kDesignRate ? ", processed at 44100 Hz" : "",
                host.latency());
        }
    }

    const bool measure =
        a.analyze.empty() && (!a.responseCsv.empty() || !a.plot.empty() || !a.gainAt.empty());
    if (measure) {
        const int length =
            a.responseLength > 0 ? a.responseLength : static_cast<int>(a.responseRate);
        const int channels = std::min(2, host.numOutputs());
        Response response = measureResponse(host, a.responseRate, length, a.blockSize, channels);
        if (ownEdition(host.uniqueId()) != nullptr) {
            response = ownResponse(a, host, length, response);
        }
        writeResponse(a, response,
                      a.title.empty() ? host.effectName() + " frequency response" : a.title);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Offline VST 2 host: list and set parameters, load and save presets, render audio "
        "files and measure the frequency response of a Linux VST 2 plug-in."};
    Arguments a;
    app.add_option("plugin", a.plugin,
                   "the plug-in library (.so); a bare file name is looked for in the current "
                   "folder, then where VST hosts look. Default: orvane.so, from this renderer's "
                   "build, else VST_PATH, LXVST_PATH, ~/.vst, ~/.lxvst, /usr/local/lib/vst, "
                   "/usr/lib/vst");
    app.set_version_flag("--version", versionText(), "print the release and the VST version");
    app.add_flag("--info", a.info,
                 "print the plug-in's name, vendor, id, channels and latency, and each "
                 "parameter's range, unit and default");
    app.add_flag("-l,--list", a.list,
                 "list the parameters: index, name, value text, unit, range, default, "
                 "normalized value");
    app.add_option(
        "-s,--set", a.set,
        "set a parameter from the text a user would type, NAME=TEXT or INDEX=TEXT (repeatable)");
    app.add_option(
        "-n,--set-normalized", a.setNormalized,
        "set a parameter's normalized 0..1 value, NAME=VALUE or INDEX=VALUE (repeatable)");
    app.add_option("--load-fxp", a.loadFxp,
                   "load a preset (.fxp program, or a chunk bank) before anything else");
    app.add_option("--save-fxp", a.saveFxp, "save the settings as a preset (.fxp)");
    app.add_option("--preset-name", a.presetName,
                   "program name stored in the saved preset (default: the file name)");
    app.add_option("--load-chunk", a.loadChunk, "load a raw state chunk");
    app.add_option("--save-chunk", a.saveChunk, "save the raw state chunk");
    app.add_option("-i,--input", a.input,
                   "audio file to render (WAV, FLAC, AIFF, ...; mono or stereo)");
    app.add_option("-o,--output", a.output,
                   "rendered file (.wav, .flac or .aiff), aligned with the input");
    app.add_option("--bits", a.bits,
                   "samples of the files -o and --generate write: 'float' (32-bit float, the "
                   "default; not in FLAC), '24', or '16' (with triangular dither from a fixed "
                   "seed: the same input gives the same file)");
    app.add_option("-b,--block-size", a.blockSize, "frames per processing block (default 512)")
        ->check(CLI::Range(1, 1 << 20));
    app.add_flag("--resample", a.resample,
                 "render at 44100 Hz, the rate ORVANE designs for: convert the input to it, "
                 "render, and convert back to the file's rate, still aligned with the input");
    app.add_option("--response", a.responseCsv,
                   "measure the frequency response into this CSV file");
    app.add_option("--plot", a.plot, "draw the frequency response into this .png or .svg");
    app.add_option("--title", a.title, "title of the plot");
    app.add_option("--gain-at", a.gainAt,
                   "also print the measured gain at this frequency in Hz, besides 100 Hz, 1 kHz "
                   "and 10 kHz (repeatable; measures the response even without --response)")
        ->check(CLI::PositiveNumber)
        ->allow_extra_args(false);
    app.add_option("--response-rate", a.responseRate,
                   "sample rate for the response measurement (default 44100)")
        ->check(CLI::Range(1000.0, 768000.0));
    app.add_option("--response-length", a.responseLength,
                   "impulse length in frames (default: one second)")
        ->check(CLI::Range(16, 1 << 24));
    app.add_option("--generate", a.generate,
                   "write a test signal (pink noise and a chord) to this file");
    app.add_option(
        "--signal", a.signal,
        "what --generate writes: 'music' (pink noise and an A major chord, stereo) or 'impulse'");
    app.add_option("--channels", a.channels, "channels of a generated impulse (default 2)")
        ->check(CLI::Range(1, 2));
    app.add_option("--impulse-at", a.impulseAt, "frame of the generated impulse (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option(
        "--analyze", a.analyze,
        "take this file as an impulse response: write its spectrum with --response/--plot");
    app.add_option(
           "--compare", a.compare,
           "compare two audio files sample by sample; status 1 when they differ beyond --tolerance")
        ->expected(2);
    app.add_option("--tolerance", a.tolerance,
                   "largest sample difference --compare accepts (default 1e-6)");
    app.add_option("--lag", a.lag,
                   "frames by which --compare takes the second file to lag the first (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--from", a.compareFrom,
                   "frame of the first file from which --compare compares (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--seconds", a.seconds, "length of the generated test signal (default 6)")
        ->check(CLI::Range(0.1, 600.0));
    app.add_option("--generate-rate", a.generateRate,
                   "sample rate of the generated test signal, 8000 to 768000 (default 44100)");
    app.add_flag("-q,--quiet", a.quiet, "print nothing but errors");
    CLI11_PARSE(app, argc, argv);
    try {
        return run(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-render: error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "orvane-render: error: unexpected failure\n");
    }
    return 1;
}
