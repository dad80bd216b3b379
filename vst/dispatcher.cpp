/*
 * Answers a host's opcode calls for one effect instance. The exported dispatcher finds the effect
 * behind the host's record and passes the call to an inner switch, which reads or changes the
 * effect directly or goes through a helper for MIDI events, pins, parameter properties,
 * capabilities and program names. Replies travel back as the integer result, as text or a record
 * written through the host's pointer, or both. Nothing is remembered here between calls: all
 * lasting state lives in the effect, and closing ends the use of its record.
 */
#include "vst/dispatcher.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "plugin/plugin.h"
#include "vst/effect_record.h"

namespace vst {

namespace {

// Stands in as the name of program 0 when the effect has no programs of its own.
constexpr const char* kDefaultProgramName = "Default";
constexpr const char* kInputPinName = "In";
constexpr const char* kOutputPinName = "Out";

// The underlying type is that of the dispatcher's result, so an answer is returned without a cast
// and -1 keeps its sign.
enum CanDoAnswer : VstIntPtr { kCannot = -1, kDontKnow = 0, kCan = 1 };

// A count of 0 makes every index invalid. Callers test this before they ask the effect for a
// parameter.
bool validIndex(std::int32_t index, std::int32_t count) { return index >= 0 && index < count; }

// Bounds arrive as floats; out-of-range and NaN values must not reach an int conversion.
VstInt32 truncateToInt32(float v) {
    // Only NaN differs from itself. This test has to come first, because both range tests below
    // are false for NaN and would let it through to the cast.
    if (!(v == v)) return 0;
    // As a float this bound rounds up to 2147483648, one more than the largest int. The comparison
    // includes equality for that reason; the largest float that gets past it is 2147483520, which
    // fits.
    if (v >= 2147483647.0f) return std::numeric_limits<VstInt32>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<VstInt32>::min();
    return static_cast<VstInt32>(v);
}

// The wire form of a short MIDI message is fixed by its status byte.
std::uint8_t midiMessageSize(std::uint8_t status) {
    // The mask keeps the top three bits, which puts 0xC0 to 0xDF in one group: 0xC5 gives 0xC0 and
    // so 2 bytes, while 0x93 gives 0x80 and so 3.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, pressure: 2
    if (status == 0xF2) return 3;                               // song position
    if (status == 0xF1 || status == 0xF3) return 2;             // time code, song select
    return 1;
}

// Passes the host's MIDI events to the effect in list order. The result is 1 in every case, also
// for an empty list or when the effect stops accepting messages.
VstIntPtr queueEvents(plugin::Plugin& effect, const VstEvents* events) {
    if (events == nullptr || events->numEvents < 1) return 1;
    // The host's pointer array is numEvents long although the record declares two entries;
    // each pointer is copied out as bytes so no index leaves a declared array.
    const auto* pointers =
        reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events);
    for (VstInt32 j = 0; j < events->numEvents; ++j) {
        const VstEvent* event = nullptr;
        std::memcpy(&event, pointers + sizeof(event) * static_cast<std::size_t>(j), sizeof(event));
        // The type is checked before the larger copy below, since only a MIDI event has that
        // layout. Null entries and other types are passed over without ending the loop.
        if (event == nullptr || event->type != kVstMidiType) continue;
        VstMidiEvent midi;
        std::memcpy(&midi, event, sizeof(midi));
        plugin::MidiMessage message;
        // A negative offset, such as -5, is moved to frame 0, the start of the block.
        message.frame = midi.deltaFrames < 0 ? 0 : midi.deltaFrames;
        for (int b = 0; b < 3; ++b) {
            message.bytes[b] = static_cast<std::uint8_t>(midi.midiData[b]);
        }
        // All three bytes were copied whatever the message; the size, taken from the status byte,
        // says how many of them count.
        message.size = midiMessageSize(message.bytes[0]);
        // After a refusal the rest of the list is dropped, so what was queued is an unbroken
        // beginning of the list and no later event slips in past a lost one.
        if (!effect.queueMidi(message)) break;
    }
    return 1;
}

// Pins are numbered from 1 for the reader: index 0 of the inputs becomes "In 1", and "In1" in the
// short form. A bad index or null pointer returns 0 with nothing written.
VstIntPtr pinProperties(std::int32_t index, std::int32_t count, const char* name, void* ptr) {
    if (index < 0 || ptr == nullptr || index >= count) return 0;
    auto* pin = static_cast<VstPinProperties*>(ptr);
    std::memset(pin, 0, sizeof(*pin));
    // Cut to fit, as snprintf does; a formatting failure leaves the label empty.
    const int number = static_cast<int>(index) + 1;
    if (std::snprintf(pin->label, sizeof(pin->label), "%s %d", name, number) < 0) {
        pin->label[0] = '\0';
    }
    if (std::snprintf(pin->shortLabel, sizeof(pin->shortLabel), "%s%d", name, number) < 0) {
        pin->shortLabel[0] = '\0';
    }
    // An even pin with a partner after it opens a stereo pair.
    const bool opensPair = index % 2 == 0 && index + 1 < count;
    // With two pins, pin 0 carries the stereo flag and pin 1 does not. With three, pin 2 is even
    // but has no partner and stays mono.
    pin->flags = kVstPinIsActive | (opensPair ? kVstPinIsStereo : 0);
    return 1;
}

// Both labels come from the one parameter name, cut to different lengths. The record is cleared
// first, so fields that a kind does not set read as zero.
VstIntPtr parameterProperties(const plugin::Plugin& effect, std::int32_t index, void* ptr) {
    if (ptr == nullptr || !validIndex(index, effect.parameterCount())) return 0;
    const params::ParameterDescriptor& param = effect.parameter(index);
    auto* properties = static_cast<VstParameterProperties*>(ptr);
    std::memset(properties, 0, sizeof(*properties));
    copyWithLimit(properties->label, param.name.c_str(), kPropertyLabelLimit);
    copyWithLimit(properties->shortLabel, param.name.c_str(), kPropertyShortLabelLimit);
    switch (param.kind) {
        case params::ParameterKind::Integer:
        case params::ParameterKind::Choice:
            properties->flags |= kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
            // Bounds lose any fraction towards zero: a choice from 0 to 4 reports 0 and 4 with a
            // step of 1.
            properties->minInteger = truncateToInt32(param.minValue);
            properties->maxInteger = truncateToInt32(param.maxValue);
            properties->stepInteger = 1;
            properties->largeStepInteger = 1;
            break;
        case params::ParameterKind::Switch:
            properties->flags |= kVstParameterIsSwitch;
            break;
        case params::ParameterKind::Continuous:
            break;
    }
    return 1;
}

// Names are matched exactly, including case. Null and unknown names get "don't know", which
// differs from a definite refusal.
VstIntPtr canDo(const plugin::Plugin& effect, const char* text) {
    if (text == nullptr) return kDontKnow;
    const auto is = [text](const char* known) { return std::strcmp(text, known) == 0; };
    const plugin::Properties& properties = effect.properties();
    // A synth counts as taking MIDI even when its receivesMidi property is false.
    const bool takesMidi = properties.isSynth || properties.receivesMidi;
    if (is("receiveVstEvents") || is("receiveVstMidiEvent")) return takesMidi ? kCan : kCannot;
    if (is("sendVstEvents") || is("sendVstMidiEvent")) return properties.sendsMidi ? kCan : kCannot;
    if (is("receiveVstTimeInfo")) return kCan;
    if (is("bypass") || is("offline")) return kCannot;
    return kDontKnow;
}

const char* currentProgramName(const plugin::Plugin& effect) {
    if (effect.programCount() == 0) return kDefaultProgramName;
    const char* name = effect.programName(effect.programIndex());
    return name != nullptr ? name : "";
}

// Without programs only index 0 has a name. Otherwise the range check is left to the effect, whose
// null name means there is no such program.
VstIntPtr programNameIndexed(const plugin::Plugin& effect, std::int32_t index, void* ptr) {
    const char* name = nullptr;
    if (effect.programCount() == 0) {
        if (index != 0) return 0;
        name = kDefaultProgramName;
    } else {
        name = effect.programName(index);
        if (name == nullptr) return 0;
    }
    copyWithLimit(static_cast<char*>(ptr), name, kProgramNameLimit);
    return 1;
}

VstIntPtr dispatch(plugin::Plugin& effect, AEffect* record, VstInt32 opcode, VstInt32 index,
                   VstIntPtr value, void* ptr, float opt) {
    char* const text = static_cast<char*>(ptr);
    // Worked out once for the parameter opcodes. Others use the index for a pin or a program and
    // must apply their own limits.
    const bool parameterIndexValid = validIndex(index, effect.parameterCount());
    const plugin::Identity& identity = effect.identity();
    const plugin::Properties& properties = effect.properties();
    switch (opcode) {
        case effClose:  // the instance ends; nothing may follow
            // Return straight after this: the effect and the references taken from it above must
            // not be touched again.
            destroyEffectRecord(record);
            return 0;
        case effSetProgram:
            effect.setProgram(static_cast<std::int32_t>(value));
            return 0;
        case effGetProgram:
            return effect.programIndex();
        case effGetProgramName:
            copyWithLimit(text, currentProgramName(effect), kProgramNameLimit);
            return 0;
        case effGetParamLabel:  // the unit
            if (parameterIndexValid) {
                copyWithLimit(text, effect.parameter(index).unit.c_str(), kParameterTextLimit);
            }
            return 0;
        case effGetParamDisplay:  // the value text
            // The null test here spares building the display text when there is nowhere to put it.
            if (parameterIndexValid && text != nullptr) {
                copyWithLimit(text, effect.displayText(index).c_str(), kParameterTextLimit);
            }
            return 0;
        case effGetParamName:
            if (parameterIndexValid) {
                copyWithLimit(text, effect.parameter(index).name.c_str(), kParameterTextLimit);
            }
            return 0;
        case effSetSampleRate:  // recorded; prepare runs at the next switch-on or block
            effect.setSampleRate(static_cast<double>(opt));
            return 0;
        case effSetBlockSize:
            effect.setBlockSize(static_cast<std::int32_t>(value));
            return 0;
        case effMainsChanged:  // switching off keeps the effect's state as it is
            if (value != 0) effect.switchOn();
            return 0;
        case effGetChunk: {  // bank and program chunks are the same
            if (ptr == nullptr) return 0;
            // The host receives a pointer into this vector, not a copy, so the vector must outlive
            // the call. Copying it into a local here would leave the host with a dangling pointer.
            const std::vector<std::uint8_t>& chunk = effect.getState();
            *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(chunk.data());
            return static_cast<VstIntPtr>(chunk.size());
        }
        case effSetChunk:  // a negative size is no chunk at all
            // Cast to an unsigned size, -1 would become the largest possible length.
            if (value < 0) return 0;
            return effect.setState(ptr, static_cast<std::size_t>(value)) ? 1 : 0;
        case effProcessEvents:  // MIDI for the next block
            return queueEvents(effect, static_cast<const VstEvents*>(ptr));
        case effCanBeAutomated:
            // The index test must stay on the left, as it keeps a bad index from reaching the
            // parameter lookup.
            return parameterIndexValid && effect.parameter(index).automatable ? 1 : 0;
        case effString2Parameter:  // a typed value
            if (text == nullptr || !parameterIndexValid) return 0;
            return effect.parameterFromText(index, text) ? 1 : 0;
        case effGetProgramNameIndexed:
            return programNameIndexed(effect, index, ptr);
        case effGetInputProperties:
            return pinProperties(index, properties.numInputs, kInputPinName, ptr);
        case effGetOutputProperties:
            return pinProperties(index, properties.numOutputs, kOutputPinName, ptr);
        case effGetPlugCategory:
            return properties.isSynth ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            copyWithLimit(text, identity.name, kEffectNameLimit);
            return 1;
        case effGetVendorString:
            copyWithLimit(text, identity.vendor, kVendorTextLimit);
            return 1;
        case effGetProductString:
            copyWithLimit(text, identity.name, kVendorTextLimit);
            return 1;
        case effGetVendorVersion:
            return identity.version;
        case effCanDo:
            return canDo(effect, static_cast<const char*>(ptr));
        case effGetTailSize:
            return properties.tailSize;
        case effGetParameterProperties:
            return parameterProperties(effect, index, ptr);
        case effGetVstVersion:
            return kVstVersion;
        case effSetProcessPrecision:  // 32-bit float only
            return value == kVstProcessPrecision32 ? 1 : 0;
        case effGetNumMidiInputChannels:
            return properties.isSynth || properties.receivesMidi ? kMidiChannelCount : 0;
        case effGetNumMidiOutputChannels:
            return properties.sendsMidi ? kMidiChannelCount : 0;
        default:  // effOpen, program renaming, the editor, bypass, speakers, vendor requests...
            return 0;
    }
}

}  // namespace

// Writes at most limit characters and then the terminator, so the destination needs limit + 1
// bytes: "Mid Bell Gain" with a limit of 8 becomes "Mid Bell" and takes 9. A null source gives an
// empty text, and a null destination is left alone.
void copyWithLimit(char* dest, const char* source, std::size_t limit) {
    if (dest == nullptr) return;
    std::size_t n = 0;
    if (source != nullptr) {
        while (n < limit && source[n] != '\0') {
            dest[n] = source[n];
            ++n;
        }
    }
    dest[n] = '\0';
}

// No exception may cross into the host, and under noexcept an escaping one would end the process,
// so every failure becomes 0. A record without an effect also gets 0.
VstIntPtr dispatcher(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) noexcept {
    try {
        plugin::Plugin* effect = effectOf(record);
        if (effect == nullptr) return 0;
        return dispatch(*effect, record, opcode, index, value, ptr, opt);
    } catch (...) {
        // Out of memory while building a text or a chunk, or an effect failing in prepare or
        // reset: the request simply fails.
        return 0;
    }
}

}  // namespace vst
