// The plugin folder's test peer: what a test must see or set inside the base object that no host
// could (the values-changed flag, the audio settings as stored, the chunk buffer, the queues).
// plugin::Plugin names it its friend; everything else tests reach as hosts do.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/plugin.h"

namespace testsupport {

struct PluginPeer {
    static std::atomic<bool>& valuesChanged(plugin::Plugin& p) { return p.valuesChanged; }
    static bool prepared(const plugin::Plugin& p) { return p.audio.prepared; }
    static void setPrepared(plugin::Plugin& p, bool prepared) { p.audio.prepared = prepared; }
    static bool resetDone(const plugin::Plugin& p) { return p.resetDone; }
    static void setCurrentProgram(plugin::Plugin& p, std::int32_t index) {
        p.currentProgram = index;
    }
    static const std::vector<std::uint8_t>& chunkBuffer(const plugin::Plugin& p) {
        return p.chunkBuffer;
    }
    static std::atomic<float>* valueCell(const plugin::Plugin& p, std::int32_t index) {
        return p.valueCells[static_cast<std::size_t>(index)];
    }
    static std::int32_t outputEventCount(const plugin::Plugin& p) { return p.outputEventCount; }
};

}  // namespace testsupport
