// A small LV2 host for tests, through the plain C API as any host uses it: the bundle's binary
// loaded with dlopen and asked for its descriptor, its control ports and their defaults read
// from the bundle's Turtle, a URID map, the features list (with or without the map, with or
// without block-length options), ports connected to buffers of its own,
// activate/run/deactivate, and the state interface with a store that keeps what the plug-in
// saves. Also wraps descriptors made in-process, for effects of the tests' own. It knows
// nothing of the effect behind a descriptor beyond what the bundle declares, so the wrapper's
// tests link no effect.
//
//     Bundle bundle;                       // the built orvane.lv2/orvane.so
//     Lv2Instance eq(bundle.descriptor()); // its ports as orvane.ttl declares them
//     eq.control[eq.parameterNamed("mid_gain")] = 3.0f;
//     eq.activate();
//     eq.run(256);                         // eq.outL/outR hold the block
//
// Nothing here allocates between activate() and deactivate() except what a test asks for
// explicitly (saveState, restoreState).
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lv2/lv2_bundle.h"
#include "support/stereo.h"

namespace lv2test {

// Map and unmap in fixed storage: ids are 1-based positions in a table of copied URIs.
class UridMap {
  public:
    static constexpr std::size_t kCapacity = 64;
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID id) const;
    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

  private:
    std::array<std::string, kCapacity> uris;
    std::size_t count = 0;
};

// The bundle's binary, loaded as hosts load it (RTLD_NOW | RTLD_LOCAL) and closed at the end.
class Bundle {
  public:
    explicit Bundle(const std::string& binary = ORVANE_LV2_BINARY);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    // lv2_descriptor(0); null when the binary or the symbol is missing.
    const LV2_Descriptor* descriptor() const { return first; }
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    Entry entry = nullptr;

  private:
    void* library = nullptr;
    const LV2_Descriptor* first = nullptr;
};

// One saved property, as a host's store keeps it.
struct SavedProperty {
    LV2_URID key = 0;
    LV2_URID type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> bytes;
};

struct InstanceOptions {
    double sampleRate = 44100.0;
    bool withMap = true;
    std::int32_t maxBlockLength = 4096;  // passed as buf-size:maxBlockLength; 0: no options
    // Passed to instantiate in place of the instance's own list when set (`noFeatures` passes a
    // null list).
    const LV2_Feature* const* features = nullptr;
    bool noFeatures = false;
    const LV2_Feature* extraFeature = nullptr;  // passed last when given (e.g. queue_draw)
};

// What a host knows of a plug-in's controls: the plain default of each parameter (the index
// `control` takes), the parameter behind each control input port in port order, the ports'
// symbols, and the URI its state is filed under.
struct Ports {
    std::vector<float> defaults;
    // Empty: one port per parameter, in parameter order.
    std::vector<std::int32_t> portParameter;
    std::vector<std::string> symbols;  // by parameter; may be empty
    // Empty: the descriptor's URI.
    std::string familyUri;
};

// The control input ports that `turtle` (the built bundle's, by default) declares for the
// plug-in `uri`, ahead of the bypass switch, as a host reads them: each its own parameter, set to
// its lv2:default. Empty when the plug-in or the file is missing.
Ports bundlePorts(const std::string& uri,
                  const std::string& turtle = ORVANE_BUNDLE_DIR "/" ORVANE_LV2_PLUGIN_TURTLE);

using testsupport::Stereo;
// A deterministic stereo test signal: a chord under noise, `frames` long.
Stereo chordUnderNoise(std::size_t frames, unsigned seed = 1);

// One instance: a control input per port of `ports` (set to its parameter's default, as a host
// sets a port to the default it read; `control` is indexed by parameter, and a parameter without
// a port, a reserved one, is left unconnected), the bypass switch, two audio inputs, two audio
// outputs and the latency output, in that order.
class Lv2Instance {
  public:
    static constexpr std::size_t kMaxFrames = 8192;

    // Instantiates and connects every port; `handle` stays null when instantiation fails.
    Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& options,
                const Ports& ports);
    // An effect of the tests' own: one port per default given.
    Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& options,
                const std::vector<float>& defaults);
    // A plug-in of the built bundle, with the ports its Turtle declares.
    explicit Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& options = {});
    ~Lv2Instance();  // deactivates when active, then cleanup
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void activate();
    void deactivate();
    void run(std::uint32_t frames) { descriptor->run(handle, frames); }
    // The inputs copied in, one run on the instance's buffers, the outputs copied out.
    void block(const float* inputL, const float* inputR, float* outputL, float* outputR,
               std::uint32_t frames);
    // Points the audio ports at the caller's buffers (in place when inputs are outputs); null
    // disconnects. connectOwn() goes back to the instance's own buffers.
    void connectAudio(float* inputL, float* inputR, float* outputL, float* outputR);
    void connectOwn();
    void connect(std::uint32_t port, void* data) { descriptor->connect_port(handle, port, data); }

    const LV2_State_Interface* stateInterface() const;
    // The properties the plug-in stores; `status` receives save's answer.
    std::vector<SavedProperty> saveState(LV2_State_Status* status = nullptr);
    // The state chunk as saved under the plug-in's key (empty when it saved none).
    std::vector<std::uint8_t> savedChunk();
    // Offers `properties` to restore and returns its answer.
    LV2_State_Status restoreState(const std::vector<SavedProperty>& properties);
    // A property under the state key with the state type.
    SavedProperty chunkProperty(const std::vector<std::uint8_t>& bytes);
    // The key the plug-in files its chunk under: its family's URI followed by ":state".
    std::string stateKey() const { return familyUri() + ":state"; }
    // The URI the plug-in's state and presets derive from (lv2/lv2_bundle.h): the one its ports
    // name, or else its own.
    std::string familyUri() const;
    // The parameter whose port has `symbol`; fails the test (and answers 0) for an unknown one.
    std::size_t parameterNamed(const std::string& symbol) const;

    UridMap urids;
    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
    bool active = false;
    std::vector<float> control;
    // The parameter behind each control port, in port order.
    std::vector<std::int32_t> portParameter;
    std::vector<std::string> symbols;
    std::string family;
    // The control port of a parameter; the enable port's index for one without a port.
    std::uint32_t portOf(std::int32_t parameter) const;
    float enable = 1.0f;
    std::uint32_t enablePort() const { return static_cast<std::uint32_t>(portParameter.size()); }
    std::uint32_t firstInput() const { return enablePort() + 1; }
    std::uint32_t latencyPort() const { return firstInput() + 4; }
    float latency = -1.0f;
    std::vector<float> inL, inR, outL, outR;

  private:
    std::int32_t blockLength;
    LV2_Options_Option options[3];
    LV2_Feature mapFeature;
    LV2_Feature unmapFeature;
    LV2_Feature optionsFeature;
    const LV2_Feature* features[5];
};

// The plug-in's state key and type URIs, as hosts store them in projects.
inline constexpr const char* kStateKey = "urn:quillmere:orvane:state";
inline constexpr const char* kStateType = "urn:quillmere:orvane:chunk";

}  // namespace lv2test
