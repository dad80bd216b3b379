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

TEST_F(RenderCli, FailuresGiveAReasonAndStatusOne) {
    const std::string fixture = FIXTURE_PLUGIN;
    const std::string text = file("notes.txt", "not a plug-in\n");
    const std::string fakeWav = file("fake.wav", "RIFF nonsense");
    Audio six;
    six.channels.assign(6, std::vector<float>(100, 0.0f));
    writeAudio(dir + "six.wav", six, SampleFormat::Float32);
    Audio stereo;
    stereo.channels.assign(2, std::vector<float>(100, 0.0f));
    writeAudio(dir + "in.wav", stereo, SampleFormat::Float32);
    const std::string in = dir + "in.wav";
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

    struct Case {
        const char* what;
        std::string args;
        const char* message;
    } cases[] = {
        {"text file as plug-in", text + " --list", "cannot load"},
        {"missing plug-in", dir + "absent.so --list", "cannot load"},
        {"library without entry", std::string(FIXTURE_NO_ENTRY) + " --list",
         "neither VSTPluginMain nor main"},
        {"entry returns null", std::string(FIXTURE_NULL) + " --list", "returned null"},
        {"bad magic", std::string(FIXTURE_BAD_MAGIC) + " --list", "without the VST magic"},
        {"unreadable audio", fixture + " -i " + fakeWav + " -o " + dir + "o.wav",
         "cannot read audio"},
        {"missing audio", fixture + " -i " + dir + "none.wav -o " + dir + "o.wav",
         "cannot read audio"},
        {"six channels", fixture + " -i " + dir + "six.wav -o " + dir + "o.wav",
         "only mono and stereo"},
        {"unknown output type", fixture + " -i " + in + " -o " + dir + "o.mp3",
         "cannot tell the output format"},
        {"float into FLAC", fixture + " -i " + in + " -o " + dir + "o.flac", "FLAC cannot store"},
        {"unknown parameter", fixture + " --set 'Volume=3'", "no parameter named \"Volume\""},
        {"index out of range", fixture + " --set '5=3'", "out of range"},
        {"rejected text", fixture + " --set 'Gain=loud'", "rejected the value text \"loud\""},
        {"setting without value", fixture + " --set Gain", "expects NAME=VALUE"},
        {"normalized out of range", fixture + " -n Gain=2", "outside 0..1"},
        {"normalized not a number", fixture + " -n Gain=half", "needs a number"},
        {"damaged preset", fixture + " --load-fxp " + dir + "damaged.fxp", "damaged preset file"},
        {"preset of another plug-in", fixture + " --load-fxp " + dir + "other.fxp",
         "belongs to the plug-in with id 'ABCD'"},
        {"chunk the plug-in rejects", fixture + " --load-fxp " + dir + "rejected.fxp",
         "rejected the state chunk"},
        {"preset not a preset", fixture + " --load-fxp " + text, "no CcnK magic"},
        {"plot with unknown type", fixture + " --plot " + dir + "p.jpg",
         "must end in .png or .svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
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
// it does without --resample. Without --resample the whole curve moves with the rate, which
// the tool says in one line.
TEST_F(RenderCli, ResampleRendersAtTheDesignRateAndKeepsTheFileAligned) {
    const std::string plugin = ORVANE_PLUGIN_PATH;
    struct Case {
        int rate;
        std::size_t channels;
        bool resample;
        double peakHz;  // where the 1 kHz bell is heard
    } cases[] = {
        {44100, 1, true, 1000.0},
        {44100, 2, true, 1000.0},
        {48000, 1, true, 1000.0},
        {48000, 2, true, 1000.0},
        {96000, 1, true, 1000.0},
        {96000, 2, true, 1000.0},
        {48000, 2, false, 1000.0 * 48000.0 / 44100.0},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.channels) +
                                 (c.resample ? "-resampled" : "");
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

        const bool warned = c.rate != 44100 && !c.resample;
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
            ToolRun direct =
                runTool(plugin + kBell + " -i " + in + " -o " + dir + name + "-direct.wav");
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
// --resample; the rates at both ends are rendered.
TEST_F(RenderCli, RatesOutsideTheSupportedRangeAreRefusedAndWriteNothing) {
    const std::string plugin = ORVANE_PLUGIN_PATH;
    struct Case {
        int rate;
        const char* mode;
        bool accepted;
    } cases[] = {
        {7999, "", false}, {7999, " --resample", false}, {768001, "", false},
        {4000, "", false}, {8000, " --resample", true},  {768000, " --resample", true},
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
            EXPECT_EQ(readAudio(out).frames(), static_cast<std::size_t>(c.rate / 10));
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
        {"nothing to measure", "--gain-at 100 --generate " + dir + "g.wav", dir + "g.wav",
         "--gain-at needs a plug-in"},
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

}  // namespace
}  // namespace render
