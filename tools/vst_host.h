// A small VST 2.4 host: loads a Linux plug-in library, drives one instance the way a real host
// does (open, sample rate, block size, switch on, processReplacing, switch off, close) and gives
// typed access to parameters, texts and chunks. The one loader of plug-in libraries we have:
// the command-line renderer renders through it, offline; the VST host benchmark times plug-ins
// through it as a host's audio thread runs them. Everything here runs on the caller's one
// thread; the host callback answers from the instance's own transport record. Failures are
// reported as HostError with a message for the user; nothing in this unit lets a bad library or
// a null record crash the tool.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/vst_abi.h"

namespace render {

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter as a host shows it.
struct ParameterInfo {
    int index = 0;
    std::string name;
    std::string display;  // the plug-in's own value text
    std::string unit;
    float normalized = 0.0f;
};

// The steps a parameter declares (effGetParameterProperties): `count` values from an integer
// range, 2 for a switch, 0 for none (a continuous parameter, or a plug-in that does not say).
struct ParameterSteps {
    int count = 0;
};

class PluginHost {
  public:
    // Loads the library and creates one instance (VSTPluginMain, else `main`), then sends effOpen.
    // Throws HostError when the file is no loadable library, exports no entry point, or the
    // entry point returns null or a record without the VST magic.
    explicit PluginHost(const std::string& path);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    vst::AEffect& effect() { return *record; }
    const std::string& path() const { return libraryPath; }

    std::string effectName();
    std::string vendorName();
    std::string productName();
    std::int32_t uniqueId() const { return record->uniqueID; }
    std::int32_t version() const { return record->version; }
    int numInputs() const { return record->numInputs; }
    int numOutputs() const { return record->numOutputs; }
    int numParams() const { return record->numParams; }
    int latency() const { return record->initialDelay; }
    bool hasChunks() const { return (record->flags & vst::effFlagsProgramChunks) != 0; }

    // Parameters. Indexes outside 0..numParams-1 throw HostError.
    ParameterInfo parameter(int index);
    std::vector<ParameterInfo> parameters();
    // Finds a parameter by its index written as a number, by exact name, or by name ignoring
    // case and surrounding blanks. Throws HostError naming the candidates when none matches.
    int findParameter(const std::string& key);
    ParameterSteps steps(int index);
    float normalized(int index);
    void setNormalized(int index, float value);
    // Hands the text to the plug-in's own parser (effString2Parameter). Throws HostError when
    // the plug-in rejects it.
    void setFromText(int index, const std::string& text);

    // State. The chunk is copied out of the plug-in's buffer.
    std::vector<std::uint8_t> chunk(bool program = true);
    void setChunk(const std::vector<std::uint8_t>& data, bool program = true);

    // Processing. `start` sends sample rate, block size and switches the instance on; `run`
    // processes up to the announced block size; `stop` switches it off again.
    void start(double sampleRate, int maxBlockSize);
    void run(float** inputs, float** outputs, int frames);
    void stop();
    bool running() const { return isOn; }
    // The process level the host reports: offline rendering unless `realtime`, for a caller
    // that runs the plug-in as a host's audio thread does (a plug-in may work differently
    // offline).
    void setRealtime(bool realtime) {
        processLevel = realtime ? vst::kVstProcessLevelRealtime : vst::kVstProcessLevelOffline;
    }

    // For the host callback.
    vst::VstIntPtr callback(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                            void* ptr, float opt);

  private:
    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);
    std::string text(vst::VstInt32 opcode, vst::VstInt32 index = 0);
    void checkIndex(int index) const;

    std::string libraryPath;
    void* library = nullptr;
    vst::AEffect* record = nullptr;
    bool isOn = false;
    vst::VstInt32 processLevel = vst::kVstProcessLevelOffline;
    double rate = 44100.0;
    int blockSize = 512;
    vst::VstTimeInfo timeInfo{};
};

}  // namespace render
