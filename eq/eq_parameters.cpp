#include "eq/eq_parameters.h"

#include <cmath>
#include <string>
#include <vector>

#include "design/shelf_network.h"
#include "params/parameter_descriptor.h"
#include "plugin/plugin.h"

namespace eq {

// Constant-initialised: the entry points read them at any time, from any thread.
constexpr plugin::Identity kIdentity = {
    "ORVANE",                // name
    "Quillmere",             // vendor
    0x4F52564E,              // VST unique id: 'ORVN'
    1001,                    // VST version: not the release's (CMakeLists.txt says why)
    "urn:quillmere:orvane",  // LV2 URI: a URN, the plug-in has no web page to point an http URI at
    "EQPlugin",              // LV2 class
    ORVANE_VERSION_MINOR,    // the release's minor and micro version
    ORVANE_VERSION_PATCH,
    "Five-band equalizer fitted to an analog circuit model",
    "A stereo equalizer with an input trim, a low shelf at 50 or 100 Hz, three bells and a high "
    "shelf. It models an analog equalizer circuit and fits a digital filter of fixed structure "
    "to that model's response, designed for 44100 Hz.",
    "http://spdx.org/licenses/GPL-3.0-or-later",  // licence
    "Quillmere",                                  // brand, at most 10 characters
    "Orvane EQ",                                  // label, at most 16 characters
};

constexpr plugin::Identity kAnyRateIdentity = {
    "ORVANE Any Rate",  // name
    kIdentity.vendor,
    0x4F525641,                       // VST unique id: 'ORVA'
    kIdentity.version,                // VST version
    "urn:quillmere:orvane-any-rate",  // LV2 URI
    kIdentity.lv2Class,
    kIdentity.releaseMinor,
    kIdentity.releaseMicro,
    "Five-band equalizer fitted to an analog circuit model, at any sample rate",
    "A stereo equalizer with an input trim, a low shelf at 50 or 100 Hz, three bells and a high "
    "shelf. It models an analog equalizer circuit and fits a digital filter of fixed structure "
    "to that model's response, designed for the host's sample rate.",
    kIdentity.license,
    kIdentity.brand,
    "Orvane Any Rate",  // label, at most 16 characters
    kIdentity.uri,      // state and presets filed under the default edition's URI
};

namespace {

enum class Mapping { Linear, Logarithmic, Choice };

struct ParameterRow {
    const char* id;
    const char* name;
    const char* unit;
    Mapping mapping;
    float minValue;
    float maxValue;
    float defaultValue;  // plain; a list index for a choice
    int precision;
    bool automatable;
};

constexpr const char* kLowShelfCorners[] = {"50", "100"};
constexpr int kLowShelfCornerCount = sizeof(kLowShelfCorners) / sizeof(kLowShelfCorners[0]);

constexpr bool kAuto = true;
constexpr bool kFixed = false;  // reserved: visible and stored, never automated
constexpr Mapping kLin = Mapping::Linear;
constexpr Mapping kLog = Mapping::Logarithmic;
constexpr Mapping kList = Mapping::Choice;  // kLowShelfCorners; bounds and default are indexes

// clang-format off
constexpr ParameterRow kParameterTable[] = {
    // id       name               unit  mapping  min      max       default  prec  automation
    {"trim",   "Input",           "dB", kLin,    -24.0f,  0.0f,     0.0f,    1,    kAuto},   // 0
    {"test",   "Reserved 1",      "",   kLin,    0.0f,    1.0f,     0.0f,    2,    kFixed},  // 1
    {"low",    "Low Shelf Gain",  "dB", kLin,    -6.0f,   6.0f,     1.0f,    1,    kAuto},   // 2
    {"lf",     "Low Shelf Freq",  "",   kList,   0.0f,    1.0f,     1.0f,    2,    kAuto},   // 3
    {"Bg",     "Low Bell Gain",   "dB", kLin,    -6.0f,   6.0f,     1.0f,    2,    kAuto},   // 4
    {"Bf",     "Low Bell Freq",   "Hz", kLog,    20.0f,   750.0f,   100.0f,  1,    kAuto},   // 5
    {"Bq",     "Low Bell Shape",  "",   kLin,    0.05f,   0.95f,    0.2f,    3,    kAuto},   // 6
    {"Cg",     "Mid Bell Gain",   "dB", kLin,    -6.0f,   6.0f,     -0.5f,   2,    kAuto},   // 7
    {"Cf",     "Mid Bell Freq",   "Hz", kLog,    150.0f,  7500.0f,  800.0f,  1,    kAuto},   // 8
    {"Cq",     "Mid Bell Shape",  "",   kLin,    0.05f,   0.95f,    0.2f,    3,    kAuto},   // 9
    {"Dg",     "High Bell Gain",  "dB", kLin,    -6.0f,   6.0f,     0.75f,   2,    kAuto},   // 10
    {"Df",     "High Bell Freq",  "Hz", kLog,    500.0f,  20000.0f, 5000.0f, 1,    kAuto},   // 11
    {"Dq",     "High Bell Shape", "",   kLin,    0.05f,   0.95f,    0.4f,    3,    kAuto},   // 12
    {"high",   "High Shelf Gain", "dB", kLin,    -6.0f,   6.0f,     1.0f,    1,    kAuto},   // 13
    {"motion", "Reserved 2",      "",   kLin,    0.0f,    1.0f,     0.0f,    2,    kFixed},  // 14
};
//             "1234567890123456789012345678901": names stay within the 31 characters hosts show
// clang-format on

constexpr int kTableRows = sizeof(kParameterTable) / sizeof(kParameterTable[0]);
static_assert(kTableRows == kParameterCount, "one row per host parameter, in index order");

// What hosts that address controls by name show of each parameter, row for row with the table
// above: the readable symbol and a sentence. The reserved parameters have none: formats that
// can leave them out do.
struct HostTextRow {
    const char* symbol;
    const char* description;
};

// clang-format off
constexpr HostTextRow kHostTextTable[] = {
    {"trim",            "Level into the equalizer, ahead of every band."},           // 0
    {"",                ""},                                                          // 1
    {"low_shelf_gain",  "Boost or cut of the low shelf."},                            // 2
    {"low_shelf_freq",  "Corner of the low shelf: 50 or 100 Hz."},                    // 3
    {"low_gain",        "Boost or cut of the low bell."},                             // 4
    {"low_freq",        "Centre frequency of the low bell."},                         // 5
    {"low_shape",       "Width of the low bell: low values broad, high narrow."},     // 6
    {"mid_gain",        "Boost or cut of the mid bell."},                             // 7
    {"mid_freq",        "Centre frequency of the mid bell."},                         // 8
    {"mid_shape",       "Width of the mid bell: low values broad, high narrow."},     // 9
    {"high_gain",       "Boost or cut of the high bell."},                            // 10
    {"high_freq",       "Centre frequency of the high bell."},                        // 11
    {"high_shape",      "Width of the high bell: low values broad, high narrow."},    // 12
    {"high_shelf_gain", "Boost or cut of the high shelf, whose corner is 10 kHz."},   // 13
    {"",                ""},                                                          // 14
};
// clang-format on
static_assert(sizeof(kHostTextTable) / sizeof(kHostTextTable[0]) == kParameterCount,
              "one row per host parameter, in index order");

constexpr bool namesFit() {
    for (const ParameterRow& row : kParameterTable) {
        if (std::char_traits<char>::length(row.name) > 31) return false;
        if (std::char_traits<char>::length(row.id) > 255) return false;
    }
    return true;
}
static_assert(namesFit(), "a name longer than 31 characters is cut by hosts");

constexpr bool defaultsInRange() {
    for (const ParameterRow& row : kParameterTable) {
        if (row.defaultValue < row.minValue || row.defaultValue > row.maxValue) return false;
        if (row.mapping == Mapping::Logarithmic && !(row.minValue > 0.0f)) return false;
    }
    return true;
}
static_assert(defaultsInRange(), "every default lies inside its range");

// The shelves' gains span the range the shelf network's polynomials are made for.
constexpr bool shelfGainsSpanTheNetworksRange() {
    for (const int k : {kLowShelfGain, kHighShelfGain}) {
        if (kParameterTable[k].minValue != -design::kShelfGainRangeDb ||
            kParameterTable[k].maxValue != design::kShelfGainRangeDb) {
            return false;
        }
    }
    return true;
}
static_assert(shelfGainsSpanTheNetworksRange(), "a shelf gain outside the network's range");

static_assert(kParameterTable[kLowShelfFreq].mapping == Mapping::Choice &&
                  kParameterTable[kLowShelfFreq].maxValue == kLowShelfCornerCount - 1,
              "the low-shelf corner row spans its list");

// The parameter of one row, without its host texts.
params::ParameterDescriptor descriptorFromRow(const ParameterRow& row) {
    if (row.mapping == Mapping::Choice) {
        params::ParameterDescriptor param = params::makeChoiceDescriptor(
            row.id, row.name,
            std::vector<std::string>(kLowShelfCorners, kLowShelfCorners + kLowShelfCornerCount),
            static_cast<std::int32_t>(row.defaultValue));
        param.unit = row.unit;
        param.precision = row.precision;
        param.automatable = row.automatable;
        param.choiceUnit = "Hz";  // the list's entries are the corner frequencies
        return param;
    }
    params::ParameterDescriptor param;
    param.kind = params::ParameterKind::Continuous;
    param.id = row.id;
    param.name = row.name;
    param.unit = row.unit;
    param.minValue = row.minValue;
    param.maxValue = row.maxValue;
    param.defaultValue = row.defaultValue;
    param.logarithmic = row.mapping == Mapping::Logarithmic;
    param.precision = row.precision;
    param.automatable = row.automatable;
    return param;
}

}  // namespace

const plugin::Identity& identity(Edition edition) {
    return edition == Edition::AnyRate ? kAnyRateIdentity : kIdentity;
}

params::ParameterDescriptor parameterDescriptor(int index) {
    params::ParameterDescriptor param = descriptorFromRow(kParameterTable[index]);
    const HostTextRow& texts = kHostTextTable[index];
    param.symbol = texts.symbol;
    param.description = texts.description;
    param.reserved = !kParameterTable[index].automatable;
    return param;
}

namespace {

// x10, round half away from zero, x0.1: a 0.1 dB grid on which tiny cuts keep their sign.
double shelfGainDb(float plain) { return std::round(static_cast<double>(plain) * 10.0) * 0.1; }

constexpr int kLowShelfBand = 0;
constexpr int kFirstBellBand = 1;
constexpr int kBellCount = 3;
constexpr int kHighShelfBand = 4;
constexpr int kParametersPerBell = 3;  // gain, frequency, shape
static_assert(kLowBellGain + kParametersPerBell * kBellCount == kHighShelfGain,
              "the bells' parameters lie in band order between the shelves' gains");

}  // namespace

design::BandSettings gatherBandSettings(const plugin::Plugin& plugin) {
    design::BandSettings s;
    s.bands[kLowShelfBand] = {
        shelfGainDb(plugin.plainValue(kLowShelfGain)),
        static_cast<double>(lowShelfFrequencyHz(plugin.normalizedValue(kLowShelfFreq))),
        kShelfShape};
    for (int bell = 0; bell < kBellCount; ++bell) {
        const std::int32_t gain = kLowBellGain + kParametersPerBell * bell;
        s.bands[kFirstBellBand + bell] = {static_cast<double>(plugin.plainValue(gain)),
                                          static_cast<double>(plugin.plainValue(gain + 1)),
                                          static_cast<double>(plugin.plainValue(gain + 2))};
    }
    s.bands[kHighShelfBand] = {shelfGainDb(plugin.plainValue(kHighShelfGain)),
                               kHighShelfFrequencyHz, kShelfShape};
    return s;
}

int lowShelfFrequencyHz(float normalized) {
    // The small offset, added in one rounding, moves the switch just below the choice
    // mapping's 0.5; truncation then picks the corner.
    const float position = std::truncf(std::fmaf(2.0f, normalized, 0.0001f));
    return position >= 1.0f ? 100 : 50;
}

}  // namespace eq
