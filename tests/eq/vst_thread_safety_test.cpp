// The equalizer used from several threads at once, as hosts do: one audio thread processes
// blocks (and queues MIDI before them) while automation threads call setParameter and
// getParameter, a user interface asks for value texts and types values, and the control thread
// saves and loads the state chunk and selects programs. And several instances created, switched
// on and designed at the same moment, which is also the first use of the shared design tables
// when this test runs in a process of its own. Under ThreadSanitizer any data race fails these
// tests; in the other builds they check that everything ends in a consistent state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "eq/eq_parameters.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace {

constexpr int kBlock = 256;

// A host callback that any thread may call: it only counts.
std::atomic<long> automations{0};
vst::VstTimeInfo timeInfo{};

vst::VstIntPtr threadSafeHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr,
                              void*, float opt) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return vst::kVstVersion;
        case vst::audioMasterGetTime:
            return reinterpret_cast<vst::VstIntPtr>(&timeInfo);
        case vst::audioMasterAutomate:
            EXPECT_TRUE(opt >= 0.0f && opt <= 1.0f);
            automations.fetch_add(1, std::memory_order_relaxed);
            return 0;
        default:
            return 0;
    }
}

vst::VstIntPtr dispatch(vst::AEffect* e, vst::VstInt32 opcode, vst::VstInt32 index = 0,
                        vst::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

using Entry = vst::AEffect* (*)(vst::HostCallback);

vst::AEffect* switchedOnInstance(Entry entry = &VSTPluginMain) {
    vst::AEffect* e = entry(&threadSafeHost);
    if (e == nullptr) return nullptr;
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(e, vst::effSetBlockSize, 0, kBlock);
    dispatch(e, vst::effMainsChanged, 0, 1);
    return e;
}

// Blocks of a tone; returns false when an output sample was not finite.
bool playBlocks(vst::AEffect* e, int blocks, float level) {
    std::vector<float> left(kBlock), right(kBlock);
    float* io[2] = {left.data(), right.data()};
    bool finite = true;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(b * kBlock + i);
            left[i] = level * std::sin(0.031f * t);
            right[i] = level * std::sin(0.017f * t);
        }
        e->processReplacing(e, io, io, kBlock);
        for (int i = 0; i < kBlock; ++i) finite = finite && std::isfinite(left[i] + right[i]);
    }
    return finite;
}

TEST(ThreadSafety, HostThreadsMayCallWhileAudioRuns) {
    vst::AEffect* e = switchedOnInstance();
    ASSERT_NE(e, nullptr);
    void* data = nullptr;
    const auto size = dispatch(e, vst::effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data),
                                          static_cast<std::uint8_t*>(data) + size);

    std::atomic<bool> playing{true};
    std::atomic<long> textCalls{0};
    std::atomic<long> chunkLoads{0};
    std::atomic<long> automationCalls{0};
    bool audioFinite = true;

    std::thread audio([&] {
        vst::VstMidiEvent note{};
        note.type = vst::kVstMidiType;
        note.byteSize = sizeof note;
        note.midiData[0] = static_cast<char>(0x90);
        struct {
            vst::VstEvents list;
        } events{};
        events.list.numEvents = 1;
        events.list.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
        // At least 300 blocks, and on until every host thread has made its calls: the blocks
        // can be over before a thread has even started.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int b = 0; b < 300 || ((textCalls.load() == 0 || chunkLoads.load() == 0 ||
                                     automationCalls.load() == 0) &&
                                    std::chrono::steady_clock::now() < giveUp);
             ++b) {
            dispatch(e, vst::effProcessEvents, 0, 0, &events);
            audioFinite = playBlocks(e, 1, 0.25f) && audioFinite;
        }
        playing.store(false);
    });
    std::thread automation([&] {
        for (unsigned k = 0; playing.load(std::memory_order_relaxed); ++k) {
            const auto index = static_cast<vst::VstInt32>(k % eq::kParameterCount);
            e->setParameter(e, index, static_cast<float>(k % 101) / 100.0f);
            const float v = e->getParameter(e, static_cast<vst::VstInt32>((k * 7) % 15));
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
            automationCalls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread userInterface([&] {
        char text[64];
        while (playing.load(std::memory_order_relaxed)) {
            for (vst::VstInt32 i = 0; i < eq::kParameterCount; ++i) {
                dispatch(e, vst::effGetParamDisplay, i, 0, text);
                EXPECT_NE(std::memchr(text, '\0', 32), nullptr);
                dispatch(e, vst::effGetParamName, i, 0, text);
            }
            char typed[] = "-1.5";
            dispatch(e, vst::effString2Parameter, eq::kHighShelfGain, 0, typed);
            textCalls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread control([&] {
        // Each accepted chunk designs a whole reset, here (or, when automation moved a value
        // since, again on the audio thread): a few are plenty.
        for (int k = 0; k < 8 && playing.load(std::memory_order_relaxed); ++k) {
            void* current = nullptr;
            const auto n = dispatch(e, vst::effGetChunk, k & 1, 0, &current);
            EXPECT_GT(n, 0);
            std::vector<std::uint8_t> copy = saved;
            EXPECT_EQ(dispatch(e, vst::effSetChunk, 0, static_cast<vst::VstIntPtr>(copy.size()),
                               copy.data()),
                      1);
            dispatch(e, vst::effSetProgram, 0, 0);
            EXPECT_EQ(dispatch(e, vst::effGetProgram), 0);
            chunkLoads.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    audio.join();
    automation.join();
    userInterface.join();
    control.join();

    EXPECT_TRUE(audioFinite);
    EXPECT_GT(textCalls.load(), 0);
    EXPECT_GT(chunkLoads.load(), 0);
    EXPECT_GT(automationCalls.load(), 0);
    // Once the threads are gone, the last writes stand and a load still restores them exactly.
    std::vector<std::uint8_t> copy = saved;
    ASSERT_EQ(dispatch(e, vst::effSetChunk, 0, size, copy.data()), 1);
    EXPECT_TRUE(playBlocks(e, 2, 0.25f));
    void* back = nullptr;
    ASSERT_EQ(dispatch(e, vst::effGetChunk, 0, 0, &back), size);
    EXPECT_EQ(std::memcmp(back, saved.data(), saved.size()), 0);
    dispatch(e, vst::effClose);
}

void createAndDesignAtOnce(Entry entry) {
    constexpr int kInstances = 4;
    std::vector<std::vector<float>> outputs(kInstances);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kInstances; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kInstances) std::this_thread::yield();
            vst::AEffect* e = switchedOnInstance(entry);
            ASSERT_NE(e, nullptr);
            e->setParameter(e, eq::kMidBellGain, 0.8f);
            // The change designs in the background of these blocks, in every instance at once.
            std::vector<float> left(kBlock), right(kBlock);
            float* io[2] = {left.data(), right.data()};
            for (int b = 0; b < 120; ++b) {
                for (int i = 0; i < kBlock; ++i) {
                    left[i] = right[i] = (b * kBlock + i) % 500 == 0 ? 1.0f : 0.0f;
                }
                e->processReplacing(e, io, io, kBlock);
                outputs[t].insert(outputs[t].end(), left.begin(), left.end());
            }
            dispatch(e, vst::effClose);
        });
    }
    for (std::thread& t : threads) t.join();
    // Same input, same settings: the instances must not have disturbed one another.
    for (int t = 1; t < kInstances; ++t) {
        ASSERT_EQ(outputs[t].size(), outputs[0].size());
        EXPECT_EQ(
            std::memcmp(outputs[t].data(), outputs[0].data(), outputs[0].size() * sizeof(float)), 0)
            << "instance " << t;
    }
}

TEST(ThreadSafety, InstancesCreatedAndDesignedAtOnceAgree) {
    createAndDesignAtOnce(&VSTPluginMain);
}

// The same through the built library, freshly loaded. Outside the sanitizer builds the library
// guards the first use of the shared tables with its own copy of the C++ runtime, which always
// takes the multi-threaded path there.
TEST(ThreadSafety, BuiltLibraryInstancesCreatedAndDesignedAtOnceAgree) {
    void* library = dlopen(ORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    createAndDesignAtOnce(entry);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
