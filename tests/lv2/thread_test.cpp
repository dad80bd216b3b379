// The state interface's save may come from the host's control thread while the audio thread
// runs (save reads the control ports, which the audio thread writes), and several instances may
// be created and switched on at the same moment (the first use of the shared design tables).
// Under ThreadSanitizer any data race fails here; elsewhere the saved chunks must all be whole
// and the instances must end alike.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace {

using lv2test::Bundle;
using lv2test::Lv2Instance;

TEST(Lv2Threads, SaveWhileRunningAndInstancesStartingTogether) {
    Bundle bundle;
    ASSERT_NE(bundle.descriptor(), nullptr);
    Lv2Instance eq(bundle.descriptor());
    const std::size_t midGain = eq.parameterNamed("mid_gain");
    const std::size_t midFreq = eq.parameterNamed("mid_freq");
    eq.activate();
    std::atomic<bool> audioDone{false};
    std::atomic<int> saves{0};
    std::thread audio([&] {
        const lv2test::Stereo input = lv2test::chordUnderNoise(256);
        for (int b = 0; b < 400 || saves.load() < 20; ++b) {
            // Written whole, as a host that lets a save() read its ports meanwhile must.
            float gain = static_cast<float>(b % 13) - 6.0f;
            float frequency = 200.0f + 10.0f * static_cast<float>(b % 50);
            __atomic_store(&eq.control[midGain], &gain, __ATOMIC_RELAXED);
            __atomic_store(&eq.control[midFreq], &frequency, __ATOMIC_RELAXED);
            std::memcpy(eq.inL.data(), input.left.data(), sizeof(float) * 256);
            std::memcpy(eq.inR.data(), input.right.data(), sizeof(float) * 256);
            eq.run(256);
        }
        audioDone = true;
    });
    std::vector<std::uint8_t> last;
    while (!audioDone.load()) {
        last = eq.savedChunk();
        ASSERT_EQ(last.size(), 192u);
        ++saves;
    }
    audio.join();

    std::vector<std::thread> starters;
    std::vector<std::vector<float>> outputs(4);
    for (std::size_t t = 0; t < outputs.size(); ++t) {
        starters.emplace_back([&, t] {
            Lv2Instance other(bundle.descriptor());
            other.control[other.parameterNamed("high_gain")] = -4.0f;
            other.activate();
            const lv2test::Stereo input = lv2test::chordUnderNoise(512);
            other.block(input.left.data(), input.right.data(), other.outL.data(), other.outR.data(),
                        512);
            outputs[t].assign(other.outL.begin(), other.outL.begin() + 512);
        });
    }
    for (std::thread& s : starters) s.join();
    for (std::size_t t = 1; t < outputs.size(); ++t) EXPECT_EQ(outputs[t], outputs[0]);
}

}  // namespace
