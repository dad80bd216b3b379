// What a plug-in format's wrapper offers the effect: the few things the base object asks of the
// host on the audio thread. The VST 2.4 wrapper answers them through the host's callback;
// a wrapper whose host has no such service leaves the effect without a link (null), and the
// base object then keeps the fallbacks: no transport, no outgoing MIDI, no report.
// [audio thread] every call arrives from runBlock or from the effect's process.
#pragma once

#include <cstdint>

#include "plugin/audio_block.h"

namespace plugin {

class HostLink {
  public:
    // Sets the transport fields of `block` from the host's time information, or to their
    // fallback values (clearTransport) when the host has none. The block is the same record
    // from block to block: what the last call left in it must not leak into this one.
    virtual void readTransport(AudioBlock& block) = 0;
    // Hands the `count` (1..kMidiQueueCapacity) messages the effect produced to the host. True
    // when the host took them.
    virtual bool sendMidi(const MidiMessage* events, std::int32_t count) = 0;
    // Tells the host that parameter `index` holds the normalized value `normalized`.
    virtual void automate(std::int32_t index, float normalized) = 0;

  protected:
    ~HostLink() = default;
};

}  // namespace plugin
