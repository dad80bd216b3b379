/*
 * Plays the LV2 host for the tests. A bundle's binary is opened and its descriptor fetched, the
 * Turtle beside it is read line by line for control ports and their defaults, and an instance is
 * then built from the two. The instance owns what the plug-in is given pointers to: control
 * values, audio buffers, the URID map, options and the feature list. Construction instantiates and
 * connects every port, after which a test activates, runs blocks and deactivates. State passes
 * through two C callbacks whose handle is a vector of saved properties, so one instance's save can
 * be offered to another's restore.
 */
#include "tests/lv2/lv2_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace lv2test {

// Both feature handles hold this object's address, so the map must stay where it was constructed
// for as long as a plug-in may call it.
UridMap::UridMap() {
    mapFeature.handle = this;
    mapFeature.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    };
    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID id) {
        return static_cast<const UridMap*>(handle)->unmap(id);
    };
}

LV2_URID UridMap::map(const char* uri) {
    for (std::size_t i = 0; i < count; ++i) {
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    // A full table still answers for the URIs it knows; only a new one gets 0, which LV2 reserves
    // for a failed mapping.
    if (count == kCapacity) return 0;
    uris[count] = uri;
    return static_cast<LV2_URID>(++count);
}

const char* UridMap::unmap(LV2_URID id) const {
    // Entries are never removed or rewritten, so the returned pointer stays good for the life of
    // the map. Id 0 and ids not yet handed out give null.
    return id >= 1 && id <= count ? uris[id - 1].c_str() : nullptr;
}

Bundle::Bundle(const std::string& binary) {
    library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    if (entry != nullptr) first = entry(0);
}

Bundle::~Bundle() {
    // The descriptor and the entry function live inside the library, so every instance made from
    // them has to be destroyed before the bundle.
    if (library != nullptr) dlclose(library);
}

namespace {

// The number after `key` on a line of the Turtle, if the line holds it.
bool numberAfter(const std::string& line, const std::string& key, float& value) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return false;
    // strtof stops at the first character that is not part of the number, so "lv2:default 0.5 ;"
    // gives 0.5.
    value = std::strtof(line.c_str() + at + key.size(), nullptr);
    return true;
}

}  // namespace

// The writer puts one statement on a line and each port in a block of its own, so a line-wise
// reading of the plug-in's subject is enough: a host's full parser reads the same bundle in the
// equalizer's lilv tests.
Ports bundlePorts(const std::string& uri, const std::string& turtle) {
    Ports ports;
    ports.familyUri = uri;
    std::ifstream in(turtle);
    std::string line;
    const std::string subject = "<" + uri + ">";
    // The subject must be a whole line by itself. If it never comes, or the file did not open, the
    // stream is spent here and the result holds the family URI but no ports.
    while (std::getline(in, line) && line != subject) {
    }
    // Set by a control input's type line and cleared once its default is taken, so defaults of
    // other kinds of port are passed over.
    bool controlInput = false;
    std::string symbol;
    while (std::getline(in, line)) {
        if (line.find("a lv2:InputPort , lv2:ControlPort") != std::string::npos) {
            controlInput = true;
        } else if (line.find("lv2:designation lv2:enabled") != std::string::npos) {
            break;  // the bypass switch: the parameters' ports are all before it
        } else if (line.find("lv2:symbol \"") != std::string::npos) {
            // Takes the text between the first and last quote: lv2:symbol "mid_gain" ; gives
            // mid_gain. The symbol has to come before the default, which is what files the port.
            const std::size_t open = line.find('"');
            symbol = line.substr(open + 1, line.rfind('"') - open - 1);
        }
        float value = 0.0f;
        if (controlInput && numberAfter(line, "lv2:default ", value)) {
            ports.defaults.push_back(value);
            ports.symbols.push_back(symbol);
            controlInput = false;
        }
        // A line ending in " ." closes the subject's statement; reading on would collect the ports
        // of the next plug-in. It is tested last so that a default on the closing line still
        // counts.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, " .") == 0) break;
    }
    return ports;
}

Stereo chordUnderNoise(std::size_t frames, unsigned seed) {
    Stereo s(frames);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (std::size_t n = 0; n < frames; ++n) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; scaled by 2^-24 and shifted, they give noise from
        // -0.5 up to but not including 0.5.
        const float noise = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
        const float t = static_cast<float>(n);
        // The noise enters the two channels with opposite signs, and neither channel goes beyond
        // about 0.25.
        s.left[n] = 0.2f * std::sin(0.031f * t) + 0.1f * noise;
        s.right[n] = 0.2f * std::sin(0.0577f * t) - 0.1f * noise;
    }
    return s;
}

Lv2Instance::Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& settings)
    : Lv2Instance(descriptor, settings,
                  descriptor != nullptr && descriptor->URI != nullptr ? bundlePorts(descriptor->URI)
                                                                      : Ports{}) {}

Lv2Instance::Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& settings,
                         const std::vector<float>& defaults)
    : Lv2Instance(descriptor, settings, Ports{defaults, {}, {}, {}}) {}

Lv2Instance::Lv2Instance(const LV2_Descriptor* descriptor, const InstanceOptions& settings,
                         const Ports& ports)
    : descriptor(descriptor),
      control(ports.defaults),
      portParameter(ports.portParameter),
      symbols(ports.symbols),
      family(ports.familyUri),
      inL(kMaxFrames),
      inR(kMaxFrames),
      outL(kMaxFrames),
      outR(kMaxFrames),
      blockLength(settings.maxBlockLength) {
    mapFeature = {LV2_URID__map, &urids.mapFeature};
    unmapFeature = {LV2_URID__unmap, &urids.unmapFeature};
    const LV2_URID intType = urids.map(LV2_ATOM__Int);
    options[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                  sizeof(std::int32_t), intType, &blockLength};
    options[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__nominalBlockLength),
                  sizeof(std::int32_t), intType, &blockLength};
    // A zeroed entry ends the options array.
    options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature = {LV2_OPTIONS__options, options};
    // At most four features and the closing null fill the five slots. The list is a member because
    // saveState and restoreState pass it again after construction.
    std::size_t n = 0;
    if (settings.withMap) features[n++] = &mapFeature;
    features[n++] = &unmapFeature;
    if (settings.maxBlockLength > 0) features[n++] = &optionsFeature;
    if (settings.extraFeature != nullptr) features[n++] = settings.extraFeature;
    features[n] = nullptr;
    if (descriptor == nullptr) return;
    if (portParameter.empty()) {
        for (std::size_t k = 0; k < control.size(); ++k) {
            portParameter.push_back(static_cast<std::int32_t>(k));
        }
    }
    const LV2_Feature* const* given = features;
    if (settings.features != nullptr) given = settings.features;
    // Applied last, so noFeatures wins over a list given in the settings.
    if (settings.noFeatures) given = nullptr;
    handle = descriptor->instantiate(descriptor, settings.sampleRate, "", given);
    if (handle == nullptr) return;
    for (std::uint32_t k = 0; k < portParameter.size(); ++k) {
        // The plug-in keeps these addresses, so control must not be resized afterwards. With
        // portParameter {0, 2}, port 1 reads control[2] and control[1] has no port.
        connect(k, &control[static_cast<std::size_t>(portParameter[k])]);
    }
    // With three control ports the switch is port 3, audio is 4 to 7 and latency is 8.
    connect(enablePort(), &enable);
    connectOwn();
    connect(latencyPort(), &latency);
}

Lv2Instance::~Lv2Instance() {
    if (handle == nullptr) return;
    // LV2 wants an active instance deactivated before cleanup.
    if (active) deactivate();
    descriptor->cleanup(handle);
}

std::uint32_t Lv2Instance::portOf(std::int32_t parameter) const {
    std::uint32_t port = 0;
    while (port < portParameter.size() && portParameter[port] != parameter) ++port;
    return port;
}

std::string Lv2Instance::familyUri() const {
    return family.empty() ? std::string(descriptor->URI) : family;
}

std::size_t Lv2Instance::parameterNamed(const std::string& symbol) const {
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        if (symbols[k] == symbol) return k;
    }
    // The failure is not fatal: the test runs on with parameter 0.
    ADD_FAILURE() << "no control port named " << symbol;
    return 0;
}

void Lv2Instance::activate() {
    descriptor->activate(handle);
    active = true;
}

void Lv2Instance::deactivate() {
    descriptor->deactivate(handle);
    active = false;
}

void Lv2Instance::connectAudio(float* inputL, float* inputR, float* outputL, float* outputR) {
    connect(firstInput(), inputL);
    connect(firstInput() + 1, inputR);
    connect(firstInput() + 2, outputL);
    connect(firstInput() + 3, outputR);
}

void Lv2Instance::connectOwn() { connectAudio(inL.data(), inR.data(), outL.data(), outR.data()); }

void Lv2Instance::block(const float* inputL, const float* inputR, float* outputL, float* outputR,
                        std::uint32_t frames) {
    // At most kMaxFrames frames fit, and the audio ports must be on the instance's own buffers, or
    // the run neither reads this copy nor fills what is copied out.
    std::memcpy(inL.data(), inputL, sizeof(float) * frames);
    std::memcpy(inR.data(), inputR, sizeof(float) * frames);
    run(frames);
    std::memcpy(outputL, outL.data(), sizeof(float) * frames);
    std::memcpy(outputR, outR.data(), sizeof(float) * frames);
}

const LV2_State_Interface* Lv2Instance::stateInterface() const {
    return static_cast<const LV2_State_Interface*>(
        descriptor->extension_data(LV2_STATE__interface));
}

namespace {

LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                               std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* saved = static_cast<std::vector<SavedProperty>*>(handle);
    SavedProperty property;
    property.key = key;
    property.type = type;
    property.flags = flags;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    // The bytes are copied, so the saved property does not depend on the plug-in's memory after
    // the call.
    property.bytes.assign(bytes, bytes + size);
    saved->push_back(property);
    return LV2_STATE_SUCCESS;
}

const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) {
    const auto* offered = static_cast<const std::vector<SavedProperty>*>(handle);
    for (const SavedProperty& property : *offered) {
        // The first property with the key wins. The pointer handed back borrows from the offered
        // vector, which the caller of restoreState keeps alive during the call.
        if (property.key != key) continue;
        *size = property.bytes.size();
        *type = property.type;
        *flags = property.flags;
        // A value of no bytes is still a value found: never null.
        static const std::uint8_t kNothing = 0;
        return property.bytes.empty() ? &kNothing : property.bytes.data();
    }
    return nullptr;
}

}  // namespace

std::vector<SavedProperty> Lv2Instance::saveState(LV2_State_Status* status) {
    std::vector<SavedProperty> saved;
    const LV2_State_Status answer =
        stateInterface()->save(handle, &storeProperty, &saved, LV2_STATE_IS_POD, features);
    // What was stored before a failing save is returned all the same, so only the status tells the
    // two apart.
    if (status != nullptr) *status = answer;
    return saved;
}

std::vector<std::uint8_t> Lv2Instance::savedChunk() {
    for (const SavedProperty& property : saveState()) {
        // Ids compare equal only because the plug-in maps its key through this same table.
        if (property.key == urids.map(stateKey().c_str())) return property.bytes;
    }
    return {};
}

LV2_State_Status Lv2Instance::restoreState(const std::vector<SavedProperty>& properties) {
    // The cast only satisfies the C signature; retrieveProperty reads the vector as const.
    return stateInterface()->restore(handle, &retrieveProperty,
                                     const_cast<std::vector<SavedProperty>*>(&properties),
                                     LV2_STATE_IS_POD, features);
}

SavedProperty Lv2Instance::chunkProperty(const std::vector<std::uint8_t>& bytes) {
    SavedProperty property;
    property.key = urids.map(stateKey().c_str());
    property.type = urids.map((familyUri() + ":chunk").c_str());
    property.flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    property.bytes = bytes;
    return property;
}

}  // namespace lv2test
