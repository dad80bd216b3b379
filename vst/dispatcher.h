// The host's entry for every request that is not a parameter value or audio: identity and
// capability queries, names, units and value texts, programs, the state chunk, the audio
// settings, switching on, and the MIDI that arrives for the next block. It keeps no state of its
// own; everything lives in the Plugin behind the record.
// [control thread] mostly; effProcessEvents arrives on the audio thread just before the block
// it belongs to. No exception leaves the dispatcher; every unknown request answers 0.
#pragma once

#include <cstddef>

#include "vst/vst_abi.h"

namespace vst {

// Characters copied into a host's buffer before the terminating NUL, per kind of text. Hosts
// give parameter texts at least 32 bytes in practice, far more than kVstMaxParamStrLen says.
inline constexpr std::size_t kProgramNameLimit = 24;
inline constexpr std::size_t kParameterTextLimit = 31;  // names, units and value texts
inline constexpr std::size_t kEffectNameLimit = 32;
inline constexpr std::size_t kVendorTextLimit = 64;  // vendor and product
inline constexpr std::size_t kPropertyLabelLimit = sizeof(VstParameterProperties{}.label) - 1;
inline constexpr std::size_t kPropertyShortLabelLimit =
    sizeof(VstParameterProperties{}.shortLabel) - 1;

inline constexpr VstIntPtr kMidiChannelCount = 16;

// Copies `source` (null reads as empty) into `dest` up to its NUL or `limit` characters,
// whichever comes first, then writes a NUL: at most limit + 1 bytes. A null `dest` gets
// nothing.
void copyWithLimit(char* dest, const char* source, std::size_t limit);

VstIntPtr dispatcher(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) noexcept;

}  // namespace vst
