// events_host: a deterministic host of both plug-in editions (the VST library and the LV2
// bundle's binary) that plays blocks of noise and, at one block, makes one kind of event happen
// the way hosts make it happen: on the audio thread before the block (automation, a port moving,
// the bypass switch, a load that a host makes there), on a control thread that the audio thread
// waits for between two blocks (a program or chunk load, a restore between runs, a switch-on),
// or on a control thread while the blocks go on (a restore during run()). Built for the three
// targets and run under qemu-user with insn_blocks.so (scripts/worst-block.sh), which counts
// each block's instructions on the audio thread alone.
//
// Every block the counter should see is bracketed by two marker calls (getppid): the audio
// thread's instructions between the two are the block's own, with the event when it happens on
// the audio thread. The warm-up is not bracketed. Printed on stdout: "cycles STEADY WINDOW": the
// first STEADY bracketed blocks play fixed settings, the event comes with (or just before) the
// next one, and WINDOW blocks follow from there.
//
//   events_host --door NAME --block B --vst LIBRARY | --lv2 BINARY --ttl PLUGIN.ttl [--lv2-index I]
//
// The LV2 binary's descriptor I (0 by default) is the one played, with the ports its Turtle
// gives under its URI.
//
// Portable C++17 on the C library, libdl, pthreads, the LV2 headers and our own VST ABI record.
#include <dlfcn.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vst/vst_abi.h"

namespace {

constexpr double kRate = 44100.0;
constexpr long kNoiseFrames = 65536;
constexpr long kWarmupFrames = 88200;  // two seconds: every design of the settings has faded in
constexpr long kSteadyFrames = 2048;
constexpr long kWindowFrames = 8192;  // a paced design and its longest fade fit well inside

[[noreturn]] __attribute__((format(printf, 1, 2))) void die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "events_host: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::exit(2);
}

// The bracket the counting plug-in watches for: a call no plug-in makes on an audio thread.
void mark() { (void)getppid(); }

// Fixed white noise in [-0.5, 0.5) per channel, cycled.
struct Noise {
    std::vector<float> left, right;
    long at = 0;
    Noise() : left(kNoiseFrames), right(kNoiseFrames) {
        std::uint32_t state = 12345u;
        for (long i = 0; i < kNoiseFrames; ++i) {
            state = state * 1664525u + 1013904223u;
            left[i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            state = state * 1664525u + 1013904223u;
            right[i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
    }
    void fill(float* l, float* r, long frames) {
        for (long i = 0; i < frames; ++i) {
            l[i] = left[at];
            r[i] = right[at];
            at = (at + 1) % kNoiseFrames;
        }
    }
};

// The band settings every door plays ("steady" in insn-count.sh), and the other ones a load
// brings.
const std::vector<std::pair<std::string, std::string>> kSteadyVst = {
    {"Low Bell Gain", "4"},   {"Mid Bell Gain", "-3"},  {"High Bell Gain", "2"},
    {"Low Shelf Gain", "-5"}, {"High Shelf Gain", "3"},
};
const std::vector<std::pair<std::string, std::string>> kLoadedVst = {
    {"Low Bell Gain", "-2"},  {"Mid Bell Gain", "3"},  {"Mid Bell Freq", "2000"},
    {"High Bell Gain", "-4"}, {"Low Shelf Gain", "2"}, {"High Shelf Gain", "-1"},
};
const std::vector<std::pair<std::string, float>> kSteadyLv2 = {
    {"low_gain", 4.0f},        {"mid_gain", -3.0f},       {"high_gain", 2.0f},
    {"low_shelf_gain", -5.0f}, {"high_shelf_gain", 3.0f},
};
const std::vector<std::pair<std::string, float>> kLoadedLv2 = {
    {"low_gain", -2.0f},  {"mid_gain", 3.0f},       {"mid_freq", 2000.0f},
    {"high_gain", -4.0f}, {"low_shelf_gain", 2.0f}, {"high_shelf_gain", -1.0f},
};

// ---- the VST edition ----

vst::VstIntPtr vstHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*,
                       float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct VstPlugin {
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    Entry entry = nullptr;
    long block;
    std::vector<float> inL, inR, outL, outR;
    Noise noise;

    VstPlugin(const std::string& path, long blockFrames)
        : block(blockFrames),
          inL(blockFrames),
          inR(blockFrames),
          outL(blockFrames),
          outR(blockFrames) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) die("cannot load %s: %s", path.c_str(), dlerror());
        entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        if (entry == nullptr) die("%s has no VSTPluginMain", path.c_str());
    }
    vst::AEffect* create(bool switchOn) {
        vst::AEffect* e = entry(vstHost);
        if (e == nullptr || e->magic != vst::kEffectMagic) die("no effect record");
        dispatch(e, vst::effOpen);
        dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(e, vst::effSetBlockSize, 0, block);
        if (switchOn) dispatch(e, vst::effMainsChanged, 0, 1);
        return e;
    }
    static vst::VstIntPtr dispatch(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index = 0,
                                   vst::VstIntPtr value = 0, void* ptr = nullptr,
                                   float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    static int parameter(vst::AEffect* e, const std::string& name) {
        for (int i = 0; i < e->numParams; ++i) {
            char text[256] = {};
            dispatch(e, vst::effGetParamName, i, 0, text);
            if (name == text) return i;
        }
        die("no parameter named '%s'", name.c_str());
    }
    static void set(vst::AEffect* e, const std::vector<std::pair<std::string, std::string>>& list) {
        for (const auto& [name, value] : list) {
            std::string text = value;
            if (dispatch(e, vst::effString2Parameter, parameter(e, name), 0, &text[0]) == 0) {
                die("'%s' refused '%s'", name.c_str(), value.c_str());
            }
        }
    }
    void play(vst::AEffect* e) {
        noise.fill(inL.data(), inR.data(), block);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        e->processReplacing(e, in, out, static_cast<vst::VstInt32>(block));
    }
};

// ---- the LV2 edition ----

class UridMap {
  public:
    LV2_URID map(const char* uri) {
        auto found = ids.find(uri);
        if (found != ids.end()) return found->second;
        const auto id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    }

  private:
    std::map<std::string, LV2_URID> ids;
};

struct Port {
    std::string symbol;
    float defaultValue = 0.0f;
};

// The ports of plug-in `uri` in the Turtle, by index: what a host reads before it connects
// them.
std::vector<Port> readPorts(const std::string& ttl, const std::string& uri) {
    std::ifstream file(ttl);
    if (!file) die("cannot read %s", ttl.c_str());
    std::vector<Port> ports;
    std::string line;
    long current = -1;
    bool inside = false;
    while (std::getline(file, line)) {
        // The plug-in's statement: from the line that opens with its URI to the next subject.
        if (!line.empty() && line[0] == '<') inside = line.rfind("<" + uri + ">", 0) == 0;
        if (!inside) continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "lv2:index") {
            words >> current;
            if (current >= static_cast<long>(ports.size())) ports.resize(current + 1);
        } else if (key == "lv2:symbol" && current >= 0) {
            std::string quoted;
            words >> quoted;
            ports[current].symbol = quoted.substr(1, quoted.find('"', 1) - 1);
        } else if (key == "lv2:default" && current >= 0) {
            words >> ports[current].defaultValue;
        }
    }
    if (ports.empty()) die("no ports in %s", ttl.c_str());
    return ports;
}

struct Saved {
    LV2_URID key = 0, type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> bytes;
};

LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                               std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* saved = static_cast<std::vector<Saved>*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    saved->push_back({key, type, flags, std::vector<std::uint8_t>(bytes, bytes + size)});
    return LV2_STATE_SUCCESS;
}

const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) {
    for (const Saved& s : *static_cast<const std::vector<Saved>*>(handle)) {
        if (s.key != key) continue;
        *size = s.bytes.size();
        *type = s.type;
        *flags = s.flags;
        return s.bytes.data();
    }
    return nullptr;
}

struct Lv2Plugin {
    const LV2_Descriptor* descriptor = nullptr;
    std::vector<Port> ports;
    long block;
    UridMap urids;
    LV2_URID_Map mapData{&urids, &UridMap::mapCallback};
    std::int32_t blockLength;
    LV2_Options_Option options[2];
    LV2_Feature mapFeature{LV2_URID__map, &mapData};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};
    Noise noise;

    struct Instance {
        LV2_Handle handle = nullptr;
        std::vector<float> controls;  // every port's value cell, audio ports unused
        std::vector<float> inL, inR, outL, outR;
    };

    Lv2Plugin(const std::string& binary, std::uint32_t index, const std::string& ttl,
              long blockFrames)
        : block(blockFrames), blockLength(static_cast<int>(blockFrames)) {
        void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) die("cannot load %s: %s", binary.c_str(), dlerror());
        using Entry = const LV2_Descriptor* (*)(std::uint32_t);
        auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
        if (entry == nullptr || (descriptor = entry(index)) == nullptr) die("no LV2 descriptor");
        ports = readPorts(ttl, descriptor->URI);
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids.map(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(std::int32_t),
                      urids.map("http://lv2plug.in/ns/ext/atom#Int"),
                      &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    }
    std::uint32_t port(const std::string& symbol) const {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].symbol == symbol) return static_cast<std::uint32_t>(i);
        }
        die("no port '%s'", symbol.c_str());
    }
    Instance* create(bool activate) {
        auto* instance = new Instance;
        instance->handle = descriptor->instantiate(descriptor, kRate, "", features);
        if (instance->handle == nullptr) die("instantiate failed");
        instance->controls.resize(ports.size());
        for (auto* buffer : {&instance->inL, &instance->inR, &instance->outL, &instance->outR}) {
            buffer->assign(block, 0.0f);
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            instance->controls[i] = ports[i].defaultValue;
            descriptor->connect_port(instance->handle, static_cast<std::uint32_t>(i),
                                     &instance->controls[i]);
        }
        descriptor->connect_port(instance->handle, port("in_l"), instance->inL.data());
        descriptor->connect_port(instance->handle, port("in_r"), instance->inR.data());
        descriptor->connect_port(instance->handle, port("out_l"), instance->outL.data());
        descriptor->connect_port(instance->handle, port("out_r"), instance->outR.data());
        if (activate) descriptor->activate(instance->handle);
        return instance;
    }
    void set(Instance* instance, const std::vector<std::pair<std::string, float>>& list) {
        for (const auto& [symbol, value] : list) instance->controls[port(symbol)] = value;
    }
    void play(Instance* instance) {
        noise.fill(instance->inL.data(), instance->inR.data(), block);
        descriptor->run(instance->handle, static_cast<std::uint32_t>(block));
    }
    const LV2_State_Interface* state() const {
        const auto* iface = static_cast<const LV2_State_Interface*>(
            descriptor->extension_data(LV2_STATE__interface));
        if (iface == nullptr) die("no state interface");
        return iface;
    }
    // The state of an instance that played `list`.
    std::vector<Saved> stateOf(const std::vector<std::pair<std::string, float>>& list) {
        Instance* donor = create(true);
        set(donor, list);
        play(donor);
        std::vector<Saved> saved;
        if (state()->save(donor->handle, &storeProperty, &saved, 0, features) !=
            LV2_STATE_SUCCESS) {
            die("save failed");
        }
        descriptor->deactivate(donor->handle);
        descriptor->cleanup(donor->handle);
        delete donor;
        return saved;
    }
    void restore(Instance* instance, std::vector<Saved>& saved) {
        if (state()->restore(instance->handle, &retrieveProperty, &saved, 0, features) !=
            LV2_STATE_SUCCESS) {
            die("restore failed");
        }
    }
};

// ---- the doors ----

enum class Thread { Audio, ControlBetween, ControlDuring };

struct Schedule {
    long steady;  // bracketed blocks before the event
    long window;  // bracketed blocks from the event on
};

// Runs `warmup` blocks unbracketed, then the steady blocks and the window bracketed; the event
// comes with (Audio) or just before (Control*) the first block of the window. A control thread
// that runs during the blocks is waited for half-way through the window.
void drive(const Schedule& s, long warmup, const std::function<void()>& block, Thread thread,
           const std::function<void()>& event, const std::function<void()>& switchTo = {}) {
    for (long b = 0; b < warmup; ++b) block();
    for (long b = 0; b < s.steady; ++b) {
        mark();
        block();
        mark();
    }
    std::thread control;
    if (thread == Thread::ControlBetween) {
        std::thread(event).join();
    } else if (thread == Thread::ControlDuring) {
        control = std::thread(event);
    }
    if (switchTo) switchTo();
    for (long b = 0; b < s.window; ++b) {
        mark();
        if (b == 0 && thread == Thread::Audio) event();
        block();
        mark();
        if (b == s.window / 2 && control.joinable()) control.join();
    }
    if (control.joinable()) control.join();
}

// The doors of hosts that never switch an instance on: the event makes a new instance (`make`,
// on the control thread, with the steady settings) and the window's blocks play it (`played`),
// its first block included.
template <typename Instance, typename Make>
void driveFresh(const Schedule& s, long warmup, const std::function<void()>& block, Make make,
                Instance*& played) {
    Instance* fresh = nullptr;
    drive(
        s, warmup, block, Thread::ControlBetween, [&] { fresh = make(); }, [&] { played = fresh; });
}

int runVst(const std::string& door, const std::string& path, long frames, const Schedule& s,
           long warmup) {
    VstPlugin host(path, frames);
    vst::AEffect* e = host.create(true);
    VstPlugin::set(e, kLoadedVst);
    void* data = nullptr;
    const auto size = VstPlugin::dispatch(e, vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) die("no chunk");
    std::vector<std::uint8_t> loaded(static_cast<const std::uint8_t*>(data),
                                     static_cast<const std::uint8_t*>(data) + size);
    VstPlugin::set(e, kSteadyVst);
    const int midGain = VstPlugin::parameter(e, "Mid Bell Gain");
    std::string plus3 = "3";
    const float before = e->getParameter(e, midGain);
    VstPlugin::dispatch(e, vst::effString2Parameter, midGain, 0, &plus3[0]);
    const float automated = e->getParameter(e, midGain);
    e->setParameter(e, midGain, before);

    vst::AEffect* played = e;
    auto block = [&] { host.play(played); };
    auto load = [&] {
        VstPlugin::dispatch(e, vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(loaded.size()),
                            loaded.data());
    };
    if (door == "vst-automation") {
        drive(s, warmup, block, Thread::Audio, [&] { e->setParameter(e, midGain, automated); });
    } else if (door == "vst-program") {
        drive(s, warmup, block, Thread::ControlBetween,
              [&] { VstPlugin::dispatch(e, vst::effSetProgram, 0, 0); });
    } else if (door == "vst-chunk") {
        drive(s, warmup, block, Thread::ControlBetween, load);
    } else if (door == "vst-chunk-audio-thread") {
        drive(s, warmup, block, Thread::Audio, load);
    } else if (door == "vst-activate") {
        drive(s, warmup, block, Thread::ControlBetween, [&] {
            VstPlugin::dispatch(e, vst::effMainsChanged, 0, 0);
            VstPlugin::dispatch(e, vst::effMainsChanged, 0, 1);
        });
    } else if (door == "vst-new-rate") {
        drive(s, warmup, block, Thread::ControlBetween, [&] {
            VstPlugin::dispatch(e, vst::effMainsChanged, 0, 0);
            VstPlugin::dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            VstPlugin::dispatch(e, vst::effMainsChanged, 0, 1);
        });
    } else if (door == "vst-never-switched-on") {
        driveFresh(
            s, warmup, block,
            [&] {
                vst::AEffect* fresh = host.create(false);
                VstPlugin::set(fresh, kSteadyVst);
                return fresh;
            },
            played);
    } else {
        die("unknown door '%s'", door.c_str());
    }
    return 0;
}

int runLv2(const std::string& door, const std::string& binary, std::uint32_t index,
           const std::string& ttl, long frames, const Schedule& s, long warmup) {
    Lv2Plugin host(binary, index, ttl, frames);
    std::vector<Saved> loaded = host.stateOf(kLoadedLv2);
    Lv2Plugin::Instance* eq = host.create(true);
    host.set(eq, kSteadyLv2);
    Lv2Plugin::Instance* played = eq;
    auto block = [&] { host.play(played); };
    const std::uint32_t enable = host.port("enable");
    if (door == "lv2-control") {
        drive(s, warmup, block, Thread::Audio, [&] { eq->controls[host.port("mid_gain")] = 3.0f; });
    } else if (door == "lv2-restore-between-runs") {
        drive(s, warmup, block, Thread::ControlBetween, [&] { host.restore(eq, loaded); });
    } else if (door == "lv2-restore-during-run") {
        drive(s, warmup, block, Thread::ControlDuring, [&] { host.restore(eq, loaded); });
    } else if (door == "lv2-activate") {
        drive(s, warmup, block, Thread::ControlBetween, [&] {
            host.descriptor->deactivate(eq->handle);
            host.descriptor->activate(eq->handle);
        });
    } else if (door == "lv2-bypass") {
        // Off with the event, and on again half-way through the window: both fades.
        long sinceOff = -1;
        auto toggling = [&] {
            if (sinceOff >= 0 && ++sinceOff == s.window / 2) eq->controls[enable] = 1.0f;
            host.play(eq);
        };
        drive(s, warmup, toggling, Thread::Audio, [&] {
            eq->controls[enable] = 0.0f;
            sinceOff = 0;
        });
    } else if (door == "lv2-never-activated") {
        driveFresh(
            s, warmup, block,
            [&] {
                Lv2Plugin::Instance* fresh = host.create(false);
                host.set(fresh, kSteadyLv2);
                return fresh;
            },
            played);
    } else if (door == "lv2-late-connection") {
        // A control port connected only after activate(), holding another value than the one
        // the switch-on found: the first run switches on again.
        Lv2Plugin::Instance* late = nullptr;
        float lateValue = 3.0f;
        drive(
            s, warmup, block, Thread::ControlBetween,
            [&] {
                late = host.create(false);
                host.set(late, kSteadyLv2);
                host.descriptor->connect_port(late->handle, host.port("mid_gain"), nullptr);
                host.descriptor->activate(late->handle);
                host.descriptor->connect_port(late->handle, host.port("mid_gain"), &lateValue);
            },
            [&] { played = late; });
    } else {
        die("unknown door '%s'", door.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string door, vstPath, lv2Path, ttl;
    long frames = 64;
    long lv2Index = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--door") {
            door = value;
        } else if (key == "--block") {
            frames = std::atol(value.c_str());
        } else if (key == "--vst") {
            vstPath = value;
        } else if (key == "--lv2") {
            lv2Path = value;
        } else if (key == "--ttl") {
            ttl = value;
        } else if (key == "--lv2-index") {
            lv2Index = std::atol(value.c_str());
        } else {
            die("unknown option %s", key.c_str());
        }
    }
    if (door.empty() || frames < 1) die("usage: events_host --door NAME --block B --vst|--lv2 ...");
    const Schedule s{kSteadyFrames / frames, kWindowFrames / frames};
    const long warmup = kWarmupFrames / frames;
    std::printf("cycles %ld %ld\n", s.steady, s.window);
    std::fflush(stdout);
    if (door.rfind("vst-", 0) == 0) {
        if (vstPath.empty()) die("--vst LIBRARY needed for %s", door.c_str());
        return runVst(door, vstPath, frames, s, warmup);
    }
    if (lv2Path.empty() || ttl.empty()) die("--lv2 BINARY --ttl FILE needed for %s", door.c_str());
    return runLv2(door, lv2Path, static_cast<std::uint32_t>(lv2Index), ttl, frames, s, warmup);
}
