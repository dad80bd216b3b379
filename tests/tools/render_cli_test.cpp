// The built renderer run as a user runs it: a failure must be a clear message on standard error
// and exit status 1, never a crash; the main paths write what they promise.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "plugin/plugin.h"
#include "tools/audio_file.h"
#include "tools/fxp_file.h"
#include "tools/render.h"

namespace render {
namespace {

struct ToolRun {
    int status = -1;  // exit status, or 128 + signal
    std::string output;
};

ToolRun runTool(const std::string& args) {
    std::string command = std::string(RENDER_TOOL) + " " + args + " 2>&1";
    ToolRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
    int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return r;
}

class RenderCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh folder per process, so that a file left by an earlier or a concurrent run
        // cannot pass for one this test wrote; kept when the test fails, for a look.
        dir = ::testing::TempDir() + "render_cli_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(getpid()) + "/";
        std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf " + dir).c_str());
    }
    std::string file(const std::string& name, const std::string& content) {
        std::ofstream(dir + name) << content;
        return dir + name;
    }
    std::string dir;
};

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Every band at 0 dB, then a narrow +6 dB bell at 1 kHz: a curve whose peak shows where the
// plug-in put it.
const std::string kFlat =
    " --set 'Low Shelf Gain=0' --set 'Low Bell Gain=0' --set 'Mid Bell Gain=0'"
    " --set 'High Bell Gain=0' --set 'High Shelf Gain=0'";
const std::string kBell =
    kFlat + " --set 'Mid Bell Gain=6' --set 'Mid Bell Freq=1000' --set 'Mid Bell Shape=0.95'";

// The loudest bin between 200 Hz and 5 kHz of one channel of a recorded impulse response.
double peakFrequency(const Response& r, std::size_t channel) {
    double best = 0.0, level = -1e9;
    for (const ResponsePoint& p : r.points) {
        if (p.frequency >= 200.0 && p.frequency <= 5000.0 && p.magnitudeDb[channel] > level) {
            level = p.magnitudeDb[channel];
            best = p.frequency;
        }
    }
    return best;
}

std::size_t loudestFrame(const std::vector<float>& x) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    }
    return at;
}

// Where the energy of a band-limited impulse centres, in fractional frames, over the 100 frames
// on either side of its loudest one (a faint long tail far off would pull it): finer than the
// loudest sample, which would hide a slip of one frame at the lower rate inside the rounding.
double energyCentre(const std::vector<float>& x) {
    const std::size_t peak = loudestFrame(x);
    double moment = 0.0, energy = 0.0;
    for (std::size_t i = peak - std::min<std::size_t>(peak, 100); i < x.size() && i <= peak + 100;
         ++i) {
        const double e = static_cast<double>(x[i]) * x[i];
        moment += static_cast<double>(i) * e;
        energy += e;
    }
    return moment / energy;
}

// Every file in `dir`, sorted: what a failed run must leave as it found it.
std::string listing(const std::string& dir) {
    std::string names;
    FILE* pipe = popen(("ls -A " + dir).c_str(), "r");
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) names += line;
    if (pipe != nullptr) pclose(pipe);
    return names;
}

// Bad input of every kind: each is refused with a message that says what is wrong (and most
// what to do), status 1, and no file written, not even the ones the same command line asks for
// besides (a preset, a generated signal, the output).
TEST_F(RenderCli, BadInputIsRefusedWithAReasonAndWritesNothing) {
    const std::string fixture = FIXTURE_PLUGIN;
    const std::string orvane = ORVANE_PLUGIN_PATH;
    const std::string text = file("notes.txt", "not a plug-in\n");
    const std::string fakeWav = file("fake.wav", "RIFF nonsense");
    Audio six;
    six.channels.assign(6, std::vector<float>(100, 0.0f));
    writeAudio(dir + "six.wav", six, SampleFormat::Float32);
    Audio stereo;
    stereo.channels.assign(2, std::vector<float>(100, 0.0f));
    writeAudio(dir + "in.wav", stereo, SampleFormat::Float32);
    const std::string in = dir + "in.wav";
    Audio empty;
    empty.channels.assign(2, std::vector<float>());
    writeAudio(dir + "empty.wav", empty, SampleFormat::Float32);
    // A WAV cut off part-way, as a copy or a recording interrupted leaves it: the header still
    // announces all 4410 frames.
    writeAudio(dir + "whole.wav", makeImpulse(44100, 4410, 10, 2), SampleFormat::Float32);
    std::vector<std::uint8_t> cut = readFile(dir + "whole.wav");
    cut.resize(cut.size() / 2);
    writeFile(dir + "cut.wav", cut);
    std::remove((dir + "whole.wav").c_str());
    Preset other;
    other.pluginId = 0x41424344;
    other.chunk = {1, 2, 3};
    writeFile(dir + "other.fxp", encodePreset(other));
    Preset mine;
    mine.pluginId = 0x46495854;
    mine.chunk = {'F', 'I', 'X', 'T', 0, 0, 0, 0};
    std::vector<std::uint8_t> damaged = encodePreset(mine);
    damaged.resize(damaged.size() - 3);
    writeFile(dir + "damaged.fxp", damaged);
    mine.chunk = {'N', 'O', 'P', 'E', 0, 0, 0, 0};
    writeFile(dir + "rejected.fxp", encodePreset(mine));
    const std::string before = listing(dir);
    // What every case that loads the plug-in also asks to write.
    const std::string writes = " --save-fxp " + dir + "saved.fxp";
    const std::string render = " -i " + in + " -o " + dir + "o.wav" + writes;

    struct Case {
        const char* what;
        std::string args;
        const char* message;
    } cases[] = {
        {"text file as plug-in", text + " --list", "cannot load"},
        {"missing plug-in", dir + "absent.so --list", "cannot load"},
        {"bare name found nowhere", "absent-plugin.so --list" + writes,
         "no plug-in absent-plugin.so in the current folder or the folders VST hosts search"},
        {"library without entry", std::string(FIXTURE_NO_ENTRY) + " --list",
         "neither VSTPluginMain nor main"},
        {"entry returns null", std::string(FIXTURE_NULL) + " --list", "returned null"},
        {"bad magic", std::string(FIXTURE_BAD_MAGIC) + " --list", "without the VST magic"},
        {"unreadable audio", fixture + " -i " + fakeWav + " -o " + dir + "o.wav" + writes,
         "cannot read audio"},
        {"missing audio", fixture + " -i " + dir + "none.wav -o " + dir + "o.wav",
         "cannot read audio"},
        {"six channels", fixture + " -i " + dir + "six.wav -o " + dir + "o.wav",
         "only mono and stereo"},
        {"no frames", fixture + " -i " + dir + "empty.wav -o " + dir + "o.wav" + writes,
         "holds no audio frames: there is nothing to render"},
        {"cut off", orvane + " -i " + dir + "cut.wav -o " + dir + "o.wav" + writes,
         "is shorter than its header announces: it holds 2199 of 4410 frames"},
        {"cut off, analysed", "--analyze " + dir + "cut.wav --response " + dir + "r.csv",
         "is shorter than its header announces"},
        {"unknown output type", fixture + " -i " + in + " -o " + dir + "o.mp3",
         "cannot tell the output format"},
        {"float into FLAC", fixture + " -i " + in + " -o " + dir + "o.flac" + writes,
         "FLAC cannot store 32-bit float samples; choose --bits 24 or --bits 16"},
        {"float into a generated FLAC", "--generate " + dir + "g.flac", "FLAC cannot store"},
        {"bits of no kind", fixture + render + " --bits 8", "--bits takes 'float'"},
        {"bits without a file", fixture + " --bits 16" + writes,
         "--bits sets the samples of the files -o and --generate write"},
        {"a rate no render takes", "--generate " + dir + "g.wav --generate-rate 4000",
         "--generate-rate 4000: orvane-render renders files at 8000 to 768000 Hz"},
        {"impulse past the end",
         "--generate " + dir + "g.wav --signal impulse --seconds 1 --impulse-at 44100",
         "--impulse-at 44100 lies past the end of the signal (44100 frames)"},
        {"unknown signal", "--generate " + dir + "g.wav --signal noise", "--signal takes"},
        {"unknown parameter", fixture + " --set 'Volume=3'" + writes,
         "no parameter named \"Volume\""},
        {"index out of range", fixture + " --set '5=3'", "out of range"},
        {"rejected text", fixture + " --set 'Gain=loud'" + writes,
         "rejected the value text \"loud\""},
        {"setting without value", fixture + " --set Gain", "expects NAME=VALUE"},
        {"normalized out of range", fixture + " -n Gain=2", "outside 0..1"},
        {"normalized not a number", fixture + " -n Gain=half", "needs a number"},
        {"out of range, the fixture's own parser", fixture + " --set Gain=13" + render,
         "13 dB lies outside the range of \"Gain\", -12.00 to 12.00 dB"},
        {"unknown choice label", orvane + " --set 'Low Shelf Freq=75 Hz'" + render,
         "\"Low Shelf Freq\" takes one of 50, 100, not \"75 Hz\""},
        {"choice label as a word", orvane + " --set 'Low Shelf Freq=low'" + render,
         "takes one of 50, 100"},
        {"damaged preset", fixture + " --load-fxp " + dir + "damaged.fxp", "damaged preset file"},
        {"preset of another plug-in", fixture + " --load-fxp " + dir + "other.fxp" + render,
         "belongs to the plug-in with id 'ABCD'"},
        {"chunk the plug-in rejects", fixture + " --load-fxp " + dir + "rejected.fxp",
         "rejected the state chunk"},
        {"preset not a preset", fixture + " --load-fxp " + text, "no CcnK magic"},
        {"plot with unknown type", fixture + " --plot " + dir + "p.jpg" + writes,
         "must end in .png or .svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(listing(dir), before);
    }

    // A value out of range is refused however its unit is spelt, and so are its neighbours in
    // range accepted, at both ends: the range is the plug-in's own, read from its value texts.
    struct Value {
        const char* setting;
        bool inRange;
    } values[] = {
        {"Mid Bell Gain=9", false},
        {"Mid Bell Gain=9 dB", false},
        {"Mid Bell Gain=9dB", false},
        {"Mid Bell Gain=+6.01", false},
        {"7=-6.5 dB", false},
        {"Mid Bell Gain=-6", true},
        {"Mid Bell Gain=6.004", true},
        {"Mid Bell Freq=20000", false},
        {"Mid Bell Freq=20000 Hz", false},
        {"Mid Bell Freq=20 kHz", false},
        {"Mid Bell Freq=20kHz", false},
        {"Mid Bell Freq=0.1 kHz", false},
        {"Mid Bell Freq=7.5 kHz", true},
        {"Mid Bell Freq=150 Hz", true},
        {"Input=1", false},
        {"Input=-24.0 dB", true},
        {"Mid Bell Shape=1", false},
        {"Mid Bell Shape=0.05", true},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.setting);
        ToolRun r = runTool(orvane + " --set '" + v.setting + "'" + render);
        EXPECT_EQ(r.status, v.inRange ? 0 : 1) << r.output;
        if (v.inRange) {
            EXPECT_TRUE(exists(dir + "o.wav"));
            std::remove((dir + "o.wav").c_str());
            std::remove((dir + "saved.fxp").c_str());
        } else {
            EXPECT_NE(r.output.find("lies outside the range of"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("give a value in that range"), std::string::npos) << r.output;
        }
        EXPECT_EQ(listing(dir), before);
    }
}

// At tolerance 0 a comparison is of bits: a NaN anywhere (not only in the last sample), or a
// zero of the other sign, differs. Above 0, a NaN or an infinity in either file differs however
// wide the tolerance, and finite differences within it pass.
TEST_F(RenderCli, CompareCountsEveryNonFiniteSampleAndEveryBitAtZeroTolerance) {
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    Audio base;
    base.sampleRate = 44100.0;
    base.channels = {std::vector<float>(64, 0.25f), std::vector<float>(64, -0.5f)};
    struct Case {
        const char* what;
        std::size_t channel, frame;
        float value;
        const char* tolerance;
        int status;
    } cases[] = {
        {"identical", 0, 0, 0.25f, "0", 0},
        {"a NaN in the first sample", 0, 0, nan, "0", 1},
        {"a NaN in the middle, then finite samples", 1, 20, nan, "0", 1},
        {"a NaN, wide tolerance", 0, 10, nan, "100", 1},
        {"an infinity, wide tolerance", 1, 3, -inf, "100", 1},
        {"the smallest step", 0, 5, std::nextafter(0.25f, 1.0f), "0", 1},
        {"the smallest step, within tolerance", 0, 5, std::nextafter(0.25f, 1.0f), "1e-6", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Audio changed = base;
        changed.channels[c.channel][c.frame] = c.value;
        writeAudio(dir + "a.wav", base, SampleFormat::Float32);
        writeAudio(dir + "b.wav", changed, SampleFormat::Float32);
        const ToolRun r =
            runTool("--compare " + dir + "a.wav " + dir + "b.wav --tolerance " + c.tolerance);
        EXPECT_EQ(r.status, c.status) << r.output;
        // The same NaN in both files is no difference at 0, but is one above it.
        writeAudio(dir + "a.wav", changed, SampleFormat::Float32);
        EXPECT_EQ(runTool("--compare " + dir + "a.wav " + dir + "b.wav --tolerance 0").status, 0);
    }
    Audio positive = base, negative = base;
    positive.channels[0][7] = 0.0f;
    negative.channels[0][7] = -0.0f;
    writeAudio(dir + "p.wav", positive, SampleFormat::Float32);
    writeAudio(dir + "n.wav", negative, SampleFormat::Float32);
    EXPECT_EQ(runTool("--compare " + dir + "p.wav " + dir + "n.wav --tolerance 0").status, 1);
    EXPECT_EQ(runTool("--compare " + dir + "p.wav " + dir + "n.wav --tolerance 1e-9").status, 0);
}

TEST_F(RenderCli, PresetSavedByTheToolRestoresSettingsAndRendering) {
    const std::string fixture = FIXTURE_PLUGIN;
    ASSERT_EQ(runTool("--generate " + dir + "sig.wav --seconds 0.5 -q").status, 0);
    ToolRun save =
        runTool(fixture + " --set Gain=4.5 --save-fxp " + dir + "warm.fxp --save-chunk " + dir +
                "warm.chunk -i " + dir + "sig.wav -o " + dir + "a.flac --bits 24");
    ASSERT_EQ(save.status, 0) << save.output;
    Preset p = decodePreset(readFile(dir + "warm.fxp"));
    EXPECT_EQ(p.name, "warm");
    EXPECT_EQ(p.pluginId, 0x46495854);
    EXPECT_EQ(p.chunk, readFile(dir + "warm.chunk"));

    for (const std::string& load :
         {"--load-fxp " + dir + "warm.fxp", "--load-chunk " + dir + "warm.chunk"}) {
        SCOPED_TRACE(load);
        ToolRun list = runTool(fixture + " " + load + " --list -i " + dir + "sig.wav -o " + dir +
                               "b.flac --bits 24 -b 100");
        ASSERT_EQ(list.status, 0) << list.output;
        EXPECT_NE(list.output.find("Gain   4.50  dB"), std::string::npos) << list.output;
        Audio a = readAudio(dir + "a.flac");
        Audio b = readAudio(dir + "b.flac");
        EXPECT_EQ(a.frames(), 22050u);
        EXPECT_EQ(a.channels, b.channels);
    }
}

TEST_F(RenderCli, ResponseWritesCsvAndPlot) {
    ToolRun r = runTool(std::string(FIXTURE_PLUGIN) + " --set Gain=-6 --response " + dir +
                        "r.csv --plot " + dir + "r.svg --response-rate 48000");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1000 Hz -6.00 dB"), std::string::npos) << r.output;
    std::ifstream csv(dir + "r.csv");
    std::string header, first;
    std::getline(csv, header);
    std::getline(csv, first);
    EXPECT_EQ(header, "frequency_hz,magnitude_db_ch1,phase_deg_ch1,magnitude_db_ch2,phase_deg_ch2");
    EXPECT_EQ(first.rfind("1.0000,-6.0", 0), 0u) << first;
    std::ifstream svg(dir + "r.svg");
    std::string start;
    std::getline(svg, start);
    EXPECT_EQ(start.rfind("<?xml", 0), 0u);
}

// A one-second impulse file at each rate: the bell must peak at 1 kHz and read 6.0 dB there
// once rendered at the rate the filters are designed for, the flat setting must return the
// impulse on the frame it went in, and a file already at 44100 Hz must come out bit for bit as
// it does without --resample. Without --resample the default edition's whole curve moves with
// the rate, which the tool says in one line; the any-rate edition designs for the file's rate
// and needs neither --resample nor the warning.
TEST_F(RenderCli, ResampleRendersAtTheDesignRateAndKeepsTheFileAligned) {
    struct Case {
        int rate;
        std::size_t channels;
        bool resample;
        double peakHz;  // where the 1 kHz bell is heard
        bool anyRate = false;
    } cases[] = {
        {44100, 1, true, 1000.0},
        {44100, 2, true, 1000.0},
        {48000, 1, true, 1000.0},
        {48000, 2, true, 1000.0},
        {96000, 1, true, 1000.0},
        {96000, 2, true, 1000.0},
        {48000, 2, false, 1000.0 * 48000.0 / 44100.0},
        {44100, 2, false, 1000.0, true},
        {48000, 2, false, 1000.0, true},
        {96000, 1, false, 1000.0, true},
        {32000, 2, false, 1000.0, true},
    };
    for (const Case& c : cases) {
        const std::string plugin = c.anyRate ? ORVANE_ANY_RATE_PLUGIN_PATH : ORVANE_PLUGIN_PATH;
        const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.channels) +
                                 (c.resample ? "-resampled" : "") + (c.anyRate ? "-any-rate" : "");
        SCOPED_TRACE(name);
        // One frame past a quarter second, so that at 44100 Hz it falls between frames.
        const std::size_t at = static_cast<std::size_t>(c.rate / 4 + 1);
        const std::string in = dir + name + ".wav";
        writeAudio(in, makeImpulse(c.rate, static_cast<std::size_t>(c.rate), at, c.channels),
                   SampleFormat::Float32);
        const std::string mode = c.resample ? " --resample" : "";
        ToolRun bell =
            runTool(plugin + kBell + mode + " -i " + in + " -o " + dir + name + "-bell.wav");
        ASSERT_EQ(bell.status, 0) << bell.output;
        ToolRun flat =
            runTool(plugin + kFlat + mode + " -i " + in + " -o " + dir + name + "-flat.wav");
        ASSERT_EQ(flat.status, 0) << flat.output;

        const bool warned = c.rate != 44100 && !c.resample && !c.anyRate;
        EXPECT_EQ(bell.output.find("warning: '" + in + "' is at " + std::to_string(c.rate) +
                                   " Hz, but ORVANE designs its filters for 44100 Hz") !=
                      std::string::npos,
                  warned)
            << bell.output;

        Audio shaped = readAudio(dir + name + "-bell.wav");
        Audio straight = readAudio(dir + name + "-flat.wav");
        ASSERT_EQ(shaped.channels.size(), c.channels);
        ASSERT_EQ(shaped.frames(), static_cast<std::size_t>(c.rate));
        ASSERT_EQ(straight.frames(), static_cast<std::size_t>(c.rate));
        EXPECT_EQ(shaped.sampleRate, c.rate);
        Response response = analyzeAudio(shaped);
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_NEAR(peakFrequency(response, ch), c.peakHz, 5.0);
            EXPECT_NEAR(response.magnitudeAt(c.peakHz, ch), 6.0, 0.05);
            const std::size_t out = loudestFrame(straight.channels[ch]);
            EXPECT_LE(out > at ? out - at : at - out, 1u)
                << "impulse in at " << at << ", out at " << out;
            EXPECT_NEAR(energyCentre(straight.channels[ch]), static_cast<double>(at), 0.1);
        }
        if (c.rate == 44100) {
            // The default edition straight, which both editions' renderings at 44.1 kHz equal.
            ToolRun direct = runTool(std::string(ORVANE_PLUGIN_PATH) + kBell + " -i " + in +
                                     " -o " + dir + name + "-direct.wav");
            ASSERT_EQ(direct.status, 0) << direct.output;
            EXPECT_EQ(readAudio(dir + name + "-direct.wav").channels, shaped.channels);
        }
    }
    // The shift is the default edition's: the any-rate edition, designing for the file's rate,
    // and another plug-in at 48 kHz get no warning.
    writeAudio(dir + "other.wav", makeImpulse(48000, 4800, 0, 2), SampleFormat::Float32);
    for (const char* other : {FIXTURE_PLUGIN, ORVANE_ANY_RATE_PLUGIN_PATH}) {
        ToolRun run =
            runTool(std::string(other) + " -i " + dir + "other.wav -o " + dir + "other-out.wav");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    }
}

// Rates outside 8 kHz to 768 kHz are refused before anything is written, with or without
// --resample; the rates at both ends are rendered, at the file's rate or converted, to finite
// samples.
TEST_F(RenderCli, RatesOutsideTheSupportedRangeAreRefusedAndWriteNothing) {
    const std::string plugin = ORVANE_PLUGIN_PATH;
    struct Case {
        int rate;
        const char* mode;
        bool accepted;
    } cases[] = {
        {7999, "", false}, {7999, " --resample", false}, {768001, "", false},
        {4000, "", false}, {8000, " --resample", true},  {768000, " --resample", true},
        {8000, "", true},  {768000, "", true},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + (c.mode[0] ? "-resampled" : "");
        SCOPED_TRACE(name);
        const std::string in = dir + name + ".wav";
        const std::string out = dir + name + "-out.wav";
        const std::string preset = dir + name + ".fxp";
        writeAudio(in, makeImpulse(c.rate, static_cast<std::size_t>(c.rate / 10), 100, 2),
                   SampleFormat::Float32);
        ToolRun r = runTool(plugin + c.mode + " --save-fxp " + preset + " -i " + in + " -o " + out);
        if (c.accepted) {
            EXPECT_EQ(r.status, 0) << r.output;
            const Audio rendered = readAudio(out);
            EXPECT_EQ(rendered.frames(), static_cast<std::size_t>(c.rate / 10));
            for (const std::vector<float>& channel : rendered.channels) {
                for (float v : channel) ASSERT_TRUE(std::isfinite(v));
            }
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("is at " + std::to_string(c.rate) +
                                " Hz; orvane-render renders files at 8000 to 768000 Hz"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(exists(out));
        EXPECT_FALSE(exists(preset));
    }
}

// --gain-at adds its frequencies to the printed gains, for a plug-in's measured response and
// for a recorded one; a frequency past half the rate is refused before anything is written.
TEST_F(RenderCli, GainAtPrintsTheGainWhereASettingActs) {
    const std::string fixture = FIXTURE_PLUGIN;
    ToolRun r = runTool(fixture + " --set Gain=-6 --gain-at 3500 --gain-at 1000 --gain-at 62.5");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("response:  100 Hz -6.00 dB  1000 Hz -6.00 dB  10000 Hz -6.00 dB  "
                            "3500 Hz -6.00 dB  62.5 Hz -6.00 dB\n"),
              std::string::npos)
        << r.output;

    // The printed gains against the written table: the same bins, read two ways.
    ToolRun bell = runTool(std::string(ORVANE_PLUGIN_PATH) + kBell +
                           " --gain-at 707 --gain-at 1414 --response " + dir + "bell.csv");
    ASSERT_EQ(bell.status, 0) << bell.output;
    std::ifstream csv(dir + "bell.csv");
    std::string line;
    int found = 0;
    while (std::getline(csv, line)) {
        double hz = 0.0, db = 0.0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &hz, &db) != 2 || (hz != 707.0 && hz != 1414.0)) {
            continue;
        }
        char printed[48];
        std::snprintf(printed, sizeof printed, "  %g Hz %+.2f dB", hz, db);
        EXPECT_NE(bell.output.find(printed), std::string::npos) << printed << "\n" << bell.output;
        EXPECT_GT(db, 1.0);
        ++found;
    }
    EXPECT_EQ(found, 2);

    Audio ir = makeImpulse(8000, 8000, 0, 1);
    writeAudio(dir + "ir.wav", ir, SampleFormat::Float32);
    ToolRun analyzed = runTool("--analyze " + dir + "ir.wav --gain-at 4000");
    EXPECT_EQ(analyzed.status, 0) << analyzed.output;
    EXPECT_NE(analyzed.output.find("4000 Hz +0.00 dB"), std::string::npos) << analyzed.output;

    struct Case {
        const char* what;
        std::string args;
        std::string unwritten;
        const char* message;
    } cases[] = {
        {"past half the measured rate",
         fixture + " --gain-at 30000 --response " + dir + "r.csv --save-fxp " + dir + "r.fxp",
         dir + "r.csv", "--gain-at 30000 Hz lies above half the measured rate (22050 Hz"},
        {"past half the file's rate",
         "--analyze " + dir + "ir.wav --gain-at 4001 --response " + dir + "a.csv", dir + "a.csv",
         "--gain-at 4001 Hz lies above half the measured rate (4000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun failed = runTool(c.args);
        EXPECT_EQ(failed.status, 1) << failed.output;
        EXPECT_NE(failed.output.find(c.message), std::string::npos) << failed.output;
        if (!c.unwritten.empty()) {
            EXPECT_FALSE(exists(c.unwritten));
        }
    }
    EXPECT_FALSE(exists(dir + "r.fxp"));
}

// `text` with every run of blanks made one blank, and none at the start of a line.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    return out;
}

// Values as users type them reach the plug-in's own parser and land where they say: a choice by
// its label with or without its unit, a frequency in kHz; the list shows the value, its range
// and the default of each parameter.
TEST_F(RenderCli, ValuesAsTypedAndTheListsRangesAndDefaults) {
    const std::string orvane = ORVANE_PLUGIN_PATH;
    struct Case {
        const char* setting;
        const char* listed;  // the parameter's row of --list, blanks run together
    } cases[] = {
        {"Low Shelf Freq=50 Hz", "3 Low Shelf Freq 50 50, 100 100 0.000000"},
        {"Low Shelf Freq=50hz", "3 Low Shelf Freq 50 50, 100 100 0.000000"},
        {"Low Shelf Freq=100", "3 Low Shelf Freq 100 50, 100 100 1.000000"},
        {"Mid Bell Freq=3.5 kHz", "8 Mid Bell Freq 3500.0 Hz 150.0 to 7500.0 800.0"},
        {"Mid Bell Freq=3500 Hz", "8 Mid Bell Freq 3500.0 Hz 150.0 to 7500.0 800.0"},
        {"Mid Bell Gain=-6 dB", "7 Mid Bell Gain -6.00 dB -6.00 to 6.00 -0.50 0.000000"},
        {"High Bell Freq=20k", "11 High Bell Freq 20000.0 Hz 500.0 to 20000.0 5000.0 1.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const ToolRun r = runTool(orvane + " -q --list --set '" + c.setting + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(squeezed(r.output).find(c.listed), std::string::npos) << r.output;
    }
    const ToolRun info = runTool(orvane + " --info");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(squeezed(info.output).find("\n3 Low Shelf Freq 50, 100 100\n"), std::string::npos)
        << info.output;
    EXPECT_NE(squeezed(info.output).find("\n13 High Shelf Gain -6.0 to 6.0 dB 1.0\n"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("The bundled preset \"flat\""), std::string::npos) << info.output;
}

// The input trim is in the response the renderer prints as it is in what the plug-in plays: a
// trim of -6 dB moves every gain by -6.00 dB, and the check that the loaded plug-in plays what
// the renderer designs (its measured impulse response) agrees, with no warning.
TEST_F(RenderCli, TrimMovesThePrintedResponseWithoutAWarning) {
    const std::string orvane = ORVANE_PLUGIN_PATH;
    const ToolRun level = runTool(orvane + kBell + " --gain-at 3000");
    const ToolRun trimmed = runTool(orvane + kBell + " --set Input=-6 --gain-at 3000");
    ASSERT_EQ(level.status, 0) << level.output;
    ASSERT_EQ(trimmed.status, 0) << trimmed.output;
    EXPECT_EQ(trimmed.output.find("warning"), std::string::npos) << trimmed.output;
    double a[4], b[4];
    const char* format = "response:  100 Hz %lf dB  1000 Hz %lf dB  10000 Hz %lf dB  3000 Hz %lf";
    const auto read = [format](const std::string& output, double* v) {
        const std::size_t at = output.find("response:");
        return at != std::string::npos &&
               std::sscanf(output.c_str() + at, format, &v[0], &v[1], &v[2], &v[3]) == 4;
    };
    ASSERT_TRUE(read(level.output, a)) << level.output;
    ASSERT_TRUE(read(trimmed.output, b)) << trimmed.output;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k], a[k] - 6.0, 0.011) << k;
    EXPECT_NEAR(a[1], 6.0, 0.01);
}

// 16-bit files are dithered: a level of a quarter step, which rounding alone would turn into
// silence, comes out as a quarter step on average; the noise is the same on every run; exact
// zeros stay zero and full scale clips. 24-bit files round to the nearest step.
TEST_F(RenderCli, IntegerSamplesAreDitheredAtSixteenBitsAndReproducible) {
    const std::string fixture = FIXTURE_PLUGIN;  // 0 dB: the output is the input
    Audio quarter;
    quarter.sampleRate = 44100.0;
    quarter.channels.assign(2, std::vector<float>(44100, 0.25f / 32768.0f));
    for (std::size_t i = 0; i < 100; ++i) quarter.channels[1][i] = 0.0f;
    quarter.channels[0][100] = 1.0f;
    quarter.channels[0][101] = -1.5f;
    writeAudio(dir + "in.wav", quarter, SampleFormat::Float32);
    for (const char* name : {"a.wav", "b.wav", "c.flac"}) {
        const ToolRun r = runTool(fixture + " -q --bits 16 -i " + dir + "in.wav -o " + dir + name);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    const Audio a = readAudio(dir + "a.wav");
    EXPECT_EQ(a.channels, readAudio(dir + "b.wav").channels);
    EXPECT_EQ(a.channels, readAudio(dir + "c.flac").channels);
    double sum = 0.0;
    std::size_t counted = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < a.frames(); ++i) {
            const double step = static_cast<double>(a.channels[c][i]) * 32768.0;
            ASSERT_EQ(step, std::round(step));
            if (i < 102) continue;
            ASSERT_LE(std::fabs(step), 1.0) << "frame " << i;
            sum += step;
            ++counted;
        }
    }
    EXPECT_NEAR(sum / static_cast<double>(counted), 0.25, 0.01);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(a.channels[1][i], 0.0f) << i;
    EXPECT_EQ(a.channels[0][100] * 32768.0f, 32767.0f);
    EXPECT_EQ(a.channels[0][101], -1.0f);

    ASSERT_EQ(runTool(fixture + " -q --bits 24 -i " + dir + "in.wav -o " + dir + "d.wav").status,
              0);
    const Audio d = readAudio(dir + "d.wav");
    for (std::size_t i = 102; i < d.frames(); ++i) {
        ASSERT_NEAR(d.channels[0][i], quarter.channels[0][i], 0.5 / 8388608.0) << i;
    }
}

TEST_F(RenderCli, VersionNamesTheReleaseAndTheVstVersion) {
    const ToolRun r = runTool("--version");
    ASSERT_EQ(r.status, 0) << r.output;
    const plugin::Identity& identity = plugin::effectIdentity();
    EXPECT_EQ(r.output, std::string("orvane-render ") + ORVANE_RELEASE + "\nORVANE release " +
                            ORVANE_RELEASE + ", VST version " + std::to_string(identity.version) +
                            " (a VST 2.4 plug-in)\n");
}

// Without a library named, the renderer takes this build's own; a bare file name is looked for
// in the current folder, then on the hosts' paths; it says which library it took.
TEST_F(RenderCli, FindsThePluginItselfAndSaysWhichItLoaded) {
    const std::string fixture = FIXTURE_PLUGIN;
    const std::string folder = fixture.substr(0, fixture.find_last_of('/'));
    const std::string name = fixture.substr(folder.size() + 1);
    const std::string orvane = ORVANE_PLUGIN_PATH;
    struct Case {
        std::string command;
        std::string loaded;  // empty: no line, the library was named by its path
    } cases[] = {
        {"cd " + dir + " && " + RENDER_TOOL + " --info", orvane + " (this renderer's build)"},
        {"cd " + folder + " && " + RENDER_TOOL + " " + name + " --info", ""},
        {"cd " + dir + " && VST_PATH=/nonexistent:" + folder + " " + RENDER_TOOL + " " + name +
             " --info",
         fixture + " (VST_PATH)"},
        {"cd " + dir + " && HOME=" + folder + "/.. LXVST_PATH=" + folder + " " + RENDER_TOOL + " " +
             name + " --info",
         fixture + " (LXVST_PATH)"},
        {std::string(RENDER_TOOL) + " " + fixture + " --info", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ToolRun r;
        FILE* pipe = popen(("(" + c.command + ") 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
        ASSERT_EQ(pclose(pipe), 0) << r.output;
        EXPECT_EQ(r.output.find("orvane-render: plug-in ") != std::string::npos, !c.loaded.empty())
            << r.output;
        if (!c.loaded.empty()) {
            EXPECT_NE(r.output.find("orvane-render: plug-in " + c.loaded + "\n"), std::string::npos)
                << r.output;
        }
    }
}

}  // namespace
}  // namespace render
