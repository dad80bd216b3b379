// The three record callbacks that carry values and audio. setParameter and getParameter may
// arrive on any host thread, processReplacing on the audio thread; each one first finds the
// plug-in behind the record and does nothing (or answers 0) when there is none. No exception
// leaves any of them. Plugin::runBlock, the block driver proper, is defined with them.
#pragma once

#include "host/vst_abi.h"

namespace host {

// What the time query asks the host to fill in.
inline constexpr vst::VstInt32 kTimeQueryFlags = vst::kVstPpqPosValid | vst::kVstTempoValid |
                                                 vst::kVstBarsValid | vst::kVstCyclePosValid |
                                                 vst::kVstTimeSigValid;

// [any thread] Stores `value` clamped to 0..1 into cell `index` and reports its plain value.
// Ignored for a null record or object, an invalid index and a NaN value.
void setParameterCallback(vst::AEffect* effect, vst::VstInt32 index, float value) noexcept;
// [any thread] The normalized value of cell `index`; 0 for a null record or object or an
// invalid index.
float getParameterCallback(vst::AEffect* effect, vst::VstInt32 index) noexcept;
// [audio thread] Runs one block of `frames` frames on the host's buffers. Does nothing at all
// for frames < 1 or a null record or object (queued MIDI stays queued).
void processReplacingCallback(vst::AEffect* effect, float** inputs, float** outputs,
                              vst::VstInt32 frames) noexcept;

}  // namespace host
