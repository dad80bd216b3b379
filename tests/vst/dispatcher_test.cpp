// Every host request through the record's dispatcher, with hosts' buffers checked byte by byte.
#include "vst/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/effect_harness.h"
#include "tests/plugin/plugin_peer.h"

namespace {

using testsupport::EffectHarness;
using testsupport::kLongParameterName;
using testsupport::Op;

// Every text the tests expect is plain ASCII ending in a zero byte, so no byte the plug-in should
// write equals 0xA5. Even a lone terminator shows up as a change.
constexpr unsigned char kGuard = 0xA5;

// A host buffer with guard bytes on both sides; text() is what the plug-in wrote.
struct GuardedBuffer {
    // The array is 16 + 256 + 16 = 288 bytes, and the plug-in is given the address of byte 16. An
    // underrun lands in the front guard and an overrun in the back one, both inside the array
    // where they can be seen.
    static constexpr std::size_t kBefore = 16;
    static constexpr std::size_t kSize = 256;
    unsigned char bytes[kBefore + kSize + 16];
    GuardedBuffer() { std::memset(bytes, kGuard, sizeof(bytes)); }
    char* data() { return reinterpret_cast<char*>(bytes + kBefore); }
    // Bytes written: everything from the start up to the last non-guard byte.
    std::size_t touched() const {
        // One past the last changed byte, counted from the start of the whole array. "Gain" at
        // data() fills bytes 16 to 20 with its terminator, so this ends at 21 and the result is 21
        // - 16 = 5. The scan includes the back guard, so an overrun raises the count.
        std::size_t last = 0;
        for (std::size_t i = 0; i < sizeof(bytes); ++i) {
            if (bytes[i] != kGuard) last = i + 1;
        }
        // Writes that stay in front of data() give 0 here, which is why guardBeforeIntact() is a
        // separate check.
        return last > kBefore ? last - kBefore : 0;
    }
    bool untouched() const {
        for (unsigned char b : bytes) {
            if (b != kGuard) return false;
        }
        return true;
    }
    bool guardBeforeIntact() const {
        for (std::size_t i = 0; i < kBefore; ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
};

class DispatcherTest : public ::testing::Test {
  protected:
    // Runs before each test body, and so before open(). Tests that need another name or vendor
    // overwrite these fields before they open the instance. Index 3 is the parameter whose value
    // text the effect supplies itself, seen below as "custom".
    void SetUp() override {
        h.effect->testIdentity.name = "Recorder";
        h.effect->testIdentity.vendor = "Test Bench";
        h.effect->customTextIndex = 3;
    }
    EffectHarness h;
};

struct TextCase {
    const char* what;
    vst::VstInt32 opcode;
    vst::VstInt32 index;
    // The dispatcher's return value, kept apart from the text because the two are independent: a
    // parameter name is written although the answer is 0.
    vst::VstIntPtr result;
    // An empty string is not the same as null here: it demands that exactly one byte, the
    // terminator, is written.
    const char* text;  // null: nothing may be written
};

// Each source text is longer than its limit: the parameter name is cut to 31 characters, 40
// letters of effect name to 32 and 70 letters of vendor to 64. The product string is built from
// the same 40-letter name but arrives whole, so the two requests have different limits.
TEST_F(DispatcherTest, TextsAreCopiedWithTheirLimitAndNothingBeyond) {
    const std::string longName(kLongParameterName);
    const std::string seventy(70, 'v');
    static std::string vendor;  // outlives the effect's use of the pointer
    vendor = seventy;
    h.effect->testIdentity.vendor = vendor.c_str();
    static const std::string longEffect(40, 'e');
    h.effect->testIdentity.name = longEffect.c_str();
    h.open();
    const std::string name31 = longName.substr(0, 31);
    const std::string effect32(32, 'e');
    const std::string vendor64(64, 'v');
    const std::string effect40(40, 'e');
    // The harness effect has five parameters, 0 to 4, so index 5 is the first invalid one. An
    // invalid index leaves the buffer alone, while parameter 1, which is valid but has no unit,
    // gets an empty string. For parameter texts both cases answer 0, so only the buffer tells them
    // apart.
    const TextCase cases[] = {
        {"parameter name", vst::effGetParamName, 0, 0, "Gain"},
        {"long parameter name", vst::effGetParamName, 4, 0, name31.c_str()},
        {"parameter name, index = count", vst::effGetParamName, 5, 0, nullptr},
        {"parameter name, negative index", vst::effGetParamName, -1, 0, nullptr},
        {"unit", vst::effGetParamLabel, 0, 0, "dB"},
        {"empty unit", vst::effGetParamLabel, 1, 0, ""},
        {"unit, invalid index", vst::effGetParamLabel, 5, 0, nullptr},
        {"value text from the effect", vst::effGetParamDisplay, 3, 0, "custom"},
        {"default value text", vst::effGetParamDisplay, 0, 0, "0.0"},
        {"switch value text", vst::effGetParamDisplay, 2, 0, "On"},
        {"value text, invalid index", vst::effGetParamDisplay, 5, 0, nullptr},
        {"program name", vst::effGetProgramName, 0, 0, "Default"},
        {"program name by index", vst::effGetProgramNameIndexed, 0, 1, "Default"},
        {"program name by index, beyond", vst::effGetProgramNameIndexed, 1, 0, nullptr},
        {"program name by index, negative", vst::effGetProgramNameIndexed, -1, 0, nullptr},
        {"effect name", vst::effGetEffectName, 0, 1, effect32.c_str()},
        {"vendor", vst::effGetVendorString, 0, 1, vendor64.c_str()},
        {"product", vst::effGetProductString, 0, 1, effect40.c_str()},
    };
    for (const TextCase& c : cases) {
        // A fresh buffer for each case, so that no earlier text can be taken for this one's.
        GuardedBuffer buffer;
        EXPECT_EQ(h.dispatch(c.opcode, c.index, 0, buffer.data()), c.result) << c.what;
        if (c.text == nullptr) {
            EXPECT_TRUE(buffer.untouched()) << c.what;
            continue;
        }
        const std::size_t length = std::strlen(c.text);
        EXPECT_TRUE(buffer.guardBeforeIntact()) << c.what;
        // Exactly the text and its terminator: the 31-character name must touch 32 bytes. Padding
        // the rest of the field with zeros would fail here, since a host may supply no more room
        // than the text needs.
        EXPECT_EQ(buffer.touched(), length + 1) << c.what;
        EXPECT_EQ(std::string(buffer.data()), c.text) << c.what;
    }
    // Null pointers: the same answers, nothing written anywhere.
    for (const TextCase& c : cases) {
        if (c.opcode == vst::effGetProgramNameIndexed) continue;
        EXPECT_EQ(h.dispatch(c.opcode, c.index, 0, nullptr), c.result) << c.what;
    }
    EXPECT_EQ(h.dispatch(vst::effGetProgramNameIndexed, 0, 0, nullptr), 1);
}

// The limit counts characters without the terminator, so the destination needs limit + 1 bytes:
// "abcdef" with limit 3 writes 'a', 'b', 'c' and a zero, four bytes. Limit 0 still writes the
// terminator, and a null source is treated as an empty text.
TEST(CopyWithLimit, WritesAtMostLimitPlusOneBytes) {
    struct Case {
        const char* source;
        std::size_t limit;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc"}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"},
        {"", 4, ""},       {nullptr, 4, ""},     {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        GuardedBuffer buffer;
        vst::copyWithLimit(buffer.data(), c.source, c.limit);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(buffer.touched(), std::strlen(c.expected) + 1);
    }
    vst::copyWithLimit(nullptr, "abc", 3);  // nowhere to write: nothing happens
}

// Program names have a limit of 24: the 30-character name is cut after "thirty", and with the
// terminator 25 bytes are touched. Index 2 equals the number of programs and is refused.
TEST_F(DispatcherTest, ProgramNamesFollowTheProgramList) {
    h.effect->addProgram({"First", {}});
    h.effect->addProgram({"A program name of thirty chars", {}});
    h.open();
    GuardedBuffer buffer;
    EXPECT_EQ(h.dispatch(vst::effGetProgramNameIndexed, 1, 0, buffer.data()), 1);
    EXPECT_EQ(std::string(buffer.data()), "A program name of thirty");
    EXPECT_EQ(buffer.touched(), 25u);
    EXPECT_EQ(h.dispatch(vst::effGetProgramNameIndexed, 2, 0, buffer.data()), 0);
    h.dispatch(vst::effGetProgramName, 0, 0, buffer.data());
    EXPECT_EQ(std::string(buffer.data()), "First");
    // The buffer still holds "First", so reading an empty string afterwards proves that a
    // terminator was written. This differs from the request by index, which writes nothing for a
    // program that does not exist.
    testsupport::PluginPeer::setCurrentProgram(*h.effect, 7);  // not a program: an empty name
    h.dispatch(vst::effGetProgramName, 0, 0, buffer.data());
    EXPECT_EQ(std::string(buffer.data()), "");
}

struct NumberCase {
    const char* what;
    vst::VstInt32 opcode;
    vst::VstInt32 index;
    // Goes in as the request's value argument; among these cases only the precision requests give
    // it a meaning.
    vst::VstIntPtr value;
    vst::VstIntPtr result;
};

// Some zeros here are real answers and some are refusals: program 0 is the current program,
// whereas 64-bit precision is declined with 0 and 32-bit accepted with 1. An invalid parameter
// index answers the same 0 as parameter 4, which exists but cannot be automated.
TEST_F(DispatcherTest, QueriesAnswerFromTheEffectsFields) {
    h.effect->declaredProperties().tailSize = 77;
    h.open();
    const NumberCase cases[] = {
        {"program", vst::effGetProgram, 0, 0, 0},
        {"category", vst::effGetPlugCategory, 0, 0, vst::kPlugCategEffect},
        {"vendor version", vst::effGetVendorVersion, 0, 0, 7},
        {"tail", vst::effGetTailSize, 0, 0, 77},
        {"interface version", vst::effGetVstVersion, 0, 0, 2400},
        {"32-bit precision", vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision32, 1},
        {"64-bit precision", vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision64, 0},
        {"MIDI in", vst::effGetNumMidiInputChannels, 0, 0, 0},
        {"MIDI out", vst::effGetNumMidiOutputChannels, 0, 0, 0},
        {"automatable", vst::effCanBeAutomated, 0, 0, 1},
        {"not automatable", vst::effCanBeAutomated, 4, 0, 0},
        {"automatable, index = count", vst::effCanBeAutomated, 5, 0, 0},
        {"automatable, negative", vst::effCanBeAutomated, -1, 0, 0},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(h.dispatch(c.opcode, c.index, c.value), c.result) << c.what;
    }
}

TEST_F(DispatcherTest, InstrumentAndMidiFlagsChangeTheAnswers) {
    h.effect->declaredProperties().isSynth = true;
    h.effect->declaredProperties().sendsMidi = true;
    h.open();
    EXPECT_EQ(h.dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
    EXPECT_EQ(h.dispatch(vst::effGetNumMidiInputChannels), 16);
    EXPECT_EQ(h.dispatch(vst::effGetNumMidiOutputChannels), 16);
    // With isSynth off again, the 16 input channels can only come from receivesMidi, so either
    // flag is enough. The change is made after open() and still counts, which shows that the flags
    // are read at each request.
    h.effect->declaredProperties().isSynth = false;
    h.effect->declaredProperties().receivesMidi = true;
    EXPECT_EQ(h.dispatch(vst::effGetNumMidiInputChannels), 16);
}

// There are three answers: 1 for yes, -1 for a known text the effect does not support, and 0 for
// an unknown text. The match is exact, so a lower-case 'i' in "receiveVstTimeinfo" or a trailing
// space after "bypass" turns a known text into an unknown one.
TEST_F(DispatcherTest, CanDoKnowsExactlyItsTexts) {
    struct Case {
        const char* text;
        vst::VstIntPtr effect;      // a plain effect
        vst::VstIntPtr instrument;  // isSynth and sendsMidi
    };
    const Case cases[] = {
        {"receiveVstEvents", -1, 1}, {"receiveVstMidiEvent", -1, 1}, {"sendVstEvents", -1, 1},
        {"sendVstMidiEvent", -1, 1}, {"receiveVstTimeInfo", 1, 1},   {"bypass", -1, -1},
        {"offline", -1, -1},         {"receiveVstTimeinfo", 0, 0},   {"", 0, 0},
        {"bypass ", 0, 0},           {"plugAsChannelInsert", 0, 0},
    };
    h.open();
    for (const Case& c : cases) {
        // Both flags must be cleared each time round, because the second half of the previous case
        // left them on.
        h.effect->declaredProperties().isSynth = false;
        h.effect->declaredProperties().sendsMidi = false;
        EXPECT_EQ(h.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.effect) << c.text;
        h.effect->declaredProperties().isSynth = true;
        h.effect->declaredProperties().sendsMidi = true;
        EXPECT_EQ(h.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(c.text)), c.instrument)
            << c.text;
    }
    EXPECT_EQ(h.dispatch(vst::effCanDo, 0, 0, nullptr), 0);
}

// Pins are paired from index 0. The first of a pair has flags 3, active plus the stereo bit, and
// the second has only the active bit, 1. Labels count from 1, so index 0 is "In 1".
TEST_F(DispatcherTest, PinPropertiesNameAndPairThePins) {
    struct Case {
        vst::VstInt32 opcode;
        vst::VstInt32 index;
        vst::VstIntPtr result;
        const char* label;
        const char* shortLabel;
        vst::VstInt32 flags;
    };
    const Case cases[] = {
        {vst::effGetInputProperties, 0, 1, "In 1", "In1", 3},
        {vst::effGetInputProperties, 1, 1, "In 2", "In2", 1},
        {vst::effGetOutputProperties, 0, 1, "Out 1", "Out1", 3},
        {vst::effGetOutputProperties, 1, 1, "Out 2", "Out2", 1},
        {vst::effGetOutputProperties, 2, 0, nullptr, nullptr, 0},
        {vst::effGetInputProperties, -1, 0, nullptr, nullptr, 0},
    };
    h.open();
    for (const Case& c : cases) {
        vst::VstPinProperties pin;
        // Filled with a non-zero pattern first, so that every zero found later must have been
        // written by the plug-in and not left over from initialisation.
        std::memset(&pin, kGuard, sizeof(pin));
        EXPECT_EQ(h.dispatch(c.opcode, c.index, 0, &pin), c.result) << c.index;
        // A refused index must leave the whole structure as the host had it, not clear it.
        if (c.label == nullptr) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&pin);
            for (std::size_t i = 0; i < sizeof(pin); ++i) ASSERT_EQ(bytes[i], kGuard);
            continue;
        }
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        // Zero-filled, not merely terminated.
        for (std::size_t i = std::strlen(c.label); i < sizeof(pin.label); ++i) {
            EXPECT_EQ(pin.label[i], 0);
        }
        for (char b : pin.future) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(h.dispatch(vst::effGetInputProperties, 0, 0, nullptr), 0);
}

// Index 99999 is pin 100000. Its short form "In100000" has 8 characters and would need 9 bytes, so
// the last digit goes and 7 characters plus the terminator remain. With three outputs, index 2
// would begin a pair, but index 3 does not exist, so it is reported as a single pin.
TEST_F(DispatcherTest, PinLabelsAreCutToFitAndOddLastPinsAreSingle) {
    h.effect->declaredProperties().numInputs = 100000;
    h.effect->declaredProperties().numOutputs = 3;
    h.open();
    vst::VstPinProperties pin{};
    EXPECT_EQ(h.dispatch(vst::effGetInputProperties, 99999, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "In 100000");
    EXPECT_STREQ(pin.shortLabel, "In10000");  // 8 bytes with the terminator
    EXPECT_EQ(h.dispatch(vst::effGetOutputProperties, 2, 0, &pin), 1);
    EXPECT_EQ(pin.flags, vst::kVstPinIsActive);  // even, but no partner after it
}

// Only the integer and the choice parameter carry integer bounds and steps, with flags 2 + 8;
// "Mode" has two choices, hence 0 to 1 in steps of 1. The switch has flag 1 alone, and the others
// have no flags and zero bounds. The long name fits whole in the label here, although the
// parameter name request cuts it to 31.
TEST_F(DispatcherTest, ParameterPropertiesDescribeEachKind) {
    struct Case {
        vst::VstInt32 index;
        const char* label;
        const char* shortLabel;
        vst::VstInt32 flags, minInteger, maxInteger, step;
    };
    const Case cases[] = {
        {0, "Gain", "Gain", 0, 0, 0, 0},
        {1, "Steps", "Steps", 2 + 8, 0, 10, 1},
        {2, "On", "On", 1, 0, 0, 0},
        {3, "Mode", "Mode", 2 + 8, 0, 1, 1},
        {4, kLongParameterName, "A param", 0, 0, 0, 0},
    };
    h.open();
    for (const Case& c : cases) {
        vst::VstParameterProperties p;
        // The zero checks below mean something only because no byte starts out as zero.
        std::memset(&p, kGuard, sizeof(p));
        EXPECT_EQ(h.dispatch(vst::effGetParameterProperties, c.index, 0, &p), 1);
        EXPECT_STREQ(p.label, c.label);
        EXPECT_STREQ(p.shortLabel, c.shortLabel);
        EXPECT_EQ(p.flags, c.flags) << c.index;
        EXPECT_EQ(p.minInteger, c.minInteger) << c.index;
        EXPECT_EQ(p.maxInteger, c.maxInteger) << c.index;
        EXPECT_EQ(p.stepInteger, c.step) << c.index;
        // The large step is the same as the ordinary one, 1 for the integer kinds and 0 for the
        // rest.
        EXPECT_EQ(p.largeStepInteger, c.step) << c.index;
        EXPECT_EQ(p.stepFloat, 0.0f);
        EXPECT_EQ(p.smallStepFloat, 0.0f);
        EXPECT_EQ(p.largeStepFloat, 0.0f);
        EXPECT_EQ(p.displayIndex, 0);
        EXPECT_EQ(p.category, 0);
        EXPECT_EQ(p.numParametersInCategory, 0);
        for (char b : p.categoryLabel) EXPECT_EQ(b, 0);
        for (char b : p.future) EXPECT_EQ(b, 0);
    }
    vst::VstParameterProperties p{};
    EXPECT_EQ(h.dispatch(vst::effGetParameterProperties, 5, 0, &p), 0);
    EXPECT_EQ(h.dispatch(vst::effGetParameterProperties, -1, 0, &p), 0);
    EXPECT_EQ(h.dispatch(vst::effGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, IntegerBoundsAreTruncatedTowardZero) {
    // Added before open() and after the harness's five parameters, so it gets index 5.
    params::ParameterDescriptor odd;
    odd.kind = params::ParameterKind::Integer;
    // Truncation gives -2, where rounding down or to the nearest would give -3.
    odd.minValue = -2.7f;
    // Converting a float outside the target range to an integer is undefined in C++, so the bound
    // has to be limited before the conversion; 3e10 becomes 2147483647.
    odd.maxValue = 3e10f;  // beyond 32 bits: saturates instead of overflowing
    h.effect->addParameter(odd);
    h.open();
    vst::VstParameterProperties p{};
    ASSERT_EQ(h.dispatch(vst::effGetParameterProperties, 5, 0, &p), 1);
    EXPECT_EQ(p.minInteger, -2);
    EXPECT_EQ(p.maxInteger, 2147483647);
}

// A VstEvents list of any length, as hosts build it.
struct EventList {
    // VstEvents ends in an array declared with a fixed length, while hosts append as many pointers
    // as they need. The storage is the whole structure plus n pointers, which is always enough for
    // n entries. The vector starts zeroed, so an entry that is never set is a null pointer.
    explicit EventList(std::size_t n) : storage(sizeof(vst::VstEvents) + n * sizeof(void*)) {
        list()->numEvents = static_cast<vst::VstInt32>(n);
    }
    vst::VstEvents* list() { return reinterpret_cast<vst::VstEvents*>(storage.data()); }
    // Copies the pointer as bytes, because j may lie past the declared length of the array. j must
    // be below the n given to the constructor, and the event itself is not copied, so it has to
    // outlive the request.
    void set(std::size_t j, void* event) {
        std::memcpy(storage.data() + offsetof(vst::VstEvents, events) + j * sizeof(void*), &event,
                    sizeof(event));
    }
    std::vector<unsigned char> storage;
};

vst::VstMidiEvent midiEvent(vst::VstInt32 delta, unsigned char status, unsigned char d1 = 1,
                            unsigned char d2 = 2) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof(e);
    e.deltaFrames = delta;
    // The message bytes are stored as char. Status values from 0x80 up keep their bits, but
    // readers must convert them back to unsigned before comparing.
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

// For channel messages the high half of the status decides: 0xC0 to 0xDF take 2 bytes and the
// others 3. System messages differ one by one, such as 0xF2 with 3 and 0xF8 with 1. A first byte
// below 0x80 is no status at all but is still queued, with size 3.
TEST_F(DispatcherTest, MidiIsQueuedWithItsSizeFromTheStatusByte) {
    struct Case {
        unsigned char status;
        std::uint8_t size;
    };
    const Case cases[] = {{0x80, 3}, {0x90, 3}, {0xA0, 3}, {0xB0, 3}, {0xC5, 2}, {0xCF, 2},
                          {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3},
                          {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1}, {0x40, 3}};
    h.open();
    std::vector<vst::VstMidiEvent> events;
    for (const Case& c : cases) events.push_back(midiEvent(1, c.status, 0x7F, 0x11));
    EventList list(events.size());
    // The addresses are taken only once the vector is complete, since push_back may move its
    // elements.
    for (std::size_t j = 0; j < events.size(); ++j) list.set(j, &events[j]);
    EXPECT_EQ(h.dispatch(vst::effProcessEvents, 0, 0, list.list()), 1);
    ASSERT_EQ(h.effect->queuedMidiCount(), static_cast<std::int32_t>(events.size()));
    for (std::size_t j = 0; j < events.size(); ++j) {
        const plugin::MidiMessage& m = h.effect->queuedMidi(j);
        EXPECT_EQ(m.size, cases[j].size) << std::hex << int(cases[j].status);
        EXPECT_EQ(m.bytes[0], cases[j].status);
        // All three bytes are copied even when the size is 1 or 2, so readers of the queue must go
        // by the size to know which bytes belong to the message.
        EXPECT_EQ(m.bytes[1], 0x7F);
        EXPECT_EQ(m.bytes[2], 0x11);
        EXPECT_EQ(m.frame, 1);
    }
}

TEST_F(DispatcherTest, OnlyMidiIsQueuedAndTheQueueHoldsOneBlocksWorth) {
    h.open();
    // An event dated before the block is moved to its start: frame -3 is queued as frame 0.
    vst::VstMidiEvent early = midiEvent(-3, 0x90);
    vst::VstEvent sysex{};
    sysex.type = vst::kVstSysExType;
    sysex.byteSize = sizeof(sysex);
    // The system exclusive event and the null entry in the middle are skipped without ending the
    // walk, so the fourth entry is still queued and the count is 2.
    EventList list(4);
    list.set(0, &early);
    list.set(1, &sysex);
    list.set(2, nullptr);
    list.set(3, &early);
    EXPECT_EQ(h.dispatch(vst::effProcessEvents, 0, 0, list.list()), 1);
    ASSERT_EQ(h.effect->queuedMidiCount(), 2);
    EXPECT_EQ(h.effect->queuedMidi(0).frame, 0);

    // Neither a null nor an empty list is an error: the answer stays 1 and the two messages
    // already queued are kept.
    EXPECT_EQ(h.dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);
    EventList empty(0);
    EXPECT_EQ(h.dispatch(vst::effProcessEvents, 0, 0, empty.list()), 1);
    EXPECT_EQ(h.effect->queuedMidiCount(), 2);

    // Later calls before the block append; the 1025th message and all after it are dropped.
    std::vector<vst::VstMidiEvent> many;
    for (int j = 0; j < 1030; ++j) {
        many.push_back(midiEvent(j, 0x90, static_cast<unsigned char>(j & 0x7F)));
    }
    EventList big(many.size());
    for (std::size_t j = 0; j < many.size(); ++j) big.set(j, &many[j]);
    EXPECT_EQ(h.dispatch(vst::effProcessEvents, 0, 0, big.list()), 1);
    EXPECT_EQ(h.effect->queuedMidiCount(), plugin::kMidiQueueCapacity);
    // Two messages were there before, so slot j + 2 holds message j. The last slot, 1023,
    // therefore holds the message for frame 1021, which is the capacity minus 3.
    EXPECT_EQ(h.effect->queuedMidi(plugin::kMidiQueueCapacity - 1).frame,
              plugin::kMidiQueueCapacity - 3);
}

// The index chooses between bank, 0, and program, 1. The request stores the address of the data
// through the pointer it is given and returns the size.
TEST_F(DispatcherTest, ChunkIsTheSameForBankAndProgramAndRoundTrips) {
    vst::AEffect* e = h.open();
    EXPECT_EQ(h.dispatch(vst::effGetChunk, 0, 0, nullptr), 0);
    void* bank = nullptr;
    void* program = nullptr;
    const vst::VstIntPtr bankSize = h.dispatch(vst::effGetChunk, 0, 0, &bank);
    // Copied before the second request, so that the comparison holds even if both requests hand
    // out the same memory.
    const std::vector<unsigned char> bankBytes(static_cast<unsigned char*>(bank),
                                               static_cast<unsigned char*>(bank) + bankSize);
    const vst::VstIntPtr programSize = h.dispatch(vst::effGetChunk, 1, 0, &program);
    ASSERT_EQ(bankSize, programSize);
    EXPECT_EQ(std::memcmp(bankBytes.data(), program, bankBytes.size()), 0);

    for (int i = 0; i < 5; ++i) e->setParameter(e, i, 0.1f * static_cast<float>(i) + 0.05f);
    std::vector<float> saved;
    // Read back instead of reusing the numbers that were set, so the test compares what the effect
    // actually holds.
    for (int i = 0; i < 5; ++i) saved.push_back(e->getParameter(e, i));
    void* data = nullptr;
    const vst::VstIntPtr size = h.dispatch(vst::effGetChunk, 0, 0, &data);
    const std::vector<unsigned char> bytes(static_cast<unsigned char*>(data),
                                           static_cast<unsigned char*>(data) + size);
    // Moves the parameters away from the saved state, so that a load that did nothing would be
    // noticed. The data was fetched as a bank and goes back as a program, which must work because
    // the two are the same.
    for (int i = 0; i < 5; ++i) e->setParameter(e, i, 0.9f);
    EXPECT_EQ(h.dispatch(vst::effSetChunk, 1, size, const_cast<unsigned char*>(bytes.data())), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e->getParameter(e, i), saved[i]) << i;
}

// The cases run in order on one instance, so each refused text must leave the value set by the
// case before it. Text after the number is ignored, as in "12.5dB", but "nan" is refused. For the
// choice parameter 3, "50" and "100" name its choices, and "75" is refused instead of going to the
// nearer one.
TEST_F(DispatcherTest, TypedValuesAreAppliedOrRefused) {
    vst::AEffect* e = h.open();
    struct Case {
        vst::VstInt32 index;
        const char* text;
        vst::VstIntPtr result;
        // For the invalid indexes 5 and -1 this is what reading such a parameter gives, 0.
        float cell;  // after the call
    };
    const Case cases[] = {
        {0, "-12", 1, 0.5f}, {0, "12.5dB", 1, 1.0f}, {0, "abc", 0, 1.0f}, {0, "", 0, 1.0f},
        {0, "nan", 0, 1.0f}, {3, "100", 1, 1.0f},    {3, "50", 1, 0.0f},  {3, "75", 0, 0.0f},
        {5, "1", 0, 0.0f},   {-1, "1", 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.dispatch(vst::effString2Parameter, c.index, 0, const_cast<char*>(c.text)),
                  c.result)
            << c.index << " '" << c.text << "'";
        EXPECT_EQ(e->getParameter(e, c.index), c.cell) << c.index << " '" << c.text << "'";
    }
    EXPECT_EQ(h.dispatch(vst::effString2Parameter, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, SettingsAreRecordedAndPrepareWaitsForTheNextBlock) {
    h.open();
    // Runs a block first so that the effect is already prepared; otherwise the unprepared state
    // below would prove nothing about the two settings.
    h.run(16);
    h.effect->clearCalls();
    // The rate travels in the float argument and the block size in the integer value. 22050.5 is
    // exact as a float, so it can be compared for equality with the stored rate.
    EXPECT_EQ(h.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 22050.5f), 0);
    EXPECT_EQ(h.dispatch(vst::effSetBlockSize, 0, 333), 0);
    EXPECT_EQ(h.effect->sampleRate(), 22050.5);
    EXPECT_EQ(h.effect->blockSize(), 333);
    EXPECT_FALSE(testsupport::PluginPeer::prepared(*h.effect));
    EXPECT_EQ(h.effect->callCount(), 0u);
    h.run(16);
    ASSERT_EQ(h.effect->call(0).op, Op::Prepare);
    // Prepare is told the announced block size, 333, and not the 16 frames of the block that
    // triggered it.
    EXPECT_EQ(h.effect->call(0).index, 333);
}

// Requests outside the table, including the editor, renaming, bypass and numbers beyond the
// interface, answer 0 and write nothing.
TEST_F(DispatcherTest, EveryOtherOpcodeAnswersZeroAndTouchesNothing) {
    // Opcodes with a handler of their own. One that gains a handler must be added here, or the
    // loop below will fail as soon as it answers something other than 0 or writes to the buffer.
    const std::set<vst::VstInt32> handled = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12,
                                             23, 24, 25, 26, 27, 29, 33, 34, 35, 45,
                                             47, 48, 49, 51, 52, 56, 58, 77, 78, 79};
    vst::AEffect* e = h.open();
    std::vector<float> before;
    for (int i = 0; i < 5; ++i) before.push_back(e->getParameter(e, i));
    for (vst::VstInt32 opcode = -3; opcode <= 130; ++opcode) {
        if (handled.count(opcode) != 0) continue;
        GuardedBuffer buffer;
        EXPECT_EQ(h.dispatch(opcode, 0, 1, buffer.data(), 1.0f), 0) << opcode;
        EXPECT_TRUE(buffer.untouched()) << opcode;
    }
    EXPECT_EQ(h.dispatch(0x7FFFFFFF), 0);
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
    // cannot be spelled as a negated literal.
    EXPECT_EQ(h.dispatch(-0x7FFFFFFF - 1), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e->getParameter(e, i), before[i]);
    EXPECT_EQ(h.effect->callCount(), 0u);
    EXPECT_EQ(h.effect->sampleRate(), 44100.0);
}

TEST_F(DispatcherTest, RecordWithoutObjectAnswersZeroToEverything) {
    vst::AEffect* e = h.open();
    // A copy, so that clearing its object leaves the harness's own record whole and still able to
    // be closed.
    vst::AEffect orphan = *e;
    orphan.object = nullptr;
    // This range covers every handled opcode, closing included, so each handler is shown to depend
    // on the object being there.
    for (vst::VstInt32 opcode = -1; opcode <= 80; ++opcode) {
        GuardedBuffer buffer;
        EXPECT_EQ(orphan.dispatcher(&orphan, opcode, 0, 1, buffer.data(), 1.0f), 0) << opcode;
        EXPECT_TRUE(buffer.untouched()) << opcode;
    }
    // Closing with a null record must not reach the live instance, even though the function was
    // taken from that instance's record.
    EXPECT_EQ(e->dispatcher(nullptr, vst::effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_FALSE(h.destroyed);
    EXPECT_EQ(h.effect->callCount(), 0u);
}

// An exception from the effect must end in the dispatcher, since the host's code is not prepared
// for it. The answer is then 0 and the host's memory stays as it was: no partial text, and no
// chunk address.
TEST_F(DispatcherTest, FailingEffectTurnsARequestIntoZero) {
    h.open();
    h.effect->throwing = true;
    h.effect->throwIn = Op::ParameterText;
    GuardedBuffer buffer;
    EXPECT_EQ(h.dispatch(vst::effGetParamDisplay, 0, 0, buffer.data()), 0);
    EXPECT_TRUE(buffer.untouched());
    h.effect->throwIn = Op::WriteExtraState;
    void* data = nullptr;
    EXPECT_EQ(h.dispatch(vst::effGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST_F(DispatcherTest, CloseAnswersZeroAndEndsTheInstance) {
    vst::AEffect* e = h.open();
    EXPECT_EQ(e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(h.destroyed);
    h.e = nullptr;  // the record is gone; the harness must not close it again
    // The effect was destroyed with its record, so this pointer is cleared too. The destroyed flag
    // is kept in the harness, which is why it can still be read after the close.
    h.effect = nullptr;
}

}  // namespace
