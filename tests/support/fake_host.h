// A scripted host for tests that drive an effect through its AEffect record, as a real host
// does. It answers the callback opcodes the plug-in uses (version, time, outgoing events,
// automation) from fields a test sets, and records every call in fixed storage, so it can stay
// installed while blocks run without allocating.
//
//     FakeHost host;                       // installs itself as the current host
//     AEffect* e = VSTPluginMain(FakeHost::callback);
//     host.timeInfo = &info;               // answer the time query (null: no transport)
//     e->processReplacing(e, in, out, 64);
//     EXPECT_EQ(host.countOf(audioMasterGetTime), 1);
//
// Only one FakeHost may exist at a time; FakeHost::callback reaches the one that does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst/vst_abi.h"

namespace testsupport {

struct HostCall {
    vst::AEffect* record;
    vst::VstInt32 opcode;
    vst::VstInt32 index;
    vst::VstIntPtr value;
    void* ptr;
    float opt;
    // audioMasterProcessEvents: the events as they were during the call (the plug-in's list is
    // only valid then).
    vst::VstInt32 eventCount;
    std::array<vst::VstMidiEvent, 8> events;
};

class FakeHost {
  public:
    static constexpr std::size_t kCapacity = 1024;

    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The function to hand to VSTPluginMain or createEffectRecord.
    static vst::VstIntPtr callback(vst::AEffect* record, vst::VstInt32 opcode, vst::VstInt32 index,
                                   vst::VstIntPtr value, void* ptr, float opt);

    // ---- script ----
    vst::VstIntPtr versionAnswer = 2400;         // audioMasterVersion
    const vst::VstTimeInfo* timeInfo = nullptr;  // audioMasterGetTime; null: no transport
    vst::VstIntPtr eventsAnswer = 1;             // audioMasterProcessEvents

    // ---- record ----
    std::size_t callCount() const { return count; }  // every call, also beyond kCapacity
    const HostCall& call(std::size_t i) const { return calls[i]; }  // i < min(count, kCapacity)
    int countOf(vst::VstInt32 opcode) const;
    // The last recorded call with this opcode, or null.
    const HostCall* last(vst::VstInt32 opcode) const;
    void clear() { count = 0; }

  private:
    vst::VstIntPtr answer(const HostCall& call);

    std::array<HostCall, kCapacity> calls{};
    std::size_t count = 0;
};

// Shorthand for a host's dispatcher call.
inline vst::VstIntPtr dispatch(vst::AEffect* record, vst::VstInt32 opcode, vst::VstInt32 index = 0,
                               vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

// The state chunk effGetChunk answers, copied out of the effect's buffer.
inline std::vector<std::uint8_t> savedChunk(vst::AEffect* record) {
    void* data = nullptr;
    const vst::VstIntPtr size = dispatch(record, vst::effGetChunk, 0, 0, &data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace testsupport
