/*
 * Plays the host's side of the callback for a test. Constructing a FakeHost points one file-level
 * pointer at it, and the static callback goes through that pointer to build a HostCall, store it
 * while there is room and return the scripted answer. The query methods then read the stored
 * calls.
 */
#include "support/fake_host.h"

#include <cstring>

namespace testsupport {

namespace {
FakeHost* current = nullptr;
}  // namespace

FakeHost::FakeHost() { current = this; }

FakeHost::~FakeHost() {
    // Another instance that has since become current stays installed.
    if (current == this) current = nullptr;
}

vst::VstIntPtr FakeHost::callback(vst::AEffect* record, vst::VstInt32 opcode, vst::VstInt32 index,
                                  vst::VstIntPtr value, void* ptr, float opt) {
    if (current == nullptr) return 0;
    HostCall call{};
    call.record = record;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.ptr = ptr;
    call.opt = opt;
    if (opcode == vst::audioMasterProcessEvents && ptr != nullptr) {
        const auto* list = static_cast<const vst::VstEvents*>(ptr);
        call.eventCount = list->numEvents;
        // Slots are read by byte offset, so the array's declared length sets no limit: with 8-byte
        // pointers, slot 3 lies 24 bytes past the start of events.
        const auto* pointers =
            reinterpret_cast<const unsigned char*>(list) + offsetof(vst::VstEvents, events);
        // A list of 12 gives eventCount 12 but copies only the first 8; null slots stay zeroed.
        for (vst::VstInt32 i = 0; i < list->numEvents && i < 8; ++i) {
            const vst::VstEvent* event = nullptr;
            std::memcpy(&event, pointers + sizeof(event) * static_cast<std::size_t>(i),
                        sizeof(event));
            if (event != nullptr) std::memcpy(&call.events[i], event, sizeof(vst::VstMidiEvent));
        }
    }
    FakeHost& host = *current;
    if (host.count < kCapacity) host.calls[host.count] = call;
    ++host.count;
    return host.answer(call);
}

vst::VstIntPtr FakeHost::answer(const HostCall& call) {
    switch (call.opcode) {
        case vst::audioMasterVersion:
            return versionAnswer;
        case vst::audioMasterGetTime:
            return reinterpret_cast<vst::VstIntPtr>(timeInfo);
        case vst::audioMasterProcessEvents:
            return eventsAnswer;
        default:
            return 0;
    }
}

int FakeHost::countOf(vst::VstInt32 opcode) const {
    int n = 0;
    for (std::size_t i = 0; i < count && i < kCapacity; ++i) n += calls[i].opcode == opcode;
    return n;
}

const HostCall* FakeHost::last(vst::VstInt32 opcode) const {
    // Starts one past the newest stored call, so the unsigned index stops at 0 without wrapping.
    for (std::size_t i = count < kCapacity ? count : kCapacity; i > 0; --i) {
        if (calls[i - 1].opcode == opcode) return &calls[i - 1];
    }
    return nullptr;
}

}  // namespace testsupport
