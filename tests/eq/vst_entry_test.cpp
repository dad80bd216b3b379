// Creating an instance the way a host does: through VSTPluginMain, in-process and from the
// built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/allocation_counter.h"
#include "support/fake_host.h"
#include "vst/vst_abi.h"

extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback callback);

namespace {

using testsupport::AllocationCounter;
using testsupport::dispatch;
using testsupport::FakeHost;

bool allZero(const void* p, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

using Entry = vst::AEffect* (*)(vst::HostCallback);

// Allocation k of the `needed` that building an instance through `entry` makes fails, for every
// k: each time the entry answers null, and the failed allocation is counted but took nothing,
// since everything built before it is released.
void expectEachAllocationFailsCleanly(Entry entry, AllocationCounter& counter, long needed) {
    for (long k = 0; k < needed; ++k) {
        counter.failAllocation(k);
        counter.start();
        vst::AEffect* failed = entry(&FakeHost::callback);
        counter.stop();
        ASSERT_TRUE(counter.failed()) << "allocation " << k;
        EXPECT_EQ(failed, nullptr) << "allocation " << k;
        EXPECT_EQ(counter.releases(), counter.count() - 1) << "allocation " << k;
        if (failed != nullptr) dispatch(failed, vst::effClose);
    }
}

void expectEqualizerRecord(const vst::AEffect* e) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_EQ(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 15);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 48);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->initialDelay, 16);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->object, nullptr);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->uniqueID, 0x4F52564E);
    EXPECT_EQ(e->uniqueID, ('O' << 24) | ('R' << 16) | ('V' << 8) | 'N');
    EXPECT_EQ(e->version, 1001);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    EXPECT_TRUE(allZero(e->future, sizeof(e->future)));
}

TEST(EntryPoint, AsksTheHostVersionFirstAndFillsTheRecord) {
    FakeHost host;
    vst::AEffect* e = VSTPluginMain(&FakeHost::callback);
    expectEqualizerRecord(e);
    ASSERT_EQ(host.callCount(), 1u);
    const testsupport::HostCall& query = host.call(0);
    EXPECT_EQ(query.record, nullptr);
    EXPECT_EQ(query.opcode, vst::audioMasterVersion);
    EXPECT_EQ(query.index, 0);
    EXPECT_EQ(query.value, 0);
    EXPECT_EQ(query.ptr, nullptr);
    EXPECT_EQ(query.opt, 0.0f);
    dispatch(e, vst::effClose);
}

TEST(EntryPoint, HostAnsweringVersionZeroGetsNothingAndNothingIsAllocated) {
    FakeHost host;
    host.versionAnswer = 0;
    AllocationCounter counter;
    counter.start();
    vst::AEffect* e = VSTPluginMain(&FakeHost::callback);
    counter.stop();
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(host.callCount(), 1u);
}

TEST(EntryPoint, NullCallbackStillGivesAWorkingInstance) {
    vst::AEffect* e = VSTPluginMain(nullptr);
    expectEqualizerRecord(e);
    float left[32] = {}, right[32] = {};
    float* channels[] = {left, right};
    e->processReplacing(e, channels, channels, 32);
    char name[40] = {};
    EXPECT_EQ(dispatch(e, vst::effGetEffectName, 0, 0, name), 1);
    EXPECT_STREQ(name, "ORVANE");
    dispatch(e, vst::effClose);
}

TEST(EntryPoint, HostIsCalledWithTheRecordOnceItExists) {
    FakeHost host;
    vst::AEffect* e = VSTPluginMain(&FakeHost::callback);
    ASSERT_NE(e, nullptr);
    float left[8] = {}, right[8] = {};
    float* channels[] = {left, right};
    e->processReplacing(e, channels, channels, 8);
    const testsupport::HostCall* time = host.last(vst::audioMasterGetTime);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->record, e);
    dispatch(e, vst::effClose);
}

// Every allocation made while the instance is built is made to fail in turn: each time the
// entry point returns null and has given back everything it had taken.
TEST(EntryPoint, FailingAllocationGivesNullAndReleasesWhatWasBuilt) {
    FakeHost host;
    AllocationCounter counter;
    counter.start();
    vst::AEffect* e = VSTPluginMain(&FakeHost::callback);
    counter.stop();
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effClose);
    const long needed = counter.count();
    ASSERT_GT(needed, 15);  // at least the fifteen value cells

    ASSERT_NO_FATAL_FAILURE(expectEachAllocationFailsCleanly(&VSTPluginMain, counter, needed));
}

TEST(EntryPoint, BuiltLibraryLoadsAndRunsLikeInAHost) {
    void* library = dlopen(ORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);

    FakeHost host;
    vst::AEffect* e = entry(&FakeHost::callback);
    expectEqualizerRecord(e);
    char name[40] = {};
    dispatch(e, vst::effGetEffectName, 0, 0, name);
    EXPECT_STREQ(name, "ORVANE");
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, 64);
    dispatch(e, vst::effMainsChanged, 0, 1);
    float left[64] = {}, right[64] = {};
    float* channels[] = {left, right};
    e->processReplacing(e, channels, channels, 64);
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 1.0f);
    dispatch(e, vst::effMainsChanged, 0, 0);
    EXPECT_EQ(dispatch(e, vst::effClose), 0);
    EXPECT_EQ(dlclose(library), 0);
}

// The built library carries its own C++ runtime but takes the unwinder from the system's
// libgcc_s.so.1, so an exception raised inside it has to be found and caught inside it through
// that unwinder. Every allocation made while an instance is built fails in turn (std::bad_alloc
// from the library's own operator new, several frames below the entry point), then the first
// one of a chunk request: each time the firewall answers null or 0, keeps nothing, and the
// instance stays usable.
TEST(EntryPoint, BuiltLibraryCatchesItsOwnExceptions) {
    void* library = dlopen(ORVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);

    FakeHost host;
    // The process's first instance also builds the tables every instance shares, once: counted
    // from the second on, each instance makes the same allocations.
    vst::AEffect* e = entry(&FakeHost::callback);
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effClose);
    AllocationCounter counter;
    counter.start();
    e = entry(&FakeHost::callback);
    counter.stop();
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effClose);
    const long needed = counter.count();
    ASSERT_GT(needed, 15);  // the library's allocations reach the counter

    // The first exception in a thread touches the library's thread-local exception state, for
    // which the C library allocates a block that lives as long as the thread: not counted.
    counter.failAllocation(0);
    counter.start();
    EXPECT_EQ(entry(&FakeHost::callback), nullptr);
    counter.stop();
    ASSERT_NO_FATAL_FAILURE(expectEachAllocationFailsCleanly(entry, counter, needed));

    e = entry(&FakeHost::callback);
    ASSERT_NE(e, nullptr);
    void* chunk = nullptr;
    counter.failAllocation(0);
    counter.start();
    EXPECT_EQ(dispatch(e, vst::effGetChunk, 0, 0, &chunk), 0);
    counter.stop();
    EXPECT_TRUE(counter.failed());
    EXPECT_GT(dispatch(e, vst::effGetChunk, 0, 0, &chunk), 0);
    EXPECT_NE(chunk, nullptr);
    dispatch(e, vst::effClose);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
