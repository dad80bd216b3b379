// The built renderer run as a user runs it: a failure must be a clear message on standard error
// and exit status 1, never a crash; the main paths write what they promise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/audio_file.h"
#include "tools/fxp_file.h"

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
        dir = ::testing::TempDir() + "render_cli_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::system(("mkdir -p " + dir).c_str());
    }
    std::string file(const std::string& name, const std::string& content) {
        std::ofstream(dir + name) << content;
        return dir + name;
    }
    std::string dir;
};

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

}  // namespace
}  // namespace render
