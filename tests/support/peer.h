// The one door through which tests look inside the objects that keep their state private: what
// a test must see or set that no host could (the values-changed flag, the audio settings as
// stored, the chunk buffer, the queues). Everything else tests reach as hosts do.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/plugin.h"

namespace testsupport {

struct Peer {
    static std::atomic<bool>& valuesChanged(Plugin& p) { return p.valuesChanged; }
    static bool prepared(const Plugin& p) { return p.audio.prepared; }
    static void setPrepared(Plugin& p, bool prepared) { p.audio.prepared = prepared; }
    static bool resetDone(const Plugin& p) { return p.resetDone; }
    static void setCurrentProgram(Plugin& p, std::int32_t index) { p.currentProgram = index; }
    static const std::vector<std::uint8_t>& chunkBuffer(const Plugin& p) { return p.chunkBuffer; }
    static std::atomic<float>* valueCell(const Plugin& p, std::int32_t index) {
        return p.valueCells[static_cast<std::size_t>(index)];
    }
    static std::int32_t outputEventCount(const Plugin& p) { return p.outputEventCount; }
};

}  // namespace testsupport
