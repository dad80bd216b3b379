/*
 * Loads a VST 2 plug-in library, creates one instance and turns the host's typed calls into that
 * instance's dispatcher opcodes and function pointers. Control also runs the other way: during
 * almost any such call the plug-in may call back, and the callback answers from the same rate,
 * block size, process level and transport record that start, run and stop maintain. Those fields
 * are therefore updated in a deliberate order around the calls. Audio needs start before run, and
 * the destructor switches off and closes the instance before the library is unmapped.
 */
#include "tools/vst_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace render {
namespace {

using EntryPoint = vst::AEffect* (*)(vst::HostCallback);

// The instance being created: during the entry point the plug-in calls back with a record the
// host does not know yet (often null), so the callback falls back to this.
thread_local PluginHost* constructing = nullptr;

// Plain function the plug-in can call, which forwards to the host object that owns the instance.
// It finds that object through the record's user field, set once the constructor accepts the
// record; until then it relies on the thread-local pointer set around the entry point.
extern "C" vst::VstIntPtr hostCallback(vst::AEffect* record, vst::VstInt32 opcode,
                                       vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                       float opt) {
    PluginHost* host = nullptr;
    if (record != nullptr && record->user != nullptr) {
        host = static_cast<PluginHost*>(record->user);
    } else {
        host = constructing;
    }
    // Reached when the record carries no host and no entry point is running on this thread.
    if (host == nullptr) {
        // Queries that need no instance.
        return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
    }
    return host->callback(opcode, index, value, ptr, opt);
}

std::string trim(const std::string& s) {
    auto begin = s.find_first_not_of(" \t");
    // A string of blanks only has no first character to keep; without this exit, substr would be
    // called with npos and throw.
    if (begin == std::string::npos) return {};
    auto end = s.find_last_not_of(" \t");
    // Both positions are inclusive, hence the +1: "  Gain " gives begin 2 and end 5, so 4
    // characters are kept.
    return s.substr(begin, end - begin + 1);
}

std::string lower(std::string s) {
    // The cast to unsigned char matters for bytes above 127, because tolower is undefined for
    // negative values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

PluginHost::PluginHost(const std::string& path) : libraryPath(path) {
    // A path without a slash would make dlopen search the system folders instead.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears any earlier error, so the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of
    // surfacing in the middle of processing. RTLD_LOCAL keeps the plug-in's symbols from resolving
    // references in libraries loaded later.
    library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        throw HostError("cannot load '" + path +
                        "' as a plug-in library: " + (why != nullptr ? why : "unknown reason"));
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
    if (entry == nullptr) {
        // A constructor that throws gets no destructor call, so the library has to be closed by
        // hand here.
        dlclose(library);
        throw HostError("'" + path +
                        "' is not a VST plug-in: it exports neither VSTPluginMain nor main");
    }
    // The transport record is filled before the entry point runs, since the plug-in may already
    // ask for the time from inside it.
    timeInfo.sampleRate = rate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = vst::kVstTempoValid | vst::kVstTimeSigValid | vst::kVstPpqPosValid;

    // Set only around the entry call, so that callbacks made while the instance is being built
    // reach this object.
    constructing = this;
    vst::AEffect* created = entry(hostCallback);
    constructing = nullptr;
    if (created == nullptr) {
        dlclose(library);
        throw HostError("the plug-in '" + path +
                        "' refused to create an instance (its entry point returned null)");
    }
    // The magic is checked before any other field, because nothing else in the record means
    // anything if it is not an AEffect.
    if (created->magic != vst::kEffectMagic) {
        // Not a record we can trust to close; leave the library loaded rather than unmap code
        // the instance may still reference.
        library = nullptr;
        throw HostError("'" + path +
                        "' returned a record without the VST magic; it is not a VST 2 plug-in");
    }
    if (created->dispatcher == nullptr) {
        library = nullptr;
        throw HostError("'" + path + "' returned a record without a dispatcher");
    }
    record = created;
    // Must precede effOpen: the thread-local pointer is already null again, so callbacks made
    // during the open find this host only through the user field.
    record->user = this;
    dispatch(vst::effOpen);
}

// The order is fixed: stop and effClose run code inside the library, so dlclose comes last. After
// effClose the record belongs to a closed instance and is no longer used.
PluginHost::~PluginHost() {
    if (record != nullptr) {
        if (isOn) stop();
        dispatch(vst::effClose);
        record = nullptr;
    }
    if (library != nullptr) dlclose(library);
}

vst::VstIntPtr PluginHost::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                                    void* ptr, float opt) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

// Answers the plug-in's questions from the current fields. It can run inside the entry point,
// before a record has been accepted, so a case that reads the record has to allow for null.
vst::VstIntPtr PluginHost::callback(vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void* ptr,
                                    float) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return vst::kVstVersion;
        case vst::audioMasterCurrentId:
            return record != nullptr ? record->uniqueID : 0;
        case vst::audioMasterGetTime:
            timeInfo.sampleRate = rate;
            // Converts samples to quarter notes: at 44100 Hz and 120 BPM, sample 44100 is 1 second
            // times 2 beats per second, so position 2.0.
            timeInfo.ppqPos = timeInfo.samplePos / rate * (timeInfo.tempo / 60.0);
            // The plug-in receives a pointer to the member itself, not a copy, so it stays valid
            // as long as this host but its contents change with later blocks.
            return reinterpret_cast<vst::VstIntPtr>(&timeInfo);
        case vst::audioMasterGetSampleRate:
            return static_cast<vst::VstIntPtr>(rate);
        case vst::audioMasterGetBlockSize:
            return blockSize;
        case vst::audioMasterGetCurrentProcessLevel:
            return processLevel;
        case vst::audioMasterGetVendorString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Orvane tools");
            return 1;
        case vst::audioMasterGetProductString:
            if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "orvane-render");
            return 1;
        case vst::audioMasterGetVendorVersion:
            return 1000;
        case vst::audioMasterCanDo: {
            const char* what = static_cast<const char*>(ptr);
            if (what == nullptr) return 0;
            return std::strcmp(what, "sendVstTimeInfo") == 0 ? 1 : 0;
        }
        default:
            return 0;  // automation, idle, display updates: nothing to do offline
    }
}

std::string PluginHost::text(vst::VstInt32 opcode, vst::VstInt32 index) {
    // Plug-ins overrun the nominal 8- and 64-character limits often enough; give them room.
    char buffer[512] = {};
    // The buffer starts zeroed, so a plug-in that ignores the opcode yields an empty string.
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

std::string PluginHost::effectName() { return text(vst::effGetEffectName); }
std::string PluginHost::vendorName() { return text(vst::effGetVendorString); }
std::string PluginHost::productName() { return text(vst::effGetProductString); }

void PluginHost::checkIndex(int index) const {
    if (index < 0 || index >= record->numParams) {
        throw HostError("parameter index " + std::to_string(index) +
                        " is out of range (the plug-in has " + std::to_string(record->numParams) +
                        " parameters)");
    }
}

ParameterInfo PluginHost::parameter(int index) {
    checkIndex(index);
    ParameterInfo info;
    info.index = index;
    info.name = text(vst::effGetParamName, index);
    info.display = text(vst::effGetParamDisplay, index);
    info.unit = text(vst::effGetParamLabel, index);
    info.normalized = normalized(index);
    return info;
}

std::vector<ParameterInfo> PluginHost::parameters() {
    std::vector<ParameterInfo> all;
    for (int i = 0; i < record->numParams; ++i) all.push_back(parameter(i));
    return all;
}

int PluginHost::findParameter(const std::string& key) {
    std::string wanted = trim(key);
    // A key made only of digits is taken as an index and never tried as a name, so " 3 " means
    // parameter 3. "-1" contains a non-digit and goes on to the name search.
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        int index = std::atoi(wanted.c_str());
        checkIndex(index);
        return index;
    }
    std::vector<std::string> names;
    for (int i = 0; i < record->numParams; ++i) names.push_back(text(vst::effGetParamName, i));
    // The exact pass runs over all names first, so "gain" and "Gain" can still be told apart. Only
    // then does the looser pass run, where the lowest matching index wins.
    for (int i = 0; i < record->numParams; ++i) {
        if (names[i] == key) return i;
    }
    for (int i = 0; i < record->numParams; ++i) {
        if (lower(trim(names[i])) == lower(wanted)) return i;
    }
    std::string known;
    for (std::size_t i = 0; i < names.size() && i < 40; ++i) {
        known += (i ? ", \"" : "\"") + names[i] + "\"";
    }
    if (names.size() > 40) known += ", ...";
    throw HostError("the plug-in has no parameter named \"" + wanted + "\" (known: " + known + ")");
}

ParameterSteps PluginHost::steps(int index) {
    checkIndex(index);
    vst::VstParameterProperties properties{};
    ParameterSteps steps;
    if (dispatch(vst::effGetParameterProperties, index, 0, &properties) == 0) return steps;
    // The switch flag takes precedence over an integer range declared alongside it.
    if ((properties.flags & vst::kVstParameterIsSwitch) != 0) {
        steps.count = 2;
    } else if ((properties.flags & vst::kVstParameterUsesIntegerMinMax) != 0 &&
               properties.maxInteger > properties.minInteger) {
        // Widened before subtracting, since the distance between two 32-bit limits may not fit in
        // 32 bits.
        const long long span =
            static_cast<long long>(properties.maxInteger) - properties.minInteger;
        // Both ends count: a range of -12 to 12 has span 24 and 25 steps. A span of 1000000 or
        // more is reported as 0, like a continuous parameter.
        steps.count = span < 1000000 ? static_cast<int>(span) + 1 : 0;
    }
    return steps;
}

float PluginHost::normalized(int index) {
    checkIndex(index);
    return record->getParameter != nullptr ? record->getParameter(record, index) : 0.0f;
}

void PluginHost::setNormalized(int index, float value) {
    checkIndex(index);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(value >= 0.0f && value <= 1.0f)) {
        throw HostError("normalized value " + std::to_string(value) + " is outside 0..1");
    }
    if (record->setParameter != nullptr) record->setParameter(record, index, value);
}

void PluginHost::setFromText(int index, const std::string& value) {
    checkIndex(index);
    std::string copy = value;
    // Read before the text is sent, because it is the reference for detecting a change the plug-in
    // did not acknowledge.
    float before = normalized(index);
    vst::VstIntPtr accepted = dispatch(vst::effString2Parameter, index, 0, copy.data());
    // Some plug-ins apply a text yet answer 0; a changed value counts as accepted too.
    if (accepted == 0 && normalized(index) == before) {
        throw HostError("the plug-in rejected the value text \"" + value + "\" for parameter " +
                        std::to_string(index) + " (\"" + text(vst::effGetParamName, index) +
                        "\"); it may not parse texts at all, then set a normalized value instead");
    }
}

std::vector<std::uint8_t> PluginHost::chunk(bool program) {
    void* data = nullptr;
    // The plug-in writes the address of its own buffer into data and returns the size in bytes.
    // Index 1 asks for the current program, 0 for the whole bank.
    vst::VstIntPtr size = dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

void PluginHost::setChunk(const std::vector<std::uint8_t>& data, bool program) {
    // Plug-ins take the pointer as non-const; give them a copy they may scribble on.
    std::vector<std::uint8_t> copy = data;
    vst::VstIntPtr ok = dispatch(vst::effSetChunk, program ? 1 : 0,
                                 static_cast<vst::VstIntPtr>(copy.size()), copy.data());
    // An answer of 0 is an error only when the plug-in declares chunk support; otherwise the call
    // passes without effect being reported.
    if (ok == 0 && hasChunks()) {
        throw HostError("the plug-in rejected the state chunk (" + std::to_string(data.size()) +
                        " bytes)");
    }
}

void PluginHost::start(double sampleRate, int maxBlockSize) {
    // Rate and block size are sent only while the instance is off, so a running one is switched
    // off first.
    if (isOn) stop();
    // Stored before the dispatches below, so a plug-in that queries the host while handling them
    // gets the new values.
    rate = sampleRate;
    blockSize = maxBlockSize;
    timeInfo.samplePos = 0.0;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst::effSetBlockSize, 0, maxBlockSize);
    dispatch(vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision32);
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    isOn = true;
    // The changed flag stays up through the first block and is cleared at the end of run, so the
    // plug-in sees the transport start once.
    timeInfo.flags |= vst::kVstTransportPlaying | vst::kVstTransportChanged;
}

void PluginHost::run(float** inputs, float** outputs, int frames) {
    if (record->processReplacing != nullptr) {
        record->processReplacing(record, inputs, outputs, frames);
    } else if (record->process != nullptr) {
        // The old call adds into the outputs.
        for (int c = 0; c < record->numOutputs; ++c)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
        record->process(record, inputs, outputs, frames);
    } else {
        throw HostError("the plug-in offers no audio processing callback");
    }
    // Advanced only after processing, so time queries made during a block report its first sample:
    // with blocks of 512, the first sees 0 and the second 512.
    timeInfo.samplePos += frames;
    timeInfo.flags &= ~vst::kVstTransportChanged;
}

// Undoes start in reverse order, processing first and then the mains switch. Calling it while
// already off does nothing.
void PluginHost::stop() {
    if (!isOn) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    isOn = false;
    timeInfo.flags &= ~vst::kVstTransportPlaying;
}

}  // namespace render
