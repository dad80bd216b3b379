// The three record callbacks that carry values and audio. setParameter and getParameter may
// arrive on any host thread, processReplacing on the audio thread; each one first finds the
// effect behind the record and does nothing (or answers 0) when there is none. No exception
// leaves any of them.
#pragma once

#include "vst/vst_abi.h"

namespace vst {

// [any thread] Stores `value` clamped to 0..1 into cell `index` and reports its plain value.
// Ignored for a null record or object, an invalid index and a NaN value.
void setParameterCallback(AEffect* record, VstInt32 index, float value) noexcept;
// [any thread] The normalized value of cell `index`; 0 for a null record or object or an
// invalid index.
float getParameterCallback(AEffect* record, VstInt32 index) noexcept;
// [audio thread] Runs one block of `frames` frames on the host's buffers (Plugin::runBlock).
// Does nothing at all for frames < 1 or a null record or object (queued MIDI stays queued).
void processReplacingCallback(AEffect* record, float** inputs, float** outputs,
                              VstInt32 frames) noexcept;

}  // namespace vst
